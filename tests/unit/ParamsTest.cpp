/*
 * Holds the processor's parameter list to a table of expected values and tests the conversions
 * between plain values and text in both directions. Layout tests build a fresh processor and read
 * its parameters by index or by identifier. Text tests either call the Params functions directly
 * or go through a parameter, which adds snapping and clamping to the result. Plain values are in
 * seconds, decibels or a 0 to 1 fraction shown as percent; hosts see positions normalised to 0 to
 * 1, so many checks convert between the two.
 */
#include "Params.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace
{
// What one float parameter must report on a fresh processor, in plain units except for
// normalisedDefault.
struct Row
{
    const char* id;
    const char* name;
    // normalisedDefault follows from the others as ((def - min) / (max - min)) ^ skew. For Volume
    // that is (54 / 66) ^ 2.5 = 0.6055, so a changed range, skew or default needs a new figure
    // here too.
    float min, max, skew, def, normalisedDefault;
    const char* defaultText;
};

// The order matters: a row's position is compared with the parameter's index, so a new row in the
// middle shifts those after it.
const Row layout[] = {
    { "punch",   "Punch",    0.0f,   1.0f, 1.0f, 0.3f,   0.3f,    "30 %" },
    { "harm",    "Harmonic", 0.0f,   1.0f, 1.0f, 0.25f,  0.25f,   "25 %" },
    { "attack",  "Attack",   0.001f, 2.0f, 0.3f, 0.003f, 0.1259f, "3 ms" },
    { "decay",   "Decay",    0.001f, 5.0f, 0.3f, 0.4f,   0.4684f, "400 ms" },
    { "sustain", "Sustain",  0.0f,   1.0f, 1.0f, 0.8f,   0.8f,    "80 %" },
    { "release", "Release",  0.001f, 5.0f, 0.3f, 0.15f,  0.3486f, "150 ms" },
    { "glide",   "Glide",    0.0f,   1.0f, 1.0f, 0.2f,   0.2f,    "20 %" },
    { "drive",   "Drive",    0.0f,   1.0f, 1.0f, 0.3f,   0.3f,    "30 %" },
    { "volume",  "Volume", -60.0f,   6.0f, 2.5f, -6.0f,  0.6055f, "-6.0 dB" },
};

juce::AudioParameterFloat& floatParam (VoroProcessor& p, const char* id)
{
    // The identifier must name a float parameter, since the result of the cast is dereferenced at
    // once; "mode" is a choice and cannot be fetched this way.
    return *dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter (id));
}
} // namespace

TEST (ParamsLayout, nineContinuousParametersInTableOrderWithRangesDefaultsAndTexts)
{
    VoroProcessor p;
    const auto& params = p.getParameters();
    // Nine rows and the play mode. It stops the test on a mismatch, which keeps the indexing below
    // within the list.
    ASSERT_EQ (params.size(), 10);

    for (int i = 0; i < 9; ++i)
    {
        const auto& row = layout[i];
        SCOPED_TRACE (row.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_FLOAT_EQ (param->range.start, row.min);
        EXPECT_FLOAT_EQ (param->range.end, row.max);
        EXPECT_FLOAT_EQ (param->range.interval, 0.0001f);
        EXPECT_FLOAT_EQ (param->range.skew, row.skew);
        EXPECT_FLOAT_EQ (param->get(), row.def);
        // Asked through the base class, the default comes as a normalised position, while get()
        // above gives the plain value. The table holds four decimals, hence the tolerance.
        EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), row.normalisedDefault, 1.0e-4);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        // The unit is already part of the text, so a host that appends the label would otherwise
        // show it twice.
        EXPECT_EQ (param->getLabel(), "");
    }
}

