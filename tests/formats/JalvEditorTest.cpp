// The editor inside jalv, through suil: jalv.gtk3 runs the built bundle on a
// virtual display and a JACK server of the test's own, with a home folder of
// its own, and the test plays the user (xdotool) and the window manager.
//  - The editor opens inside jalv's window, under its menu bar (suil's X11
//    in GTK 3 embedding), at its own size.
//  - A knob dragged there moves jalv's control: jalv.gtk3 reads no console,
//    so its controls are read from the state it saves (File > Save).
//  - jalv's own moves reach the knobs: a preset chosen in its Presets menu
//    (jalv.gtk3's way to set controls while it runs) redraws the controls
//    whose values it changes, and only those.
// docs/hosts.md says what the test relies on in jalv.
#include "JackGraph.h"
#include "Lv2TestHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>

using namespace standalone;

namespace
{
// The editor at 100 %, as it asks its host through ui:resize
// (plugin/lv2/Lv2Ui.cpp), and its colours (the theme): background and amber.
constexpr int editorWidth = 720, editorHeight = 400;
constexpr unsigned long background = 0x0C0C0E, accent = 0xE8B24C;

// The controls' cells, in the editor's order (plugin/editor/PluginEditor.cpp's
// resized()): nine a row, 76 x 90 each, from (18, 80), the rows 104 apart. A
// knob turns in the square above its value box, under its caption.
const std::vector<std::string> cells { "punch", "punchtime", "harm",   "attack", "decay",     "sustain", "release", "glide", "velocity",
                                       "drive", "tone",      "volume", "clip",   "mode",      "transpose", "fine",  "bendrange" };
constexpr int cellWidth = 76, cellHeight = 90, rowStep = 104, captionHeight = 16, valueBoxHeight = 16;

struct Area
{
    int x, y, width, height;
};

Area cellArea (const std::string& symbol)
{
    const auto i = (int) (std::find (cells.begin(), cells.end(), symbol) - cells.begin());
    return { 18 + (i % 9) * cellWidth, 80 + (i / 9) * rowStep, cellWidth, cellHeight };
}

std::pair<int, int> knobCentre (const std::string& symbol)
{
    const auto a = cellArea (symbol);
    return { a.x + a.width / 2, a.y + captionHeight + (a.height - captionHeight - valueBoxHeight) / 2 };
}

std::vector<unsigned long> pixelsIn (const Screenshot& shot, const Area& a)
{
    std::vector<unsigned long> pixels;
    for (int y = a.y; y < a.y + a.height && y < shot.height; ++y)
        for (int x = a.x; x < a.x + a.width && x < shot.width; ++x)
            pixels.push_back (shot.at (x, y));
    return pixels;
}

// The controls whose cells look different in the two pictures.
std::set<std::string> redrawnCells (const Screenshot& before, const Screenshot& after)
{
    std::set<std::string> redrawn;
    for (const auto& symbol : cells)
        if (pixelsIn (before, cellArea (symbol)) != pixelsIn (after, cellArea (symbol)))
            redrawn.insert (symbol);
    return redrawn;
}

std::string listed (const std::set<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : " ") + n;
    return "{ " + text + " }";
}

using Values = std::map<std::string, float>;

// The bundle as lilv reads it, beside jalv: the controls' defaults, a
// preset's values and the values in a state jalv saved.
class Bundle
{
public:
    Bundle() : world (lilv_world_new())
    {
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (KELO_BUILT_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, KELO_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~Bundle() { lilv_world_free (world); }

    Values defaults() const
    {
        const auto count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (count);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        Values values;
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, i)));
            if (std::find (cells.begin(), cells.end(), symbol) != cells.end())
                values[symbol] = defaults[i];
        }
        return values;
    }

    // The values of the preset named `label`; empty when there is none.
    Values preset (const std::string& label)
    {
        Values values;
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* node = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, node);
            if (LilvState* state = lilv_state_new_from_world (world, &urids.feature, node))
            {
                if (const auto* l = lilv_state_get_label (state); l != nullptr && label == l)
                    values = valuesIn (state);
                lilv_state_free (state);
            }
        }
        lilv_nodes_free (presets);
        lilv_node_free (presetClass);
        return values;
    }

    // The controls' values in a state jalv saved; empty when it holds none.
    Values savedState (const std::string& path)
    {
        Values values;
        if (LilvState* state = lilv_state_new_from_file (world, &urids.feature, nullptr, path.c_str()))
        {
            values = valuesIn (state);
            lilv_state_free (state);
        }
        return values;
    }

    const LilvPlugin* plugin = nullptr;

