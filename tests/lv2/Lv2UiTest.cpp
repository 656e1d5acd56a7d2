// The editor in a host's window, as an X11 host opens it: a bare parent
// window of the test's own, the UI made through its LV2 descriptor with
// instance access, the host's write function, ui:resize and ui:touch
// recorded. This program is the host: the framework is not running before
// the plug-in starts it, and this thread is the host's GUI thread.
#include "editor/PluginEditor.h"
#include "editor/ui/LabeledControls.h"
#include "lv2/Lv2Plugin.h"
#include "lv2/Lv2Ui.h"
#include "presets/FactoryBank.h"
#include "Lv2TestHost.h"
#include "XErrors.h"

#include <gtest/gtest.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include <lilv/lilv.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using lv2host::UridMap;

// What the UI told the host: the writes and the touches, each on its own
// and all of them in the order they came.
struct HostSide
{
    struct Write { uint32_t port; float value; };
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;

    enum class Told { grabbed, written, released };
    struct Event { Told what; uint32_t port; float value; };
    std::vector<Event> events;

    void clear()
    {
        writes.clear();
        touches.clear();
        events.clear();
    }

    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        ASSERT_EQ (size, sizeof (float));
        ASSERT_EQ (protocol, 0u);
        auto& host = *static_cast<HostSide*> (c);
        const float value = *static_cast<const float*> (buffer);
        host.writes.push_back ({ port, value });
        host.events.push_back ({ Told::written, port, value });
    }

    static void touch (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
    {
        auto& host = *static_cast<HostSide*> (h);
        host.touches.emplace_back (port, grabbed);
        host.events.push_back ({ grabbed ? Told::grabbed : Told::released, port, 0.0f });
    }

    static int resize (LV2UI_Feature_Handle h, int width, int height)
    {
        static_cast<HostSide*> (h)->sizes.emplace_back (width, height);
        return 0;
    }

    std::vector<float> writesTo (uint32_t port) const
    {
        std::vector<float> values;
        for (const auto& w : writes)
            if (w.port == port)
                values.push_back (w.value);
        return values;
    }
};

constexpr uint32_t firstControl = 7;
uint32_t portOf (const char* id) { return firstControl + (uint32_t) parameters::indexOf (id); }

kelo::ui::LabeledKnob* knob (juce::Component& root, const juce::String& caption)
{
    for (auto* child : root.getChildren())
    {
        if (auto* k = dynamic_cast<kelo::ui::LabeledKnob*> (child); k != nullptr && k->label.getText() == caption)
            return k;
        if (auto* found = knob (*child, caption))
            return found;
    }
    return nullptr;
}

Display* sharedDisplay()
{
    static Display* const display = []
    {
        XInitThreads();
        return static_cast<Display*> (harness::openXDisplay());
    }();
    return display;
}

