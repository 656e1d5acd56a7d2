// The plug-in's editor in Ardour's window, as a user meets it: under a
// private X server with a window manager beside it, Ardour opens a session
// with the plug-in and its editor (a window titled with the plug-in's name);
// the pointer drags a knob there, Ctrl+S saves the session from Ardour, and
// the saved session holds the knob's new value.
//
// GoogleTest before Xlib, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#include "ArdourFormat.h"
#include "ArdourHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ardour;

namespace
{
// Patience for a slow, busy machine: these bound the waits.
constexpr auto startPatience = std::chrono::seconds (120);
constexpr auto savePatience = std::chrono::seconds (30);

// The editor at 100 %, and the centre of the Harmonic knob in it
// (plugin/editor/PluginEditor.cpp: the controls' grid starts at (18, 80),
// cells of 76 × 90, Harmonic third; its rotary under a 16-pixel caption,
// above a 16-pixel value box).
constexpr int editorWidth = 720, editorHeight = 400;
constexpr int knobX = 18 + 2 * 76 + 38, knobY = 80 + 16 + (90 - 16 - 16) / 2;
// Dragged up this far: a rotary knob the framework drags vertically moves
// by its whole range over 250 pixels.
constexpr int dragPixels = 50;

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}


// A program the test started, stopped (by its id) when the object goes.
struct Process
{
    pid_t pid = -1;
    std::string log;

    Process() = default;
    Process (const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& logPath)
        : pid (spawn (args, environment, logPath)), log (logPath)
    {
    }

    Process (Process&& other) noexcept : pid (other.pid), log (std::move (other.log)) { other.pid = -1; }
    Process& operator= (Process&& other) noexcept
    {
        stop();
        pid = other.pid;
        log = std::move (other.log);
        other.pid = -1;
        return *this;
    }

    // Once it has ended, its id is let go (and no longer signalled).
    bool running()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        if (! waitFor (std::chrono::seconds (5), [this] { return waitpid (pid, nullptr, WNOHANG) == pid; }))
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        pid = -1;
    }

    ~Process() { stop(); }
};

std::string windowName (Display* display, Window window)
{
    XTextProperty property {};
    std::string name;
    if (XGetTextProperty (display, window, &property, XInternAtom (display, "_NET_WM_NAME", False)) != 0 && property.value != nullptr)
    {
        name = reinterpret_cast<const char*> (property.value);
        XFree (property.value);
        return name;
    }
    char* plain = nullptr;
    if (XFetchName (display, window, &plain) != 0 && plain != nullptr)
    {
        name = plain;
        XFree (plain);
    }
    return name;
}

void everyWindow (Display* display, Window window, const std::function<void (Window)>& visit)
{
    visit (window);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            everyWindow (display, children[i], visit);
        if (children != nullptr)
            XFree (children);
    }
}

// The first window whose title holds `part`.
Window findWindow (Display* display, const std::string& part)
{
    Window found = 0;
    everyWindow (display, DefaultRootWindow (display), [&] (Window w)
    {
        if (found == 0 && windowName (display, w).find (part) != std::string::npos)
            found = w;
    });
    return found;
}

bool viewable (Display* display, Window w, int width = -1, int height = -1)
{
    XWindowAttributes a {};
    return XGetWindowAttributes (display, w, &a) != 0 && a.map_state == IsViewable
        && (width < 0 || (a.width == width && a.height == height));
}

// The deepest viewable window of the editor's size inside `top`, and where it
// is on the screen.
std::optional<std::pair<int, int>> editorOrigin (Display* display, Window top)
{
    Window editor = 0;
    everyWindow (display, top, [&] (Window w)
    {
        if (w != top && viewable (display, w, editorWidth, editorHeight))
            editor = w;
    });
    if (editor == 0)
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, editor, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return std::make_pair (x, y);
}

std::optional<double> savedValue (const std::string& sessionFile, const char* controlName)
{
    const auto text = readFile (sessionFile);
    std::smatch m;
    if (! std::regex_search (text, m, std::regex (std::string ("<Controllable name=\"") + controlName + "\"[^>]*value=\"([^\"]+)\"")))
        return std::nullopt;
    return std::stod (m[1]);
}

