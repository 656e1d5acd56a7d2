/*
 * Pins the plug-in's parameters as a host and a user meet them: their order, ranges, steps and
 * defaults, and the texts they show and read. Most tests make a fresh processor and look its
 * parameters up by index or by id, then compare them with tables of literal values; two call the
 * text functions directly, without a parameter's range or step in between. Positions matter
 * throughout: 0 to 8 are the first nine parameters, 9 the mode, 10 to 13 tuning and velocity, 14
 * and 15 Punch Time and Tone, 16 Clip. A new parameter has to go after these, and the two checks
 * for 17 have to grow with it.
 */
#include "processor/Params.h"
#include "processor/PluginProcessor.h"
#include "presets/Presets.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace
{
// What one of the first nine parameters must look like. The numbers are literals, not computed
// from the range, so a changed skew or limit shows up as a failure.
struct Row
{
    const char* id;
    const char* name;
    // All but the last two are in the range's own terms; def is a plain value and
    // normalisedDefault the same default as a position from 0 to 1: ((def - min) / (max - min)) ^
    // skew. Attack: 0.002 / 1.999 = 0.0010, and that to the power 0.3 is 0.1259.
    float min, max, skew, def, normalisedDefault;
    const char* defaultText;
};

// A row's place here is the parameter's index, so the rows may not be sorted or regrouped. A skew
// below 1 gives the low values more of the travel, one above 1 the high values: Volume's -6 dB is
// 54 / 66 = 0.818 of the way in decibels, but sits at 0.818 ^ 2.5 = 0.6055.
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

// For the range conversions that need the float type. The id has to name a continuous parameter:
// Mode and Clip are choices, for which the cast gives null.
juce::AudioParameterFloat& floatParam (VoroProcessor& p, const char* id)
{
    return *dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter (id));
}
} // namespace

TEST (ParamsLayout, nineContinuousParametersInTableOrderWithRangesDefaultsAndTexts)
{
    VoroProcessor p;
    const auto& params = p.getParameters();
    // Nine, the mode, four for tuning and velocity, Punch Time, Tone and Clip make 17. A wrong
    // count ends the test here, before the indices below are used.
    ASSERT_EQ (params.size(), 17);

    for (int i = 0; i < 9; ++i)
    {
        const auto& row = layout[i];
        SCOPED_TRACE (row.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        // Null when the parameter at this index is of another type, for instance after a choice
        // was inserted among the nine; the assertion stops the test before the pointer is used.
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_FLOAT_EQ (param->range.start, row.min);
        EXPECT_FLOAT_EQ (param->range.end, row.max);
        EXPECT_FLOAT_EQ (param->range.interval, 0.0001f);
        EXPECT_FLOAT_EQ (param->range.skew, row.skew);
        // Compared to within a few float steps, not exactly, because snapping to the 0.0001 step
        // can shift a value by the last bit.
        EXPECT_FLOAT_EQ (param->get(), row.def);
        // AudioParameterFloat keeps its override of getDefaultValue private, and access is checked
        // on the static type, so the call goes through the base class. The value it returns is
        // normalised, not plain.
        EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), row.normalisedDefault, 1.0e-4);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        // The texts already carry their unit, so a label would make a host that appends it show
        // the unit twice.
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
    // JUCE orders Audio Unit parameters by this hint first, so changing it for an existing
    // parameter can move the others and break automation saved in a host.
    EXPECT_EQ (mode->getVersionHint(), 1);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Poly", "Mono", "Legato" }));
    EXPECT_EQ (mode->getIndex(), 0);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Poly");
    EXPECT_TRUE (mode->isAutomatable());

    // The plain value the synthesiser reads is the choice's index.
    struct Case { const char* text; float plain; };
    for (auto c : { Case { "Poly", 0.0f }, Case { "Mono", 1.0f }, Case { "Legato", 2.0f } })
    {
        // The choice class keeps its override of getValueForText private too, so the base class is
        // used, which is also the interface a host calls.
        auto& asHostSees = static_cast<juce::AudioProcessorParameter&> (*mode);
        // The text becomes a normalised value on the way: with three choices, Mono is index 1 of 0
        // to 2, so 0.5, and must come back as the plain value 1.
        asHostSees.setValueNotifyingHost (asHostSees.getValueForText (c.text));
        EXPECT_EQ (harness::getParam (p, "mode"), c.plain) << c.text;
        EXPECT_EQ (mode->getCurrentValueAsText(), c.text);
    }
}

