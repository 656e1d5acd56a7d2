#include "processor/PluginProcessor.h"
#include "presets/Presets.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <set>

namespace
{
// Records what the host would hear of parameter changes.
struct HostListener : juce::AudioProcessorListener
{
    std::vector<std::pair<int, float>> changes;
    int gestures = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};

std::map<juce::String, float> allValues (VoroProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = p.apvts.getRawParameterValue (ranged->getParameterID())->load();
    return values;
}
} // namespace

TEST (Programs, namesOutsideTheBankAreEmptyAndCannotBeChanged)
{
    VoroProcessor p;
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (p.getNumPrograms()), "");

    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getProgramName (0), "Clean Sub");
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

// Selecting a program passes over an identifier the layout lacks; the table
// must have none, each named once, and every value must be one the parameter
// can take.
TEST (Programs, everyPresetValueIsAParameterOfTheLayoutWithinItsRange)
{
    VoroProcessor p;

    for (const auto& preset : Presets::getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        std::set<juce::String> named;

        for (const auto& [id, value] : preset.values)
        {
            EXPECT_TRUE (named.insert (id).second) << id << " is named twice";

            auto* param = p.apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << "no parameter has the identifier \"" << id << "\"";

            const auto& range = param->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            EXPECT_NEAR (range.snapToLegalValue (value), value, 1.0e-6f) << id;
        }
    }
}

TEST (Programs, selectingMovesExactlyThePresetsParameters)
{
    VoroProcessor p;
    harness::setParam (p, "volume", -12.0f);
    auto before = allValues (p);

    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);

    auto expected = before;
    expected["punch"] = 0.5f;
    expected["harm"] = 0.3f;
    expected["decay"] = 1.5f;
    expected["sustain"] = 0.0f;
    expected["drive"] = 0.4f;
    for (auto& [id, value] : allValues (p))
        EXPECT_NEAR (value, expected[id], 1.0e-4) << id;

    // "Clean Sub" names neither Decay nor Sustain: they stay where "808 Long" put them.
    p.setCurrentProgram (0);
    EXPECT_NEAR (harness::getParam (p, "decay"), 1.5f, 1.0e-4);
    EXPECT_NEAR (harness::getParam (p, "sustain"), 0.0f, 1.0e-4);
    EXPECT_NEAR (harness::getParam (p, "punch"), 0.1f, 1.0e-4);

    // Just past the bank, before it, far beyond.
    ASSERT_EQ (p.getNumPrograms(), 20);
    for (int bad : { 20, -1, 100 })
    {
        const auto values = allValues (p);
        p.setCurrentProgram (bad);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (allValues (p), values);
    }
}

TEST (Programs, changesReachTheHostInPairOrderWithoutGestures)
{
    VoroProcessor p;
    HostListener host;
    p.addListener (&host);

    for (int program = 0; program < p.getNumPrograms(); ++program)
    {
        host.changes.clear();
        p.setCurrentProgram (program);

        const auto& preset = Presets::getFactoryPresets()[(size_t) program];
        ASSERT_EQ (host.changes.size(), preset.values.size());
        for (size_t i = 0; i < preset.values.size(); ++i)
        {
            auto* param = p.apvts.getParameter (preset.values[i].first);
            EXPECT_EQ (host.changes[i].first, param->getParameterIndex());
            EXPECT_FLOAT_EQ (host.changes[i].second, param->convertTo0to1 (preset.values[i].second));
        }
    }

    EXPECT_EQ (host.gestures, 0);
    p.removeListener (&host);
}

namespace
{
// What a listener tells sounds apart by, on note 33 (55 Hz) at velocity
// 100/127 from a fresh instance with the preset: the level 300 ms in, the
// second and third harmonics against the fundamental once the punch is spent
// (100-200 ms: the harmonic balance and the drive's odd harmonic), and the
// pitch over the first 50 ms (the punch's fall) in cents above the note.
struct Character
{
    double level, second, third, pitch;
};

constexpr double characterRate = 48000.0;

double powerAt (const std::vector<float>& x, size_t from, size_t to, double hz)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double a = 2.0 * juce::MathConstants<double>::pi * hz * (double) i / characterRate;
        re += x[i] * std::cos (a);
        im += x[i] * std::sin (a);
    }
    return (re * re + im * im) + 1.0e-30;
}

double decibels (double power) { return 10.0 * std::log10 (power); }

