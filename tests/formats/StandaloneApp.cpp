// GoogleTest before Xlib, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#include "StandaloneApp.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace standalone
{
namespace
{
// Xlib's default handler ends the program on an X error; a window going
// away under the test's feet must not.
int ignoreXError (Display*, XErrorEvent*)
{
    // Xlib ignores this value. The failed request still reports through its own result, such as a
    // zero or a null, and the callers here check that.
    return 0;
}
} // namespace

// Returns the process that the window says it belongs to, or -1 if the property is missing or not
// a single 32-bit cardinal.
long windowPid (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                            &type, &format, &count, &remaining, &data) == Success && data != nullptr)
    {
        // Xlib delivers format 32 data as an array of long, even where a long has 64 bits, which
        // is why the bytes are read through a long pointer.
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<long*> (data);
        XFree (data);
    }
    return pid;
}



App::App()
{
    char folder[] = "/tmp/voro-standalone-XXXXXX";
    // mkdtemp fills in the X's in place. An empty home marks its failure, and the destructor then
    // removes nothing.
    home = mkdtemp (folder) != nullptr ? folder : "";
    logPath = home + "/output.txt";
}

App::~App()
{
    // A set exitStatus means that hasEnded() has already collected the child, and its pid may by
    // now belong to another process. Otherwise the child is killed and collected before its folder
    // is deleted.
    if (pid > 0 && ! exitStatus)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
    if (! home.empty())
        std::system (("rm -rf '" + home + "'").c_str());
}



// Returns the raw wait status, not the exit code: an exit with 3 gives 768, to be read with
// WEXITSTATUS. If patience runs out, the child is killed and collected, and the result is -1.
int waitForChild (pid_t pid, std::chrono::milliseconds patience)
{
    int status = -1;
    if (! waitFor (patience, [&] { return waitpid (pid, &status, WNOHANG) == pid; }))
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        return -1;
    }
    return status;
}