// The tuning and velocity controls come after the mode, so that the ten
// before them keep their indices and host ids; each default plays as the
// plug-in did before it existed.
TEST (ParamsLayout, tuningAndVelocityFollowTheModeWithTheirStepsDefaultsAndTexts)
{
    // The first nine share one step of 0.0001; here each row brings its own.
    struct NewRow { const char* id; const char* name; float min, max, step, def; const char* defaultText; };
    // The sign's bytes and the text after them are separate literals because a hex escape takes in
    // every hex digit that follows: joined, the 2 of "2 st" would become part of the escape.
    const NewRow rows[] = {
        { "transpose", "Transpose",  -24.0f,  24.0f, 1.0f,    0.0f, "0 st" },
        { "fine",      "Fine",      -100.0f, 100.0f, 0.1f,    0.0f, "0 ct" },
        { "bendrange", "Bend Range",   0.0f,  24.0f, 1.0f,    2.0f, "\xc2\xb1" "2 st" },
        { "velocity",  "Velocity",     0.0f,   1.0f, 0.0001f, 0.7f, "70 %" },
    };

    VoroProcessor p;
    for (int i = 0; i < 4; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        // The first row belongs at index 10, right after the mode.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[10 + i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_FLOAT_EQ (param->range.start, row.min);
        EXPECT_FLOAT_EQ (param->range.end, row.max);
        EXPECT_FLOAT_EQ (param->range.interval, row.step);
        EXPECT_EQ (param->get(), row.def);   // exactly: the default must play bit for bit as before
        // The expected text has bytes beyond ASCII, which juce::String does not take from a plain
        // char pointer; CharPointer_UTF8 says how to read them.
        EXPECT_EQ (param->getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (row.defaultText)));
        EXPECT_TRUE (param->isAutomatable());
    }

    // Whole semitones: a host's in-between value lands on a step.
    harness::setParam (p, "transpose", 6.6f);
    // The nearest step wins, not the one below: 6.6 goes up to 7, and 11.4 further down goes back
    // to 11.
    EXPECT_EQ (harness::getParam (p, "transpose"), 7.0f);
    harness::setParam (p, "bendrange", 11.4f);
    EXPECT_EQ (harness::getParam (p, "bendrange"), 11.0f);
}

