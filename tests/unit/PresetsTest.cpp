/*
 * Tests how the processor's programs apply the factory presets: their names, the validity of their
 * values, which parameters a selection moves and what the host hears of it. A preset is an ordered
 * list of identifier and plain value pairs, and selecting it writes those pairs and leaves other
 * parameters alone. The result of a selection therefore depends on what was selected before, and
 * the tests compare snapshots taken before and after.
 */
#include "PluginProcessor.h"
#include "Presets.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// Records what the host would hear of parameter changes.
struct HostListener : juce::AudioProcessorListener
{
    // Parameter index and normalised value, in the order they were reported.
    std::vector<std::pair<int, float>> changes;
    // Counts beginnings and ends alike, so zero means that neither was sent.
    int gestures = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};

// Snapshot of the plain values by identifier. Parameters that are not ranged are passed over.
std::map<juce::String, float> allValues (VoroProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = p.apvts.getRawParameterValue (ranged->getParameterID())->load();
    return values;
}
} // namespace

TEST (Programs, fourFactoryPresetsByName)
{
    VoroProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 4);
    const char* names[] = { "Clean Sub", "808 Long", "Knock", "Warm Round" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (4), "");

    // Factory names are fixed: a rename is accepted without effect.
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
            // A value between two steps would be moved when set. With a step of 0.0001, 0.12345
            // would shift by 0.00005 and fail here.
            EXPECT_NEAR (range.snapToLegalValue (value), value, 1.0e-6f) << id;
        }
    }
}

TEST (Programs, selectingMovesExactlyThePresetsParameters)
{
    VoroProcessor p;
    // Moved off its default of -6 dB, so that a selection which reset the unnamed parameters would
    // show.
    harness::setParam (p, "volume", -12.0f);
    auto before = allValues (p);

    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);

    // Starts from the snapshot, so whatever is not overwritten below must stay as it was.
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

    // 4 is the first index past the end. A bad index must keep both the current program and all
    // values, which are compared exactly because nothing may be written.
    for (int bad : { 4, -1, 100 })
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

    for (int program = 0; program < 4; ++program)
    {
        host.changes.clear();
        p.setCurrentProgram (program);

        const auto& preset = Presets::getFactoryPresets()[(size_t) program];
        // One report for each pair, even if a pair were to repeat the current value. The sizes
        // must agree before the loop indexes both lists.
        ASSERT_EQ (host.changes.size(), preset.values.size());
        for (size_t i = 0; i < preset.values.size(); ++i)
        {
            auto* param = p.apvts.getParameter (preset.values[i].first);
            EXPECT_EQ (host.changes[i].first, param->getParameterIndex());
            // The host hears normalised positions: a Decay of 1.5 s arrives as about 0.697.
            EXPECT_FLOAT_EQ (host.changes[i].second, param->convertTo0to1 (preset.values[i].second));
        }
    }

    EXPECT_EQ (host.gestures, 0);
    // The listener is declared after the processor and destroyed before it, so it has to leave the
    // processor's list first.
    p.removeListener (&host);
}
