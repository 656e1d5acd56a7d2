// The Standalone app as the format tests start it (or a host such as jalv): a
// process of its own with a private home folder (its settings land there), its
// output in a file, and its top-level window found and closed through X as a
// window manager would; a virtual display of the test's own, and pictures of
// windows on it.
#pragma once

#include "ChildProcess.h"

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

using childprocess::environmentWith;
using childprocess::readFile;
using childprocess::spawn;
using childprocess::waitFor;

// The child's wait status, or -1 when it had to be killed after `patience`.
int waitForChild (pid_t pid, std::chrono::milliseconds patience);

// Ends a child with SIGTERM and reaps it (killed after quitPatience): true
// when it ended by itself. pid is -1 afterwards; a pid of -1 is ended already.
bool terminate (pid_t& pid);

// True when `name` is a program in PATH.
bool commandAvailable (const std::string& name);

// Xvfb at 1280 x 1024 in 24 bits, on a display number it chooses itself
// among the free ones (other tests may run theirs), started and stopped by
// its process id, its output in `folder`.
class VirtualDisplay
{
public:
    explicit VirtualDisplay (const std::string& folder);
    ~VirtualDisplay();

    // Waits until it takes connections; false (with its output in `why`) when
    // it does not.
    bool start (std::string& why);
    // Stops it (SIGTERM); true when it ended by itself.
    bool stop();

    std::string name;   // ":N", once started

private:
    pid_t pid = -1;
    std::string logPath;
};

class App
{
public:
    App();
    ~App();

    // Where the app keeps its audio and MIDI setup and the plug-in's state.
    std::string settingsPath() const { return home + "/.config/KELO VORO.settings"; }

    // extraEnvironment: NAME=VALUE entries added to the test's own (see
    // environmentWith).
    bool start (const std::vector<std::string>& extraEnvironment = {});
    // Another program (a host) in the app's place, with the same home folder.
    bool start (const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment);

    // True once the app has ended; its wait status is then in exitStatus.
    bool hasEnded();
    // What it wrote, after how it ended once it has.
    std::string output() const;

    pid_t pid = -1;
    std::optional<int> exitStatus;
    std::string home, logPath;
};

// Opens the display (DISPLAY's, unless named) for a test that plays the
// window manager: X errors about windows going away do not end the test, and
// the atoms a window manager makes before any app starts exist. Null without
// a display.
Display* openDisplayAsWindowManager (const std::string& name = {});

// The process that made a window, as it says itself (_NET_WM_PID), or -1.
long windowPid (Display* display, Window window);

// The app's top-level window: a viewable child of the root of the class
// "KELO VORO", made by the app's process (other tests may have windows open
// on the same display). 0 while there is none.
Window findAppWindow (Display* display, pid_t pid);

// The window's title, as a window manager shows it (_NET_WM_NAME, else
// WM_NAME).
std::string windowTitle (Display* display, Window window);

// A window's pixels (0xRRGGBB), as the X server holds them.
struct Screenshot
{
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;

    unsigned long at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};
Screenshot take (Display* display, Window window);

// What a window manager's close button sends.
void sendCloseRequest (Display* display, Window window);

// Sends the app's window a close request, closes the display, and expects
// the app to quit by itself, with status 0.
void closeAndExpectCleanQuit (Display* display, Window window, App& app);
} // namespace standalone
