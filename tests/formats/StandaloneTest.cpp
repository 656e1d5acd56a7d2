// The Standalone app as a user meets it, on a machine without a sound card:
// it starts, shows its window with the editor, and quits cleanly when the
// window is asked to close, as a window manager's close button does.
// Before X11, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "StandaloneApp.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace standalone;

namespace
{
// Editor colours (see the theme): the background and the amber accent.
constexpr unsigned long background = 0x0C0C0E;
constexpr unsigned long accent = 0xE8B24C;
constexpr int editorWidth = 720, editorHeight = 400;

// Where the editor sits in the window (below the title bar): the place whose
// four corners are the editor's background and which starts exactly there.
std::optional<std::pair<int, int>> findEditor (const Screenshot& shot)
{
    for (int y = 0; y + editorHeight <= shot.height; ++y)
        for (int x = 0; x + editorWidth <= shot.width; ++x)
        {
            const int r = x + editorWidth - 1, b = y + editorHeight - 1;
            if (shot.at (x, y) == background && shot.at (r, y) == background && shot.at (x, b) == background
                && shot.at (r, b) == background && (x == 0 || shot.at (x - 1, y) != background)
                && (y == 0 || shot.at (x, y - 1) != background))
                return std::make_pair (x, y);
        }
    return std::nullopt;
}

int countColour (const Screenshot& shot, int left, int top, unsigned long colour)
{
    int n = 0;
    for (int y = top; y < top + editorHeight; ++y)
        for (int x = left; x < left + editorWidth; ++x)
            n += shot.at (x, y) == colour ? 1 : 0;
    return n;
}

bool soundCardPresent()
{
    struct stat s {};
    return stat ("/dev/snd/pcmC0D0p", &s) == 0;
}
} // namespace

TEST (Standalone, startsShowsTheEditorAndQuitsOnACloseRequest)
{
    Display* display = openDisplayAsWindowManager();
    if (display == nullptr)
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";

    App app;
    ASSERT_FALSE (app.home.empty());
    ASSERT_TRUE (app.start());

    Window window = 0;
    ASSERT_TRUE (waitFor (startPatience, [&] { return app.hasEnded() || (window = findAppWindow (display, app.pid)) != 0; }))
        << "no window appeared\n" << app.output();
    ASSERT_FALSE (app.hasEnded()) << "the app ended by itself\n" << app.output();

    // The editor, painted: its background at its corners, amber in its knobs.
    std::optional<std::pair<int, int>> editor;
    Screenshot shot;
    EXPECT_TRUE (waitFor (startPatience, [&]
    {
        shot = take (display, window);
        editor = findEditor (shot);
        return editor && countColour (shot, editor->first, editor->second, accent) > 100;
    })) << "the window is " << shot.width << " x " << shot.height << "; editor found: " << editor.has_value();

    if (editor)
    {
        // The title bar above it, the editor filling the window's width but
        // for the resizable window's border (4 pixels a side).
        EXPECT_GT (editor->second, 10);
        EXPECT_LE (shot.width - editorWidth, 8);
        EXPECT_GT (countColour (shot, editor->first, editor->second, background), editorWidth * editorHeight / 4);
    }

    closeAndExpectCleanQuit (display, window, app);
    if (testing::Test::HasFatalFailure())
        return;

    const auto output = app.output();
    EXPECT_EQ (output.find ("X Error"), std::string::npos) << output;

    // It keeps its settings (the audio and MIDI setup, the plug-in's state)
    // for the next start.
    const auto settings = readFile (app.settingsPath());
    EXPECT_NE (settings.find ("filterState"), std::string::npos) << settings;

    if (! soundCardPresent())
        std::cout << "[ no sound ] the app started and quit without a sound card; it said:\n" << output;
}
