/*
 * Runs an app on a private sound server and checks that a short phrase sent to it over JACK sounds
 * like an offline rendering of the same notes. The server, jackd or PipeWire, is a child process,
 * and waitUntilReady() holds the test back until a client can connect and the playback ports
 * exist. renderReference() writes the phrase as a MIDI file, has voro-render play it and reads the
 * WAV back. playPhraseAndCompare() then runs two clients: Keys picks a start frame and writes the
 * notes, and Ears uses that frame to file incoming samples at their place in the phrase. When the
 * server loses a cycle, the onset check is relaxed and the sample-by-sample one is left out.
 */
#include "JackGraph.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standalone
{
// The notes are in order and don't overlap: each is held for 24000 frames, with 14408 frames
// between one note's end and the next one's start. The pitch check measures the last fifth of a
// second before offFrame, so a note has to be held for longer than that.
const std::vector<Note> phrase { { 36, 100, 4803, 28803 },
                                 { 43, 60, 43211, 67211 },
                                 { 31, 127, 81619, 105619 } };

// Equal temperament around key 69 at 440 Hz: key 36 gives 440 * 2^(-33/12), about 65.4 Hz. A key
// added to the phrase must stay between 25 and 400 Hz, the range that fundamental() searches.
double frequencyOf (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

std::vector<MidiEvent> phraseEvents()
{
    std::vector<MidiEvent> events;
    for (const auto& n : phrase)
    {
        events.push_back ({ n.onFrame, { 0x90, (uint8_t) n.key, (uint8_t) n.velocity } });
        events.push_back ({ n.offFrame, { 0x80, (uint8_t) n.key, 0 } });
    }
    // writeMidiFile() stores the distance from one event to the next as an unsigned number, so a
    // step backwards would become a huge delta. The sort doesn't keep the order of events on equal
    // frames; the phrase has none.
    std::sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.frame < b.frame; });
    return events;
}

namespace
{
// SIGKILL can't be caught, so the blocking wait is short, and it leaves no zombie behind. Setting
// pid to -1 makes a second call do nothing. The test for a positive pid matters, because kill()
// takes 0 and -1 as whole groups of processes.
void killAndReap (pid_t& pid)
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }
}

// Polls without blocking: waitpid() returns 0 while the child runs and its pid once it has ended.
// That call also reaps the child, so the pid is set to -1 at once and later calls answer from it.
// A process that was not started counts as ended.
bool ended (pid_t& pid)
{
    if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == pid)
        pid = -1;
    return pid <= 0;
}

bool exists (const std::string& path)
{
    struct stat s {};
    return stat (path.c_str(), &s) == 0;
}
} // namespace

bool SoundServer::waitUntilReady (std::string& why)
{
    // libjack's complaints while the server is still starting are expected.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    jack_client_t* probe = nullptr;
    // Opening the probe is part of the condition, so a connection is tried until one succeeds. A
    // server that has ended stops the wait early and leaves probe null, which is how the code
    // below tells the two outcomes apart.
    if (! waitFor (startPatience, [&] { return hasEnded() || (probe = openClient ("voro-test-probe", jackServerName())) != nullptr; }))
    {
        why = "no client could connect\n" + output();
        return false;
    }
    if (probe == nullptr)
    {
        why = "the server ended\n" + output();
        return false;
    }

    // The app chooses its output among the clients it sees when it starts:
    // "system" must have its playback ports by then (PipeWire's sink has them
    // once its session manager has set it up).
    const auto ready = waitFor (startPatience, [&] { return hasEnded() || systemPlaybackPorts (probe).size() == 2; });
    // Closed before the result is looked at, so that the failure path doesn't leave the probe
    // connected either.
    jack_client_close (probe);
    // The wait also succeeds when the server ends, hence the second look at hasEnded().
    if (! ready || hasEnded())
    {
        why = "the server shows no system:playback ports\n" + output();
        return false;
    }
    return true;
}

//==============================================================================
namespace
{
// Together with the process id this keeps server names apart, both between servers of one test
// program and between test programs that run side by side.
int serversMade = 0;
}

JackServer::JackServer (const std::string& folder)
    : name ("voro-test-" + std::to_string (getpid()) + "-" + std::to_string (++serversMade)), logPath (folder + "/jackd.txt")
{
}

