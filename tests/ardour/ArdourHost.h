// Ardour from the distribution's package, as the Ardour tests drive it: the
// installation found at run time (whichever ardourN-lua is on PATH), a
// private home for it, its headless Lua interpreter running
// voro-session.lua, and what that leaves behind (the played sound as WAV
// files, the saved session).
#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ardour
{
// Patience for a slow, busy machine: these bound the waits, they are not
// measurements.
constexpr auto luaPatience = std::chrono::seconds (180);

struct Installation
{
    int major = 0;              // 7 on Debian 12, 8 on Debian 13
    std::string lua;            // ardourN-lua
    std::string gui;            // ardourN, or Debian's ardour launcher for this N
    std::string vst3Scanner;    // the package's ardour-vst3-scanner
    std::string libraryFolder;  // /usr/lib/ardourN: what the scanner links to
};

// The installation with the highest N of the ardourN-lua on PATH; none
// without one.
std::optional<Installation> findInstallation();

// A private home for Ardour: its configuration (the dummy backend shown and
// started, the built VST3 folder among the VST3 places, the test's Lua
// processors among its scripts, no first-run questions), its cache and data
// folders, and the LV2 path: the built bundle and the system's LV2
// vocabulary, no other plug-in. Removed with the object.
class Home
{
public:
    explicit Home (const Installation&);
    ~Home();
    Home (const Home&) = delete;
    Home& operator= (const Home&) = delete;

    std::string configFolder() const; // ~/.config/ardourN
    std::string cacheFolder() const;  // ~/.cache/ardourN
    // The test's own environment with this home's variables in it, and
    // `display` as DISPLAY. Without one, a display that cannot exist: the
    // framework's plug-ins open the X display when they load, and with no
    // DISPLAY they try :0.0, which may be another program's server (its end
    // then ends the host).
    std::vector<std::string> environment (const std::string& display = {}) const;

    std::string path;

private:
    int major;
};

struct Output
{
    int status = -1; // as waitpid gives it; -1 when the program did not end in time
    std::string text;
};

using childprocess::readFile;
using childprocess::spawn;
using childprocess::waitFor;

// Runs args[0] (a path) with `environment`, its output and errors into one
// text; ended after `patience`.
Output runProgram (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   std::chrono::seconds patience);

// One ardourN-lua run of voro-session.lua in `sessionFolder`: its lines of
// tab-separated fields, and whether it reached the end of its steps.
struct LuaRun
{
    Output output;
    std::vector<std::vector<std::string>> lines;
    bool done = false;
    std::string failure; // the FAILED line, if a step failed

    // The lines whose first field is `kind`.
    std::vector<std::vector<std::string>> all (const std::string& kind) const;
    // What the run printed, for a failure's message.
    std::string report() const;
};

LuaRun runSession (const Installation&, const Home&, const std::string& sessionFolder, const std::vector<std::string>& steps);

// Ardour's VST3 scanner run on the built bundle, as Ardour runs it, so that
// Ardour's cache knows the plug-in (Ardour's headless sessions read only
// the cache).
Output scanVst3 (const Installation&, const Home&);

// Two channels, 32-bit float, as voro-session.lua's "play" and voro-render
// with --float write them.
struct Sound
{
    double rate = 0.0;
    std::vector<float> left, right;
};

std::optional<Sound> readWav (const std::string& path);
void writeFile (const std::string& path, const std::string& text);

// The RMS level in dB of left over [from, to) seconds.
double levelDb (const Sound&, double from, double to);
// The energy of a − b against b's, in dB (−inf when they are equal), over
// both channels; and the largest difference of a sample.
double differenceDb (const Sound& a, const Sound& b);
float largestDifference (const Sound& a, const Sound& b);

// A Standard MIDI File with one note (the key, from `start` for `length`
// seconds, velocity 100), for voro-render to play what the test notes play.
std::string heldNoteMidi (int key, double start, double length);

// voro-render's rendering of `midiFile` through `bundle` (3 s, 48 kHz, 1024
// frames a block), with `options` (--preset NAME, --set NAME=VALUE), in
// `home`; its output when it fails.
struct Rendering
{
    std::optional<Sound> sound;
    std::string output;
};

// The Ardour 7.3 session of version 1.0.0's LV2 with "Growl" loaded
// (tests/fixtures/ardour/growl-1.0.0), copied into `folder` with the folders
// Ardour expects: one MIDI track "Bass", Drive automated on 1.0.0's property
// lane. False when a folder cannot be made.
bool copyGrowlSessionOf100 (const std::string& folder);

// The sound's SampleFingerprint, both channels interleaved.
std::string fingerprint (const Sound&);

Rendering render (const Home&, const std::string& bundle, const std::string& midiFile, const std::vector<std::string>& options,
                  const std::string& outFile);
} // namespace ardour
