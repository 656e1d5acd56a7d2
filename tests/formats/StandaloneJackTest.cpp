// The Standalone app in a JACK graph, end to end: a JACK server of the test's
// own (the dummy driver runs in real time without a sound card), the app
// started with settings that choose JACK, and two small JACK clients of the
// test that play a phrase into the app's MIDI input and record its outputs.
// The recording is held to voro-render's rendering of the same notes.

// Before X11, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "StandaloneApp.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace standalone;

namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 256;

// The phrase, in frames from its start: three notes at different pitches and
// velocities, each starting inside a cycle rather than on its edge and after
// the release of the one before has ended.
struct Note
{
    int key, velocity, onFrame, offFrame;
};

const std::vector<Note> phrase { { 36, 100, 4803, 28803 },
                                 { 43, 60, 43211, 67211 },
                                 { 31, 127, 81619, 105619 } };
constexpr int phraseFrames = 120000;   // the last note's release has ended by then

double frequencyOf (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

struct MidiEvent
{
    int frame;
    uint8_t bytes[3];
};

std::vector<MidiEvent> phraseEvents()
{
    std::vector<MidiEvent> events;
    for (const auto& n : phrase)
    {
        events.push_back ({ n.onFrame, { 0x90, (uint8_t) n.key, (uint8_t) n.velocity } });
        events.push_back ({ n.offFrame, { 0x80, (uint8_t) n.key, 0 } });
    }
    std::sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.frame < b.frame; });
    return events;
}

int waitForChild (pid_t pid, std::chrono::milliseconds patience)
{
    int status = -1;
    if (! waitFor (patience, [&] { return waitpid (pid, &status, WNOHANG) == pid; }))
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        return -1;
    }
    return status;
}

// jackd with the dummy driver at 48 kHz in 256-frame cycles, under a server
// name no other test uses. Not real-time scheduled: the test needs no
// privileges, and the dummy driver keeps time by sleeping. Synchronous: each
// cycle waits for the whole graph, so that a busy machine makes cycles late
// rather than losing them.
class JackServer
{
public:
    explicit JackServer (const std::string& folder)
        : name ("voro-test-" + std::to_string (getpid()) + "-" + std::to_string (++count)), logPath (folder + "/jackd.txt") {}

    ~JackServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool start()
    {
        pid = spawn ({ "jackd", "--no-realtime", "--sync", "--name", name, "-d", "dummy", "--rate", std::to_string (sampleRate),
                       "--period", std::to_string (period), "--wait", std::to_string (period * 1000000 / sampleRate) },
                     environmentWith ({ "JACK_NO_AUDIO_RESERVATION=1" }), logPath);
        return pid > 0;
    }

    // Stops it by its own process id; true when it ended by itself.
    bool stop()
    {
        kill (pid, SIGTERM);
        const auto status = waitForChild (pid, quitPatience);
        pid = -1;
        return status != -1;
    }

    bool hasEnded()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }
    std::string output() const { return readFile (logPath); }

    const std::string name;
    pid_t pid = -1;

private:
    static inline int count = 0;
    std::string logPath;
};

jack_client_t* openClient (const std::string& clientName, const std::string& serverName)
{
    jack_status_t status {};
    return jack_client_open (clientName.c_str(), (jack_options_t) (JackNoStartServer | JackUseExactName | JackServerName),
                             &status, serverName.c_str());
}

// A JACK client of the test's own; the process callbacks below touch only
// memory prepared before the client is activated.
class TestClient
{
public:
    TestClient (const std::string& clientName, const std::string& serverName)
        : client (openClient (clientName, serverName)) {}

    virtual ~TestClient() { close(); }

    void close()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
            client = nullptr;
        }
    }

    bool activate()
    {
        jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<TestClient*> (self)->process (n); }, this);
        jack_set_xrun_callback (client, [] (void* self) { ++static_cast<TestClient*> (self)->xruns; return 0; }, this);
        return jack_activate (client) == 0;
    }

    std::string portName (jack_port_t* port) const { return jack_port_name (port); }

    jack_client_t* client;
    std::atomic<int> xruns { 0 };

protected:
    virtual int process (jack_nframes_t numFrames) = 0;
};