JackServer::~JackServer()
{
    killAndReap (pid);
}

bool JackServer::start()
{
    // The dummy driver has no hardware to pace it, so --wait gives the length of a period in
    // microseconds: 480 frames at 48000 Hz would be 10000. With --sync the server waits for the
    // clients to finish a cycle, and --name is the name that clientEnvironment() passes on.
    pid = spawn ({ "jackd", "--no-realtime", "--sync", "--name", name, "-d", "dummy", "--rate", std::to_string (sampleRate),
                   "--period", std::to_string (period), "--wait", std::to_string (period * 1000000 / sampleRate) },
                 environmentWith ({ "JACK_NO_AUDIO_RESERVATION=1" }), logPath);
    // True means that the process was spawned, not that it accepts clients yet; waitUntilReady()
    // finds that out.
    return pid > 0;
}

void JackServer::kill()
{
    killAndReap (pid);
}

bool JackServer::stop()
{
    return terminate (pid);
}

bool JackServer::hasEnded()
{
    return ended (pid);
}

std::string JackServer::output() const
{
    return readFile (logPath);
}

std::vector<std::string> JackServer::clientEnvironment() const
{
    // The first variable leads a client that names no server to this one. The second keeps libjack
    // from starting a server of its own when this one is gone.
    return { "JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1" };
}

//==============================================================================
PipeWireServer::PipeWireServer (const std::string& folderToUse)
    : folder (folderToUse + "/pipewire"), runtime (folder + "/run"), config (folder + "/config")
{
}

PipeWireServer::~PipeWireServer()
{
    killAndReap (sessionManager);
    killAndReap (pipewire);
    killAndReap (bus);
}

// Returns the first candidate that really holds a libjack.so.0, or an empty string when PipeWire's
// JACK library is in none of them.
std::string PipeWireServer::jackLibraryFolder()
{
    for (const auto* candidate : { "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack", "/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack",
                                   "/usr/lib/pipewire-0.3/jack" })
        if (exists (std::string (candidate) + "/libjack.so.0"))
            return candidate;
    return {};
}

