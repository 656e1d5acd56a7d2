/*
 * Runs Ardour's command-line programs for the tests and reads back what they leave.
 * findInstallation() picks an Ardour from PATH, a Home gives it a throwaway configuration, and the
 * session, scan and render calls take their environment from that Home and go through
 * runProgram(), which bounds the wait and collects the printed text. The Home must therefore
 * outlive these runs and the reading of files below it. For VST3, the scan has to come before the
 * session in the same Home, as the two share its cache. The rest turns sound files into samples,
 * compares them in dB, and builds the MIDI input for reference renderings.
 */
#include "ArdourHost.h"
#include "SampleFingerprint.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace fs = std::filesystem;

namespace ardour
{
namespace
{
// Directories usually carry the execute bit too, so the regular-file test is needed beside
// access(). stat() follows symbolic links, so a link to a program counts.
bool isExecutable (const std::string& path)
{
    struct stat s {};
    return stat (path.c_str(), &s) == 0 && S_ISREG (s.st_mode) && access (path.c_str(), X_OK) == 0;
}

// Keeps PATH's order, which onPath() relies on for its first match. Empty entries are dropped, so
// "/a::/b" gives two folders; an unset PATH gives none.
std::vector<std::string> pathFolders()
{
    std::vector<std::string> folders;
    std::stringstream path (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    std::string folder;
    while (std::getline (path, folder, ':'))
        if (! folder.empty())
            folders.push_back (folder);
    return folders;
}

// The first folder in PATH's order wins, as in a shell. An empty string means not found, and
// callers test for that.
std::string onPath (const std::string& name)
{
    for (const auto& folder : pathFolders())
        if (isExecutable (folder + "/" + name))
            return folder + "/" + name;
    return {};
}

// The value ends before a space, $, colon, quote or newline: "X=/usr/lib/a:$X" gives "/usr/lib/a".
// An assignment whose value starts with one of these does not match. The name goes into the
// pattern as it is, so it must hold no regex characters.
std::string variableIn (const std::string& script, const std::string& name)
{
    std::smatch m;
    const std::regex assignment (name + "=([^ $:\"\n]+)");
    return std::regex_search (script, m, assignment) ? m[1].str() : std::string();
}

// Makes missing parents as well; a folder that already exists is not an error.
void makeFolders (const std::string& path)
{
    std::error_code ignored;
    fs::create_directories (path, ignored);
}

// The LV2 vocabulary bundles of the system: those without a binary.
std::vector<fs::path> vocabularyBundles (const fs::path& folder)
{
    std::vector<fs::path> bundles;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folder, error))
    {
        // A folder counts as a bundle by its .lv2 ending and its manifest; other entries are
        // passed over.
        if (! entry.is_directory() || entry.path().extension() != ".lv2" || ! fs::exists (entry.path() / "manifest.ttl"))
            continue;
        // A shared object directly in the bundle marks it as a plug-in rather than mere
        // vocabulary, and one is enough to leave the bundle out.
        bool binary = false;
        for (const auto& file : fs::directory_iterator (entry.path(), error))
            binary = binary || file.path().extension() == ".so";
        if (! binary)
            bundles.push_back (entry.path());
    }
    return bundles;
}

uint16_t le16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift: a top byte of 0x80 or more shifted by 24 as
// an int would reach the sign bit.
uint32_t le32 (const unsigned char* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
} // namespace

std::optional<Installation> findInstallation()
{
    const std::regex luaName ("ardour([0-9]+)-lua");
    Installation found;
    for (const auto& folder : pathFolders())
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (folder, error))
        {
            std::smatch m;
            const auto name = entry.path().filename().string();
            // Versions are compared as numbers, so 10 beats 9, where text order would not. The
            // comparison is strict, so of two equal versions the one earlier on PATH stays. The
            // whole file name has to match: "ardour8-lua" gives 8.
            if (std::regex_match (name, m, luaName) && isExecutable (entry.path().string()) && std::stoi (m[1]) > found.major)
            {
                found.major = std::stoi (m[1]);
                found.lua = entry.path().string();
            }
        }
    }
    if (found.major == 0)
        return std::nullopt;

    const auto n = std::to_string (found.major);
    // The Lua launcher is read as text, since as a shell script it can name the library folder
    // itself; the usual path is the fallback when it does not.
    const auto launcher = readFile (found.lua);
    found.libraryFolder = variableIn (launcher, "ARDOUR_DLL_PATH");
    if (found.libraryFolder.empty())
        found.libraryFolder = "/usr/lib/ardour" + n;

    // Debian names the window's launcher "ardour"; it starts this N's binary.
    found.gui = onPath ("ardour" + n);
    if (found.gui.empty())
    {
        const auto plain = onPath ("ardour");
        // A plain "ardour" may start another major version, so its text must mention this one,
        // such as "/ardour8" for 8. Otherwise gui stays empty.
        if (! plain.empty() && readFile (plain).find ("/ardour" + n) != std::string::npos)
            found.gui = plain;
    }

    // The scanner is looked for beside the libraries first, then on PATH under a versioned name.
    // It may end up empty, which a caller must check before scanning.
    found.vst3Scanner = found.libraryFolder + "/ardour-vst3-scanner";
    if (! isExecutable (found.vst3Scanner))
        found.vst3Scanner = onPath ("ardour" + n + "-vst3-scanner");
    return found;
}