// Plays the phrase through a MIDI output port. It starts on the edge of a
// cycle some way ahead, so that the phrase lies on the cycles as it lies on
// the renderer's blocks, and writes each event at its frame within the cycle
// that holds it (or at the start of the next one, should a cycle be lost).
class Keys : public TestClient
{
public:
    static constexpr int leadFrames = 16 * period;

    Keys (const std::string& serverName) : TestClient ("voro-test-keys", serverName)
    {
        if (client != nullptr)
            port = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }

    std::atomic<bool> armed { false }, finished { false };
    std::atomic<jack_nframes_t> lastCycleFrames { 0 };
    std::atomic<jack_nframes_t> startFrame { 0 };
    std::atomic<bool> started { false };   // startFrame is set
    std::atomic<int> lateEvents { 0 };
    jack_port_t* port = nullptr;

private:
    int process (jack_nframes_t numFrames) override
    {
        auto* buffer = jack_port_get_buffer (port, numFrames);
        jack_midi_clear_buffer (buffer);
        lastCycleFrames.store (numFrames);
        if (! armed.load())
            return 0;

        const auto cycleStart = jack_last_frame_time (client);
        if (! started.load())
        {
            startFrame.store (cycleStart + leadFrames);
            started.store (true);
        }

        for (; next < events.size(); ++next)
        {
            auto offset = (int32_t) (startFrame.load() + (jack_nframes_t) events[next].frame - cycleStart);
            if (offset >= (int32_t) numFrames)
                break;
            if (offset < 0)
            {
                ++lateEvents;
                offset = 0;
            }
            jack_midi_event_write (buffer, (jack_nframes_t) offset, events[next].bytes, 3);
        }
        if (next == events.size())
            finished.store (true);
        return 0;
    }

    const std::vector<MidiEvent> events = phraseEvents();
    size_t next = 0;
};

// Records two audio inputs by the graph's frame clock, from a little before
// the phrase starts: frame i of the recording is the phrase's frame
// i - preroll. A cycle the server lost leaves its frames marked as not heard.
class Ears : public TestClient
{
public:
    static constexpr int preroll = Keys::leadFrames / 2;
    static constexpr int length = preroll + phraseFrames;