Character characterOf (int program)
{
    VoroProcessor p;
    harness::prepare (p, characterRate, 256);
    p.setCurrentProgram (program);
    const auto x = harness::render (p, (int) (0.4 * characterRate), 256, { { 0, juce::MidiMessage::noteOn (1, 33, (juce::uint8) 100) } });

    const auto at = [] (double seconds) { return (size_t) std::lround (seconds * characterRate); };

    // Two whole cycles of 55 Hz from 300 ms.
    double sum = 0.0;
    for (size_t i = at (0.3); i < at (0.3 + 2.0 / 55.0); ++i)
        sum += (double) x[i] * x[i];
    const double level = decibels (sum / (double) (at (0.3 + 2.0 / 55.0) - at (0.3)) + 1.0e-12);

    // Eleven whole cycles from 100 ms.
    const auto from = at (0.1), to = at (0.1 + 11.0 / 55.0);
    const double fundamental = powerAt (x, from, to, 55.0);

    // The pitch over the first 50 ms.
    const auto measured = harness::meanFrequency (x, 0, at (0.05), characterRate);
    const double hz = measured > 0.0 ? measured : 55.0;

    return { level, decibels (powerAt (x, from, to, 110.0)) - decibels (fundamental),
             decibels (powerAt (x, from, to, 165.0)) - decibels (fundamental), 1200.0 * std::log2 (hz / 55.0) };
}
} // namespace

// Hosts keep programs by number: each keeps its number and name, the first
// four as they always were, the later ones after them.
TEST (Programs, factoryPresetsKeepTheirNumbersAndNames)
{
    VoroProcessor p;
    const char* const names[] = { "Clean Sub",   "808 Long",    "Knock",     "Warm Round", "808 Slide",
                                  "Drill Knock", "House Sub",   "Driven 808", "Swell Sub", "Legato Slide",
                                  "Dub Sub",     "Short 808",   "Kick Bass", "Growl",      "Pluck Bass",
                                  "Zap Bass",    "808 Boing",   "Hard 808",  "Dark Sub",   "Click Knock" };
    const int count = (int) std::size (names);
    ASSERT_EQ (p.getNumPrograms(), count);

    std::set<juce::String> seen;
    for (int i = 0; i < count; ++i)
    {
        const auto name = p.getProgramName (i);
        EXPECT_EQ (name, names[i]) << i;
        EXPECT_TRUE (seen.insert (name.toLowerCase()).second) << i << " '" << name << "'";
    }
    EXPECT_EQ (p.getProgramName (count), "");
}

// Those after the first four set every parameter but Volume, so each sounds
// the same whatever was loaded before it; "Hard 808", made to drive the
// Clip, sets Volume as well, to 0 dB.
TEST (Programs, newPresetsSetEveryParameterButVolume)
{
    VoroProcessor p;
    const auto& presets = Presets::getFactoryPresets();
    ASSERT_EQ (presets.size(), 20u);

    for (size_t i = 4; i < presets.size(); ++i)
    {
        const bool setsVolume = presets[i].name == "Hard 808";
        std::map<juce::String, int> named;
        for (const auto& [id, value] : presets[i].values)
        {
            ++named[id];
            if (id == "volume")
                EXPECT_EQ (value, 0.0f) << presets[i].name;
        }

        for (auto* param : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            EXPECT_EQ (named[id], id != "volume" || setsVolume ? 1 : 0) << presets[i].name << ": " << id;
        }
    }
}

// Each new preset differs from every other preset in something a listener
// hears: 3 dB of level at 300 ms, 3 dB in the second or the third harmonic
// against the fundamental, or 20 cents of pitch over the first 50 ms.
TEST (Programs, eachNewPresetSoundsUnlikeEveryOther)
{
    const auto& presets = Presets::getFactoryPresets();
    std::vector<Character> characters;
    for (int i = 0; i < (int) presets.size(); ++i)
        characters.push_back (characterOf (i));

    for (size_t i = 4; i < presets.size(); ++i)
    {
        for (size_t j = 0; j < presets.size(); ++j)
        {
            if (i == j)
                continue;

            const auto& a = characters[i];
            const auto& b = characters[j];
            const bool heard = std::abs (a.level - b.level) >= 3.0 || std::abs (a.second - b.second) >= 3.0
                            || std::abs (a.third - b.third) >= 3.0 || std::abs (a.pitch - b.pitch) >= 20.0;
            EXPECT_TRUE (heard) << presets[i].name << " and " << presets[j].name << ": level " << a.level << " / " << b.level
                                << " dB, 2nd " << a.second << " / " << b.second << " dB, 3rd " << a.third << " / " << b.third
                                << " dB, pitch " << a.pitch << " / " << b.pitch << " ct";
        }
    }
}
