// The LV2 bundle as an independent reader sees it: Debian's lilv tools
// (lv2ls, lv2info) read the build's bundle, with the LV2 vocabulary bundles (lv2-dev)
// beside it, and report the plug-in, its ports and its presets without a
// complaint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string uri = KELO_LV2_URI;

std::string folderOf (const std::string& path)
{
    return path.substr (0, path.find_last_of ('/'));
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Output
{
    int status = -1;
    std::string out, err;
};

std::string quoted (const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return q + "'";
}

// Runs a lilv tool with LV2_PATH holding the build's LV2 folder and the
// system's LV2 vocabulary bundles, and nothing else a user installed.
Output runTool (const std::string& tool, const std::string& argument)
{
    char errPath[] = "/tmp/voro-lv2info-XXXXXX";
    const int fd = mkstemp (errPath);
    if (fd >= 0)
        close (fd);

    const auto lv2Path = folderOf (KELO_BUILT_LV2_BUNDLE) + ":/usr/lib/lv2";
    const auto command = "LV2_PATH=" + quoted (lv2Path) + " " + tool + (argument.empty() ? "" : " " + quoted (argument))
                       + " 2>" + errPath;

    Output result;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread (buffer, 1, sizeof (buffer), pipe)) > 0)
            result.out.append (buffer, n);
        result.status = pclose (pipe);
    }

    result.err = readFile (errPath);
    std::remove (errPath);
    return result;
}

bool haveTool (const char* tool)
{
    return std::system ((std::string ("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The block of lv2info's report for port `index`, up to the next port.
std::string portBlock (const std::string& report, int index)
{
    const auto start = report.find ("\tPort " + std::to_string (index) + ":");
    if (start == std::string::npos)
        return {};
    const auto end = report.find ("\tPort " + std::to_string (index + 1) + ":", start);
    return report.substr (start, end == std::string::npos ? std::string::npos : end - start);
}

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

bool matches (const std::string& text, const std::string& pattern)
{
    return std::regex_search (text, std::regex (pattern));
}

class Lv2Info : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveTool ("lv2info") || ! haveTool ("lv2ls"))
            GTEST_SKIP() << "lilv-utils is not installed (scripts/bootstrap installs it)";
    }
};
} // namespace

TEST_F (Lv2Info, listsThePluginFromTheBuild)
{
    const auto listed = runTool ("lv2ls", "");
    EXPECT_EQ (listed.status, 0);
    EXPECT_TRUE (contains (listed.out, uri + "\n")) << listed.out;
}

TEST_F (Lv2Info, readsTheBundleWithoutAComplaint)
{
    const auto info = runTool ("lv2info", uri);
    ASSERT_EQ (info.status, 0) << info.err;

    // Nothing on the error stream about this bundle (the reader names the
    // file and line of anything it cannot parse or finds wrong).
    EXPECT_FALSE (contains (info.err, "KELO")) << info.err;
    EXPECT_FALSE (contains (info.err, uri)) << info.err;
    EXPECT_FALSE (contains (info.err, folderOf (KELO_BUILT_LV2_BUNDLE))) << info.err;

    const auto& r = info.out;
    EXPECT_TRUE (contains (r, uri + "\n")) << r;
    EXPECT_TRUE (matches (r, "Name: +KELO VORO\n")) << r;
    // The class's name comes from the LV2 vocabulary bundles beside it.
    EXPECT_TRUE (matches (r, "Class: +Instrument Plugin\n")) << r;
    EXPECT_TRUE (matches (r, "Author: +KELO Audio\n")) << r;
    // No website or address is given, so none is made up from the file's own name.
    EXPECT_FALSE (contains (r, "Author Email")) << r;
    EXPECT_FALSE (contains (r, "Author Homepage")) << r;
    EXPECT_TRUE (contains (r, "Required Features: ")) << r;
    EXPECT_TRUE (contains (r, "http://lv2plug.in/ns/ext/urid#map")) << r;
    EXPECT_TRUE (contains (r, "http://lv2plug.in/ns/lv2core#hardRTCapable")) << r;
    EXPECT_TRUE (contains (r, "http://lv2plug.in/ns/ext/state#interface")) << r;
    EXPECT_TRUE (contains (r, "http://lv2plug.in/ns/extensions/ui#X11UI")) << r;
}

// The version a host reads from the bundle's data: LV2 has no major version
// (that is the URI's), and orders two bundles of one plug-in by minor, then
// micro version. Version 1.0.0 of the first LV2 said 0.0 and an older one
// 1.0: this one must lie above them and be even (an odd minor version marks
// a development version that hosts may hide). It is the project's version,
// 1000 × major + 2 × minor and the patch number (1.0.0 wrote 1000.0).
TEST (Lv2Data, versionAboveEveryEarlierBundleAndEven)
{
    const auto dsp = readFile (std::string (KELO_BUILT_LV2_BUNDLE) + "/dsp.ttl");
    const std::string version = KELO_PROJECT_VERSION;
    int major = -1, minorPart = -1, patch = -1;
    ASSERT_EQ (std::sscanf (version.c_str(), "%d.%d.%d", &major, &minorPart, &patch), 3) << version;

    std::smatch found;
    ASSERT_TRUE (std::regex_search (dsp, found, std::regex ("lv2:minorVersion (\\d+) ;\\s+lv2:microVersion (\\d+) ;"))) << dsp;
    const int minor = std::stoi (found[1]), micro = std::stoi (found[2]);
    EXPECT_EQ (minor % 2, 0);
    EXPECT_GT (minor, 1);
    EXPECT_GE (minor, 1000) << "at least 1.0.0's";
    EXPECT_EQ (minor, 1000 * major + 2 * minorPart) << version;
    EXPECT_EQ (micro, patch) << version;
    EXPECT_TRUE (contains (dsp, "doap:revision \"" + version + "\"")) << dsp;
    // Nothing reads the host's transport: hosts need not work it out for it.
    EXPECT_FALSE (contains (dsp, "time:Position")) << dsp;
    EXPECT_FALSE (contains (dsp, "time#Position")) << dsp;
}