    Ears (const std::string& serverName, const Keys& keysToFollow)
        : TestClient ("voro-test-ears", serverName), keys (keysToFollow),
          channels (2, std::vector<float> ((size_t) length)), heard ((size_t) length)
    {
        if (client != nullptr)
            for (int i = 0; i < 2; ++i)
                ports.push_back (jack_port_register (client, ("in_" + std::to_string (i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                     JackPortIsInput, 0));
    }

    std::atomic<bool> finished { false };
    std::atomic<int> framesRecorded { 0 }, gaps { 0 };
    std::vector<std::vector<float>> channels;
    std::vector<char> heard;
    std::vector<jack_port_t*> ports;

private:
    int process (jack_nframes_t numFrames) override
    {
        if (! keys.started.load())
            return 0;

        const auto cycleStart = jack_last_frame_time (client);
        if (framesRecorded.load() > 0 && cycleStart != expectedStart)
            ++gaps;
        expectedStart = cycleStart + numFrames;

        const float* in[] = { static_cast<const float*> (jack_port_get_buffer (ports[0], numFrames)),
                              static_cast<const float*> (jack_port_get_buffer (ports[1], numFrames)) };
        const auto firstFrame = keys.startFrame.load() - (jack_nframes_t) preroll;
        for (jack_nframes_t i = 0; i < numFrames; ++i)
        {
            const auto at = (int32_t) (cycleStart + i - firstFrame);
            if (at < 0 || at >= length)
                continue;
            for (size_t ch = 0; ch < 2; ++ch)
                channels[ch][(size_t) at] = in[ch][i];
            heard[(size_t) at] = 1;
            framesRecorded.fetch_add (1);
        }
        if ((int32_t) (cycleStart + numFrames - firstFrame) >= length)
            finished.store (true);
        return 0;
    }

    const Keys& keys;
    jack_nframes_t expectedStart = 0;
};

// The phrase as a Standard MIDI File whose ticks are frames at 48 kHz (480
// ticks per quarter note, 10 ms per quarter note).
void writeMidiFile (const std::string& path)
{
    std::string track;
    const auto varLength = [&] (uint32_t v)
    {
        uint8_t bytes[5];
        int n = 0;
        do { bytes[n++] = (uint8_t) (v & 0x7f); v >>= 7; } while (v != 0);
        while (n > 0)
            track.push_back ((char) (bytes[--n] | (n > 0 ? 0x80 : 0)));
    };
    track.append ("\x00\xff\x51\x03\x00\x27\x10", 7);
    int last = 0;
    for (const auto& e : phraseEvents())
    {
        varLength ((uint32_t) (e.frame - last));
        track.append (reinterpret_cast<const char*> (e.bytes), 3);
        last = e.frame;
    }
    track.append ("\x00\xff\x2f\x00", 4);

    const auto be32 = [] (uint32_t v) { return std::string { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v }; };
    std::ofstream out (path, std::ios::binary);
    out << "MThd" << be32 (6) << std::string ("\x00\x00\x00\x01\x01\xe0", 6) << "MTrk" << be32 ((uint32_t) track.size()) << track;
}

// A 32-bit float WAV file, as voro-render --float writes it.
std::optional<std::vector<std::vector<float>>> readFloatWav (const std::string& path)
{
    const auto bytes = readFile (path);
    const auto u16 = [&] (size_t at) { return (uint32_t) (uint8_t) bytes[at] | (uint32_t) (uint8_t) bytes[at + 1] << 8; };
    const auto u32 = [&] (size_t at) { return u16 (at) | u16 (at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        return std::nullopt;

    int numChannels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = (size_t) u32 (at + 4);
        if (bytes.compare (at, 4, "fmt ") == 0)
        {
            numChannels = (int) u16 (at + 10);
            bits = (int) u16 (at + 22);
        }
        else if (bytes.compare (at, 4, "data") == 0 && numChannels > 0 && bits == 32)
        {
            const auto frames = std::min (size, bytes.size() - at - 8) / (size_t) (4 * numChannels);
            std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
                    std::memcpy (&channels[ch][i], bytes.data() + at + 8 + 4 * (i * (size_t) numChannels + ch), 4);
            return channels;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The first frame from `from` on whose magnitude reaches -60 dBFS.
int onsetFrom (const std::vector<float>& x, int from, int to)
{
    for (int i = std::max (0, from); i < std::min (to, (int) x.size()); ++i)
        if (std::abs (x[(size_t) i]) >= 0.001f)
            return i;
    return -1;
}

double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / std::max (1, to - from));
}

// The fundamental of a stretch of sound, from the first strong peak of its
// normalised autocorrelation between 25 and 400 Hz (the second harmonic makes
// the peak at half the period a weak one).
double fundamental (const std::vector<float>& x, int from, int to)
{
    const int minLag = sampleRate / 400, maxLag = sampleRate / 25;
    const int length = to - from - maxLag;
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            xy += (double) x[(size_t) i] * x[(size_t) (i + lag)];
            xx += (double) x[(size_t) i] * x[(size_t) i];
            yy += (double) x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }
        r[(size_t) lag] = xy / std::sqrt (std::max (1e-30, xx * yy));
    }
    const auto best = *std::max_element (r.begin() + minLag, r.begin() + maxLag + 1);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
        if (b >= a && b >= c && b >= 0.95 * best)
        {
            const auto curvature = a - 2.0 * b + c;
            const auto shift = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
            return sampleRate / (lag + shift);
        }
    }
    return 0.0;
}

bool jackdAvailable()
{
    return std::system ("command -v jackd > /dev/null 2>&1") == 0;
}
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
    Display* display = openDisplayAsWindowManager();
    if (display == nullptr)
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";
    ASSERT_TRUE (jackdAvailable()) << "no jackd: scripts/bootstrap installs Debian's jackd2";

    App app;
    ASSERT_FALSE (app.home.empty());

