/*
 * Drives the processor's output stage directly with made-up buffers, so no voice or envelope
 * affects the results. Most tests first let the drive and volume ramps finish on silence, then
 * feed a constant and read the last output sample, where the stage has settled. The stage carries
 * its ramps and each channel's last input from call to call, so the order and length of the calls
 * are part of each test.
 */
#include "PluginProcessor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Written as a widened float because the double 0.3 is a slightly different number.
constexpr double bias = (double) 0.3f;

// Runs the output stage on a constant input, in blocks, and returns the
// last output sample of channel 0.
float stageOnConstant (VoroProcessor& p, float input, int numFrames, int blockSize = 512, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    float last = 0.0f;
    for (int done = 0; done < numFrames; done += blockSize)
    {
        const int n = std::min (blockSize, numFrames - done);
        // Shrinks the last block to the frames that remain without reallocating; the old contents
        // need not survive, as every channel is refilled.
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, n);
        p.applyOutputStage (buffer);
        last = buffer.getSample (0, n - 1);
    }
    return last;
}

// A processor whose ramps have ended: they take 960 frames at 48 kHz, and 2048 frames of silence
// are run. The default volume of 0 dB is a gain of 1, which leaves the shaper's output unscaled.
struct Settled
{
    explicit Settled (float drive, float volume = 0.0f)
    {
        harness::setParam (p, "drive", drive);
        harness::setParam (p, "volume", volume);
        p.prepareToPlay (48000.0, 512);
        stageOnConstant (p, 0.0f, 2048);           // both ramps reach their targets
    }
    VoroProcessor p;
};
} // namespace

TEST (OutputStage, smallSignalGainFollowsTheDrive)
{
    struct Case { float drive; double gain; };
    for (auto c : { Case { 0.0f, 1.2016 }, Case { 0.3f, 7.23 }, Case { 1.0f, 21.96 } })
    {
        Settled s (c.drive);
        // Small enough for the tanh curve to be a straight line around the bias, so output over
        // input is its slope.
        const float in = 1.0e-5f;
        EXPECT_NEAR (stageOnConstant (s.p, in, 512) / in, c.gain, 0.01) << c.drive;

        // The worked formula: k (1 - tanh²(b)) / tanh(k).
        const double k = 1.0 + 23.0 * c.drive;
        // Holds the table itself to the formula. For drive 0, k = 1 and 0.9151 / 0.7616 = 1.2016.
        EXPECT_NEAR (c.gain, k * (1.0 - std::pow (std::tanh (bias), 2.0)) / std::tanh (k), 0.01);
    }
}

TEST (OutputStage, largeInputsSaturateAsymmetrically)
{
    // The limits are (1 - tanh(b)) / tanh(k) upwards and -(1 + tanh(b)) / tanh(k) downwards. With
    // tanh(0.3) = 0.2913, drive 1 gives 0.709 and -1.291, and drive 0 gives 0.931 and -1.696.
    struct Case { float drive; float input; float limit; };
    const Case cases[] = { { 1.0f, 100.0f, 0.709f }, { 0.0f, 100.0f, 0.931f },
                           { 1.0f, -100.0f, -1.291f }, { 0.0f, -100.0f, -1.696f } };
    for (auto c : cases)
    {
        Settled s (c.drive);
        EXPECT_NEAR (stageOnConstant (s.p, c.input, 512), c.limit, 1.0e-3) << c.drive << " " << c.input;
    }
}

TEST (OutputStage, volumeSetsTheOutputGain)
{
    // Dividing by the output at 0 dB, with equal drive and input, cancels the shaper and leaves
    // the volume gain alone.
    Settled reference (0.3f, 0.0f);
    const float at0dB = stageOnConstant (reference.p, 0.05f, 512);

    struct Case { float volume; float gain; };
    for (auto c : { Case { -60.0f, 0.001f }, Case { -6.0f, 0.50119f }, Case { 6.0f, 1.99526f } })
    {
        Settled s (0.3f, c.volume);
        EXPECT_NEAR (stageOnConstant (s.p, 0.05f, 512) / at0dB, c.gain, c.gain * 1.0e-4) << c.volume;
    }
}