Output xdotool (const std::string& display, const std::vector<std::string>& args)
{
    std::vector<std::string> all { "/usr/bin/xdotool" };
    all.insert (all.end(), args.begin(), args.end());
    std::vector<std::string> env { "DISPLAY=" + display, "PATH=/usr/bin:/bin" };
    return runProgram (all, env, std::chrono::seconds (30));
}

// The session's text with the plug-in's editor (Ardour's window for the
// insert of `kind` on `track`) shown when Ardour opens it, as Ardour saves an
// open editor; false when the track or its insert is not in it.
bool withEditorShownOnOpening (std::string& text, const std::string& track, const std::string& kind)
{
    std::smatch route, insert;
    if (! std::regex_search (text, route, std::regex ("<Route [^>]*id=\"([0-9]+)\" name=\"" + track + "\""))
        || ! std::regex_search (text, insert, std::regex ("<Processor id=\"([0-9]+)\" name=\"KELO VORO\"[^>]*type=\"" + kind + "\"")))
        return false;
    const auto at = text.rfind ("</Session>");
    if (at == std::string::npos)
        return false;
    text.insert (at, "  <Extra>\n    <UI>\n      <Window name=\"P-" + route[1].str() + "-" + insert[1].str()
                         + "\" visible=\"1\" x-off=\"40\" y-off=\"40\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/>\n"
                           "    </UI>\n  </Extra>\n");
    return true;
}

class ArdourWindow : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        found = findInstallation();
        ASSERT_TRUE (found.has_value()) << "no ardourN-lua on PATH (Debian's package ardour; scripts/bootstrap installs it)";
        ASSERT_FALSE (found->gui.empty()) << "no window for Ardour " << found->major << " on PATH (ardour" << found->major << ", or Debian's ardour)";
        for (const auto* tool : { "/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool" })
            ASSERT_EQ (access (tool, X_OK), 0) << tool << " is missing (scripts/bootstrap installs it)";
        home = std::make_unique<Home> (*found);
        if (GetParam().normalised)
        {
            const auto scan = scanVst3 (*found, *home);
            ASSERT_EQ (scan.status, 0) << scan.text;
        }
        XSetErrorHandler (ignoreXError);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
        ardourWindow.stop();
        windowManager.stop();
        server.stop();
    }

    // A private X server on a free display from :100 on (clear of the
    // displays desktops and other programs take first).
    bool startServer()
    {
        for (int n = 100; n < 200; ++n)
        {
            const auto number = std::to_string (n);
            struct stat ignored {};
            if (stat (("/tmp/.X" + number + "-lock").c_str(), &ignored) == 0 || stat (("/tmp/.X11-unix/X" + number).c_str(), &ignored) == 0)
                continue;
            name = ":" + number;
            server = Process ({ "/usr/bin/Xvfb", name, "-screen", "0", "1600x1200x24", "-nolisten", "tcp" }, { "PATH=/usr/bin:/bin" },
                              home->path + "/xvfb.log");
            // Taken meanwhile, the server ends at once; the next number then.
            waitFor (std::chrono::seconds (10), [this] { return (display = XOpenDisplay (name.c_str())) != nullptr || ! server.running(); });
            if (display != nullptr)
                return true;
            server.stop();
        }
        return false;
    }

    std::vector<std::string> environment() const { return home->environment (name); }

    // Saves from Ardour's main window (its title holds `mainTitle`), as a
    // user does with Ctrl+S, until `savedYet` finds the save in the session.
    bool saveFromArdour (const std::string& mainTitle, const std::function<bool()>& savedYet)
    {
        return waitFor (savePatience, [&]
        {
            const Window main = findWindow (display, mainTitle);
            if (main == 0)
                return false;
            xdotool (name, { "windowactivate", "--sync", std::to_string (main), "key", "--clearmodifiers", "ctrl+s" });
            std::this_thread::sleep_for (std::chrono::seconds (1));
            return savedYet();
        });
    }

    std::optional<Installation> found;
    std::unique_ptr<Home> home;
    Process server, windowManager, ardourWindow;
    Display* display = nullptr;
    std::string name;
};

INSTANTIATE_TEST_SUITE_P (Formats, ArdourWindow, testing::Values (lv2, vst3),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });
} // namespace

