// The plug-in inside Ardour from the distribution's package (7 on Debian 12,
// 8 on Debian 13), headless: Ardour's Lua interpreter on the dummy backend,
// in a private home, both formats. Ardour finds it as an instrument, shows
// its controls with their defaults, plays notes a Lua processor sends it in
// tune and as voro-render renders them, keeps what is set through it across
// a save and a fresh process, lets automation move its level, and lists and
// loads its factory presets.
#include "ArdourFormat.h"
#include "ArdourHost.h"
#include "MeanFrequency.h"

#include "lv2/Lv2Ports.h"
#include "presets/FactoryBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

using namespace ardour;

namespace
{
// What the test notes play by default: A1, from 0.1 s for 2.5 s, in 3 s.
constexpr int key = 33;
constexpr double noteOn = 0.1, noteLength = 2.5;
const std::string playLength = "3";

double cents (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}

double numberIn (const std::string& text)
{
    return std::stod (text);
}

// Ardour from the distribution's package, and a private home for it.
void findArdourAndMakeAHome (std::optional<Installation>& found, std::unique_ptr<Home>& home)
{
    found = findInstallation();
    ASSERT_TRUE (found.has_value()) << "no ardourN-lua on PATH (Debian's package ardour; scripts/bootstrap installs it)";
    home = std::make_unique<Home> (*found);
    ASSERT_FALSE (home->path.empty());
}

class ArdourSession : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        findArdourAndMakeAHome (found, home);
        if (HasFatalFailure())
            return;
        session = home->path + "/session";

        if (format().normalised)
        {
            ASSERT_FALSE (found->vst3Scanner.empty()) << "Ardour " << found->major << " has no VST3 scanner";
            scan = scanVst3 (*found, *home);
            ASSERT_EQ (scan.status, 0) << scan.text;
        }
    }

    const Format& format() const { return GetParam(); }
    std::string file (const std::string& name) const { return home->path + "/" + name; }

    std::vector<std::string> newSessionWithThePlugin() const
    {
        return { "new", std::string ("add:") + format().kind + ":" + format().id };
    }

    LuaRun run (const std::vector<std::string>& steps) const { return runSession (*found, *home, session, steps); }

    // voro-render's rendering of the test notes through the same bundle.
    Rendering rendered (const std::vector<std::string>& options, const std::string& name) const
    {
        const auto midi = file ("note.mid");
        writeFile (midi, heldNoteMidi (key, noteOn, noteLength));
        return render (*home, format().bundle, midi, options, file (name));
    }

    // The CONTROL lines by name: {id, lower, upper, default, value}.
    static std::map<std::string, std::vector<std::string>> controlsByName (const LuaRun& r)
    {
        std::map<std::string, std::vector<std::string>> byName;
        for (const auto& line : r.all ("CONTROL"))
            if (line.size() == 7)
                byName[line[2]] = { line[1], line[3], line[4], line[5], line[6] };
        return byName;
    }

    std::optional<Installation> found;
    std::unique_ptr<Home> home;
    std::string session;
    Output scan;
};

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, testing::Values (lv2, vst3),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });
} // namespace

