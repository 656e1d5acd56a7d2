// The Standalone app in a JACK graph, end to end: a sound server of the
// test's own (jackd2's dummy driver, or a private PipeWire through its JACK
// library), the app started with settings that choose JACK, and two small
// JACK clients of the test that play a phrase into the app's MIDI input and
// record its outputs. The recording is held to voro-render's rendering of
// the same notes.
#include "JackGraph.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <unistd.h>

using namespace standalone;

namespace
{
// A sound that differs from a fresh instance's, so that a sound kept is the
// app's own and not merely the defaults.
const std::vector<std::pair<std::string, double>> appSound { { "punch", 0.9 }, { "drive", 0.6 } };

std::vector<std::string> renderSettings()
{
    std::vector<std::string> settings;
    for (const auto& [id, value] : appSound)
        settings.push_back (id + "=" + std::to_string (value));
    return settings;
}

// How many threads, open files and memory mappings a process has: a client
// left behind at each loss of the server (its threads, its sockets, its
// shared memory) shows as a count that grows from loss to loss.
struct Footprint
{
    int threads = 0, files = 0, mappings = 0;
};

int entriesIn (const std::string& folder)
{
    int count = 0;
    if (auto* dir = opendir (folder.c_str()))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.';
        closedir (dir);
    }
    return count;
}

Footprint footprintOf (pid_t pid)
{
    const auto proc = "/proc/" + std::to_string (pid);
    const auto maps = readFile (proc + "/maps");
    return { entriesIn (proc + "/task"), entriesIn (proc + "/fd"), static_cast<int> (std::count (maps.begin(), maps.end(), '\n')) };
}

// The app's window while it runs, and the test as its window manager.
struct AppInGraph
{
    Display* display = openDisplayAsWindowManager();
    App app;
    Window window = 0;

    ~AppInGraph()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Starts the app with settings that choose JACK, and waits until it is in
    // the graph.
    void start (SoundServer& server)
    {
        writeJackSettings (app, pluginStateWith (appSound));
        ASSERT_TRUE (app.start (server.clientEnvironment()));
        window = waitForAppInGraph (display, app, server);
        ASSERT_NE (window, 0u);
    }

    // After its server was killed: the app runs on, and its window says that
    // the audio device stopped.
    void expectItRunsOnAndSaysSo()
    {
        ASSERT_TRUE (waitFor (startPatience, [&]
        {
            return app.hasEnded() || windowTitle (display, window).find ("audio device stopped") != std::string::npos;
        })) << "the window's title stayed \"" << windowTitle (display, window) << "\"\n" << app.output();
        ASSERT_FALSE (app.hasEnded()) << "the app ended with its server\n" << app.output();
    }

    // Once its server is back: the same window is in the graph again, its
    // ports connected as before, and its title is the app's name again.
    void expectItBackInTheGraph (SoundServer& server)
    {
        ASSERT_EQ (waitForAppInGraph (display, app, server), window) << "the app did not come back into the graph";
        EXPECT_TRUE (waitFor (startPatience, [&] { return windowTitle (display, window) == "KELO VORO"; }))
            << "the window's title stayed \"" << windowTitle (display, window) << "\"";
    }

    // The server lost while the app plays, once for each take after the
    // first, and started again by `restart` after each: every time the app runs on and says so, comes
    // back into the graph by itself and plays the next take as before
    // (takes[0] before the first loss), holding no more of the process's
    // resources after each return than after the first.
    void outlivesServerLosses (SoundServer& server, const std::function<bool()>& restart,
                               const std::vector<Channels>& takes, std::chrono::milliseconds timeWithoutServer)
    {
        ASSERT_GE (takes.size(), 2u);
        playPhraseAndCompare (server, takes[0]);
        if (testing::Test::HasFatalFailure())
            return;

        const auto before = footprintOf (app.pid);
        std::vector<Footprint> afterReturn;
        for (size_t loss = 1; loss < takes.size(); ++loss)
        {
            SCOPED_TRACE ("loss " + std::to_string (loss));
            server.kill();
            expectItRunsOnAndSaysSo();
            if (testing::Test::HasFatalFailure())
                return;
            // It runs on without a server for a while (it looks for it every second).
            waitFor (timeWithoutServer, [&] { return app.hasEnded(); });
            ASSERT_FALSE (app.hasEnded()) << "the app ended without its server\n" << app.output();

            ASSERT_TRUE (restart());
            expectItBackInTheGraph (server);
            if (testing::Test::HasFatalFailure())
                return;
            playPhraseAndCompare (server, takes[loss]);
            if (testing::Test::HasFatalFailure())
                return;
            afterReturn.push_back (footprintOf (app.pid));
        }

        std::string counts;
        for (const auto& f : afterReturn)
            counts += " " + std::to_string (f.threads) + "/" + std::to_string (f.files) + "/" + std::to_string (f.mappings);
        const auto told = "threads/open files/mappings before the first loss " + std::to_string (before.threads) + "/"
                        + std::to_string (before.files) + "/" + std::to_string (before.mappings) + ", after each return" + counts;
        std::cout << "[          ] the app's " << told << "\n";
        // What the first return takes stays (what the app's start had not yet
        // made, say), with a little room for what comes and goes; a client
        // left behind at each loss would take more each time (PipeWire's: two
        // threads, 29 open files).
        for (const auto& f : afterReturn)
        {
            EXPECT_LE (f.threads, afterReturn.front().threads) << told;
            EXPECT_LE (f.files, afterReturn.front().files + 1) << told;
            EXPECT_LE (f.mappings, afterReturn.front().mappings + 4) << told;
        }
    }