class Lv2UiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // One connection for the whole program: an X server with no client
        // left resets itself, and refuses connections meanwhile.
        harness::installXErrorHandler();
        display = sharedDisplay();
        if (display == nullptr)
            GTEST_SKIP() << "no X display";

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 600, 0, 0, 0);
        XMapWindow (display, parent);
        XFlush (display);

        maxBlock = 256;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       urids.map (&urids, LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature mapF { LV2_URID__map, &urids.feature }, optionsF { LV2_OPTIONS__options, options };
        const LV2_Feature* pluginFeatures[] = { &mapF, &optionsF, nullptr };
        plugin = Lv2Plugin::create (48000.0, pluginFeatures);
        ASSERT_NE (plugin, nullptr);

        openUi();
    }

    void openUi()
    {
        resizeFeature = { &host, &HostSide::resize };
        touchFeature = { &host, &HostSide::touch };
        const LV2_Feature mapF { LV2_URID__map, &urids.feature }, parentF { LV2_UI__parent, (void*) parent },
                          accessF { LV2_INSTANCE_ACCESS_URI, plugin.get() }, resizeF { LV2_UI__resize, &resizeFeature },
                          touchF { LV2_UI__touch, &touchFeature };
        const LV2_Feature* uiFeatures[] = { &mapF, &parentF, &accessF, &resizeF, &touchF, nullptr };

        const auto& d = Lv2Ui::descriptor();
        ui = d.instantiate (&d, KELO_LV2_URI, "", &HostSide::write, &host, &widget, uiFeatures);
        ASSERT_NE (ui, nullptr);
        ASSERT_NE (widget, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (d.extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        pump();
    }

    void closeUi()
    {
        if (ui != nullptr)
            Lv2Ui::descriptor().cleanup (ui);
        ui = nullptr;
    }

    void TearDown() override
    {
        closeUi();
        plugin.reset();
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XFlush (display);
        }
    }

    void pump (int times = 5)
    {
        for (int i = 0; i < times; ++i)
            idle->idle (ui);
    }

    juce::AudioProcessorEditor& editor() { return *plugin->processor().getActiveEditor(); }

    // The host's control ports, at their defaults, and its audio outputs.
    void connectPorts()
    {
        for (int i = 0; i < parameters::count; ++i)
        {
            controls[i] = parameters::table[i].defaultValue;
            plugin->connect (firstControl + (uint32_t) i, &controls[i]);
        }
        plugin->connect (0, left.data());
        plugin->connect (1, right.data());
    }

    void run() { plugin->run ((uint32_t) left.size()); }

    // The host tells the editor what its control ports hold.
    void tellTheEditorThePorts()
    {
        for (int i = 0; i < parameters::count; ++i)
            Lv2Ui::descriptor().port_event (ui, firstControl + (uint32_t) i, sizeof (float), 0, &controls[i]);
    }

    // A state file restored as a host restores it through lilv.
    void restoreFile (const std::string& path)
    {
        static const LV2_State_Interface stateInterface {
            nullptr,
            [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
            { return static_cast<Lv2Plugin*> (h)->restore (retrieve, handle); }
        };
        static const LV2_Descriptor descriptor { KELO_LV2_URI, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 [] (const char* uri) -> const void*
                                                 { return std::string (uri) == LV2_STATE__interface ? &stateInterface : nullptr; } };

        LilvWorld* world = lilv_world_new();
        LilvState* state = lilv_state_new_from_file (world, &urids.feature, nullptr, path.c_str());
        ASSERT_NE (state, nullptr) << path;
        LilvInstance instance { &descriptor, plugin.get(), nullptr };
        lilv_state_restore (state, &instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);
        lilv_world_free (world);
    }

    Display* display = nullptr;
    Window parent = 0;
    UridMap urids;
    int32_t maxBlock;
    LV2_Options_Option options[2];
    std::unique_ptr<Lv2Plugin> plugin;
    HostSide host;
    LV2UI_Resize resizeFeature;
    LV2UI_Touch touchFeature;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    float controls[parameters::count];
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);
};
} // namespace

// A knob dragged in the editor (the gesture a drag opens and closes, the
// value it sets): the host hears the port's plain value through its write
// function, inside a gesture it hears through ui:touch.
TEST_F (Lv2UiTest, aKnobMovedInTheEditorIsWrittenToItsPortWithATouch)
{
    auto* volume = knob (editor(), "VOLUME");
    ASSERT_NE (volume, nullptr);
    host.writes.clear();

    auto* parameter = plugin->processor().apvts.getParameter ("volume");
    parameter->beginChangeGesture();
    volume->slider.setValue (-12.5, juce::sendNotificationSync);
    parameter->endChangeGesture();
    pump();

    const auto written = host.writesTo (portOf ("volume"));
    ASSERT_EQ (written.size(), 1u);
    EXPECT_NEAR (written[0], -12.5f, 1.0e-3f);
    EXPECT_EQ (written[0], plugin->processor().apvts.getRawParameterValue ("volume")->load());
    EXPECT_EQ (host.touches, (std::vector<std::pair<uint32_t, bool>> { { portOf ("volume"), true }, { portOf ("volume"), false } }));
}