bool commandAvailable (const std::string& name)
{
    return std::system (("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

VirtualDisplay::VirtualDisplay (const std::string& folder) : logPath (folder + "/xvfb.txt") {}

VirtualDisplay::~VirtualDisplay()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

bool VirtualDisplay::start (std::string& why)
{
    // -displayfd: the server takes the first free number and writes it, once
    // it takes connections, to its output.
    pid = spawn ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, environmentWith ({}), logPath);
    int status = 0;
    // Reads the whole log again at each poll, since the number may stand among the server's other
    // messages. Only a line made up of digits counts: "12" makes the name ":12".
    const auto numbered = [&]
    {
        std::istringstream lines (readFile (logPath));
        for (std::string line; std::getline (lines, line);)
            if (! line.empty() && line.find_first_not_of ("0123456789") == std::string::npos)
            {
                name = ":" + line;
                return true;
            }
        return false;
    };
    // The wait also ends when the server exits early, so a failed start does not use up the whole
    // patience. The empty name then tells that case from success.
    if (pid <= 0 || ! waitFor (startPatience, [&] { return numbered() || waitpid (pid, &status, WNOHANG) == pid; }) || name.empty())
    {
        why = "Xvfb did not start\n" + readFile (logPath);
        return false;
    }
    return true;
}

// True if the process ended within the patience after SIGTERM, or if there was none. Death by the
// signal itself counts too, as its status is 15 and not -1. The pid is reset through the
// reference, so the owner's destructor does not signal it again.
bool terminate (pid_t& pid)
{
    if (pid <= 0)
        return true;
    ::kill (pid, SIGTERM);
    const auto status = waitForChild (pid, quitPatience);
    pid = -1;
    return status != -1;
}

bool VirtualDisplay::stop() { return terminate (pid); }

bool App::start (const std::vector<std::string>& extraEnvironment)
{
    return start ({ KELO_STANDALONE_APP }, extraEnvironment);
}

bool App::start (const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment)
{
    auto extra = extraEnvironment;
    // With its home in the temporary folder, the program keeps what it stores there away from the
    // user's files, and the destructor deletes it.
    extra.push_back ("HOME=" + home);
    pid = spawn (command, environmentWith (extra, { "HOME" }), logPath);
    return pid > 0;
}

std::string App::output() const
{
    // The first line tells how the program ended, for example "[ended by signal 11]". It appears
    // only once hasEnded() has seen the end.
    std::string how;
    if (exitStatus)
        how = WIFSIGNALED (*exitStatus) ? "[ended by signal " + std::to_string (WTERMSIG (*exitStatus)) + "]\n"
                                        : "[exited with " + std::to_string (WEXITSTATUS (*exitStatus)) + "]\n";
    return how + readFile (logPath);
}

bool App::hasEnded()
{
    // waitpid hands out a child's status only once, so it is kept: asking again after the end
    // would fail and look like a program still running.
    if (exitStatus)
        return true;
    int status = 0;
    if (pid > 0 && waitpid (pid, &status, WNOHANG) == pid)
        exitStatus = status;
    return exitStatus.has_value();
}

Display* openDisplayAsWindowManager (const std::string& name)
{
    const auto* displayName = name.empty() ? std::getenv ("DISPLAY") : name.c_str();
    if (displayName == nullptr || *displayName == 0)
        return nullptr;

    XSetErrorHandler (ignoreXError);
    Display* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return nullptr;

    // A window manager makes these atoms before any app starts; the app looks
    // them up (without making them) when it starts. Under a bare X server
    // the test is the window manager.
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);
    return display;
}

// Looks only at the root's direct children, where an app's window stays when no window manager
// puts it in a frame. Returns 0 until a window of the right class is on screen and names this pid.
Window findAppWindow (Display* display, pid_t pid)
{
    Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (display, root, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XClassHint hint {};
            XWindowAttributes attributes {};
            if (XGetClassHint (display, children[i], &hint) != 0)
            {
                if (hint.res_class != nullptr && std::strcmp (hint.res_class, "KELO VORO") == 0
                    && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                    && windowPid (display, children[i]) == (long) pid)
                    found = children[i];
                // Xlib allocates both strings for every window that has a class, so they are freed
                // for those that do not match too.
                XFree (hint.res_name);
                XFree (hint.res_class);
            }
        }
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

std::string windowTitle (Display* display, Window window)
{
    // The framework writes WM_NAME as UTF-8 text, which XFetchName does not
    // read: the property's bytes are taken as they are.
    for (const auto* name : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The length counts 32-bit units, so up to 4096 bytes of the title are read.
        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                                &count, &remaining, &data) == Success && data != nullptr)
        {
            if (format == 8)
                title.assign (reinterpret_cast<const char*> (data), count);
            XFree (data);
        }
        if (! title.empty())
            return title;
    }
    return {};
}

Screenshot take (Display* display, Window window)
{
    Screenshot shot;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return shot;

    // Null if the window cannot be read, for instance because it is no longer on screen. The shot
    // then stays as it was constructed.
    if (auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
    {
        shot.width = attributes.width;
        shot.height = attributes.height;
        // Pixels are stored row by row: in a window 100 wide, the one at x 3, y 2 has index 203.
        // The mask keeps the low 24 bits, so a fourth byte cannot upset a comparison.
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.pixels.push_back (XGetPixel (image, x, y) & 0xFFFFFF);
        XDestroyImage (image);
    }
    return shot;
}

void sendCloseRequest (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // which can then quit in its own way.
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
void closeAndExpectCleanQuit (Display* display, Window window, App& app)
{
    sendCloseRequest (display, window);
    const bool quit = waitFor (quitPatience, [&] { return app.hasEnded(); });
    // Closed before the checks, because a failed ASSERT returns from this function at once and
    // would leave the connection open.
    XCloseDisplay (display);

    ASSERT_TRUE (quit) << "still running after a close request\n" << app.output();
    // An exit code means something only after a normal exit, so this comes before the code is
    // compared. The status is set here, as hasEnded() returned true.
    ASSERT_TRUE (WIFEXITED (*app.exitStatus)) << "ended by signal " << WTERMSIG (*app.exitStatus) << "\n" << app.output();
    EXPECT_EQ (WEXITSTATUS (*app.exitStatus), 0) << app.output();
}
} // namespace standalone