    // The reference: voro-render plays the same notes in 256-frame blocks.
    const auto midiPath = app.home + "/phrase.mid", referencePath = app.home + "/reference.wav";
    writeMidiFile (midiPath);
    const auto renderer = spawn ({ VORO_RENDER_BINARY, "--quiet", "--float", "--bundle", KELO_BUILT_BUNDLE, "--midi", midiPath,
                                   "--sample-rate", std::to_string (sampleRate), "--block-size", std::to_string (period),
                                   "--length", std::to_string ((double) phraseFrames / sampleRate), "--out", referencePath },
                                 environmentWith ({}), app.home + "/render.txt");
    ASSERT_GT (renderer, 0);
    ASSERT_EQ (waitForChild (renderer, startPatience), 0) << readFile (app.home + "/render.txt");
    const auto reference = readFloatWav (referencePath);
    ASSERT_TRUE (reference.has_value() && reference->size() == 2 && (*reference)[0].size() >= (size_t) phraseFrames);

    JackServer server (app.home);
    ASSERT_TRUE (server.start());
    // libjack's complaints while the server is still starting are expected.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    jack_client_t* probe = nullptr;
    ASSERT_TRUE (waitFor (startPatience, [&] { return server.hasEnded() || (probe = openClient ("voro-test-probe", server.name)) != nullptr; }))
        << server.output();
    ASSERT_NE (probe, nullptr) << "jackd ended\n" << server.output();
    jack_client_close (probe);

    // Settings that choose the server's system ports, as the Options dialog
    // saves them.
    {
        std::system (("mkdir -p '" + app.home + "/.config'").c_str());
        std::ofstream settings (app.settingsPath());
        settings << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                    "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>\n"
                    "  </VALUE>\n</PROPERTIES>\n";
    }
    ASSERT_TRUE (app.start ({ "JACK_DEFAULT_SERVER=" + server.name, "JACK_NO_START_SERVER=1" }));

    Keys keys (server.name);
    Ears ears (server.name, keys);
    ASSERT_TRUE (keys.client != nullptr && keys.port != nullptr && ears.client != nullptr && ears.ports.size() == 2);
    ASSERT_TRUE (ears.activate() && keys.activate());

    // The app is ready once its window shows (its player then holds the
    // processor) and its ports are in the graph, the outputs on the system's.
    Window window = 0;
    const auto appPort = [&] (const char* name) { return jack_port_by_name (keys.client, (std::string ("KELO VORO:") + name).c_str()); };
    const auto appConnected = [&] (const char* name, const char* other)
    {
        const auto* port = appPort (name);
        return port != nullptr && jack_port_connected_to (port, other) != 0;
    };
    ASSERT_TRUE (waitFor (startPatience, [&]
    {
        if (app.hasEnded())
            return true;
        if (window == 0)
            window = findAppWindow (display, app.pid);
        return window != 0 && appPort ("midi_in") != nullptr && appConnected ("out_1", "system:playback_1")
            && appConnected ("out_2", "system:playback_2");
    })) << "the app did not appear in the graph\n" << app.output();
    ASSERT_FALSE (app.hasEnded()) << "the app ended by itself\n" << app.output();

    ASSERT_EQ (jack_connect (keys.client, keys.portName (keys.port).c_str(), "KELO VORO:midi_in"), 0);
    ASSERT_EQ (jack_connect (ears.client, "KELO VORO:out_1", ears.portName (ears.ports[0]).c_str()), 0);
    ASSERT_EQ (jack_connect (ears.client, "KELO VORO:out_2", ears.portName (ears.ports[1]).c_str()), 0);

    if (GetParam() != period)
    {
        ASSERT_EQ (jack_set_buffer_size (keys.client, (jack_nframes_t) GetParam()), 0);
        ASSERT_TRUE (waitFor (startPatience, [&] { return keys.lastCycleFrames.load() == (jack_nframes_t) GetParam(); }));
    }

    ears.xruns.store (0);
    keys.xruns.store (0);
    keys.armed.store (true);
    ASSERT_TRUE (waitFor (startPatience, [&] { return keys.finished.load() && ears.finished.load(); }))
        << "recorded " << ears.framesRecorded.load() << " frames of " << Ears::length;
    const auto phraseStart = Ears::preroll;
    keys.close();
    ears.close();