// The host moves a port (its own control, automation, a preset): the knob
// follows, and nothing is written back.
TEST_F (Lv2UiTest, aPortEventMovesTheKnobWithoutAnEcho)
{
    auto* punch = knob (editor(), "PUNCH");
    ASSERT_NE (punch, nullptr);
    host.writes.clear();

    const float value = 0.77f;
    Lv2Ui::descriptor().port_event (ui, portOf ("punch"), sizeof value, 0, &value);
    pump();

    EXPECT_NEAR (punch->slider.getValue(), 0.77, 1.0e-4);
    EXPECT_TRUE (host.writes.empty());

    // A value that is no number is no move.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Lv2Ui::descriptor().port_event (ui, portOf ("punch"), sizeof nan, 0, &nan);
    EXPECT_NEAR (punch->slider.getValue(), 0.77, 1.0e-4);
}

// The audio side applies a moved port on its own thread without telling
// anyone; the editor catches up on its next idle call, without an echo.
TEST_F (Lv2UiTest, theEditorFollowsPortsTheAudioThreadApplied)
{
    auto* drive = knob (editor(), "DRIVE");
    ASSERT_NE (drive, nullptr);

    connectPorts();
    host.writes.clear();

    controls[parameters::indexOf ("drive")] = 0.66f;
    std::thread audio ([this] { run(); });
    audio.join();
    EXPECT_NEAR (drive->slider.getValue(), 0.3, 1.0e-4) << "not before the editor's turn";

    pump();
    EXPECT_NEAR (drive->slider.getValue(), 0.66, 1.0e-4);
    EXPECT_TRUE (host.writes.empty());
}

// A host's preset menu sets the ports (an LV2 preset holds port values, not
// a program): the editor's browser names the preset, and a port moved then
// marks the name.
TEST_F (Lv2UiTest, theBrowserNamesAPresetTheHostSetOnThePorts)
{
    std::vector<float> left (256), right (256);
    float controls[parameters::count];
    for (int i = 0; i < parameters::count; ++i)
    {
        controls[i] = parameters::table[i].defaultValue;
        plugin->connect (firstControl + (uint32_t) i, &controls[i]);
    }
    plugin->connect (0, left.data());
    plugin->connect (1, right.data());

    auto& voro = dynamic_cast<VoroEditor&> (editor());
    const auto runAndShow = [&]
    {
        std::thread audio ([this] { plugin->run (256); });
        audio.join();
        pump();
        voro.refresh();
        return voro.presetBox.getText();
    };
    EXPECT_EQ (runAndShow(), "Init");

    const auto& growl = factory::bank[13];
    ASSERT_STREQ (growl.name, "Growl");
    for (int i = 0; i < growl.count; ++i)
        controls[parameters::indexOf (growl.settings[i].id)] = growl.settings[i].value;
    EXPECT_EQ (runAndShow(), "Growl");
    EXPECT_EQ (plugin->processor().getCurrentProgram(), 0) << "no program was chosen";

    controls[parameters::indexOf ("punch")] = 0.9f;
    EXPECT_EQ (runAndShow(), "Growl *");
}

// A factory preset chosen in the editor's browser reaches the host's ports.
TEST_F (Lv2UiTest, aPresetChosenInTheEditorIsWrittenToThePorts)
{
    host.writes.clear();
    plugin->processor().selectFactoryPreset (1);   // "808 Long"
    pump();

    const std::map<std::string, float> expected { { "punch", 0.5f }, { "harm", 0.3f }, { "decay", 1.5f }, { "sustain", 0.0f }, { "drive", 0.4f } };
    for (const auto& [id, value] : expected)
    {
        const auto written = host.writesTo (portOf (id.c_str()));
        ASSERT_FALSE (written.empty()) << id;
        EXPECT_NEAR (written.back(), value, 1.0e-4f) << id;
    }
}