// Punch Time, Tone and Clip come after the velocity, so that the fourteen
// before them keep their indices and host ids; each default plays as the
// plug-in did before it existed: the punch's 15 ms, Tone Open (the low-pass
// out of the signal), no clipping.
TEST (ParamsLayout, punchTimeToneAndClipComeLastWithTheirStepsDefaultsAndTexts)
{
    struct NewRow { const char* id; const char* name; float min, max, step, skew, def, normalisedDefault; const char* defaultText; };
    // Plain values are milliseconds for Punch Time and hertz for Tone, while Attack, Decay and
    // Release count in seconds. Punch Time's default lies at (14 / 299) ^ 0.35 = 0.3425 of the
    // travel.
    const NewRow rows[] = {
        { "punchtime", "Punch Time",  1.0f,   300.0f, 0.01f, 0.35f, 15.0f,    0.3425f, "15 ms" },
        { "tone",      "Tone",       60.0f, 20000.0f, 0.1f,  0.25f, 20000.0f, 1.0f,    "Open" },
    };

    VoroProcessor p;
    ASSERT_EQ (p.getParameters().size(), 17);
    for (int i = 0; i < 2; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        // Index 14 follows the nine, the mode and the four for tuning and velocity.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[14 + i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (param->range.start, row.min);
        EXPECT_FLOAT_EQ (param->range.end, row.max);
        EXPECT_FLOAT_EQ (param->range.interval, row.step);
        EXPECT_FLOAT_EQ (param->range.skew, row.skew);
        EXPECT_EQ (param->get(), row.def);   // exactly: the default must play bit for bit as before
        EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), row.normalisedDefault, 1.0e-4);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getLabel(), "");
    }

    auto* clip = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters()[16]);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getParameterID(), "clip");
    EXPECT_EQ (clip->getName (100), "Clip");
    EXPECT_EQ (clip->getVersionHint(), 1);
    EXPECT_EQ (clip->choices, juce::StringArray ({ "Off", "Soft" }));
    EXPECT_EQ (clip->getIndex(), 0);
    EXPECT_EQ (clip->getCurrentValueAsText(), "Off");
    EXPECT_TRUE (clip->isAutomatable());

    // The texts over the travel: tenths of a millisecond below 10 ms, whole
    // ones above; whole hertz below 1 kHz, tenths of a kilohertz above, and
    // only the very top is Open. Clip's plain value is the choice's index.
    struct Case { const char* id; float plain; const char* text; };
    // The edges are where the formats change. 9.97 ms rounds to 10.0 at one decimal and so takes
    // the whole-millisecond form, while 9.94 stays at 9.9. 999.9 Hz is cut to 999, since rounding
    // would show 1000 Hz below the kilohertz form. 19999.9 Hz rounds to 20.0 kHz and still is not
    // Open.
    const Case cases[] = {
        { "punchtime", 1.0f,   "1.0 ms" }, { "punchtime", 2.5f,   "2.5 ms" }, { "punchtime", 9.5f,  "9.5 ms" },
        { "punchtime", 10.0f,  "10 ms" },  { "punchtime", 9.97f,  "10 ms" },  { "punchtime", 9.94f,  "9.9 ms" },  { "punchtime", 150.0f, "150 ms" }, { "punchtime", 300.0f, "300 ms" },
        { "tone", 60.0f,    "60 Hz" },    { "tone", 200.0f,   "200 Hz" },   { "tone", 999.9f,   "999 Hz" },
        { "tone", 2500.0f,  "2.5 kHz" },  { "tone", 19999.9f, "20.0 kHz" }, { "tone", 20000.0f, "Open" },
        { "clip", 1.0f, "Soft" },         { "clip", 0.0f, "Off" },
    };
    for (const auto& c : cases)
    {
        harness::setParam (p, c.id, c.plain);
        EXPECT_EQ (p.apvts.getParameter (c.id)->getCurrentValueAsText(), c.text) << c.id << " " << c.plain;
    }

    // 15 ms lies a third of the travel up and 150 ms at three quarters, so
    // the short punches a kick wants have most of the knob.
    EXPECT_NEAR (floatParam (p, "punchtime").convertTo0to1 (150.0f), 0.7837f, 1.0e-4f);
    // Half travel is 0.5 ^ (1 / 0.25) = 0.0625 of the range's 19940 Hz, 1246.25, plus the 60 Hz it
    // starts from.
    EXPECT_NEAR (floatParam (p, "tone").convertFrom0to1 (0.5f), 1306.25f, 0.1f);
}

// Going from position to plain value undoes the skew: min + (max - min) * position ^ (1 / skew).
TEST (ParamsLayout, skewPutsMidTravelWhereTheEarExpectsIt)
{
    VoroProcessor p;
    // 0.5 ^ 0.4 = 0.758 of 66 dB is 50.02 dB above -60.
    EXPECT_NEAR (floatParam (p, "volume").convertFrom0to1 (0.5f), -9.98f, 0.01f);
    // 0.5 ^ (1 / 0.3) = 0.0992 of 1.999 s, plus 0.001 s: half the knob covers the first fifth of a
    // second.
    EXPECT_NEAR (floatParam (p, "attack").convertFrom0to1 (0.5f), 0.199f, 0.001f);
}