private:
    using UridMap = lv2host::UridMap;

    struct Emitted
    {
        UridMap& urids;
        Values values;
    };

    Values valuesIn (const LilvState* state)
    {
        Emitted emitted { urids, {} };
        lilv_state_emit_port_values (state, [] (const char* symbol, void* user, const void* value, uint32_t, uint32_t type)
        {
            auto& e = *static_cast<Emitted*> (user);
            if (std::find (cells.begin(), cells.end(), symbol) == cells.end())
                return;
            if (type == e.urids (LV2_ATOM__Float))
                e.values[symbol] = *static_cast<const float*> (value);
            else if (type == e.urids (LV2_ATOM__Double))
                e.values[symbol] = (float) *static_cast<const double*> (value);
            else if (type == e.urids (LV2_ATOM__Int))
                e.values[symbol] = (float) *static_cast<const int32_t*> (value);
        }, &emitted);
        return emitted.values;
    }

    LilvWorld* world;
    UridMap urids;
};

// The windows under `window`, breadth first, with their depth below it.
std::vector<std::pair<Window, int>> descendants (Display* display, Window window)
{
    std::vector<std::pair<Window, int>> found { { window, 0 } };
    for (size_t next = 0; next < found.size(); ++next)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, found[next].first, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            for (unsigned int i = 0; i < count; ++i)
                found.emplace_back (children[i], found[next].second + 1);
            XFree (children);
        }
    }
    found.erase (found.begin());
    return found;
}

bool viewable (Display* display, Window window, XWindowAttributes& attributes)
{
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// jalv's session: the host on the test's display and server, its windows and
// the user's hands on them.
struct Session
{
    App jalv;   // its home folder holds everything the test makes
    VirtualDisplay screen { jalv.home };
    JackServer server { jalv.home };
    Display* display = nullptr;
    Window topLevel = 0, editor = 0;
    std::vector<std::string> environment;   // the test's own on its display, for xdotool

    ~Session()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // A viewable top-level window of jalv's whose title starts with `title`.
    Window topLevelTitled (const std::string& title)
    {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            XWindowAttributes attributes {};
            for (unsigned int i = 0; i < count; ++i)
                if (windowPid (display, children[i]) == (long) jalv.pid && viewable (display, children[i], attributes)
                    && windowTitle (display, children[i]).rfind (title, 0) == 0)
                    found = children[i];
            XFree (children);
        }
        return found;
    }

    // The deepest viewable window of the editor's size inside jalv's: the
    // editor's own (suil's socket and plug around it have its size too).
    Window editorInside (Window window)
    {
        Window found = 0;
        int deepest = 0;
        XWindowAttributes attributes {};
        for (const auto& [w, depth] : descendants (display, window))
            if (depth > deepest && viewable (display, w, attributes) && attributes.width == editorWidth
                && attributes.height == editorHeight)
                found = w, deepest = depth;
        return found;
    }

    std::pair<int, int> onScreen (Window window, int x, int y)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        return { rootX, rootY };
    }

    void xdotool (const std::vector<std::string>& commands)
    {
        std::vector<std::string> args { "xdotool" };
        args.insert (args.end(), commands.begin(), commands.end());
        const auto log = jalv.home + "/xdotool.txt";
        const auto pid = spawn (args, environment, log);
        ASSERT_GT (pid, 0);
        ASSERT_EQ (waitForChild (pid, quitPatience), 0) << "xdotool failed\n" << readFile (log);
    }

    // Keys for jalv's window, not the editor: the keyboard's focus on it and
    // the pointer on its menu bar, right of the menus (X gives the keys to
    // the window under the pointer when it lies inside the focused one).
    void keysToJalv()
    {
        XSetInputFocus (display, topLevel, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
        const auto [x, y] = onScreen (topLevel, editorWidth - 20, 5);
        xdotool ({ "mousemove", std::to_string (x), std::to_string (y), "sleep", "0.2" });
    }

    // The editor's picture once it stays the same for a moment.
    Screenshot steadyEditor()
    {
        Screenshot last = take (display, editor), now;
        waitFor (startPatience, [&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            now = take (display, editor);
            const bool same = now.pixels == last.pixels;
            last = now;
            return same;
        });
        return last;
    }

    // jalv's controls, from the state it saves in `folder` through File > Save
    // (Ctrl+S) and its folder dialog, the path typed into its name field.
    Values saveState (Bundle& bundle, const std::string& folder)
    {
        keysToJalv();
        xdotool ({ "key", "ctrl+s" });
        Window dialog = 0;
        if (! waitFor (startPatience, [&] { return (dialog = topLevelTitled ("Save State")) != 0; }))
        {
            ADD_FAILURE() << "Ctrl+S opened no \"Save State\" dialog\n" << jalv.output();
            return {};
        }
        XSetInputFocus (display, dialog, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
        xdotool ({ "type", "--delay", "20", folder });
        // The name field's completion may take the first Return.
        const bool closed = waitFor (startPatience, [&]
        {
            xdotool ({ "sleep", "0.5", "key", "Return" });
            return waitFor (std::chrono::seconds (2), [&] { return topLevelTitled ("Save State") == 0; });
        });
        const auto path = folder + "/state.ttl";
        if (! closed || ! waitFor (startPatience, [&] { return std::filesystem::exists (path); }))
        {
            ADD_FAILURE() << "jalv saved no state in " << folder << "\n" << jalv.output();
            return {};
        }
        return bundle.savedState (path);
    }
};
} // namespace