// The UI asks for its design size (720 x 400), and takes the size the host
// gives it.
TEST_F (Lv2UiTest, resizesAsTheHostAsks)
{
    ASSERT_FALSE (host.sizes.empty());
    EXPECT_EQ (host.sizes.front(), std::make_pair (720, 400));
    EXPECT_EQ (editor().getWidth(), 720);

    const auto* resize = static_cast<const LV2UI_Resize*> (Lv2Ui::descriptor().extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    resize->ui_resize (ui, 1080, 600);
    pump();
    EXPECT_EQ (editor().getWidth(), 1080);
    EXPECT_EQ (editor().getHeight(), 600);
}

// A session saved by the first version: the state restores Punch 0.8, the
// host's ports hold their defaults (the session has no values for them) and
// it tells the editor so. The editor and the sound keep the restored values.
TEST_F (Lv2UiTest, anOlderSessionsDefaultPortsDoNotUndoItsState)
{
    std::ifstream in (std::string (KELO_SOURCE_DIR) + "/tests/fixtures/lv2/state-1.0.0.StateString", std::ios::binary);
    lv2host::StoredState state;
    auto& stateString = state.entries[urids (KELO_LV2_URI ":StateString")];
    stateString = { urids (LV2_ATOM__String), std::string (std::istreambuf_iterator<char> (in), {}) };
    ASSERT_FALSE (stateString.bytes.empty());

    connectPorts();
    ASSERT_EQ (plugin->restore (&lv2host::StoredState::retrieve, &state), LV2_STATE_SUCCESS);
    pump();

    auto* punch = knob (editor(), "PUNCH");
    ASSERT_NE (punch, nullptr);
    EXPECT_NEAR (punch->slider.getValue(), 0.8, 1.0e-4);

    tellTheEditorThePorts();
    run();
    pump();

    EXPECT_NEAR (punch->slider.getValue(), 0.8, 1.0e-4);
    EXPECT_FLOAT_EQ (plugin->processor().apvts.getRawParameterValue ("punch")->load(), 0.8f);
    // The restore may tell the host the restored values (it comes through the
    // parameters' listeners on this thread), never the defaults.
    const auto written = host.writesTo (portOf ("punch"));
    if (! written.empty())
        EXPECT_NEAR (written.back(), 0.8f, 1.0e-5f);
}

// A session saved with version 1.0.0 ("Growl", the plug-in's state as Ardour
// kept it): the state restores the sound, the host's ports hold their
// defaults. The editor, opened, tells the host each port the sound does not
// follow, once and inside a touch, so that the host shows and saves the
// sound; opened again, the host's ports holding it, it tells the host nothing.
TEST_F (Lv2UiTest, anOlderSessionsSoundReachesTheHostsPortsWhenTheEditorOpens)
{
    closeUi();
    connectPorts();
    restoreFile (KELO_SOURCE_DIR "/tests/fixtures/lv2/growl-1.0.0/state.ttl");
    run();

    // Growl where it differs from the defaults.
    const std::vector<std::pair<std::string, float>> growl { { "harm", 1.0f }, { "decay", 0.5f }, { "sustain", 0.7f },
                                                             { "release", 0.2f }, { "glide", 0.1f }, { "drive", 1.0f },
                                                             { "mode", 1.0f }, { "bendrange", 7.0f }, { "velocity", 0.5f } };

    // What the host was told, in words.
    const auto told = [this]
    {
        std::vector<std::string> lines;
        for (const auto& e : host.events)
        {
            const std::string id = parameters::table[e.port - firstControl].id;
            lines.push_back (e.what == HostSide::Told::grabbed    ? "grab " + id
                             : e.what == HostSide::Told::released ? "release " + id
                                                                  : "write " + id + " " + juce::String (e.value, 4).toStdString());
        }
        return lines;
    };

    for (int open = 0; open < 2; ++open)
    {
        host.clear();
        openUi();
        tellTheEditorThePorts();
        pump();
        tellTheEditorThePorts();   // the host's word again: no news
        pump();

        std::vector<std::string> expected;
        if (open == 0)
            for (const auto& [id, value] : growl)
                expected.insert (expected.end(), { "grab " + id, "write " + id + " " + juce::String (value, 4).toStdString(), "release " + id });
        EXPECT_EQ (told(), expected) << "open " << open;

        // The host's ports take what was written; the sound stays.
        for (const auto& w : host.writes)
            controls[w.port - firstControl] = w.value;
        run();
        for (const auto& [id, value] : growl)
            EXPECT_NEAR (plugin->processor().apvts.getRawParameterValue (id)->load(), value, 1.0e-5f) << id;
        closeUi();
    }
}

// A host that tells the editor a new scale after it opened (the options
// interface): the editor takes it and asks for its size at that scale.
TEST_F (Lv2UiTest, takesTheScaleTheHostTellsItLater)
{
    const auto* options = static_cast<const LV2_Options_Interface*> (Lv2Ui::descriptor().extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (options, nullptr);

    const float two = 2.0f;
    const LV2_Options_Option scale[] = { { LV2_OPTIONS_INSTANCE, 0, urids (LV2_UI__scaleFactor), sizeof two, urids (LV2_ATOM__Float), &two },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    EXPECT_EQ (options->set (ui, scale), (uint32_t) LV2_OPTIONS_SUCCESS);
    pump();
    ASSERT_FALSE (host.sizes.empty());
    EXPECT_EQ (host.sizes.back(), std::make_pair (1440, 800));
}

namespace
{
// An X server of the test's own, with no other client: no window manager,
// none of the atoms one makes. Null name when Xvfb does not start.
struct PrivateXServer
{
    // Two servers starting at once (ctest runs tests side by side, and a
    // root shares the machine's abstract X sockets) can pick the same
    // display number, and one of them fails: it is started again.
    PrivateXServer()
    {
        for (int attempt = 0; attempt < 5 && ! accepts(); ++attempt)
        {
            stop();
            start();
        }
        if (! accepts())
            name.clear();
    }

    ~PrivateXServer() { stop(); }

    // Named and still running a moment later. (No client connects to ask:
    // the server must stay as bare as it started.)
    bool accepts()
    {
        if (name.empty() || pid <= 0)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (waitpid (pid, nullptr, WNOHANG) == 0)
            return true;
        pid = -1;
        return false;
    }

    void start()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            close (fds[0]);
            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*) nullptr);
            _exit (127);
        }
        close (fds[1]);
        // The server writes its number once it takes connections.
        char number[16] {};
        if (pid > 0 && read (fds[0], number, sizeof number - 1) > 0)
            name = ":" + std::string (number, std::strcspn (number, "\n"));
        close (fds[0]);
    }

    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
        pid = -1;
        name.clear();
    }

    pid_t pid = -1;
    std::string name;
};