// A change reaches its target after 0.02 s of audio, frame by frame, whatever
// the block size and channel count, through silent and sounding blocks alike.
TEST (OutputStage, changesRampOverExactlyTwentyMilliseconds)
{
    for (int blockSize : { 1, 7, 64, 512, 4096 })
    {
        for (int channels : { 1, 2 })
        {
            // Input 0 is included because a silent block must advance the ramps as far as a
            // sounding one.
            for (float input : { 0.0f, 0.1f })
            {
                Settled s (0.3f, -6.0f);
                harness::setParam (s.p, "drive", 0.8f);
                harness::setParam (s.p, "volume", 0.0f);

                // The ramps last 0.02 * 48000 = 960 frames, so after 959 both must still be moving
                // and the single frame below must end them.
                stageOnConstant (s.p, input, 959, blockSize, channels);
                EXPECT_TRUE (s.p.driveSmoothed.isSmoothing());
                EXPECT_TRUE (s.p.gainSmoothed.isSmoothing());

                stageOnConstant (s.p, input, 1, blockSize, channels);
                EXPECT_FALSE (s.p.driveSmoothed.isSmoothing()) << blockSize << " " << channels << " " << input;
                EXPECT_FALSE (s.p.gainSmoothed.isSmoothing()) << blockSize << " " << channels << " " << input;
                EXPECT_FLOAT_EQ (s.p.driveSmoothed.getCurrentValue(), 1.0f + 23.0f * 0.8f);
                EXPECT_FLOAT_EQ (s.p.gainSmoothed.getCurrentValue(), 1.0f);
            }
        }
    }
}

// Silence into a fresh or re-prepared stage comes out as exact silence from
// the very first sample: no start-up click.
TEST (OutputStage, noClickAfterConstructionOrPrepare)
{
    VoroProcessor p;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The same processor is prepared again each time, so this call must clear the memory that
        // the 0.3 input of the previous round left behind.
        p.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        p.applyOutputStage (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << rate;

        // And after sound has gone through it.
        stageOnConstant (p, 0.3f, 1000);
    }

    // Never prepared: the constructor alone has to leave the stage at rest.
    VoroProcessor fresh;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    fresh.applyOutputStage (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (OutputStage, stereoChannelsShareDriveAndGainButKeepTheirOwnMemory)
{
    Settled s (0.5f);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample (0, i, 0.2f * std::sin (0.05f * (float) i));
        // Both channels match for 128 frames, then the second flips its sign. From there, memory
        // shared between the channels would change the output.
        buffer.setSample (1, i, i < 128 ? buffer.getSample (0, i) : -buffer.getSample (0, i));
    }
    s.p.applyOutputStage (buffer);

    // A second processor gets the right channel's signal alone, in mono. Exact equality shows that
    // the left channel had no influence on it.
    Settled mono (0.5f);
    juce::AudioBuffer<float> right (1, 256);
    for (int i = 0; i < 256; ++i)
        right.setSample (0, i, i < 128 ? 0.2f * std::sin (0.05f * (float) i) : -0.2f * std::sin (0.05f * (float) i));
    mono.p.applyOutputStage (right);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (1, i), right.getSample (0, i)) << i;
}

// Silent frames after sound, inside a sounding block, come out as exact zeros.
TEST (OutputStage, silenceAfterSoundIsExactlyZeroWithinABlock)
{
    Settled s (0.3f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        buffer.setSample (ch, 10, 0.5f);
    s.p.applyOutputStage (buffer);
    EXPECT_NE (buffer.getSample (0, 10), 0.0f);
    // Each output depends on the current and the previous input, so the pulse at frame 10 still
    // affects frame 11, and exact zeros are due from frame 12.
    for (int i = 12; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;
}