std::vector<std::string> PipeWireServer::serverEnvironment() const
{
    // Its state and configuration in the test's folder, none of the user's.
    return environmentWith ({ "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + folder + "/state",
                              "XDG_DATA_HOME=" + folder + "/data", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus" },
                            { "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS" });
}

bool PipeWireServer::start()
{
    // The runtime folder holds the sockets, and the XDG rules want it open to its owner alone,
    // hence mode 700.
    std::system (("mkdir -p '" + runtime + "' '" + config + "/pipewire/pipewire.conf.d' && chmod 700 '" + runtime + "'").c_str());
    {
        // The graph's clock, and a sink to play into that drives it (the
        // machine may have no sound card).
        std::ofstream conf (config + "/pipewire/pipewire.conf.d/voro-test.conf");
        // Equal minimum, default and maximum quantum pin the cycle to `period` frames, as with
        // jackd. The sink is called "system" and has two channels because systemPlaybackPorts()
        // looks for ports of that client and waitUntilReady() wants two of them.
        conf << "context.properties = {\n"
                "    default.clock.rate = " << sampleRate << "\n"
                "    default.clock.allowed-rates = [ " << sampleRate << " ]\n"
                "    default.clock.quantum = " << period << "\n"
                "    default.clock.min-quantum = " << period << "\n"
                "    default.clock.max-quantum = " << period << "\n"
                "}\n"
                "context.objects = [\n"
                "    { factory = adapter\n"
                "        args = {\n"
                "            factory.name     = support.null-audio-sink\n"
                "            node.name        = \"system\"\n"
                "            node.description = \"system\"\n"
                "            media.class      = \"Audio/Sink\"\n"
                "            audio.position   = [ FL FR ]\n"
                "            node.driver      = true\n"
                "            priority.driver  = 30000\n"
                "        }\n"
                "    }\n"
                "]\n";
    }

    // Started again after kill(), it keeps its bus.
    const auto env = serverEnvironment();
    if (bus <= 0)
        bus = spawn ({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + runtime + "/bus" }, env,
                 folder + "/dbus.txt");
    // The wait ends when the socket appears or the daemon dies. In the second case ended() has set
    // bus to -1, which the last test picks up. After a restart the socket is still there, so the
    // wait is over at once.
    if (bus <= 0 || ! waitFor (startPatience, [&] { return ended (bus) || exists (runtime + "/bus"); }) || bus <= 0)
        return false;
    // A killed server leaves its socket file behind. Without this removal the wait below would
    // find the old file and return before the new server listens.
    std::remove ((runtime + "/pipewire-0").c_str());
    pipewire = spawn ({ "pipewire" }, env, folder + "/pipewire.txt");
    if (pipewire <= 0 || ! waitFor (startPatience, [&] { return ended (pipewire) || exists (runtime + "/pipewire-0"); }) || pipewire <= 0)
        return false;
    // Comes last because it connects to both the bus and PipeWire. Nothing here waits for its
    // work; waitUntilReady() sees the result when the sink's ports appear.
    sessionManager = spawn ({ "wireplumber" }, env, folder + "/wireplumber.txt");
    return sessionManager > 0;
}

// Its session bus stays, as a desktop's does when PipeWire is restarted.
void PipeWireServer::kill()
{
    killAndReap (sessionManager);
    killAndReap (pipewire);
}

bool PipeWireServer::stop()
{
    // The three results are kept before they are combined: joined directly with &&, one failure
    // would skip the calls after it and leave those processes running.
    const auto a = terminate (sessionManager);
    const auto b = terminate (pipewire);
    const auto c = terminate (bus);
    return a && b && c;
}

bool PipeWireServer::hasEnded()
{
    // Looks at pipewire alone; the end of the bus or of the session manager doesn't count as the
    // server's end.
    return ended (pipewire);
}

std::string PipeWireServer::output() const
{
    return "pipewire:\n" + readFile (folder + "/pipewire.txt") + "wireplumber:\n" + readFile (folder + "/wireplumber.txt");
}

std::vector<std::string> PipeWireServer::clientEnvironment() const
{
    // PipeWire's libjack has the same file name as JACK's own, so the library path decides which
    // one a client loads. The runtime folder leads it to this server's socket.
    return { "XDG_RUNTIME_DIR=" + runtime, "LD_LIBRARY_PATH=" + jackLibraryFolder() };
}

bool runningOnPipeWiresJack()
{
    // Asks the dynamic linker which file jack_client_open was loaded from and looks for "pipewire"
    // in its path. This tells what the process really uses, whatever its environment says.
    Dl_info info {};
    return dladdr (reinterpret_cast<void*> (&jack_client_open), &info) != 0 && info.dli_fname != nullptr
        && std::strstr (info.dli_fname, "pipewire") != nullptr;
}

//==============================================================================
jack_client_t* openClient (const std::string& clientName, const std::string& serverName)
{
    jack_status_t status {};
    // The server name is a variadic argument that libjack reads when JackServerName is set, so
    // flag and argument go together. JackUseExactName makes a name that is already taken fail
    // instead of being altered, which keeps port names predictable.
    if (serverName.empty())
        return jack_client_open (clientName.c_str(), (jack_options_t) (JackNoStartServer | JackUseExactName), &status);
    return jack_client_open (clientName.c_str(), (jack_options_t) (JackNoStartServer | JackUseExactName | JackServerName),
                             &status, serverName.c_str());
}

TestClient::TestClient (const std::string& clientName, const std::string& serverName)
    : client (openClient (clientName, serverName))
{
}

TestClient::~TestClient()
{
    close();
}

void TestClient::close()
{
    // Can be called more than once: playPhraseAndCompare() closes the clients early, and the
    // destructor calls it again and finds null.
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
        client = nullptr;
    }
}

bool TestClient::activate()
{
    // JACK takes callbacks only while a client is inactive, so both are set before
    // jack_activate(). The lambdas capture nothing, as C function pointers require, and get the
    // object through the last argument; it must therefore stay at its address while the client is
    // active.
    jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<TestClient*> (self)->process (n); }, this);
    jack_set_xrun_callback (client, [] (void* self) { ++static_cast<TestClient*> (self)->xruns; return 0; }, this);
    return jack_activate (client) == 0;
}

Keys::Keys (const std::string& serverName) : TestClient ("voro-test-keys", serverName)
{
    if (client != nullptr)
        port = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
}