    // Clean shutdown: the app quits on a close request and leaves the graph.
    void quitAndExpectItLeft (SoundServer& server)
    {
        closeAndExpectCleanQuit (display, window, app);
        display = nullptr;
        if (testing::Test::HasFatalFailure())
            return;
        auto* observer = openClient ("voro-test-observer", server.jackServerName());
        ASSERT_NE (observer, nullptr);
        const char** left = jack_get_ports (observer, "^KELO VORO:", nullptr, 0);
        EXPECT_EQ (left, nullptr) << "the app's ports are still in the graph, the first: " << left[0];
        if (left != nullptr)
            jack_free (left);
        jack_client_close (observer);
    }
};
} // namespace

// The server's cycle while the phrase plays: the one the app started with,
// or twice that, set while the app runs (as a user does in a JACK control
// program). The app keeps processing in blocks of the size it started with,
// so each longer cycle reaches the processor in two blocks, each with the
// events that fall into it.
class StandaloneJack : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P (Cycles, StandaloneJack, testing::Values (period, 2 * period),
                          [] (const testing::TestParamInfo<int>& info)
                          { return info.param == period ? std::string ("asStarted") : "grownWhileRunning"; });

TEST_P (StandaloneJack, playsAPhraseFromItsMidiInputIntoTheGraphAndLeavesCleanly)
{
    AppInGraph a;
    if (a.display == nullptr)
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";
    ASSERT_TRUE (commandAvailable ("jackd")) << "no jackd: scripts/bootstrap installs Debian's jackd2";

    const auto reference = renderReference (a.app.home, renderSettings());
    ASSERT_EQ (reference.size(), 1u);

    JackServer server (a.app.home);
    std::string why;
    ASSERT_TRUE (server.start() && server.waitUntilReady (why)) << why;

    a.start (server);
    if (HasFatalFailure())
        return;
    playPhraseAndCompare (server, reference[0], GetParam());
    if (HasFatalFailure())
        return;

    a.quitAndExpectItLeft (server);
    EXPECT_TRUE (server.stop()) << "jackd did not end on SIGTERM\n" << server.output();

    // The choice of JACK stays for the next start.
    EXPECT_NE (readFile (a.app.settingsPath()).find ("deviceType=\"JACK\""), std::string::npos) << readFile (a.app.settingsPath());
}

// The server goes away while the app plays, as a crashed or restarted server
// does, three times: each time the app runs on, its window says that the
// audio device stopped, and once a server of the same name is back the app
// is in its graph again by itself, its ports connected as before, playing as
// it did, with no client of the lost server left behind.
TEST (StandaloneJackServerLoss, theAppRunsOnSaysSoAndReconnectsWhenTheServerReturns)
{
    AppInGraph a;
    if (a.display == nullptr)
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";
    ASSERT_TRUE (commandAvailable ("jackd")) << "no jackd: scripts/bootstrap installs Debian's jackd2";

    // A take before the server first goes, and one after each return.
    const auto takes = renderReference (a.app.home, renderSettings(), 1 + 3);
    ASSERT_EQ (takes.size(), 4u);

    JackServer server (a.app.home);
    std::string why;
    ASSERT_TRUE (server.start() && server.waitUntilReady (why)) << why;
    a.start (server);
    if (HasFatalFailure())
        return;
    EXPECT_EQ (windowTitle (a.display, a.window), "KELO VORO");

    a.outlivesServerLosses (server, [&]
    {
        const auto started = server.start() && server.waitUntilReady (why);
        EXPECT_TRUE (started) << why;
        return started;
    }, takes, std::chrono::milliseconds (2500));
    if (HasFatalFailure())
        return;

    a.quitAndExpectItLeft (server);
    EXPECT_TRUE (server.stop()) << "jackd did not end on SIGTERM\n" << server.output();
    // The choice of JACK, and of its ports, stays for the next start.
    const auto settings = readFile (a.app.settingsPath());
    EXPECT_NE (settings.find ("deviceType=\"JACK\""), std::string::npos) << settings;
    EXPECT_NE (settings.find ("audioOutputDeviceName=\"system\""), std::string::npos) << settings;
}