    // Clean shutdown: the app quits on a close request and leaves the graph.
    closeAndExpectCleanQuit (display, window, app);
    if (testing::Test::HasFatalFailure())
        return;
    {
        auto* observer = openClient ("voro-test-observer", server.name);
        ASSERT_NE (observer, nullptr);
        const char** left = jack_get_ports (observer, "^KELO VORO:", nullptr, 0);
        EXPECT_EQ (left, nullptr) << "the app's ports are still in the graph, the first: " << left[0];
        if (left != nullptr)
            jack_free (left);
        jack_client_close (observer);
    }
    EXPECT_TRUE (server.stop()) << "jackd did not end on SIGTERM\n" << server.output();

    // The choice of JACK stays for the next start.
    EXPECT_NE (readFile (app.settingsPath()).find ("deviceType=\"JACK\""), std::string::npos) << readFile (app.settingsPath());

    // What was heard. The synchronous server makes a cycle late on a busy
    // machine (an xrun) but runs the whole graph in it. Should it lose one
    // all the same, the recording has a gap and an event may move to the
    // next cycle; without one, every note starts on its frame.
    const bool everyCycleHeard = ears.gaps.load() == 0 && keys.lateEvents.load() == 0;
    std::cout << "[ jack ] cycles lost " << ears.gaps.load() << ", events late " << keys.lateEvents.load() << ", xruns "
              << ears.xruns.load() + keys.xruns.load() << "\n";
    const auto& recorded = ears.channels;
    const auto heardFrom = [&] (int from, int to)
    {
        return std::all_of (ears.heard.begin() + phraseStart + from, ears.heard.begin() + phraseStart + to, [] (char h) { return h != 0; });
    };

    // Nothing plays before the first note.
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto before = std::max_element (recorded[ch].begin(), recorded[ch].begin() + phraseStart + phrase[0].onFrame,
                                              [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (*before, 0.0f) << "channel " << ch << ", frame " << (before - recorded[ch].begin()) - phraseStart << " of the phrase";
    }

    for (const auto& note : phrase)
    {
        SCOPED_TRACE ("note " + std::to_string (note.key) + ", velocity " + std::to_string (note.velocity));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& ref = (*reference)[ch];
            std::vector<float> rec (recorded[ch].begin() + phraseStart, recorded[ch].begin() + phraseStart + phraseFrames);

            // It starts on its frame: the renderer's onset, or at most one
            // cycle later when the server lost the cycle that held it.
            const auto refOnset = onsetFrom (ref, note.onFrame, note.onFrame + 4 * period);
            const auto recOnset = onsetFrom (rec, note.onFrame - period, note.onFrame + 4 * period);
            ASSERT_GE (refOnset, note.onFrame);
            if (everyCycleHeard)
                EXPECT_EQ (recOnset, refOnset);
            else
                EXPECT_TRUE (recOnset >= refOnset && recOnset <= refOnset + GetParam()) << recOnset << " against " << refOnset;

            // Its pitch, over the last 200 ms it is held, and its level
            // while held, against the renderer's.
            const int pitchFrom = note.offFrame - sampleRate / 5, levelFrom = note.onFrame + sampleRate / 20;
            if (! heardFrom (levelFrom, note.offFrame))
                continue;
            const auto recPitch = fundamental (rec, pitchFrom, note.offFrame);
            EXPECT_NEAR (recPitch, fundamental (ref, pitchFrom, note.offFrame), 0.002 * recPitch);
            EXPECT_NEAR (recPitch, frequencyOf (note.key), 0.01 * frequencyOf (note.key));
            const auto recLevel = 20.0 * std::log10 (rms (rec, levelFrom, note.offFrame));
            EXPECT_NEAR (recLevel, 20.0 * std::log10 (rms (ref, levelFrom, note.offFrame)), 0.5);
            EXPECT_GT (recLevel, -40.0);
        }
    }

    // With every cycle heard, the recording is the rendering, sample for sample.
    if (everyCycleHeard)
    {
        float worst = 0.0f;
        int worstAt = 0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < phraseFrames; ++i)
            {
                const auto d = std::abs (recorded[ch][(size_t) (phraseStart + i)] - (*reference)[ch][(size_t) i]);
                if (d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            }
        EXPECT_LT (worst, 1e-4f) << "at frame " << worstAt;
        std::cout << "[ jack ] largest difference from the rendering " << worst << " at frame " << worstAt << "\n";
    }
}
