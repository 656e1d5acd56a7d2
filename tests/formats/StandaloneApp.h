// The Standalone app as the format tests start it: a process of its own with
// a private home folder (its settings land there), its output in a file, and
// its top-level window found and closed through X as a window manager would.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace standalone
{
// Patience for a slow, busy machine: these bound the waits, they are not
// measurements.
constexpr auto startPatience = std::chrono::seconds (60);
constexpr auto quitPatience = std::chrono::seconds (10);

bool waitFor (std::chrono::milliseconds patience, const std::function<bool()>& condition);
std::string readFile (const std::string& path);

// The test's own environment without the variables named in `without`, and
// with `extra` (NAME=VALUE entries) added.
std::vector<std::string> environmentWith (const std::vector<std::string>& extra,
                                          const std::vector<std::string>& without = {});

// Starts `args` (the program looked up in PATH) with `environment`, its
// output and errors into logPath. The process's id, or -1.
pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& logPath);

class App
{
public:
    App();
    ~App();

    // Where the app keeps its audio and MIDI setup and the plug-in's state.
    std::string settingsPath() const { return home + "/.config/KELO VORO.settings"; }

    // extraEnvironment: NAME=VALUE entries added to the test's own.
    bool start (const std::vector<std::string>& extraEnvironment = {});

    // True once the app has ended; its wait status is then in exitStatus.
    bool hasEnded();
    // What it wrote, after how it ended once it has.
    std::string output() const;

    pid_t pid = -1;
    std::optional<int> exitStatus;
    std::string home, logPath;
};

// Opens the display for a test that plays the window manager: X errors about
// windows going away do not end the test, and the atoms a window manager
// makes before any app starts exist. Null without a display.
Display* openDisplayAsWindowManager();

// The app's top-level window: a viewable child of the root of the class
// "KELO VORO", made by the app's process (other tests may have windows open
// on the same display). 0 while there is none.
Window findAppWindow (Display* display, pid_t pid);

// The window's title, as a window manager shows it (_NET_WM_NAME, else
// WM_NAME).
std::string windowTitle (Display* display, Window window);

// What a window manager's close button sends.
void sendCloseRequest (Display* display, Window window);

// Sends the app's window a close request, closes the display, and expects
// the app to quit by itself, with status 0.
void closeAndExpectCleanQuit (Display* display, Window window, App& app);
} // namespace standalone