// When the temporary folder cannot be made, path stays empty and nothing is written; callers check
// path before using the object.
Home::Home (const Installation& installation) : major (installation.major)
{
    // A writable array, because mkdtemp() replaces the X's in place.
    char folder[] = "/tmp/voro-ardour-XXXXXX";
    path = mkdtemp (folder) != nullptr ? folder : "";
    if (path.empty())
        return;

    const auto config = configFolder();
    makeFolders (config + "/scripts");
    makeFolders (cacheFolder());
    makeFolders (path + "/.local/share");

    // Ardour's option takes a folder to search, so it gets the one that holds the bundle.
    const auto vst3Folder = fs::path (KELO_BUILT_BUNDLE).parent_path().string();
    // The dummy backend's 48000 Hz and 1024 frames are the same as render() passes to its program.
    // Change them together, or the played and rendered sounds no longer line up.
    writeFile (config + "/config",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Ardour>\n"
               "  <Config>\n"
               "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
               "    <Option name=\"try-autostart-engine\" value=\"1\"/>\n"
               "    <Option name=\"discover-plugins-on-start\" value=\"0\"/>\n"
               "    <Option name=\"plugin-path-vst3\" value=\"" + vst3Folder + "\"/>\n"
               "  </Config>\n"
               "  <Extra>\n"
               "    <AudioMIDISetup>\n"
               "      <EngineStates>\n"
               "        <State backend=\"None (Dummy)\" driver=\"Normal Speed\" device=\"Silence\" input-device=\"\""
               " output-device=\"\" sample-rate=\"48000\" buffer-size=\"1024\" n-periods=\"0\" input-latency=\"0\""
               " output-latency=\"0\" lm-input=\"\" lm-output=\"\" active=\"1\" use-buffered-io=\"0\""
               " midi-option=\"1 in, 1 out, Silence\" lru=\"1\">\n"
               "          <MIDIDevices/>\n"
               "        </State>\n"
               "      </EngineStates>\n"
               "    </AudioMIDISetup>\n"
               "  </Extra>\n"
               "</Ardour>\n");
    // Been here before: no first-run questions. No warning about the
    // locked-memory limit either (Ardour 8 stops on it inside a chroot).
    writeFile (config + "/.a" + std::to_string (major), "");
    writeFile (config + "/instant.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n");

    for (const auto* script : { "voro-notes.lua", "voro-capture.lua" })
        writeFile (config + "/scripts/" + script, readFile (std::string (KELO_ARDOUR_SCRIPTS) + "/" + script));

    // The LV2 path: the built bundle and the vocabulary, and no installed
    // copy of the plug-in.
    const auto lv2 = path + "/lv2";
    makeFolders (lv2);
    std::error_code ignored;
    // The link keeps the bundle's own folder name, so its .lv2 ending survives.
    fs::create_directory_symlink (KELO_BUILT_LV2_BUNDLE, fs::path (lv2) / fs::path (KELO_BUILT_LV2_BUNDLE).filename(), ignored);
    for (const auto& bundle : vocabularyBundles ("/usr/lib/lv2"))
        if (bundle.filename() != fs::path (KELO_BUILT_LV2_BUNDLE).filename())
            fs::create_directory_symlink (bundle, fs::path (lv2) / bundle.filename(), ignored);
}

Home::~Home()
{
    // Setting KELO_KEEP_ARDOUR_HOME to any value, even an empty one, keeps the folder for a look
    // afterwards. remove_all() deletes the links in the lv2 folder, not the bundles they point to.
    if (! path.empty() && std::getenv ("KELO_KEEP_ARDOUR_HOME") == nullptr)
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }
}

std::string Home::configFolder() const
{
    // Has to agree with XDG_CONFIG_HOME in environment(), below which Ardour adds its own
    // "ardour8" or the like; otherwise it would not see the files written by the constructor.
    return path + "/.config/ardour" + std::to_string (major);
}

