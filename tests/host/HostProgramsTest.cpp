// Factory programs and saved state, as a VST3 host drives them.
#include "HostTestSupport.h"

#include <atomic>
#include <iterator>
#include <cmath>
#include <thread>

using namespace hosttest;

namespace
{
// By number, as hosts keep them in projects: the first four as they always
// were, each later sound after them.
const char* const programNames[] = { "Clean Sub",   "808 Long",  "Knock",      "Warm Round", "808 Slide",
                                     "Drill Knock", "House Sub", "Driven 808", "Swell Sub",  "Legato Slide",
                                     "Dub Sub",     "Short 808", "Kick Bass",  "Growl",      "Pluck Bass",
                                     "Zap Bass",    "808 Boing", "Hard 808",   "Dark Sub",   "Click Knock" };
constexpr int numPrograms = (int) std::size (programNames);

juce::AudioProcessorParameter& programParam (juce::AudioPluginInstance& instance)
{
    return *instance.getParameters()[numParams + 1];
}

void selectProgram (juce::AudioPluginInstance& instance, int index)
{
    programParam (instance).setValueNotifyingHost ((float) index / (float) (instance.getNumPrograms() - 1));
}
} // namespace

TEST (HostPrograms, theFactoryProgramsByNumberAndName)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getNumPrograms(), numPrograms);
    for (int i = 0; i < numPrograms; ++i)
        EXPECT_EQ (instance->getProgramName (i), programNames[i]) << i;

    auto& program = programParam (*instance);
    EXPECT_EQ (program.getName (100), "Program");
    EXPECT_EQ (program.getNumSteps(), numPrograms);
    for (int i = 0; i < numPrograms; ++i)
        EXPECT_EQ (program.getText ((float) i / (float) (numPrograms - 1), 100), programNames[i]) << i;

    // The host's own program call goes the same way.
    instance->setCurrentProgram (2);
    EXPECT_EQ (instance->getCurrentProgram(), 2);
    EXPECT_EQ (param (*instance, 0).getCurrentValueAsText(), "90 %");
}