// Ardour lists the build's plug-in once in its format, by its name and
// maker, as an instrument; the VST3 from its scanner's cache, which the
// scan wrote for the built bundle.
TEST_P (ArdourSession, findsThePluginAsAnInstrument)
{
    if (format().normalised)
    {
        std::string cache;
        for (const auto& f : std::filesystem::directory_iterator (home->cacheFolder() + "/vst"))
            if (f.path().extension() == ".v3i")
                cache += readFile (f.path().string());
        EXPECT_NE (cache.find ("name=\"KELO VORO\" vendor=\"KELO Audio\" category=\"Instrument"), std::string::npos)
            << "Ardour's VST3 cache:\n" << cache << "\nthe scan:\n" << scan.text;
    }

    const auto r = run ({ "new", "plugins" });
    ASSERT_TRUE (r.done) << r.report();

    std::vector<std::vector<std::string>> ours;
    for (const auto& line : r.all ("PLUGIN"))
        if (line.size() == 8 && line[1] == format().name && (line[2].find ("VORO") != std::string::npos || line[3].find ("KELO") != std::string::npos))
            ours.push_back (line);
    ASSERT_EQ (ours.size(), 1u) << r.report();

    const auto& p = ours.front();
    EXPECT_EQ (p[2], "KELO VORO");
    EXPECT_EQ (p[3], "KELO Audio");
    EXPECT_NE (p[4].find ("Instrument"), std::string::npos) << "category " << p[4];
    EXPECT_EQ (p[5], "true") << "Ardour does not take it for an instrument";
    if (format().normalised)
        EXPECT_EQ (p[7].rfind (std::string (KELO_BUILT_BUNDLE) + "/", 0), 0u) << "not the built bundle: " << p[7];
    else
        EXPECT_EQ (p[6], KELO_LV2_URI);
}

// The controls Ardour shows are the parameter table's, in its order, with
// its ranges and defaults: plain values on LV2's ports 7 to 20, normalised
// ones for VST3 (through each control's skew), which adds the bypass
// Ardour takes as the plug-in's own.
TEST_P (ArdourSession, showsTheControlsWithTheirDefaults)
{
    auto steps = newSessionWithThePlugin();
    steps.push_back ("controls");
    const auto r = run (steps);
    ASSERT_TRUE (r.done) << r.report();

    const auto shown = r.all ("CONTROL");
    ASSERT_EQ (shown.size(), (size_t) parameters::count + (format().normalised ? 1 : 0)) << r.report();

    for (int i = 0; i < parameters::count; ++i)
    {
        const auto& e = parameters::table[i];
        const auto& c = shown[(size_t) i];
        ASSERT_EQ (c.size(), 7u);
        SCOPED_TRACE (e.id);
        EXPECT_EQ (c[2], e.name);
        EXPECT_EQ (std::stoi (c[1]), format().normalised ? i : 7 + i) << "parameter id";
        EXPECT_NEAR (numberIn (c[3]), inArdour (format(), e, e.minimum), 1e-6);
        EXPECT_NEAR (numberIn (c[4]), inArdour (format(), e, e.maximum), 1e-5);
        EXPECT_NEAR (numberIn (c[5]), inArdour (format(), e, e.defaultValue), 1e-6);
        EXPECT_NEAR (numberIn (c[6]), numberIn (c[5]), 1e-7) << "the value is not the default";
    }
    if (format().normalised)
        EXPECT_EQ (shown.back()[2], "Bypass");
}