std::string Home::cacheFolder() const
{
    return path + "/.cache/ardour" + std::to_string (major);
}

std::vector<std::string> Home::environment (const std::string& display) const
{
    // Plug-in paths other than this home's are left out: Ardour finds only
    // the built bundles.
    return childprocess::environmentWith ({ "HOME=" + path, "XDG_CONFIG_HOME=" + path + "/.config",
                                            "XDG_CACHE_HOME=" + path + "/.cache", "XDG_DATA_HOME=" + path + "/.local/share",
                                            "LV2_PATH=" + path + "/lv2",
                                            // A socket path in this home, which nothing makes: X's library
                                            // refuses it without reaching any server.
                                            "DISPLAY=" + (display.empty() ? path + "/no-display:0" : display) },
                                          { "VST3_PATH", "LADSPA_PATH" });
}

// The status stays -1 when the log cannot be made, when the program does not start and when it
// runs out of time; the text tells the last two apart.
Output runProgram (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   std::chrono::seconds patience)
{
    Output result;
    char logPath[] = "/tmp/voro-ardour-output-XXXXXX";
    const int log = mkstemp (logPath);
    if (log < 0)
        return result;
    // mkstemp() is used for its unique name and the file it creates; the child gets the path, so
    // this descriptor is not needed.
    close (log);

    const auto pid = spawn (args, environment, logPath);
    if (pid > 0)
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (true)
        {
            // WNOHANG returns at once while the child still runs, which lets the loop check the
            // deadline between its short sleeps.
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                result.status = status;
                break;
            }
            if (std::chrono::steady_clock::now() > end)
            {
                kill (pid, SIGKILL);
                // Collects the killed child so that no zombie stays behind. Its status is dropped,
                // leaving -1 to mean a timeout.
                waitpid (pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }
    else
    {
        result.text = "could not start " + args[0] + "\n";
    }

    // Appended, so that a "could not start" message stays in front. What a killed program printed
    // before its end is kept too.
    result.text += readFile (logPath);
    std::remove (logPath);
    return result;
}

std::vector<std::vector<std::string>> LuaRun::all (const std::string& kind) const
{
    std::vector<std::vector<std::string>> found;
    for (const auto& line : lines)
        if (! line.empty() && line[0] == kind)
            found.push_back (line);
    return found;
}

std::string LuaRun::report() const
{
    // -1 has to be tested first: it is not a wait status, and the macros below would decode it
    // into a meaningless exit code.
    std::string how = output.status == -1                ? "did not end in time"
                      : WIFSIGNALED (output.status)      ? "ended by signal " + std::to_string (WTERMSIG (output.status))
                                                         : "exited with " + std::to_string (WEXITSTATUS (output.status));
    std::string text;
    std::stringstream in (output.text);
    std::string line;
    // Ardour's event loop reports each call it dispatches: noise here.
    while (std::getline (in, line))
        if (line.find ("direct dispatch of call slot") == std::string::npos)
            text += line + "\n";
    return "ardour-lua " + how + (failure.empty() ? "" : ", " + failure) + ":\n" + text;
}

LuaRun runSession (const Installation& installation, const Home& home, const std::string& sessionFolder,
                   const std::vector<std::string>& steps)
{
    std::vector<std::string> args { installation.lua, std::string (KELO_ARDOUR_SCRIPTS) + "/voro-session.lua", sessionFolder };
    args.insert (args.end(), steps.begin(), steps.end());

    LuaRun run;
    run.output = runProgram (args, home.environment(), luaPatience);
    // Ardour 7.3's Lua interpreter now and then dies by a signal of its own
    // on a loaded machine (once in some hundred runs, seen starting a new
    // session), which a second run does not repeat: such a run is made once
    // more, from the start, and says so. A fault that repeats still fails.
    if (WIFSIGNALED (run.output.status) && run.output.text.find ("\nDONE") == std::string::npos)
    {
        const auto first = "(a first run ended by signal " + std::to_string (WTERMSIG (run.output.status)) + "; run again)\n";
        // A half-made session would be in the way of creating it again. One that the steps open is
        // the run's input and must stay.
        if (! steps.empty() && steps.front() == "new")
            std::filesystem::remove_all (sessionFolder);
        run.output = runProgram (args, home.environment(), luaPatience);
        run.output.text = first + run.output.text;
    }
    std::stringstream in (run.output.text);
    std::string line;
    while (std::getline (in, line))
    {
        std::vector<std::string> fields;
        std::stringstream fieldsIn (line);
        std::string field;
        // Splits at tabs, so "PRESET\tA\tB" gives three fields. An empty field in the middle is
        // kept, but one after a final tab is lost, which matters to callers that check the number
        // of fields.
        while (std::getline (fieldsIn, field, '\t'))
            fields.push_back (field);
        if (line == "DONE")
            run.done = true;
        // rfind() from position 0 tests for a prefix. With several such lines the last one stays.
        if (line.rfind ("FAILED ", 0) == 0)
            run.failure = line;
        if (! fields.empty())
            run.lines.push_back (fields);
    }
    return run;
}

Output scanVst3 (const Installation& installation, const Home& home)
{
    auto env = home.environment();
    const char* libraries = std::getenv ("LD_LIBRARY_PATH");
    env.push_back ("LD_LIBRARY_PATH=" + installation.libraryFolder + (libraries != nullptr ? std::string (":") + libraries : ""));
    return runProgram ({ installation.vst3Scanner, "-f", "-v", KELO_BUILT_BUNDLE }, env, std::chrono::seconds (120));
}

// Walks the file's chunks and returns at the first data chunk it can take. Any layout but stereo
// 32-bit float gives nullopt, as does a file without such a chunk.
std::optional<Sound> readWav (const std::string& path)
{
    const auto data = readFile (path);
    const auto* p = reinterpret_cast<const unsigned char*> (data.data());
    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        return std::nullopt;

    Sound sound;
    int channels = 0, bits = 0, format = 0;
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) le32 (p + at + 4);
        const auto body = at + 8;
        // A chunk that claims more bytes than the file has ends the walk, so a file cut short
        // yields no sound instead of a shorter one.
        if (body + size > data.size())
            break;
        if (id == "fmt " && size >= 16)
        {
            format = le16 (p + body);
            channels = le16 (p + body + 2);
            sound.rate = le32 (p + body + 4);
            bits = le16 (p + body + 14);
            if (format == 0xFFFE && size >= 26) // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
                format = le16 (p + body + 24);
        }
        // The layout must be known by now, so the fmt chunk has to come before the data; without
        // it format is still 0 and the chunk is skipped.
        if (id == "data" && format == 3 && bits == 32 && channels == 2)
        {
            // A frame is two 4-byte floats: three seconds at 48 kHz are 1152000 bytes, or 144000
            // frames.
            const auto frames = size / 8;
            sound.left.resize (frames);
            sound.right.resize (frames);
            for (size_t i = 0; i < frames; ++i)
            {
                // memcpy, as the samples need not be aligned for a float. The bytes are taken as
                // they lie, which suits a little-endian machine.
                std::memcpy (&sound.left[i], p + body + 8 * i, 4);
                std::memcpy (&sound.right[i], p + body + 8 * i + 4, 4);
            }
            return sound;
        }
        // Chunks start at even offsets: a body of 5 bytes is followed by one padding byte that its
        // size does not count.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}


// Replaces an existing file, and an empty text still makes one, which the constructor's marker
// file needs. The folder must already exist.
void writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary);
    out << text;
}