// The play mode comes last, so the nine keep their indices and host ids.
TEST (ParamsLayout, modeIsAChoiceAfterVolumeDefaultingToPoly)
{
    VoroProcessor p;
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters()[9]);
    ASSERT_NE (mode, nullptr);

    EXPECT_EQ (mode->getParameterID(), "mode");
    EXPECT_EQ (mode->getName (100), "Mode");
    EXPECT_EQ (mode->getVersionHint(), 1);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Poly", "Mono", "Legato" }));
    EXPECT_EQ (mode->getIndex(), 0);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Poly");
    EXPECT_TRUE (mode->isAutomatable());

    // The plain value the synthesiser reads is the choice's index.
    struct Case { const char* text; float plain; };
    for (auto c : { Case { "Poly", 0.0f }, Case { "Mono", 1.0f }, Case { "Legato", 2.0f } })
    {
        auto& asHostSees = static_cast<juce::AudioProcessorParameter&> (*mode);
        // Goes the way of a host: text to normalised position to parameter. The three choices span
        // 0 to 2, so "Mono" is index 1, travels as 0.5 and must read back as 1.0.
        asHostSees.setValueNotifyingHost (asHostSees.getValueForText (c.text));
        EXPECT_EQ (harness::getParam (p, "mode"), c.plain) << c.text;
        EXPECT_EQ (mode->getCurrentValueAsText(), c.text);
    }
}

TEST (ParamsLayout, skewPutsMidTravelWhereTheEarExpectsIt)
{
    VoroProcessor p;
    // Half travel is min + (max - min) * 0.5 ^ (1 / skew). Volume gives -60 + 66 * 0.758 = -9.98
    // dB, and Attack 0.001 + 1.999 * 0.0992 = 0.199 s.
    EXPECT_NEAR (floatParam (p, "volume").convertFrom0to1 (0.5f), -9.98f, 0.01f);
    EXPECT_NEAR (floatParam (p, "attack").convertFrom0to1 (0.5f), 0.199f, 0.001f);
}

TEST (ParamsText, valueToTextTable)
{
    struct Case { float value; const char* text; };
    // The unit changes at exactly one second: 0.9995 must stay "999 ms" and not become 1000 ms,
    // while 1.0 already reads in seconds with two decimals.
    const Case times[] = { { 0.9995f, "999 ms" }, { 1.0f, "1.00 s" }, { 2.0f, "2.00 s" }, { 5.0f, "5.00 s" },
                           { 0.001f, "1 ms" }, { 0.003f, "3 ms" }, { 1.5f, "1.50 s" } };
    // 0.999 is 99.9 % and shows as "99 %": the fraction is dropped, not rounded. The next test
    // limits this, as an error of single precision must not cost a whole unit.
    const Case percents[] = { { 0.999f, "99 %" }, { 1.0f, "100 %" }, { 0.0f, "0 %" }, { 0.25f, "25 %" } };
    const Case decibels[] = { { 6.0f, "6.0 dB" }, { -60.0f, "-60.0 dB" }, { -6.0f, "-6.0 dB" } };

    for (auto c : times)     EXPECT_EQ (Params::timeText (c.value, 0), c.text) << c.value;
    for (auto c : percents)  EXPECT_EQ (Params::percentText (c.value, 0), c.text) << c.value;
    for (auto c : decibels)  EXPECT_EQ (Params::decibelText (c.value, 0), c.text) << c.value;
}

// The framework snaps values to the 0.0001 step in single precision, which
// lands 0.3 on 0.29999998: the texts must still show the whole unit.
TEST (ParamsText, snappedRoundValuesShowTheirWholeUnit)
{
    VoroProcessor p;

    for (const auto& preset : Presets::getFactoryPresets())
    {
        for (const auto& [id, value] : preset.values)
        {
            harness::setParam (p, id, value);
            auto* param = p.apvts.getParameter (id);
            // The expected text is rounded from the preset's own value, not from the snapped one.
            // Everything but Decay is taken as a percentage, so a preset that names another time
            // or the volume needs its own branch here.
            const auto expected = id != "decay" ? juce::String (juce::roundToInt (value * 100.0f)) + " %"
                                : value < 1.0f ? juce::String (juce::roundToInt (value * 1000.0f)) + " ms"
                                               : juce::String (value, 2) + " s";
            EXPECT_EQ (param->getCurrentValueAsText(), expected) << preset.name << " " << id;
        }
    }

    harness::setParam (p, "decay", 0.4f);
    EXPECT_EQ (p.apvts.getParameter ("decay")->getCurrentValueAsText(), "400 ms");
    harness::setParam (p, "release", 0.15f);
    EXPECT_EQ (p.apvts.getParameter ("release")->getCurrentValueAsText(), "150 ms");
    harness::setParam (p, "punch", 0.1f);
    EXPECT_EQ (p.apvts.getParameter ("punch")->getCurrentValueAsText(), "10 %");
}