int Keys::process (jack_nframes_t numFrames)
{
    auto* buffer = jack_port_get_buffer (port, numFrames);
    // A MIDI output buffer has to be cleared in every cycle before it is written, also while
    // nothing is to be played; otherwise old events could remain in it.
    jack_midi_clear_buffer (buffer);
    // Shows the test's thread that the callback is running and with what cycle size.
    // playPhraseAndCompare() waits for it.
    lastCycleFrames.store (numFrames);
    if (! armed.load())
        return 0;

    const auto cycleStart = jack_last_frame_time (client);
    if (! started.load())
    {
        // Set before `started`, because Ears reads startFrame as soon as it sees that flag. The
        // lead puts the phrase's frame 0 some way into the future, so that there is time to record
        // before it.
        startFrame.store (cycleStart + leadFrames);
        started.store (true);
    }

    for (; next < events.size(); ++next)
    {
        // The sum is made in unsigned frame time and then read as signed, so it holds even when
        // JACK's frame counter wraps. With a start at 10000 and a cycle that begins at 14592, the
        // event of frame 4803 gets offset 211. In a cycle of 256 frames it is written, and the
        // next one, at 28803, ends the loop until a later cycle.
        auto offset = (int32_t) (startFrame.load() + (jack_nframes_t) events[next].frame - cycleStart);
        if (offset >= (int32_t) numFrames)
            break;
        if (offset < 0)
        {
            // The cycle that held this event was lost. It is sent at the start of this one rather
            // than dropped, so that no note hangs or goes missing, and it is counted so that the
            // comparison can allow for it.
            ++lateEvents;
            offset = 0;
        }
        jack_midi_event_write (buffer, (jack_nframes_t) offset, events[next].bytes, 3);
    }
    if (next == events.size())
        finished.store (true);
    return 0;
}