// Notes from a Lua processor before the plug-in, set through Ardour's
// controls: a held A1 sounds at 55 Hz, Transpose and Fine move it as they
// say, and each is what voro-render renders of the same note with the same
// settings.
TEST_P (ArdourSession, playsHeldNotesInTuneAndAsRendered)
{
    struct Case
    {
        const char* name;
        double transpose, fine, hertz;
    };
    const Case cases[] = {
        { "defaults", 0.0, 0.0, 55.0 },
        { "transpose12", 12.0, 0.0, 110.0 },
        { "fineMinus50", 0.0, -50.0, 55.0 * std::pow (2.0, -50.0 / 1200.0) },
        { "transposeMinus5Fine20", -5.0, 20.0, 55.0 * std::pow (2.0, (-500.0 + 20.0) / 1200.0) },
    };

    auto steps = newSessionWithThePlugin();
    for (const auto& c : cases)
    {
        steps.push_back (setStep (format(), "transpose", c.transpose));
        steps.push_back (setStep (format(), "fine", c.fine));
        steps.push_back ("play:" + file (std::string (c.name) + ".wav") + ":" + playLength);
    }
    const auto r = run (steps);
    ASSERT_TRUE (r.done) << r.report();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto played = readWav (file (std::string (c.name) + ".wav"));
        ASSERT_TRUE (played.has_value());
        ASSERT_EQ (played->left.size(), (size_t) 3 * 48000);

        // Not silent: at Volume −6 dB, the sustained note is near −6 dB RMS.
        EXPECT_GT (levelDb (*played, 0.6, 2.5), -12.0);
        EXPECT_LT (levelDb (*played, 0.0, noteOn - 0.01), -120.0) << "sound before the note";
        const double f = harness::meanFrequency (played->left, (size_t) (0.6 * 48000), (size_t) (2.5 * 48000), 48000.0);
        EXPECT_NEAR (cents (f, c.hertz), 0.0, 0.1) << f << " Hz against " << c.hertz;

        char transpose[32], fine[32];
        std::snprintf (transpose, sizeof (transpose), "transpose=%g", c.transpose);
        std::snprintf (fine, sizeof (fine), "fine=%g", c.fine);
        const auto reference = rendered ({ "--set", transpose, "--set", fine }, std::string (c.name) + "-rendered.wav");
        ASSERT_TRUE (reference.sound.has_value()) << reference.output;
        EXPECT_LT (differenceDb (*played, *reference.sound), -80.0) << "largest difference " << largestDifference (*played, *reference.sound);
    }
}

// Values set through Ardour are saved with the session; a fresh
// ardour-lua opening it shows them, and plays the same notes sample for
// sample.
TEST_P (ArdourSession, reopensWithItsValuesAndTheSameSound)
{
    const std::pair<const char*, double> values[] = { { "harm", 0.6 }, { "transpose", 7.0 }, { "volume", -12.0 }, { "mode", 1.0 } };

    auto steps = newSessionWithThePlugin();
    for (const auto& [id, value] : values)
        steps.push_back (setStep (format(), id, value));
    steps.push_back ("play:" + file ("before.wav") + ":" + playLength);
    steps.push_back ("save");
    const auto first = run (steps);
    ASSERT_TRUE (first.done) << first.report();

    const auto saved = readFile (session + "/voro.ardour");
    for (const auto& [id, value] : values)
    {
        const auto& e = entry (id);
        std::smatch m;
        ASSERT_TRUE (std::regex_search (saved, m, std::regex (std::string ("<Controllable name=\"") + e.name + "\"[^>]*value=\"([^\"]+)\"")))
            << "no control " << e.name << " in the saved session";
        EXPECT_NEAR (numberIn (m[1]), inArdour (format(), e, value), 1e-6) << e.name << " in the saved session";
    }

    const auto second = run ({ "open", "controls", "play:" + file ("after.wav") + ":" + playLength });
    ASSERT_TRUE (second.done) << second.report();
    const auto shown = controlsByName (second);
    for (int i = 0; i < parameters::count; ++i)
    {
        const auto& e = parameters::table[i];
        double expected = e.defaultValue;
        for (const auto& [id, value] : values)
            if (std::strcmp (id, e.id) == 0)
                expected = value;
        ASSERT_EQ (shown.count (e.name), 1u) << second.report();
        EXPECT_NEAR (numberIn (shown.at (e.name)[4]), inArdour (format(), e, expected), 1e-6) << e.name << " after reopening";
    }

    const auto before = readWav (file ("before.wav")), after = readWav (file ("after.wav"));
    ASSERT_TRUE (before.has_value() && after.has_value());
    EXPECT_GT (levelDb (*before, 0.6, 2.5), -24.0) << "silent";
    EXPECT_EQ (largestDifference (*after, *before), 0.0f) << "differs by " << differenceDb (*after, *before) << " dB";
}