TEST (JalvEditor, opensInJalvsWindowWhereKnobsAndJalvsControlsFollowEachOther)
{
    for (const auto* command : { "jalv.gtk3", "xdotool", "Xvfb", "jackd" })
        ASSERT_TRUE (commandAvailable (command)) << "no " << command << ": scripts/bootstrap installs it";
    Bundle bundle;
    ASSERT_NE (bundle.plugin, nullptr) << "lilv finds no " << KELO_LV2_URI << " in " << KELO_BUILT_LV2_BUNDLE;
    const auto defaults = bundle.defaults();
    ASSERT_EQ (defaults.size(), cells.size());

    Session s;
    ASSERT_FALSE (s.jalv.home.empty());
    std::string why;
    ASSERT_TRUE (s.screen.start (why)) << why;
    s.display = openDisplayAsWindowManager (s.screen.name);
    ASSERT_NE (s.display, nullptr) << "cannot open " << s.screen.name;
    ASSERT_TRUE (s.server.start() && s.server.waitUntilReady (why)) << why;

    // Nothing of the user's or the desktop's: the build's bundle alone, the
    // test's display and server, settings in memory (no D-Bus to keep them).
    s.environment = environmentWith ({ "DISPLAY=" + s.screen.name });
    auto jalvEnvironment = s.server.clientEnvironment();
    jalvEnvironment.insert (jalvEnvironment.end(), { "DISPLAY=" + s.screen.name, "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
                                                     "LV2_PATH=" + std::filesystem::path (KELO_BUILT_LV2_BUNDLE).parent_path().string() });
    ASSERT_TRUE (s.jalv.start ({ "jalv.gtk3", KELO_LV2_URI }, jalvEnvironment));

    // 1. jalv's window, titled with the plug-in's name, holds the editor at
    // its size under the menu bar and fits it (GTK lays the window out after
    // it shows it), painted: its background in its corners, amber in its
    // knobs.
    struct Placed
    {
        int left = -1, top = -1, width = 0, height = 0;
    } placed;
    const auto inJalvsWindow = [&]
    {
        s.topLevel = s.topLevelTitled ("KELO VORO");
        if (s.topLevel == 0 || (s.editor = s.editorInside (s.topLevel)) == 0)
            return false;
        XWindowAttributes outer {};
        Window child = 0;
        XGetWindowAttributes (s.display, s.topLevel, &outer);
        XTranslateCoordinates (s.display, s.editor, s.topLevel, 0, 0, &placed.left, &placed.top, &child);
        placed.width = outer.width;
        placed.height = outer.height;
        return placed.left == 0 && placed.top > 10 && placed.width == editorWidth && placed.height == placed.top + editorHeight;
    };
    ASSERT_TRUE (waitFor (startPatience, [&] { return s.jalv.hasEnded() || inJalvsWindow(); }))
        << "no window of jalv's holds a " << editorWidth << " x " << editorHeight << " window under its menu bar, fitting it: "
        << (s.editor == 0 ? "none found" : "found at (" + std::to_string (placed.left) + ", " + std::to_string (placed.top) + ") in a "
                                                 + std::to_string (placed.width) + " x " + std::to_string (placed.height) + " window")
        << "\n" << s.jalv.output();
    ASSERT_FALSE (s.jalv.hasEnded()) << s.jalv.output();

    Screenshot shot;
    const auto painted = [&]
    {
        shot = take (s.display, s.editor);
        int amber = 0;
        for (auto p : shot.pixels)
            amber += p == accent ? 1 : 0;
        return shot.width == editorWidth && shot.at (0, 0) == background && shot.at (editorWidth - 1, 0) == background
            && shot.at (0, editorHeight - 1) == background && shot.at (editorWidth - 1, editorHeight - 1) == background
            && amber > 100;
    };
    ASSERT_TRUE (waitFor (startPatience, painted)) << "the " << editorWidth << " x " << editorHeight << " window shows no editor";
    const auto opened = s.steadyEditor();

    // 2. Punch dragged up 60 pixels: the editor redraws it, and jalv's
    // control follows, by about the drag's share of the knob's travel
    // (250 pixels); the other controls stay at their defaults.
    const auto [knobX, knobY] = s.onScreen (s.editor, knobCentre ("punch").first, knobCentre ("punch").second);
    std::vector<std::string> drag { "mousemove", std::to_string (knobX), std::to_string (knobY), "sleep", "0.2", "mousedown", "1" };
    for (int dy = 10; dy <= 60; dy += 10)
        drag.insert (drag.end(), { "sleep", "0.05", "mousemove", std::to_string (knobX), std::to_string (knobY - dy) });
    drag.insert (drag.end(), { "sleep", "0.2", "mouseup", "1" });
    ASSERT_NO_FATAL_FAILURE (s.xdotool (drag));
    EXPECT_TRUE (waitFor (startPatience, [&] { return redrawnCells (opened, take (s.display, s.editor)).count ("punch") != 0; }))
        << "the drag left the knob as it was";

    const auto dragged = s.saveState (bundle, s.jalv.home + "/dragged");
    ASSERT_EQ (dragged.size(), cells.size()) << "controls in the saved state";
    for (const auto& [symbol, value] : dragged)
        if (symbol == "punch")
            EXPECT_NEAR (value, defaults.at (symbol) + 60.0f / 250.0f, 0.1f) << "jalv's punch after the drag";
        else
            EXPECT_FLOAT_EQ (value, defaults.at (symbol)) << symbol;

    // 3. The first preset of jalv's Presets menu (F10, then the next menu,
    // past Save Preset and Delete Current Preset): jalv names it in its
    // title, sets its controls, and the editor redraws the controls whose
    // values it changes and no other. Saved again, jalv's controls hold the
    // preset's values: the editor did not write them back otherwise.
    const auto beforePreset = s.steadyEditor();
    s.keysToJalv();
    ASSERT_NO_FATAL_FAILURE (s.xdotool ({ "key", "F10", "sleep", "0.3", "key", "Right", "sleep", "0.3", "key", "Down", "Down", "Down",
                                          "sleep", "0.3", "key", "Return" }));
    const std::string prefix = "KELO VORO - ";
    std::string title;
    ASSERT_TRUE (waitFor (startPatience, [&] { return (title = windowTitle (s.display, s.topLevel)).rfind (prefix, 0) == 0; }))
        << "jalv's title stayed \"" << title << "\": no preset was chosen";
    const auto preset = bundle.preset (title.substr (prefix.size()));
    ASSERT_FALSE (preset.empty()) << "no preset of the bundle is named " << title.substr (prefix.size());

    auto expected = dragged;
    std::set<std::string> moved;
    for (const auto& [symbol, value] : preset)
    {
        if (std::abs (value - dragged.at (symbol)) > 1.0e-6f)
            moved.insert (symbol);
        expected[symbol] = value;
    }
    ASSERT_FALSE (moved.empty()) << title << " moves no control";
    std::set<std::string> redrawn;
    EXPECT_TRUE (waitFor (startPatience, [&] { return (redrawn = redrawnCells (beforePreset, take (s.display, s.editor))) == moved; }))
        << title << " moves " << listed (moved) << "; the editor redrew " << listed (redrawn);

    const auto afterPreset = s.saveState (bundle, s.jalv.home + "/preset");
    for (const auto& [symbol, value] : expected)
        EXPECT_FLOAT_EQ (afterPreset.count (symbol) ? afterPreset.at (symbol) : NAN, value) << symbol;

    // jalv quits cleanly when its window is closed.
    sendCloseRequest (s.display, s.topLevel);
    EXPECT_TRUE (waitFor (quitPatience, [&] { return s.jalv.hasEnded(); })) << "jalv still runs after a close request";
    if (s.jalv.hasEnded())
        EXPECT_TRUE (WIFEXITED (*s.jalv.exitStatus) && WEXITSTATUS (*s.jalv.exitStatus) == 0) << s.jalv.output();
    EXPECT_TRUE (s.server.stop()) << "jackd did not end on SIGTERM\n" << s.server.output();
    XCloseDisplay (s.display);
    s.display = nullptr;
    EXPECT_TRUE (s.screen.stop()) << "Xvfb did not end on SIGTERM";
}