// Each factory preset by name, and no others.
TEST_F (Lv2Info, theFactoryPresetsByName)
{
    const auto info = runTool ("lv2info", uri);
    ASSERT_EQ (info.status, 0);

    const char* const names[] = { "Clean Sub", "808 Long", "Knock", "Warm Round", "808 Slide", "Drill Knock", "House Sub",
                                  "Driven 808", "Swell Sub", "Legato Slide", "Dub Sub", "Short 808", "Kick Bass", "Growl",
                                  "Pluck Bass", "Zap Bass", "808 Boing", "Hard 808", "Dark Sub", "Click Knock" };
    auto presets = info.out.substr (info.out.find ("Presets:"));
    presets = presets.substr (0, presets.find ("Port 0:"));
    for (const char* name : names)
        EXPECT_TRUE (matches (presets, std::string ("\n\\s+") + name + "\n")) << name << "\n" << info.out;

    // One name a line under the heading.
    std::istringstream in (presets);
    std::string line;
    std::getline (in, line);
    int listed = 0;
    while (std::getline (in, line))
        if (line.find_first_not_of (" \t") != std::string::npos)
            ++listed;
    EXPECT_EQ (listed, (int) std::size (names)) << presets;
}

// Stereo audio out (left, right), the atom ports (MIDI in; "out", kept at
// its index, says nothing), latency, free-wheeling and enable, as every
// version had them; then one control input per parameter, in the
// plug-in's order, its symbol the parameter's identifier; no more.
TEST_F (Lv2Info, portsInTheirOrder)
{
    const auto info = runTool ("lv2info", uri);
    ASSERT_EQ (info.status, 0);

    struct Port { const char* symbol; const char* type; const char* direction; const char* designation; };
    const Port ports[] = {
        { "audio_out_1",  "lv2core#AudioPort",   "lv2core#OutputPort", "port-groups#left" },
        { "audio_out_2",  "lv2core#AudioPort",   "lv2core#OutputPort", "port-groups#right" },
        { "in",           "atom#AtomPort",       "lv2core#InputPort",  "lv2core#control" },
        { "out",          "atom#AtomPort",       "lv2core#OutputPort", "lv2core#control" },
        { "latency",      "lv2core#ControlPort", "lv2core#OutputPort", "lv2core#latency" },
        { "freeWheeling", "lv2core#ControlPort", "lv2core#InputPort",  "lv2core#freeWheeling" },
        { "enabled",      "lv2core#ControlPort", "lv2core#InputPort",  "lv2core#enabled" },
    };

    for (int i = 0; i < (int) std::size (ports); ++i)
    {
        SCOPED_TRACE (ports[i].symbol);
        const auto block = portBlock (info.out, i);
        ASSERT_FALSE (block.empty()) << info.out;
        EXPECT_TRUE (matches (block, std::string ("Symbol: +") + ports[i].symbol + "\n")) << block;
        EXPECT_TRUE (contains (block, ports[i].type)) << block;
        EXPECT_TRUE (contains (block, ports[i].direction)) << block;
        EXPECT_TRUE (matches (block, std::string ("Designation: +\\S*") + ports[i].designation + "\n")) << block;
    }

    const char* const controls[] = { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume",
                                     "mode", "transpose", "fine", "bendrange", "velocity", "punchtime", "tone", "clip" };
    for (int i = 0; i < (int) std::size (controls); ++i)
    {
        SCOPED_TRACE (controls[i]);
        const auto block = portBlock (info.out, (int) std::size (ports) + i);
        ASSERT_FALSE (block.empty()) << info.out;
        EXPECT_TRUE (matches (block, std::string ("Symbol: +") + controls[i] + "\n")) << block;
        EXPECT_TRUE (contains (block, "lv2core#ControlPort")) << block;
        EXPECT_TRUE (contains (block, "lv2core#InputPort")) << block;
    }

    EXPECT_TRUE (portBlock (info.out, (int) (std::size (ports) + std::size (controls))).empty()) << info.out;
}

// The bundle's Turtle against the LV2 vocabularies' own restrictions (ranges,
// domains, cardinalities), as lv2_validate checks them.
TEST_F (Lv2Info, turtleValidatesAgainstTheLv2Vocabularies)
{
    if (! haveTool ("lv2_validate") || ! haveTool ("sord_validate"))
        GTEST_SKIP() << "lv2_validate needs sord_validate (sordi; scripts/bootstrap installs it)";

    // lv2_validate splits its arguments at spaces, and the bundle's folder
    // has one: the files are validated from a copy.
    namespace fs = std::filesystem;
    char folder[] = "/tmp/voro-validate-XXXXXX";
    ASSERT_NE (mkdtemp (folder), nullptr);
    fs::copy (KELO_BUILT_LV2_BUNDLE, folder, fs::copy_options::recursive);

    const auto result = runTool ("sh -c", std::string ("lv2_validate ") + folder + "/*.ttl " + folder + "/presets/*.ttl 2>&1");
    fs::remove_all (folder);

    EXPECT_EQ (result.status, 0) << result.out;
    EXPECT_TRUE (contains (result.out, "Found 0 errors")) << result.out;
}