TEST (ParamsText, valueToTextTable)
{
    struct Case { float value; const char* text; };
    // Milliseconds are cut, not rounded: 0.9995 s is 999.5 ms, and rounding would give "1000 ms".
    // The float just below 1 must nevertheless read as 1.00 s, so the cut allows for a last-bit
    // error.
    const Case times[] = { { 0.9995f, "999 ms" }, { 1.0f, "1.00 s" }, { 0.99999994f, "1.00 s" }, { 2.0f, "2.00 s" }, { 5.0f, "5.00 s" },
                           { 0.001f, "1 ms" }, { 0.003f, "3 ms" }, { 1.5f, "1.50 s" } };
    // Cut as well, so that only a full 1.0 shows 100 %.
    const Case percents[] = { { 0.999f, "99 %" }, { 1.0f, "100 %" }, { 0.0f, "0 %" }, { 0.25f, "25 %" } };
    const Case decibels[] = { { 6.0f, "6.0 dB" }, { -60.0f, "-60.0 dB" }, { -6.0f, "-6.0 dB" } };

    // With a true minus, as the texts are shown.
    const Case semitones[] = { { 7.0f, "+7 st" }, { -12.0f, "\xe2\x88\x92" "12 st" }, { 0.0f, "0 st" }, { 24.0f, "+24 st" } };
    // The decimal appears only when there is one to show: 33.000002 is +33 but 2.5 keeps its half.
    // -0.01 rounds to zero and must then lose its minus.
    const Case centValues[] = { { 15.0f, "+15 ct" }, { -3.0f, "\xe2\x88\x92" "3 ct" }, { 0.0f, "0 ct" }, { 2.5f, "+2.5 ct" },
                                { -99.9f, "\xe2\x88\x92" "99.9 ct" }, { 33.000002f, "+33 ct" }, { -0.01f, "0 ct" } };
    // A bend range goes both ways, so even zero keeps the sign, unlike a transposition of 0 st.
    const Case ranges[] = { { 12.0f, "\xc2\xb1" "12 st" }, { 0.0f, "\xc2\xb1" "0 st" }, { 2.0f, "\xc2\xb1" "2 st" } };

    for (auto c : semitones)  EXPECT_EQ (Params::semitoneText (c.value, 0), juce::String (juce::CharPointer_UTF8 (c.text))) << c.value;
    for (auto c : centValues) EXPECT_EQ (Params::centText (c.value, 0), juce::String (juce::CharPointer_UTF8 (c.text))) << c.value;
    for (auto c : ranges)     EXPECT_EQ (Params::bendRangeText (c.value, 0), juce::String (juce::CharPointer_UTF8 (c.text))) << c.value;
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
            const auto unit = Params::unitOf (*param);
            // An empty optional differs from both units, so a parameter for which no unit is found
            // is passed over too.
            if (unit != Params::Unit::percent && unit != Params::Unit::time)
                continue;

            // Built by rounding the preset's own number, while the shown text comes from the
            // snapped one and is cut: without an allowance, 0.29999998 would show 29 %. The two
            // agree only for presets in whole percents or milliseconds; a preset value of 0.126
            // would be expected as 13 % but shown as 12 %.
            const auto expected = unit == Params::Unit::percent ? juce::String (juce::roundToInt (value * 100.0f)) + " %"
                                : value < 1.0f ? juce::String (juce::roundToInt (value * 1000.0f)) + " ms"
                                               : juce::String (value, 2) + " s";
            EXPECT_EQ (param->getCurrentValueAsText(), expected) << preset.name << " " << id;
        }
    }

    // Fixed values that stay covered whatever the presets hold.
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
    // A bare number is never taken for the smaller unit shown: 50 for Punch means fifty times full
    // and is clamped to 1, and 250 for Attack means 250 seconds and is clamped to 2. Case, outer
    // spaces and the space before the unit make no difference.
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
        { "transpose", "+7 st",  7.0f },
        { "transpose", "\xe2\x88\x92" "12 st", -12.0f },   // the true minus the texts show
        { "transpose", "-5",     -5.0f },
        { "transpose", "30 st",  24.0f },
        { "transpose", "2.6",     3.0f },  // whole steps
        { "fine",      "+15 ct", 15.0f },
        { "fine",      "\xe2\x88\x92" "3 ct", -3.0f },
        { "fine",      "-20 cents", -20.0f },
        { "fine",      "12.5",   12.5f },
        { "bendrange", "\xc2\xb1" "12 st", 12.0f },
        { "bendrange", "7",       7.0f },
        { "bendrange", "-3",      0.0f },
        { "velocity",  "70 %",    0.7f },
        { "velocity",  "0.25",    0.25f },
        { "punchtime", "2.5 ms",  2.5f },
        { "punchtime", "0.02 s", 20.0f },
        { "punchtime", "150",   150.0f },  // bare number: milliseconds
        { "punchtime", "1 s",   300.0f },  // ... clamped
        { "tone",      "Open", 20000.0f },
        { "tone",      "open", 20000.0f },
        { "tone",      "1.5 kHz", 1500.0f },
        { "tone",      "200 Hz", 200.0f },
        { "tone",      "800",   800.0f },  // bare number: hertz
        { "tone",      "10 Hz",  60.0f },
        { "tone",      "30 kHz", 20000.0f },
    };

    VoroProcessor p;
    for (auto c : cases)
    {
        auto* param = p.apvts.getParameter (c.id);
        // getValueForText answers with a normalised value, as a host receives it, so it is
        // converted back before comparing. Limits and steps apply along the way, which is why 30
        // st ends at 24 and 2.6 at 3.
        const float plain = param->convertFrom0to1 (param->getValueForText (juce::String (juce::CharPointer_UTF8 (c.text))));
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
    // Results are in the unit's plain scale: "0.02 s" is 20 for a parameter in milliseconds, while
    // "3000 ms" is 3 for one in seconds. Related units are not converted, so 3 st is no answer for
    // cents, and the whole suffix has to match, so dBFS is not dB. "inf" is refused although C's
    // number parsing accepts it.
    const Case cases[] = {
        { "3 s",      Unit::time,    3.0 },
        { "3000 ms",  Unit::time,    3.0 },
        { "0.25",     Unit::time,    0.25 },
        { "150 %",    Unit::percent, 1.5 },
        { "-0.5",     Unit::percent, -0.5 },
        { "-80 dB",   Unit::decibel, -80.0 },
        { "+30 st",   Unit::semitone, 30.0 },
        { "7 ct",     Unit::semitone, std::nullopt },
        { "-150 ct",  Unit::cent,    -150.0 },
        { "3 st",     Unit::cent,    std::nullopt },
        { "40 %",     Unit::time,    std::nullopt },
        { "1 s",      Unit::percent, std::nullopt },
        { "-3 dBFS",  Unit::decibel, std::nullopt },
        { "loud",     Unit::percent, std::nullopt },
        { "inf",      Unit::decibel, std::nullopt },
        { "",         Unit::time,    std::nullopt },
        { "0.02 s",   Unit::millisecond, 20.0 },
        { "2.5 ms",   Unit::millisecond, 2.5 },
        { "500",      Unit::millisecond, 500.0 },
        { "20 Hz",    Unit::millisecond, std::nullopt },
        { "1.5 kHz",  Unit::frequency, 1500.0 },
        { "200 Hz",   Unit::frequency, 200.0 },
        { "Open",     Unit::frequency, 20000.0 },
        { "30 kHz",   Unit::frequency, 30000.0 },
        { "15 ms",    Unit::frequency, std::nullopt },
        { "Open",     Unit::time,    std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto value = Params::readText (c.text, c.unit);
        // Both hold a value or neither does; past this line a value read means an expected one
        // exists, so both can be dereferenced.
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
    // The fifteen continuous parameters; Mode and Clip are choices and have no entry. Units that
    // look alike stay apart: time and millisecond differ in scale (20 ms is 0.02 or 20), semitone
    // and bendRange in the sign their texts show.
    const std::map<juce::String, Unit> units {
        { "punch", Unit::percent }, { "harm", Unit::percent },  { "attack", Unit::time },
        { "decay", Unit::time },    { "sustain", Unit::percent }, { "release", Unit::time },
        { "glide", Unit::percent }, { "drive", Unit::percent }, { "volume", Unit::decibel },
        { "transpose", Unit::semitone }, { "fine", Unit::cent }, { "bendrange", Unit::bendRange },
        { "velocity", Unit::percent }, { "punchtime", Unit::millisecond }, { "tone", Unit::frequency },
    };

    VoroProcessor p;
    for (const auto& [id, unit] : units)
    {
        const auto found = Params::unitOf (*p.apvts.getParameter (id));
        // Has to come before the dereference below, which is undefined for an empty optional.
        ASSERT_TRUE (found.has_value()) << id;
        EXPECT_EQ (*found, unit) << id;
    }
}
