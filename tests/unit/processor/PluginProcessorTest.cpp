/*
 * Checks what a host relies on around the sound itself: the processor's fixed answers, the bus
 * layouts it accepts, the live parameter values its voices and output stage read, and the set-up
 * done by prepareToPlay. The tests reach into the processor's synth, voiceParams and outputStage
 * members, so they depend on its internal structure as well as its public interface.
 */
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"
#include "processor/VoroVoice.h"

#include <gtest/gtest.h>

TEST (ProcessorFrame, hostFacingAnswers)
{
    VoroProcessor p;
    EXPECT_EQ (p.getName(), "KELO VORO");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());

    EXPECT_EQ (p.synth.getNumVoices(), 8);
    EXPECT_EQ (p.synth.getNumSounds(), 1);
    EXPECT_TRUE (p.synth.isNoteStealingEnabled());
    // Index 7 is the last of the eight voices.
    EXPECT_NE (dynamic_cast<VoroVoice*> (p.synth.getVoice (7)), nullptr);
}

TEST (ProcessorFrame, busLayoutsAcceptMonoAndStereoOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set output; bool accepted; };
    const Case cases[] = { { Set::mono(), true }, { Set::stereo(), true }, { Set::quadraphonic(), false },
                           { Set::create5point1(), false }, { Set::disabled(), false } };

    VoroProcessor p;
    for (const auto& c : cases)
    {
        // The answer must depend on the output alone: each output is tried with no input, a stereo
        // input and a 5.1 input, and all three must agree.
        for (const auto& inputs : { juce::Array<Set>(), juce::Array<Set> { Set::stereo() }, juce::Array<Set> { Set::create5point1() } })
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses = inputs;
            layout.outputBuses.add (c.output);
            EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.output.getDescription();
        }
    }

    juce::AudioProcessor::BusesLayout noOutput;
    EXPECT_FALSE (p.isBusesLayoutSupported (noOutput));
}

TEST (ProcessorFrame, rawPointersFollowHostChanges)
{
    VoroProcessor p;
    // The pointers are collected before any value changes, so the loop shows that they stay
    // connected to the parameters rather than holding a one-time copy.
    const std::pair<const char*, std::atomic<float>*> fields[] = {
        { "punch", p.voiceParams.punch }, { "harm", p.voiceParams.harm }, { "attack", p.voiceParams.attack },
        { "decay", p.voiceParams.decay }, { "sustain", p.voiceParams.sustain }, { "release", p.voiceParams.release },
        { "glide", p.voiceParams.glide }, { "drive", p.outputStage.driveParam }, { "volume", p.outputStage.volumeParam },
    };

    for (auto [id, pointer] : fields)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (0.75f);
        // The host sets a normalised value, but the pointer must deliver plain units: 0.75 for
        // Volume reads as about -1.17 dB.
        EXPECT_FLOAT_EQ (pointer->load(), param->convertFrom0to1 (0.75f)) << id;
    }
}

// The number of steps a linear ramp takes, counted by running it.
static int rampSteps (juce::SmoothedValue<float>& value)
{
    // The target has to differ from the present one, since a SmoothedValue given the same target
    // starts no ramp and the count would be 0.
    value.setTargetValue (value.getTargetValue() + 1.0f);
    int steps = 0;
    // The cap ends the loop if a ramp never finishes; it lies far above the longest expected ramp
    // of 960 steps.
    while (value.isSmoothing() && steps < 100000)
    {
        value.getNextValue();
        ++steps;
    }
    return steps;
}

TEST (ProcessorFrame, prepareSetsRatesAndRampLengths)
{
    struct Case { double rate; int steps; };
    // The ramps last 20 ms at each rate, with part steps dropped: 48000 * 0.02 = 960, and 11025 *
    // 0.02 = 220.5 becomes 220.
    const Case cases[] = { { 48000.0, 960 }, { 44100.0, 882 }, { 22050.0, 441 }, { 11025.0, 220 } };

    // One processor is prepared again for each rate, so values left from the previous rate would
    // show up.
    VoroProcessor p;
    for (auto c : cases)
    {
        p.prepareToPlay (c.rate, 512);
        EXPECT_DOUBLE_EQ (p.synth.getSampleRate(), c.rate);
        for (int i = 0; i < p.synth.getNumVoices(); ++i)
            EXPECT_DOUBLE_EQ (p.synth.getVoice (i)->getSampleRate(), c.rate);
        // Both ramps must be at rest after preparing. This has to be checked before rampSteps,
        // which moves their targets.
        EXPECT_FALSE (p.outputStage.driveSmoothed.isSmoothing());
        EXPECT_FALSE (p.outputStage.gainSmoothed.isSmoothing());
        EXPECT_EQ (rampSteps (p.outputStage.driveSmoothed), c.steps) << c.rate;
        EXPECT_EQ (rampSteps (p.outputStage.gainSmoothed), c.steps) << c.rate;
    }
}
