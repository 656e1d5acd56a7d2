// A JACK graph of a test's own around the Standalone app: the sound servers
// (jackd2 with its dummy driver, or a private PipeWire with its JACK
// library), the test's own JACK clients that play a phrase into the app's
// MIDI input and record its outputs, and what is heard compared with
// voro-render's rendering of the same notes.
#pragma once

// Before X11, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "StandaloneApp.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace standalone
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
extern const std::vector<Note> phrase;
constexpr int phraseFrames = 120000;   // the last note's release has ended by then

double frequencyOf (int key);

struct MidiEvent
{
    int frame;
    uint8_t bytes[3];
};
std::vector<MidiEvent> phraseEvents();

// A sound server the app and the test's clients meet on, started and stopped
// by its process id. Each has a name no other test uses.
class SoundServer
{
public:
    virtual ~SoundServer() = default;
    virtual bool start() = 0;
    // Ends it as a crash would (SIGKILL), so that its clients are left alone.
    virtual void kill() = 0;
    // Stops it (SIGTERM); true when it ended by itself.
    virtual bool stop() = 0;
    virtual bool hasEnded() = 0;
    virtual std::string output() const = 0;
    // Waits until a client can connect and the client "system" has its two
    // playback ports; false (with the reason in `why`) when that does not come.
    bool waitUntilReady (std::string& why);

    // What a JACK client (the app) needs in its environment to find it.
    virtual std::vector<std::string> clientEnvironment() const = 0;
    // The server name the test's clients pass to jack_client_open.
    virtual std::string jackServerName() const = 0;
};

// jackd with the dummy driver at 48 kHz in 256-frame cycles. Not real-time
// scheduled: the test needs no privileges, and the dummy driver keeps time by
// sleeping. Synchronous: each cycle waits for the whole graph, so that a busy
// machine makes cycles late rather than losing them.
class JackServer final : public SoundServer
{
public:
    explicit JackServer (const std::string& folder);
    ~JackServer() override;

    bool start() override;
    void kill() override;
    bool stop() override;
    bool hasEnded() override;
    std::string output() const override;
    std::vector<std::string> clientEnvironment() const override;
    std::string jackServerName() const override { return name; }

    const std::string name;

private:
    pid_t pid = -1;
    std::string logPath;
};

// PipeWire as a desktop runs it, privately: a D-Bus session bus, pipewire and
// wireplumber under a runtime folder of the test's own, with a null sink named
// "system" that drives the graph at 48 kHz in 256-frame cycles. JACK clients
// reach it through pipewire-jack's libjack, which only a process started with
// it on its library path loads: see runningOnPipeWiresJack.
class PipeWireServer final : public SoundServer
{
public:
    explicit PipeWireServer (const std::string& folder);
    ~PipeWireServer() override;

    bool start() override;
    void kill() override;
    bool stop() override;
    bool hasEnded() override;
    std::string output() const override;
    std::vector<std::string> clientEnvironment() const override;
    std::string jackServerName() const override { return "pipewire-0"; }

    // pipewire-jack's folder, or empty when it is not installed.
    static std::string jackLibraryFolder();

private:
    std::vector<std::string> serverEnvironment() const;

    std::string folder, runtime, config;
    pid_t bus = -1, pipewire = -1, sessionManager = -1;
};

// True when this process's libjack is PipeWire's.
bool runningOnPipeWiresJack();

jack_client_t* openClient (const std::string& clientName, const std::string& serverName);

// A JACK client of the test's own; the process callbacks below touch only
// memory prepared before the client is activated.
class TestClient
{
public:
    TestClient (const std::string& clientName, const std::string& serverName);
    virtual ~TestClient();
    void close();
    bool activate();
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
class Keys final : public TestClient
{
public:
    static constexpr int leadFrames = 16 * period;

    explicit Keys (const std::string& serverName);

    std::atomic<bool> armed { false }, finished { false };
    std::atomic<jack_nframes_t> lastCycleFrames { 0 };
    std::atomic<jack_nframes_t> startFrame { 0 };
    std::atomic<bool> started { false };   // startFrame is set
    std::atomic<int> lateEvents { 0 };
    jack_port_t* port = nullptr;

private:
    int process (jack_nframes_t numFrames) override;

    const std::vector<MidiEvent> events = phraseEvents();
    size_t next = 0;
};

// Records two audio inputs by the graph's frame clock, from a little before
// the phrase starts: frame i of the recording is the phrase's frame
// i - preroll. A cycle the server lost leaves its frames marked as not heard.
class Ears final : public TestClient
{
public:
    static constexpr int preroll = Keys::leadFrames / 2;
    static constexpr int length = preroll + phraseFrames;

    Ears (const std::string& serverName, const Keys& keysToFollow);

    std::atomic<bool> finished { false };
    std::atomic<int> framesRecorded { 0 }, gaps { 0 };
    std::vector<std::vector<float>> channels;
    std::vector<char> heard;
    std::vector<jack_port_t*> ports;

private:
    int process (jack_nframes_t numFrames) override;

    const Keys& keys;
    jack_nframes_t expectedStart = 0;
};

using Channels = std::vector<std::vector<float>>;

// voro-render's rendering of the phrase in 256-frame blocks, with the
// parameters in `settings` (NAME=VALUE, as --set takes them), made in
// `folder`: the phrase played `takes` times in a row by one instance (a voice
// glides from the pitch it played last, so a second take sounds as one after
// a first does), one rendering a take. Empty (with a failure recorded) when
// it could not be made.
std::vector<Channels> renderReference (const std::string& folder, const std::vector<std::string>& settings = {}, int takes = 1);

// Settings that choose JACK and the client "system" as the app's output, as
// the Options dialog saves them, with the plug-in's state when one is given
// (the framework's base-64 text of it).
void writeJackSettings (const App& app, const std::string& pluginState = {});

// The plug-in's saved state with the parameters given (identifier, plain
// value) and the others at their defaults, in the framework's binary form and
// its base-64 text, as the app keeps it in its settings.
std::string pluginStateWith (const std::vector<std::pair<std::string, double>>& values);

// The first two audio inputs of the client "system": jackd's playback_1 and
// _2, PipeWire's sink's playback_FL and _FR.
std::vector<std::string> systemPlaybackPorts (jack_client_t* client);

// Waits until the app's window shows (its player then holds the processor)
// and its ports are in the graph, its outputs on the system's. The window, or
// 0 (with a failure recorded).
Window waitForAppInGraph (Display* display, App& app, SoundServer& server);

// Plays the phrase into the app's MIDI input and records its outputs, with
// the server's cycle at `cycleFrames` (set while the app runs, when it is not
// the one the server started with), and holds what was heard to the
// reference: nothing before the first note, every note on its frame, at its
// pitch and level, and, with every cycle heard, sample for sample.
void playPhraseAndCompare (SoundServer& server, const Channels& reference, int cycleFrames = period);
} // namespace standalone
