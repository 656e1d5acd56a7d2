// The Standalone app as a user meets it, on a machine without a sound card:
// it starts, shows its window with the editor, and quits cleanly when the
// window is asked to close, as a window manager's close button does.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Patience for a slow, busy machine: these bound the waits, they are not
// measurements.
constexpr auto startPatience = std::chrono::seconds (60);
constexpr auto quitPatience = std::chrono::seconds (10);

// Editor colours (see the theme): the background and the amber accent.
constexpr unsigned long background = 0x0C0C0E;
constexpr unsigned long accent = 0xE8B24C;
constexpr int editorWidth = 720, editorHeight = 400;

// Xlib's default handler ends the program on an X error; a window going
// away under this test's feet must not.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

bool waitFor (std::chrono::seconds patience, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return condition();
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The app, started with a home folder of its own (its settings land there)
// and its output in a file.
class App
{
public:
    App()
    {
        char folder[] = "/tmp/voro-standalone-XXXXXX";
        home = mkdtemp (folder) != nullptr ? folder : "";
        logPath = home + "/output.txt";
    }

    ~App()
    {
        if (pid > 0 && ! exitStatus)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (! home.empty())
            std::system (("rm -rf '" + home + "'").c_str());
    }

    bool start()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0)
                env.emplace_back (*e);
        env.push_back ("HOME=" + home);

        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        std::string path = KELO_STANDALONE_APP;
        char* argv[] = { path.data(), nullptr };
        const auto result = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy (&actions);
        return result == 0;
    }

    // True once the app has ended; its wait status is then in exitStatus.
    bool hasEnded()
    {
        if (exitStatus)
            return true;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            exitStatus = status;
        return exitStatus.has_value();
    }

    std::string output() const { return readFile (logPath); }

    pid_t pid = -1;
    std::optional<int> exitStatus;
    std::string home, logPath;
};

// The process that made a window, as it says itself.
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
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<long*> (data);
        XFree (data);
    }
    return pid;
}

// The app's top-level window: a viewable child of the root of the class
// "KELO VORO", made by the app's process (other tests may have windows open
// on the same display).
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
                XFree (hint.res_name);
                XFree (hint.res_class);
            }
        }
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

struct Screenshot
{
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;

    unsigned long at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};

Screenshot take (Display* display, Window window)
{
    Screenshot shot;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return shot;

    if (auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
    {
        shot.width = attributes.width;
        shot.height = attributes.height;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.pixels.push_back (XGetPixel (image, x, y) & 0xFFFFFF);
        XDestroyImage (image);
    }
    return shot;
}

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

void sendCloseRequest (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

bool soundCardPresent()
{
    struct stat s {};
    return stat ("/dev/snd/pcmC0D0p", &s) == 0;
}
} // namespace

TEST (Standalone, startsShowsTheEditorAndQuitsOnACloseRequest)
{
    const auto* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";

    XSetErrorHandler (ignoreXError);
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    // A window manager makes these atoms before any app starts; the app looks
    // them up (without making them) when it starts. Under a bare X server
    // this test is the window manager.
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);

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
        // The title bar above it, the editor filling the window's width.
        EXPECT_GT (editor->second, 10);
        EXPECT_LE (shot.width - editorWidth, 4);
        EXPECT_GT (countColour (shot, editor->first, editor->second, background), editorWidth * editorHeight / 4);
    }

    sendCloseRequest (display, window);
    const bool quit = waitFor (quitPatience, [&] { return app.hasEnded(); });
    XCloseDisplay (display);

    ASSERT_TRUE (quit) << "still running after a close request\n" << app.output();
    ASSERT_TRUE (WIFEXITED (*app.exitStatus)) << "ended by signal " << WTERMSIG (*app.exitStatus) << "\n" << app.output();
    EXPECT_EQ (WEXITSTATUS (*app.exitStatus), 0) << app.output();

    const auto output = app.output();
    EXPECT_EQ (output.find ("X Error"), std::string::npos) << output;

    // It keeps its settings (the audio and MIDI setup, the plug-in's state)
    // for the next start.
    const auto settings = readFile (app.home + "/.config/KELO VORO.settings");
    EXPECT_NE (settings.find ("filterState"), std::string::npos) << settings;

    if (! soundCardPresent())
        std::cout << "[ no sound ] the app started and quit without a sound card; it said:\n" << output;
}