TEST_P (ArdourWindow, aKnobDraggedInTheEditorIsSavedWithTheSession)
{
    const auto& format = GetParam();
    const auto folder = home->path + "/session", sessionFile = folder + "/voro.ardour";

    // The session, made headless; Ardour opens the windows its session
    // says were open, the plug-in's editor among them.
    const auto made = runSession (*found, *home, folder, { "new", std::string ("add:") + format.kind + ":" + format.id, "save" });
    ASSERT_TRUE (made.done) << made.report();
    auto text = readFile (sessionFile);
    ASSERT_TRUE (withEditorShownOnOpening (text, "KELO VORO", format.kind)) << "no insert of the plug-in in " << sessionFile;
    writeFile (sessionFile, text);
    const auto before = savedValue (sessionFile, entry ("harm").name);
    ASSERT_TRUE (before.has_value());
    EXPECT_NEAR (*before, inArdour (format, entry ("harm"), entry ("harm").defaultValue), 1e-6);

    ASSERT_TRUE (startServer()) << readFile (home->path + "/xvfb.log");
    windowManager = Process ({ "/usr/bin/openbox" }, environment(), home->path + "/openbox.log");
    ardourWindow = Process ({ found->gui, "--no-splash", "--no-announcements", sessionFile }, environment(), home->path + "/ardour.log");
    ASSERT_TRUE (ardourWindow.running()) << readFile (ardourWindow.log);

    // The editor: in Ardour's plug-in window, titled with the plug-in's
    // name, maker and format.
    const auto title = std::string ("KELO VORO (by KELO Audio) [") + format.name + "]";
    Window pluginWindow = 0;
    std::optional<std::pair<int, int>> origin;
    const bool shown = waitFor (startPatience, [&]
    {
        pluginWindow = findWindow (display, title);
        origin = pluginWindow != 0 && viewable (display, pluginWindow) ? editorOrigin (display, pluginWindow) : std::nullopt;
        return origin.has_value() || ! ardourWindow.running();
    });
    ASSERT_TRUE (shown && origin.has_value()) << "no window \"" << title << "\" with the editor in it; Ardour's output:\n"
                                              << readFile (ardourWindow.log);
    // Its first paint and the knobs' attachments.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    const int x = origin->first + knobX, y = origin->second + knobY;
    std::vector<std::string> drag { "mousemove", std::to_string (x), std::to_string (y), "sleep", "0.3", "mousedown", "1", "sleep", "0.1" };
    for (int step = 5; step <= dragPixels; step += 5)
    {
        drag.insert (drag.end(), { "mousemove", std::to_string (x), std::to_string (y - step), "sleep", "0.03" });
    }
    drag.insert (drag.end(), { "sleep", "0.2", "mouseup", "1" });
    const auto dragged = xdotool (name, drag);
    ASSERT_EQ (dragged.status, 0) << dragged.text;

    // Saved from Ardour's main window, as a user does.
    const double expected = inArdour (format, entry ("harm"), entry ("harm").defaultValue + (double) dragPixels / 250.0);
    std::optional<double> saved;
    const bool savedInTime = saveFromArdour ("voro - Ardour", [&]
    {
        saved = savedValue (sessionFile, entry ("harm").name);
        return saved.has_value() && std::abs (*saved - *before) > 1e-6;
    });
    ASSERT_TRUE (savedInTime) << "the saved session still holds Harmonic at " << (saved ? *saved : -1.0) << "; Ardour's output:\n"
                              << readFile (ardourWindow.log);
    EXPECT_NEAR (*saved, expected, 0.01) << "Harmonic in the saved session";
}

namespace
{
// A session Ardour 7.3 saved with version 1.0.0's LV2 and its "Growl"
// preset (tests/fixtures/lv2/README.md): the sound in the plug-in's state
// alone, none of its ports in the session.
class ArdourWindowOldSession : public ArdourWindow
{
};

INSTANTIATE_TEST_SUITE_P (Formats, ArdourWindowOldSession, testing::Values (lv2),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });

std::optional<double> savedPort (const std::string& text, const char* symbol)
{
    std::smatch m;
    if (! std::regex_search (text, m, std::regex (std::string ("<Port symbol=\"") + symbol + "\" value=\"([^\"]+)\"")))
        return std::nullopt;
    return std::stod (m[1]);
}
} // namespace

TEST_P (ArdourWindowOldSession, theEditorShowsASoundOfVersion100InTheControlsAndTheSaveKeepsIt)
{
    // Growl's values that differ from the controls' defaults
    // (plugin/presets/FactoryBank.h).
    const std::vector<std::pair<const char*, double>> growl { { "harm", 1.0 },    { "decay", 0.5 }, { "sustain", 0.7 },
                                                              { "release", 0.2 }, { "glide", 0.1 }, { "drive", 1.0 },
                                                              { "mode", 1.0 },    { "bendrange", 7.0 }, { "velocity", 0.5 } };
    const auto folder = home->path + "/growl", sessionFile = folder + "/growl.ardour";
    ASSERT_TRUE (copyGrowlSessionOf100 (folder));

    // What Ardour plays from the session as it is, headless, from another
    // copy of it (a save there would put the ports in it).
    const auto untouched = home->path + "/untouched";
    ASSERT_TRUE (copyGrowlSessionOf100 (untouched));
    const auto playSteps = [&] (const std::string& wav)
    {
        return std::vector<std::string> { "open-track:growl:Bass", "play:" + home->path + "/" + wav + ":3" };
    };
    const auto first = runSession (*found, *home, untouched, playSteps ("before.wav"));
    ASSERT_TRUE (first.done) << first.report();
    const auto before = readWav (home->path + "/before.wav");
    ASSERT_TRUE (before.has_value());
    EXPECT_GT (levelDb (*before, 0.6, 2.5), -24.0) << "silent";

    auto text = readFile (sessionFile);
    for (const auto& [symbol, value] : growl)
        ASSERT_FALSE (savedPort (text, symbol).has_value()) << symbol << " is in the session before the editor opened";
    ASSERT_TRUE (withEditorShownOnOpening (text, "Bass", "lv2")) << "no insert of the plug-in in " << sessionFile;
    writeFile (sessionFile, text);

    ASSERT_TRUE (startServer()) << readFile (home->path + "/xvfb.log");
    windowManager = Process ({ "/usr/bin/openbox" }, environment(), home->path + "/openbox.log");
    ardourWindow = Process ({ found->gui, "--no-splash", "--no-announcements", sessionFile }, environment(), home->path + "/ardour.log");
    ASSERT_TRUE (ardourWindow.running()) << readFile (ardourWindow.log);

    const auto title = std::string ("KELO VORO (by KELO Audio) [LV2]");
    const bool shown = waitFor (startPatience, [&]
    {
        const Window pluginWindow = findWindow (display, title);
        return (pluginWindow != 0 && viewable (display, pluginWindow) && editorOrigin (display, pluginWindow).has_value())
            || ! ardourWindow.running();
    });
    ASSERT_TRUE (shown && ardourWindow.running()) << "no window \"" << title << "\" with the editor in it; Ardour's output:\n"
                                                  << readFile (ardourWindow.log);
    // What the editor writes on opening reaches Ardour's controls through
    // its UI thread.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    std::string saved;
    const bool savedInTime = saveFromArdour ("growl - Ardour", [&]
    {
        saved = readFile (sessionFile);
        return savedPort (saved, "harm").has_value();
    });
    ASSERT_TRUE (savedInTime) << "the saved session holds no port of the plug-in; Ardour's output:\n" << readFile (ardourWindow.log);
    for (const auto& [symbol, value] : growl)
    {
        const auto port = savedPort (saved, symbol);
        ASSERT_TRUE (port.has_value()) << symbol;
        EXPECT_NEAR (*port, value, 1e-4) << symbol << " in the saved session (its default " << entry (symbol).defaultValue << ")";
    }

    // The saved session, reopened headless, plays what the session played
    // before.
    ardourWindow.stop();
    const auto second = runSession (*found, *home, folder, playSteps ("after.wav"));
    ASSERT_TRUE (second.done) << second.report();
    const auto after = readWav (home->path + "/after.wav");
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (largestDifference (*after, *before), 0.0f) << "differs by " << differenceDb (*after, *before) << " dB";
}