// Each program moves exactly the parameters it names, to the table's numbers
// as the host shows them; the others keep what the previous one left.
TEST (HostPrograms, selectingAProgramThroughTheProgramParameterSetsItsValues)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    struct Step
    {
        int program;
        const char* texts[numParams];
    };

    // The first four do not name the mode: it stays where the host put it
    // (Mono, the mode the later ones name).
    param (*instance, 9).setValueNotifyingHost (0.5f);

    // The first four name neither the mode nor the tuning nor the shaping;
    // "808 Slide" names every parameter but the volume; "Hard 808" the volume
    // too (0 dB), with Clip Soft; "Click Knock" a punch of 5 ms.
    //                     punch    harm     attack  decay     sustain  release   glide   drive   volume     mode      transpose fine   bend range          velocity punch time tone    clip
    const Step steps[] = {
        { 2,  { "90 %", "40 %", "3 ms", "300 ms", "30 %", "150 ms", "20 %", "50 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "70 %", "15 ms",  "Open",   "Off" } },
        { 1,  { "50 %", "30 %", "3 ms", "1.50 s", "0 %",  "150 ms", "20 %", "40 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "70 %", "15 ms",  "Open",   "Off" } },
        { 0,  { "10 %", "10 %", "3 ms", "1.50 s", "0 %",  "150 ms", "20 %", "15 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "70 %", "15 ms",  "Open",   "Off" } },
        { 3,  { "20 %", "50 %", "3 ms", "1.50 s", "0 %",  "150 ms", "30 %", "35 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "70 %", "15 ms",  "Open",   "Off" } },
        { 4,  { "35 %", "15 %", "2 ms", "2.50 s", "0 %",  "300 ms", "35 %", "35 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "12 st", "50 %", "15 ms",  "Open",   "Off" } },
        { 0,  { "10 %", "10 %", "2 ms", "2.50 s", "0 %",  "300 ms", "35 %", "15 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "12 st", "50 %", "15 ms",  "Open",   "Off" } },
        { 16, { "100 %", "30 %", "2 ms", "2.50 s", "0 %", "300 ms", "30 %", "45 %", "-6.0 dB", "Mono",   "0 st", "0 ct", "\xc2\xb1" "12 st", "50 %", "150 ms", "Open",   "Off" } },
        { 17, { "50 %", "50 %", "2 ms", "1.60 s", "0 %",  "200 ms", "25 %", "90 %", "0.0 dB",  "Mono",   "0 st", "0 ct", "\xc2\xb1" "12 st", "40 %", "20 ms",  "Open",   "Soft" } },
        { 18, { "20 %", "60 %", "5 ms", "800 ms", "80 %", "200 ms", "15 %", "60 %", "0.0 dB",  "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "50 %", "15 ms",  "150 Hz", "Off" } },
        { 19, { "100 %", "20 %", "3 ms", "250 ms", "0 %", "50 ms",  "0 %",  "55 %", "0.0 dB",  "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "60 %", "5.0 ms", "Open",   "Off" } },
        { 3,  { "20 %", "50 %", "3 ms", "250 ms", "0 %",  "50 ms",  "30 %", "35 %", "0.0 dB",  "Mono",   "0 st", "0 ct", "\xc2\xb1" "2 st",  "60 %", "5.0 ms", "Open",   "Off" } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (instance->getProgramName (step.program));
        selectProgram (*instance, step.program);

        EXPECT_EQ (instance->getCurrentProgram(), step.program);
        const auto shown = texts (*instance);
        for (int i = 0; i < numParams; ++i)
            EXPECT_EQ (shown[(size_t) i], juce::String (juce::CharPointer_UTF8 (step.texts[i]))) << param (*instance, i).getName (100);
    }
}

TEST (HostState, restoredIntoAFreshInstanceGivesTheSameValuesAndSound)
{
    auto a = create();
    ASSERT_NE (a, nullptr);
    selectProgram (*a, 1);
    param (*a, 2).setValueNotifyingHost (param (*a, 2).getValueForText ("12 ms"));
    param (*a, 6).setValueNotifyingHost (0.65f);
    param (*a, 8).setValueNotifyingHost (param (*a, 8).getValueForText ("-3"));
    const auto state = save (*a);

    auto b = create();
    ASSERT_NE (b, nullptr);
    ASSERT_NE (values (*b), values (*a));
    restore (*b, state);

    // The host's own values for A are what it sent; B's are what the plug-in
    // made of them, so they agree to within the parameters' step.
    const auto va = values (*a), vb = values (*b);
    for (size_t i = 0; i < va.size(); ++i)
        EXPECT_NEAR (vb[i], va[i], 1.0e-4f) << i;
    EXPECT_EQ (texts (*b), texts (*a));
    EXPECT_EQ (texts (*b)[2], "12 ms");

    const auto soundA = renderPhrase (*a);
    const auto soundB = renderPhrase (*b);
    ASSERT_EQ (soundA.size(), soundB.size());
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (soundA.data(), (int) soundA.size()), 0.01f);
    EXPECT_TRUE (soundA == soundB);

    // The program is not part of the state.
    EXPECT_EQ (b->getCurrentProgram(), 0);
}

// State calls on this thread while another thread runs the audio callback:
// nothing crashes, every value seen is one of the two states' values, and once
// the audio stops the last restore holds exactly.
TEST (HostState, saveAndRestoreWhileAudioRuns)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    selectProgram (*instance, 2);
    param (*instance, 8).setValueNotifyingHost (0.2f);
    const auto stateA = save (*instance);

    selectProgram (*instance, 3);
    param (*instance, 2).setValueNotifyingHost (0.9f);
    param (*instance, 8).setValueNotifyingHost (0.95f);
    const auto stateB = save (*instance);

    // The values as a restore leaves them.
    restore (*instance, stateA);
    const auto valuesA = values (*instance);
    restore (*instance, stateB);
    const auto valuesB = values (*instance);
    ASSERT_NE (valuesA, valuesB);

    instance->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int n = 0; ! stop.load(); ++n)
        {
            buffer.clear();
            midi.clear();
            if (n % 40 == 0)   midi.addEvent (juce::MidiMessage::noteOn (1, 30 + (n / 40) % 24, (juce::uint8) 100), 0);
            if (n % 40 == 20)  midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            instance->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        nonFinite = true;

            ++blocks;
        }
    });

    const auto isOneOfTheStates = [&] (const std::vector<float>& v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (! juce::exactlyEqual (v[i], valuesA[i]) && ! juce::exactlyEqual (v[i], valuesB[i]))
                return false;
        return true;
    };

    int tornReads = 0;

    for (int round = 0; round < 150; ++round)
    {
        restore (*instance, round % 2 == 0 ? stateA : stateB);
        if (! isOneOfTheStates (values (*instance)))
            ++tornReads;

        // A save taken while audio runs restores to one of the two states.
        const auto saved = save (*instance);
        auto probe = round % 50 == 0 ? create() : nullptr;
        if (probe != nullptr)
        {
            restore (*probe, saved);
            if (! isOneOfTheStates (values (*probe)))
                ++tornReads;
        }
    }

    stop = true;
    audio.join();
    instance->releaseResources();

    EXPECT_EQ (tornReads, 0);
    EXPECT_FALSE (nonFinite.load());
    EXPECT_GT (blocks.load(), 0);

    restore (*instance, stateA);
    EXPECT_EQ (values (*instance), valuesA);
    restore (*instance, stateB);
    EXPECT_EQ (values (*instance), valuesB);
}