// The buffers get their full size here, so that the process callback doesn't allocate. `heard`
// marks the frames that were really recorded, since a 0 in `channels` could be silence or a lost
// cycle.
Ears::Ears (const std::string& serverName, const Keys& keysToFollow)
    : TestClient ("voro-test-ears", serverName), channels (2, std::vector<float> ((size_t) length)), heard ((size_t) length),
      keys (keysToFollow)
{
    if (client != nullptr)
        for (int i = 0; i < 2; ++i)
            ports.push_back (jack_port_register (client, ("in_" + std::to_string (i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                 JackPortIsInput, 0));
}

int Ears::process (jack_nframes_t numFrames)
{
    // Until Keys has fixed its start frame there is no telling where a sample belongs.
    if (! keys.started.load())
        return 0;

    const auto cycleStart = jack_last_frame_time (client);
    // Cycles should follow each other without a break in frame time. The first recorded cycle sets
    // the expectation, so nothing is compared before frames have been stored.
    if (framesRecorded.load() > 0 && cycleStart != expectedStart)
        ++gaps;
    expectedStart = cycleStart + numFrames;

    const float* in[] = { static_cast<const float*> (jack_port_get_buffer (ports[0], numFrames)),
                          static_cast<const float*> (jack_port_get_buffer (ports[1], numFrames)) };
    // The frame time that lands on index 0; the phrase itself begins at index preroll. With a
    // start at 10000 and a preroll of 1000 this is 9000, and a cycle that begins at 8960 has its
    // first 40 samples skipped as negative indices.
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
    // Goes by time, not by the number of frames stored, so a recording with lost cycles still
    // finishes.
    if ((int32_t) (cycleStart + numFrames - firstFrame) >= length)
        finished.store (true);
    return 0;
}

//==============================================================================
namespace
{
// The phrase as a Standard MIDI File whose ticks are frames at 48 kHz (480
// ticks per quarter note, 10 ms per quarter note).
// The phrase `takes` times, each phraseFrames after the one before.
void writeMidiFile (const std::string& path, int takes)
{
    std::string track;
    const auto varLength = [&] (uint32_t v)
    {
        uint8_t bytes[5];
        int n = 0;
        // Splits the number into groups of seven bits, lowest first: 4803 gives 67, then 37. The
        // loop body runs before the test so that a delta of 0 still takes up one byte.
        do { bytes[n++] = (uint8_t) (v & 0x7f); v >>= 7; } while (v != 0);
        while (n > 0)
            track.push_back ((char) (bytes[--n] | (n > 0 ? 0x80 : 0)));
    };
    // A tempo event with 0x002710 = 10000 microseconds per quarter note, which at 480 ticks makes
    // 48000 ticks a second. The explicit length is needed because the literal contains zero bytes.
    track.append ("\x00\xff\x51\x03\x00\x27\x10", 7);
    int last = 0;
    for (int take = 0; take < takes; ++take)
        for (const auto& e : phraseEvents())
        {
            // `last` runs on across the takes, so the first delta of a new take is counted from
            // the last event of the one before.
            const auto frame = take * phraseFrames + e.frame;
            varLength ((uint32_t) (frame - last));
            track.append (reinterpret_cast<const char*> (e.bytes), 3);
            last = frame;
        }
    track.append ("\x00\xff\x2f\x00", 4);

    const auto be32 = [] (uint32_t v) { return std::string { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v }; };
    std::ofstream out (path, std::ios::binary);
    // The track is built first because its length comes before its data. MIDI files store numbers
    // with the high byte first; 0x01e0 is the 480 ticks.
    out << "MThd" << be32 (6) << std::string ("\x00\x00\x00\x01\x01\xe0", 6) << "MTrk" << be32 ((uint32_t) track.size()) << track;
}

// A 32-bit float WAV file, as voro-render --float writes it.
std::optional<std::vector<std::vector<float>>> readFloatWav (const std::string& path)
{
    const auto bytes = readFile (path);
    // The cast to uint8_t comes first because char may be signed: a byte of 0xff would otherwise
    // widen to a number with all its upper bits set.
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
            // Offsets count from the chunk's start, with 8 bytes of id and size before the fields.
            // The format tag isn't looked at: 32-bit samples are taken to be floats.
            numChannels = (int) u16 (at + 10);
            bits = (int) u16 (at + 22);
        }
        else if (bytes.compare (at, 4, "data") == 0 && numChannels > 0 && bits == 32)
        {
            // The size is limited to the bytes that are there, so a file that was cut short gives
            // the whole frames it still has.
            const auto frames = std::min (size, bytes.size() - at - 8) / (size_t) (4 * numChannels);
            std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
                    std::memcpy (&channels[ch][i], bytes.data() + at + 8 + 4 * (i * (size_t) numChannels + ch), 4);
            return channels;
        }
        // RIFF chunks are padded to an even length: a chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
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
    // No onset. The caller's check against note.onFrame turns this into a failure for the
    // reference.
    return -1;
}

double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    // An empty range gives 0 instead of a division by zero.
    return std::sqrt (sum / std::max (1, to - from));
}

// The fundamental of a stretch of sound, from the first strong peak of its
// normalised autocorrelation between 25 and 400 Hz (the second harmonic makes
// the peak at half the period a weak one).
double fundamental (const std::vector<float>& x, int from, int to)
{
    // At 48000 Hz the lags run from 120 to 1920 frames. The summed stretch is shorter than the
    // range by maxLag, so `to - from` must be larger than that. The longest lag reads up to and
    // including x[to], so x needs a frame there.
    const int minLag = sampleRate / 400, maxLag = sampleRate / 25;
    const int length = to - from - maxLag;
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    // One lag more on either side than is searched, so that the first and last candidates have
    // neighbours to be compared with.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            xy += (double) x[(size_t) i] * x[(size_t) (i + lag)];
            xx += (double) x[(size_t) i] * x[(size_t) i];
            yy += (double) x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }
        // Dividing by the energy of both stretches keeps the value within -1 and 1, whatever the
        // level. The lower bound makes silence 0 rather than 0/0.
        r[(size_t) lag] = xy / std::sqrt (std::max (1e-30, xx * yy));
    }
    const auto best = *std::max_element (r.begin() + minLag, r.begin() + maxLag + 1);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
        // Multiples of the period score nearly as high as the period itself, and the largest value
        // may be at one of them. Key 36 has a period of about 734 frames, and 1468 is in range
        // too; taking the first peak within 5 % of the best avoids reading it an octave low.
        if (b >= a && b >= c && b >= 0.95 * best)
        {
            const auto curvature = a - 2.0 * b + c;
            // The top of a parabola through the three points places the peak between whole lags.
            // For 0.90, 0.98 and 0.94 the curvature is -0.12 and the shift +0.17. Near lag 734 a
            // whole lag is 0.14 % of the pitch, close to the 0.2 % the comparison allows.
            const auto shift = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
            return sampleRate / (lag + shift);
        }
    }
    return 0.0;
}

} // namespace