double levelDb (const Sound& sound, double from, double to)
{
    // Seconds become frame numbers, so 0.6 at 48 kHz is 28800. The end is held to the sound's
    // length.
    const auto a = (size_t) std::lround (from * sound.rate), b = std::min (sound.left.size(), (size_t) std::lround (to * sound.rate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += (double) sound.left[i] * sound.left[i];
    // Ten times the log of the mean square equals twenty times that of the RMS: a constant 0.5 has
    // mean square 0.25, about -6 dB. Silence and an empty range both give minus infinity.
    return b > a ? 10.0 * std::log10 (sum / (double) (b - a)) : -HUGE_VAL;
}

double differenceDb (const Sound& a, const Sound& b)
{
    double difference = 0.0, energy = 0.0;
    const auto n = std::max (a.left.size(), b.left.size());
    // The shorter sound counts as silent past its end, so extra samples in the other add to the
    // difference.
    const auto at = [] (const std::vector<float>& x, size_t i) { return i < x.size() ? (double) x[i] : 0.0; };
    for (size_t i = 0; i < n; ++i)
    {
        difference += std::pow (at (a.left, i) - at (b.left, i), 2) + std::pow (at (a.right, i) - at (b.right, i), 2);
        energy += std::pow (at (b.left, i), 2) + std::pow (at (b.right, i), 2);
    }
    // Equal sounds are answered first, as two silent ones would divide 0 by 0. A difference with
    // 1e-8 of b's energy gives -80 dB; if just b is silent, the result is plus infinity.
    return difference == 0.0 ? -HUGE_VAL : 10.0 * std::log10 (difference / energy);
}

float largestDifference (const Sound& a, const Sound& b)
{
    // Sounds of unequal length give infinity, so a test for exactly 0 fails. Right is taken to be
    // as long as left, as readWav() makes it.
    if (a.left.size() != b.left.size())
        return HUGE_VALF;
    float largest = 0.0f;
    for (size_t i = 0; i < a.left.size(); ++i)
        largest = std::max ({ largest, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
    return largest;
}

bool copyGrowlSessionOf100 (const std::string& folder)
{
    const auto fixture = std::string (KELO_ARDOUR_FIXTURES) + "/growl-1.0.0";
    // mkdir() makes one level at a time, so parents stand before their children. The empty first
    // entry is the session folder itself, which must not exist yet: a second copy into the same
    // folder returns false.
    for (const auto* sub : { "", "/plugins", "/plugins/121", "/plugins/121/state1", "/interchange", "/interchange/growl",
                             "/interchange/growl/audiofiles", "/interchange/growl/midifiles", "/peaks", "/analysis", "/dead",
                             "/export", "/externals" })
        if (mkdir ((folder + sub).c_str(), 0755) != 0)
            return false;
    for (const auto* file : { "/growl.ardour", "/plugins/121/state1/state.ttl", "/plugins/121/state1/manifest.ttl" })
        writeFile (folder + file, readFile (fixture + file));
    return true;
}

std::string fingerprint (const Sound& sound)
{
    SampleFingerprint print;
    for (size_t i = 0; i < sound.left.size(); ++i)
    {
        // Left before right in each frame: the stored fingerprints depend on this order.
        print.add (sound.left[i]);
        print.add (sound.right[i]);
    }
    return print.hex();
}

std::string heldNoteMidi (int key, double start, double length)
{
    // 480 ticks a quarter at the default 120 bpm: 960 ticks a second.
    const auto vlq = [] (uint32_t n)
    {
        // Seven bits a byte, highest group first, with the top bit set on each byte but the last:
        // 2400 becomes 0x92 0x60, since 18 * 128 + 96 = 2400.
        std::string bytes (1, (char) (n & 0x7F));
        while ((n >>= 7) != 0)
            bytes.insert (bytes.begin(), (char) ((n & 0x7F) | 0x80));
        return bytes;
    };
    // Both ends are rounded from the start of the file, and the track stores their distance. A
    // start of 0.1 s and a length of 2.5 s give ticks 96 and 2496, so 2400 between them.
    const auto on = (uint32_t) std::lround (start * 960.0), off = (uint32_t) std::lround ((start + length) * 960.0);
    // Each event follows its distance in ticks from the one before. The braced lists keep the zero
    // bytes, at which a plain string literal would be cut off. The last three bytes are the
    // end-of-track event the format requires.
    std::string track = vlq (on) + std::string { '\x90', (char) key, 100 } + vlq (off - on) + std::string { '\x80', (char) key, 0 }
                      + vlq (0) + std::string { '\xFF', '\x2F', '\0' };
    const auto be32 = [] (uint32_t n) { return std::string { (char) (n >> 24), (char) (n >> 16), (char) (n >> 8), (char) n }; };
    // The six header bytes are three 16-bit numbers: format 0, one track, and 0x01E0, which is 480
    // ticks a quarter. The track's length counts its events without the eight bytes of name and
    // length.
    return std::string ("MThd") + be32 (6) + std::string { 0, 0, 0, 1, 1, (char) 0xE0 } + "MTrk" + be32 ((uint32_t) track.size()) + track;
}

Rendering render (const Home& home, const std::string& bundle, const std::string& midiFile, const std::vector<std::string>& options,
                  const std::string& outFile)
{
    // --float is needed because readWav() takes no other sample format.
    std::vector<std::string> args { VORO_RENDER_BINARY, "--bundle", bundle, "--midi", midiFile, "--out", outFile, "--float",
                                    "--sample-rate", "48000", "--block-size", "1024", "--length", "3", "--quiet" };
    args.insert (args.end(), options.begin(), options.end());
    const auto output = runProgram (args, home.environment(), std::chrono::seconds (120));
    Rendering result;
    // The file is read after a clean exit, so a failed run cannot pass off an older file of that
    // name as its result.
    if (output.status == 0)
        result.sound = readWav (outFile);
    // Also reached when the program exits with 0 but its file cannot be read, so a missing sound
    // comes with an explanation.
    if (! result.sound)
        result.output = "voro-render " + (output.status == -1 ? std::string ("did not end in time")
                                                              : "ended with status " + std::to_string (output.status))
                      + ":\n" + output.text;
    return result;
}
} // namespace ardour