// On a PipeWire desktop: the app through PipeWire's JACK library, in the
// graph of a private PipeWire with its session manager. The test's own JACK
// clients must load that library too, which only a process started with it
// does: each test runs itself again so, and holds what that run found.
class StandalonePipeWire : public testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";
    }

    // True in the run on PipeWire's JACK; in the first run, runs this test
    // again there and returns false.
    bool onPipeWiresJack()
    {
        if (std::getenv ("VORO_TEST_ON_PIPEWIRE") != nullptr)
        {
            EXPECT_TRUE (runningOnPipeWiresJack()) << "this process's libjack is not PipeWire's";
            return runningOnPipeWiresJack();
        }

        for (const auto* command : { "pipewire", "wireplumber", "dbus-daemon" })
            if (! commandAvailable (command))
            {
                ADD_FAILURE() << "no " << command << ": scripts/bootstrap installs it";
                return false;
            }
        if (PipeWireServer::jackLibraryFolder().empty())
        {
            ADD_FAILURE() << "no pipewire-jack: scripts/bootstrap installs it";
            return false;
        }

        char folder[] = "/tmp/voro-pipewire-XXXXXX";
        if (mkdtemp (folder) == nullptr)
        {
            ADD_FAILURE() << "no folder for the run's output";
            return false;
        }
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const std::string log = std::string (folder) + "/run.txt";
        const auto child = spawn ({ "/proc/self/exe", std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name() },
                                  environmentWith ({ "VORO_TEST_ON_PIPEWIRE=1", "LD_LIBRARY_PATH=" + PipeWireServer::jackLibraryFolder() },
                                                   { "LD_LIBRARY_PATH" }),
                                  log);
        const auto status = child > 0 ? waitForChild (child, std::chrono::minutes (5)) : -1;
        const auto output = readFile (log);
        std::cout << output;
        std::system (("rm -rf '" + std::string (folder) + "'").c_str());
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the run on PipeWire's JACK failed";
        EXPECT_NE (output.find ("[  PASSED  ] 1 test"), std::string::npos) << "the run on PipeWire's JACK did not pass its test";
        return false;
    }

    // The private server, with this process's clients pointed at it.
    bool startServer (PipeWireServer& server)
    {
        if (! server.start())
        {
            ADD_FAILURE() << server.output();
            return false;
        }
        for (const auto& entry : server.clientEnvironment())
            putenv (strdup (entry.c_str()));
        std::string why;
        if (! server.waitUntilReady (why))
        {
            ADD_FAILURE() << why;
            return false;
        }
        return true;
    }
};

TEST_F (StandalonePipeWire, playsAPhraseFromItsMidiInputIntoTheGraph)
{
    if (! onPipeWiresJack())
        return;
    AppInGraph a;
    ASSERT_NE (a.display, nullptr);
    const auto reference = renderReference (a.app.home, renderSettings());
    ASSERT_EQ (reference.size(), 1u);

    PipeWireServer server (a.app.home);
    ASSERT_TRUE (startServer (server));
    a.start (server);
    if (HasFatalFailure())
        return;
    playPhraseAndCompare (server, reference[0]);
    if (HasFatalFailure())
        return;
    a.quitAndExpectItLeft (server);
    EXPECT_TRUE (server.stop()) << "PipeWire did not end on SIGTERM\n" << server.output();
}

// PipeWire restarted under the app five times, as a desktop session does
// (an update, a log-out of the session's audio, a crash): each time the app
// comes back into the new graph by itself and plays on as before, with no
// client of the lost server left behind.
TEST_F (StandalonePipeWire, reconnectsWhenPipeWireRestarts)
{
    if (! onPipeWiresJack())
        return;
    AppInGraph a;
    ASSERT_NE (a.display, nullptr);
    const auto takes = renderReference (a.app.home, renderSettings(), 1 + 5);
    ASSERT_EQ (takes.size(), 6u);

    PipeWireServer server (a.app.home);
    ASSERT_TRUE (startServer (server));
    a.start (server);
    if (HasFatalFailure())
        return;
    a.outlivesServerLosses (server, [&] { return startServer (server); }, takes, std::chrono::milliseconds (0));
    if (HasFatalFailure())
        return;
    a.quitAndExpectItLeft (server);
    EXPECT_TRUE (server.stop()) << "PipeWire did not end on SIGTERM\n" << server.output();
}