TEST (ParamsText, typedTextIsReadInTheUnitItShows)
{
    struct Case { const char* id; const char* text; float plain; };
    // The last column is the value after clamping. "250 ms" is 0.25 s, but a bare "250" means 250
    // s and ends at Attack's maximum of 2 s; "0 ms" is raised to Release's minimum of 0.001 s.
    const Case cases[] = {
        { "punch",   "0.5",      0.5f },   // bare number: the parameter's own unit
        { "punch",   "50",       1.0f },   // ... clamped
        { "punch",   "40 %",     0.4f },
        { "harm",    "25%",      0.25f },
        { "attack",  "250 ms",   0.25f },
        { "attack",  "250",      2.0f },
        { "attack",  "250MS",    0.25f },
        { "decay",   "1.5 s",    1.5f },
        { "release", " 20 ms ",  0.02f },
        { "release", "0 ms",     0.001f },
        { "volume",  "-3 dB",   -3.0f },
        { "volume",  "-3db",    -3.0f },
        { "volume",  "-100",   -60.0f },
        { "drive",   "-5 %",     0.0f },
        { "drive",   "abc",      0.0f },   // no number: the framework's reading
    };

    VoroProcessor p;
    for (auto c : cases)
    {
        auto* param = p.apvts.getParameter (c.id);
        // The parameter returns a normalised position, so it is converted back to compare in plain
        // units.
        const float plain = param->convertFrom0to1 (param->getValueForText (c.text));
        EXPECT_NEAR (plain, c.plain, 1.0e-4) << c.id << " '" << c.text << "'";
    }
}

// The reading behind the text-to-value functions, as tools use it to check a
// typed value: not limited to the range, and nothing for a text without a
// number or in a unit the parameter does not show.
TEST (ParamsText, readTextKeepsValuesBeyondTheRangeAndRefusesOtherUnits)
{
    using Unit = Params::Unit;
    struct Case { const char* text; Unit unit; std::optional<double> value; };
    // A unit must match as a whole, so "dBFS" is refused although it begins with "dB". "loud"
    // yields no value here, whereas the parameter in the test above turns "abc" into 0.
    const Case cases[] = {
        { "3 s",      Unit::time,    3.0 },
        { "3000 ms",  Unit::time,    3.0 },
        { "0.25",     Unit::time,    0.25 },
        { "150 %",    Unit::percent, 1.5 },
        { "-0.5",     Unit::percent, -0.5 },
        { "-80 dB",   Unit::decibel, -80.0 },
        { "40 %",     Unit::time,    std::nullopt },
        { "1 s",      Unit::percent, std::nullopt },
        { "-3 dBFS",  Unit::decibel, std::nullopt },
        { "loud",     Unit::percent, std::nullopt },
        { "inf",      Unit::decibel, std::nullopt },
        { "",         Unit::time,    std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto value = Params::readText (c.text, c.unit);
        // Stops on a mismatch, so once value is known to be set, c.value can be dereferenced as
        // well.
        ASSERT_EQ (value.has_value(), c.value.has_value()) << "'" << c.text << "'";
        if (value)
        {
            EXPECT_NEAR (*value, *c.value, 1.0e-9) << "'" << c.text << "'";
        }
    }
}

TEST (ParamsLayout, eachContinuousParameterKnowsItsUnit)
{
    using Unit = Params::Unit;
    const std::map<juce::String, Unit> units {
        { "punch", Unit::percent }, { "harm", Unit::percent },  { "attack", Unit::time },
        { "decay", Unit::time },    { "sustain", Unit::percent }, { "release", Unit::time },
        { "glide", Unit::percent }, { "drive", Unit::percent }, { "volume", Unit::decibel },
    };

    VoroProcessor p;
    for (const auto& [id, unit] : units)
    {
        const auto found = Params::unitOf (*p.apvts.getParameter (id));
        ASSERT_TRUE (found.has_value()) << id;
        EXPECT_EQ (*found, unit) << id;
    }
}