// Gives one pair of channels per take, each phraseFrames long. A failure is reported here and
// yields an empty vector, so a caller must check the size before using an element. Sample rate and
// block size are those the servers are started with.
std::vector<Channels> renderReference (const std::string& folder, const std::vector<std::string>& settings, int takes)
{
    const auto midiPath = folder + "/phrase.mid", referencePath = folder + "/reference.wav";
    writeMidiFile (midiPath, takes);
    std::vector<std::string> args { VORO_RENDER_BINARY, "--quiet", "--float", "--bundle", KELO_BUILT_BUNDLE, "--midi", midiPath,
                                    "--sample-rate", std::to_string (sampleRate), "--block-size", std::to_string (period),
                                    "--length", std::to_string ((double) takes * phraseFrames / sampleRate), "--out", referencePath };
    for (const auto& s : settings)
    {
        args.push_back ("--set");
        args.push_back (s);
    }
    const auto renderer = spawn (args, environmentWith ({}), folder + "/render.txt");
    if (renderer <= 0 || waitForChild (renderer, startPatience) != 0)
    {
        ADD_FAILURE() << "voro-render failed\n" << readFile (folder + "/render.txt");
        return {};
    }
    const auto rendering = readFloatWav (referencePath);
    // The length is checked here because the slices below are cut without a test of their own.
    if (! rendering.has_value() || rendering->size() != 2 || (*rendering)[0].size() < (size_t) (takes * phraseFrames))
    {
        ADD_FAILURE() << "voro-render wrote no stereo rendering of the phrase";
        return {};
    }
    std::vector<Channels> each;
    for (int take = 0; take < takes; ++take)
    {
        Channels channels;
        for (const auto& c : *rendering)
            channels.emplace_back (c.begin() + take * phraseFrames, c.begin() + (take + 1) * phraseFrames);
        each.push_back (std::move (channels));
    }
    return each;
}

void writeJackSettings (const App& app, const std::string& pluginState)
{
    std::system (("mkdir -p '" + app.home + "/.config'").c_str());
    std::ofstream settings (app.settingsPath());
    settings << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>\n"
                "  </VALUE>\n";
    // The state goes into the attribute as it is. The text from pluginStateWith() consists of
    // letters, digits, '+' and '.', which need no escaping in XML.
    if (! pluginState.empty())
        settings << "  <VALUE name=\"filterState\" val=\"" << pluginState << "\"/>\n";
    settings << "</PROPERTIES>\n";
}

std::string pluginStateWith (const std::vector<std::pair<std::string, double>>& values)
{
    // The framework's binary value tree: a name, the properties (name, then a
    // value as its size, a type marker and the data), then the children.
    std::string blob;
    const auto text = [&] (const std::string& s) { blob += s; blob.push_back ('\0'); };
    // A count of bytes, then the number's bytes, lowest first: 9 becomes 01 09, 300 becomes 02 2c
    // 01, and 0 is a single zero byte.
    const auto compressedInt = [&] (uint32_t n)
    {
        std::string bytes;
        for (; n > 0; n >>= 8)
            bytes.push_back ((char) (n & 0xff));
        blob.push_back ((char) bytes.size());
        blob += bytes;
    };
    text ("PARAMETERS");
    // The root has no properties of its own, and one child for each value.
    compressedInt (0);
    compressedInt ((uint32_t) values.size());
    for (const auto& [id, value] : values)
    {
        text ("PARAM");
        compressedInt (2);
        text ("id");
        // The size covers the type marker, the characters and the closing zero byte, so an id of
        // five characters gives 7. For the double below it is the marker and eight bytes, 9.
        compressedInt ((uint32_t) id.size() + 2);
        blob.push_back (5);   // a string
        text (id);
        text ("value");
        compressedInt (9);
        blob.push_back (4);   // a double, little-endian
        uint64_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            blob.push_back ((char) (bits >> (8 * i)));
        compressedInt (0);
    }

    // Its base-64 text: the size, a dot, then six bits a character from the
    // lowest up.
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string encoded = std::to_string (blob.size()) + ".";
    // Rounded up to whole characters: 10 bytes are 80 bits and take 14 characters, whose last four
    // bits lie past the end and stay 0.
    const auto numChars = (blob.size() * 8 + 5) / 6;
    for (size_t c = 0; c < numChars; ++c)
    {
        unsigned bits = 0;
        for (size_t b = 0; b < 6; ++b)
        {
            // Bits are counted through the whole blob, from the lowest of the first byte on. The
            // single byte 0x41 gives 1 from its lower six bits and 1 from the upper two, so the
            // text is "1.AA".
            const auto bit = c * 6 + b;
            if (bit / 8 < blob.size() && (((uint8_t) blob[bit / 8] >> (bit % 8)) & 1) != 0)
                bits |= 1u << b;
        }
        encoded.push_back (table[bits]);
    }
    return encoded;
}