// Automation on Volume reaches the sound: held at −6 dB, then ramped to
// −18 dB, it leaves the level where it was, then lowers it by 12 dB.
TEST_P (ArdourSession, volumeAutomationMovesTheLevel)
{
    const auto at = [this] (double decibels)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", inArdour (format(), entry ("volume"), decibels));
        return std::string (text);
    };
    auto steps = newSessionWithThePlugin();
    steps.push_back ("play:" + file ("steady.wav") + ":" + playLength);
    steps.push_back ("automate:Volume:0=" + at (-6.0) + ",1.2=" + at (-6.0) + ",1.6=" + at (-18.0));
    steps.push_back ("play:" + file ("automated.wav") + ":" + playLength);
    const auto r = run (steps);
    ASSERT_TRUE (r.done) << r.report();

    const auto steady = readWav (file ("steady.wav")), automated = readWav (file ("automated.wav"));
    ASSERT_TRUE (steady.has_value() && automated.has_value());
    EXPECT_NEAR (levelDb (*automated, 0.3, 1.1) - levelDb (*steady, 0.3, 1.1), 0.0, 0.01) << "before the ramp";
    EXPECT_NEAR (levelDb (*automated, 1.8, 2.5) - levelDb (*steady, 1.8, 2.5), -12.0, 0.01) << "after the ramp";
}

// The factory presets are in Ardour's preset list (LV2's presets,
// by name and URI; the VST3's programs, which Ardour finds on the
// plug-in); one loaded sets the bank's values, and sounds as voro-render
// renders it, not as the defaults do.
TEST_P (ArdourSession, listsAndLoadsTheFactoryPresets)
{
    const auto* chosen = "Swell Sub";
    auto steps = newSessionWithThePlugin();
    steps.push_back ("presets");
    for (const auto& sound : factory::bank)
        steps.push_back (std::string ("find-preset:") + sound.name);
    steps.push_back ("play:" + file ("default.wav") + ":" + playLength);
    steps.push_back (std::string ("preset:") + chosen);
    // The VST3 tells Ardour its new values from its next block on.
    steps.push_back ("play:" + file ("preset.wav") + ":" + playLength);
    steps.push_back ("controls");
    const auto r = run (steps);
    ASSERT_TRUE (r.done) << r.report();

    if (! format().normalised)
    {
        std::map<std::string, std::string> listed;
        for (const auto& line : r.all ("PRESET"))
            listed[line[1]] = line[2];
        EXPECT_EQ (listed.size(), (size_t) factory::size) << r.report();
        for (int i = 0; i < factory::size; ++i)
            EXPECT_EQ (listed[factory::bank[i].name], std::string (KELO_LV2_URI) + ":preset" + std::to_string (i + 1));
    }
    const auto foundPresets = r.all ("FOUND");
    ASSERT_EQ (foundPresets.size(), (size_t) factory::size) << r.report();
    for (int i = 0; i < factory::size; ++i)
        EXPECT_EQ (foundPresets[(size_t) i][1], factory::bank[i].name);

    const auto shown = controlsByName (r);
    const factory::Sound* sound = nullptr;
    for (const auto& s : factory::bank)
        if (std::strcmp (s.name, chosen) == 0)
            sound = &s;
    ASSERT_NE (sound, nullptr);
    for (int i = 0; i < sound->count; ++i)
    {
        const auto& e = entry (sound->settings[i].id);
        ASSERT_EQ (shown.count (e.name), 1u) << r.report();
        EXPECT_NEAR (numberIn (shown.at (e.name)[4]), inArdour (format(), e, sound->settings[i].value), 1e-5) << e.name;
    }

    const auto before = readWav (file ("default.wav")), loaded = readWav (file ("preset.wav"));
    ASSERT_TRUE (before.has_value() && loaded.has_value());
    const auto reference = rendered ({ "--preset", chosen }, "preset-rendered.wav");
    ASSERT_TRUE (reference.sound.has_value()) << reference.output;
    EXPECT_LT (differenceDb (*loaded, *reference.sound), -80.0) << "largest difference " << largestDifference (*loaded, *reference.sound);
    // Its 0.8 s attack: the first tenth of a second of the note is far
    // below the default's 3 ms one.
    EXPECT_LT (levelDb (*loaded, noteOn, noteOn + 0.1), levelDb (*before, noteOn, noteOn + 0.1) - 10.0);
}