// The editor opened, idled and closed in a bare parent window on `name`'s
// server, with Xlib's default error handler, which ends the program on any
// X error: the program ends with 0 when none came.
[[noreturn]] void openAndCloseTheEditorOn (const std::string& name)
{
    setenv ("DISPLAY", name.c_str(), 1);
    XInitThreads();
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        _exit (2);
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 600, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    UridMap urids;
    const LV2_Feature mapF { LV2_URID__map, &urids.feature };
    const LV2_Feature* pluginFeatures[] = { &mapF, nullptr };
    auto plugin = Lv2Plugin::create (48000.0, pluginFeatures);

    const LV2_Feature parentF { LV2_UI__parent, (void*) parent }, accessF { LV2_INSTANCE_ACCESS_URI, plugin.get() };
    const LV2_Feature* uiFeatures[] = { &mapF, &parentF, &accessF, nullptr };
    const auto& d = Lv2Ui::descriptor();
    LV2UI_Widget widget = nullptr;
    auto* ui = d.instantiate (&d, KELO_LV2_URI, "", nullptr, nullptr, &widget, uiFeatures);
    if (ui == nullptr)
        _exit (3);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (d.extension_data (LV2_UI__idleInterface));
    for (int i = 0; i < 20; ++i)
    {
        idle->idle (ui);
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    d.cleanup (ui);
    plugin.reset();

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    _exit (0);
}
} // namespace

// On a server with no window manager, which has none of the atoms one makes,
// in a host that keeps Xlib's default error handler: no X error.
TEST (Lv2UiWithoutWindowManager, theEditorOpensWithoutAnXError)
{
    PrivateXServer server;
    if (server.name.empty())
        GTEST_SKIP() << "no Xvfb";
    EXPECT_EXIT (openAndCloseTheEditorOn (server.name), testing::ExitedWithCode (0), "");
}