std::vector<std::string> systemPlaybackPorts (jack_client_t* client)
{
    std::vector<std::string> names;
    // Playback ports take sound from the graph, so to JACK they are inputs. No match gives a null
    // pointer and an empty result; otherwise the names are copied before the array is freed.
    if (const char** ports = jack_get_ports (client, "^system:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
    {
        for (int i = 0; ports[i] != nullptr && names.size() < 2; ++i)
            names.push_back (ports[i]);
        jack_free (ports);
    }
    return names;
}

namespace
{
// Whether the app's ports are in the graph, its outputs on the system's.
bool appInGraph (jack_client_t* observer)
{
    const auto system = systemPlaybackPorts (observer);
    const auto connected = [&] (const char* name, const std::string& other)
    {
        const auto* port = jack_port_by_name (observer, (std::string ("KELO VORO:") + name).c_str());
        return port != nullptr && jack_port_connected_to (port, other.c_str()) != 0;
    };
    return system.size() == 2 && jack_port_by_name (observer, "KELO VORO:midi_in") != nullptr && connected ("out_1", system[0])
        && connected ("out_2", system[1]);
}
} // namespace

Window waitForAppInGraph (Display* display, App& app, SoundServer& server)
{
    auto* observer = openClient ("voro-test-observer", server.jackServerName());
    if (observer == nullptr)
    {
        ADD_FAILURE() << "no client could connect to the server\n" << server.output();
        return 0;
    }
    Window window = 0;
    const auto ready = waitFor (startPatience, [&]
    {
        // Ends the wait at once when the app dies, which is why hasEnded() is asked again
        // afterwards.
        if (app.hasEnded())
            return true;
        // Once found, the window is kept, and the later rounds look at the graph alone.
        if (window == 0)
            window = findAppWindow (display, app.pid);
        return window != 0 && appInGraph (observer);
    });
    jack_client_close (observer);
    if (! ready || app.hasEnded())
    {
        ADD_FAILURE() << (app.hasEnded() ? "the app ended by itself\n" : "the app did not appear in the graph\n") << app.output();
        return 0;
    }
    return window;
}

// Expects an app that is already in the graph, and a reference of two channels with at least
// phraseFrames frames each. A failed ASSERT returns from here, and the destructors then close the
// clients.
void playPhraseAndCompare (SoundServer& server, const Channels& reference, int cycleFrames)
{
    Keys keys (server.jackServerName());
    Ears ears (server.jackServerName(), keys);
    ASSERT_TRUE (keys.client != nullptr && keys.port != nullptr && ears.client != nullptr && ears.ports.size() == 2);
    // JACK connects only ports of active clients, so this comes before the connections.
    ASSERT_TRUE (ears.activate() && keys.activate());

    ASSERT_EQ (jack_connect (keys.client, keys.portName (keys.port).c_str(), "KELO VORO:midi_in"), 0);
    ASSERT_EQ (jack_connect (ears.client, "KELO VORO:out_1", ears.portName (ears.ports[0]).c_str()), 0);
    ASSERT_EQ (jack_connect (ears.client, "KELO VORO:out_2", ears.portName (ears.ports[1]).c_str()), 0);

    if (cycleFrames != period)
    {
        // The buffer size belongs to the whole server, so the app gets it too. The wait makes sure
        // that the new size is in use before the phrase is armed.
        ASSERT_EQ (jack_set_buffer_size (keys.client, (jack_nframes_t) cycleFrames), 0);
        ASSERT_TRUE (waitFor (startPatience, [&] { return keys.lastCycleFrames.load() == (jack_nframes_t) cycleFrames; }));
    }
    // The connections are in place from the next cycle on.
    ASSERT_TRUE (waitFor (startPatience, [&] { return keys.lastCycleFrames.load() != 0; }));

    // Activating, connecting and resizing can cause xruns that have nothing to do with the phrase,
    // so counting starts afresh just before Keys is armed.
    ears.xruns.store (0);
    keys.xruns.store (0);
    keys.armed.store (true);
    ASSERT_TRUE (waitFor (startPatience, [&] { return keys.finished.load() && ears.finished.load(); }))
        << "recorded " << ears.framesRecorded.load() << " frames of " << Ears::length;
    const auto phraseStart = Ears::preroll;
    // The process callbacks write the recording without a lock, so both clients are closed before
    // it is read.
    keys.close();
    ears.close();

    // What was heard. A synchronous server makes a cycle late on a busy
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
        // Looks for the largest magnitude rather than any sound at all, so that a failure can name
        // the frame. Lost frames are 0 here and pass.
        const auto before = std::max_element (recorded[ch].begin(), recorded[ch].begin() + phraseStart + phrase[0].onFrame,
                                              [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (*before, 0.0f) << "channel " << ch << ", frame " << (before - recorded[ch].begin()) - phraseStart << " of the phrase";
    }

    for (const auto& note : phrase)
    {
        SCOPED_TRACE ("note " + std::to_string (note.key) + ", velocity " + std::to_string (note.velocity));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& ref = reference[ch];
            // Cut to the phrase, so that an index means the same frame here and in the reference.
            std::vector<float> rec (recorded[ch].begin() + phraseStart, recorded[ch].begin() + phraseStart + phraseFrames);

            // It starts on its frame: the renderer's onset, or at most one
            // cycle later when the server lost the cycle that held it.
            const auto refOnset = onsetFrom (ref, note.onFrame, note.onFrame + 4 * period);
            // The search starts one period before the note, so that a sound that comes too early
            // is found as well.
            const auto recOnset = onsetFrom (rec, note.onFrame - period, note.onFrame + 4 * period);
            ASSERT_GE (refOnset, note.onFrame);
            if (everyCycleHeard)
                EXPECT_EQ (recOnset, refOnset);
            else
                EXPECT_TRUE (recOnset >= refOnset && recOnset <= refOnset + cycleFrames) << recOnset << " against " << refOnset;

            // Its pitch, over the last 200 ms it is held, and its level
            // while held, against the renderer's.
            const int pitchFrom = note.offFrame - sampleRate / 5, levelFrom = note.onFrame + sampleRate / 20;
            // A lost cycle leaves a hole of zeros that would distort level and pitch, so both are
            // skipped for this channel; the onset has been checked by then. The level range leaves
            // out the first 50 ms, the start of the sound.
            if (! heardFrom (levelFrom, note.offFrame))
                continue;
            const auto recPitch = fundamental (rec, pitchFrom, note.offFrame);
            EXPECT_NEAR (recPitch, fundamental (ref, pitchFrom, note.offFrame), 0.002 * recPitch);
            // Checked against the key itself as well, since recording and reference could be out
            // of tune in the same way.
            EXPECT_NEAR (recPitch, frequencyOf (note.key), 0.01 * frequencyOf (note.key));
            const auto recLevel = 20.0 * std::log10 (rms (rec, levelFrom, note.offFrame));
            EXPECT_NEAR (recLevel, 20.0 * std::log10 (rms (ref, levelFrom, note.offFrame)), 0.5);
            // An absolute floor: two renderings that are both almost silent could agree with each
            // other.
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
                const auto d = std::abs (recorded[ch][(size_t) (phraseStart + i)] - reference[ch][(size_t) i]);
                if (d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            }
        // The bound is 80 dB below full scale, and the worst frame of either channel counts.
        EXPECT_LT (worst, 1e-4f) << "at frame " << worstAt;
        std::cout << "[ jack ] largest difference from the rendering " << worst << " at frame " << worstAt << "\n";
    }
}
} // namespace standalone