namespace
{
// A session saved with version 1.0.0's LV2, headless: the plug-in on its
// track "Bass", "Growl" loaded, Drive automated on 1.0.0's property lane.
class ArdourOldSession : public testing::Test
{
protected:
    void SetUp() override { findArdourAndMakeAHome (found, home); }

    // The session copied into `name`, played for three seconds.
    std::pair<LuaRun, std::optional<Sound>> play (const std::string& name, const std::function<void (std::string&)>& edit = {})
    {
        const auto folder = home->path + "/" + name;
        if (! copyGrowlSessionOf100 (folder))
            return {};
        if (edit)
        {
            auto text = readFile (folder + "/growl.ardour");
            edit (text);
            writeFile (folder + "/growl.ardour", text);
        }
        const auto wav = home->path + "/" + name + ".wav";
        auto r = runSession (*found, *home, folder, { "open-track:growl:Bass", "play:" + wav + ":" + playLength });
        return { r, readWav (wav) };
    }

    std::optional<Installation> found;
    std::unique_ptr<Home> home;
};

// What version 1.0.0 played of the session in this Ardour (its major
// version, then the fingerprint of the capture): 1.0.0's LV2 built from its
// commit, the session played as below.
std::optional<std::string> exportOf100 (int major)
{
    std::stringstream in (readFile (std::string (KELO_ARDOUR_FIXTURES) + "/growl-1.0.0/export-1.0.0.txt"));
    int m = 0;
    std::string print;
    while (in >> m >> print)
        if (m == major)
            return print;
    return std::nullopt;
}
} // namespace

// As it is, the session plays "Growl" as voro-render renders it; Ardour
// drops the automation lanes of 1.0.0's properties (docs/lv2.md). With the
// lanes renamed to the ports' as docs/lv2.md shows, Ardour keeps them and the
// session plays what version 1.0.0 played, sample for sample, Drive's
// automation included.
TEST_F (ArdourOldSession, playsGrowlAndWithItsLanesRenamedWhatVersion100Played)
{
    const auto [asSaved, sound] = play ("as-saved");
    ASSERT_TRUE (asSaved.done) << asSaved.report();
    ASSERT_TRUE (sound.has_value());
    const auto midi = home->path + "/note.mid";
    writeFile (midi, heldNoteMidi (key, noteOn, noteLength));
    const auto growl = render (*home, KELO_BUILT_LV2_BUNDLE, midi, { "--preset", "Growl" }, home->path + "/growl.wav");
    ASSERT_TRUE (growl.sound.has_value()) << growl.output;
    EXPECT_LT (differenceDb (*sound, *growl.sound), -80.0) << "largest difference " << largestDifference (*sound, *growl.sound);

    const auto [renamed, migrated] = play ("renamed", [] (std::string& text)
    {
        for (int i = 0; i < parameters::count; ++i)
            text = std::regex_replace (text, std::regex (std::string ("automation-id=\"property-urn:kelo-audio:voro:") + parameters::table[i].id + "\""),
                                       "automation-id=\"parameter-" + std::to_string (lv2ports::firstParameter + (uint32_t) i) + "\"");
    });
    ASSERT_TRUE (renamed.done) << renamed.report();
    EXPECT_EQ (renamed.output.text.find ("Ignored automation data"), std::string::npos) << renamed.report();
    ASSERT_TRUE (migrated.has_value());
    const auto expected = exportOf100 (found->major);
    ASSERT_TRUE (expected.has_value()) << "no capture of version 1.0.0 in Ardour " << found->major << " in the fixture";
    EXPECT_EQ (fingerprint (*migrated), *expected) << "differs from Drive held at 1.0 by " << differenceDb (*migrated, *sound) << " dB";
}
