/*
 * Feeds constant, sine and random buffers straight into the processor's output stage, with no
 * notes played, and checks its gain, saturation limits, ramps and exact silence. Most tests start
 * from a processor whose parameters were set, then prepared, then run on silence until the drive
 * and volume ramps ended; they then measure the settled curve or a new ramp. The stage carries its
 * ramps and the shaper's memory from call to call, so the order of calls on one processor matters.
 * The last test recomputes each frame from the written-out formulas and compares.
 */
#include "dsp/OutputStage.h"
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The float 0.3 widened to double, about 0.300000012, which is not the double 0.3.
constexpr double bias = (double) 0.3f;

// Runs the output stage on a constant input, in blocks, and returns the
// last output sample of channel 0.
float stageOnConstant (VoroProcessor& p, float input, int numFrames, int blockSize = 512, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    float last = 0.0f;
    for (int done = 0; done < numFrames; done += blockSize)
    {
        // The last block is cut short so that exactly numFrames go through: 959 in blocks of 512
        // is 512 and then 447. The ramp test counts on this.
        const int n = std::min (blockSize, numFrames - done);
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, n);
        p.applyOutputStage (buffer);
        last = buffer.getSample (0, n - 1);
    }
    return last;
}

// A processor at rest at the given drive and volume. The 2048 silent frames outlast the 960 that a
// 0.02 s ramp takes at 48000, and they leave the shaper remembering silence.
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
        // Small enough for the curve to be nearly straight: at drive 1, k is 24 and the shaper's
        // argument moves by only 0.00024 from the bias.
        const float in = 1.0e-5f;
        EXPECT_NEAR (stageOnConstant (s.p, in, 512) / in, c.gain, 0.01) << c.drive;

        // The worked formula: k (1 - tanh²(b)) / tanh(k).
        const double k = 1.0 + 23.0 * c.drive;
        EXPECT_NEAR (c.gain, k * (1.0 - std::pow (std::tanh (bias), 2.0)) / std::tanh (k), 0.01);
    }
}

TEST (OutputStage, largeInputsSaturateAsymmetrically)
{
    // The limits are 1 or -1, minus tanh(0.3), over tanh(k). With tanh(0.3) near 0.2913, drive 1
    // gives 0.709 and -1.291; at drive 0, dividing by tanh(1), near 0.7616, widens them to 0.931
    // and -1.696.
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
    // Dividing by this 0 dB result cancels the shaper's share, which is the same at equal drive
    // and input, and leaves the volume gain alone.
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
            for (float input : { 0.0f, 0.1f })
            {
                Settled s (0.3f, -6.0f);
                harness::setParam (s.p, "drive", 0.8f);
                harness::setParam (s.p, "volume", 0.0f);

                // 0.02 s at 48000 is 960 frames: after 959 both ramps must still be moving, and
                // one more frame must end them.
                stageOnConstant (s.p, input, 959, blockSize, channels);
                EXPECT_TRUE (s.p.outputStage.driveSmoothed.isSmoothing());
                EXPECT_TRUE (s.p.outputStage.gainSmoothed.isSmoothing());

                stageOnConstant (s.p, input, 1, blockSize, channels);
                EXPECT_FALSE (s.p.outputStage.driveSmoothed.isSmoothing()) << blockSize << " " << channels << " " << input;
                EXPECT_FALSE (s.p.outputStage.gainSmoothed.isSmoothing()) << blockSize << " " << channels << " " << input;
                EXPECT_FLOAT_EQ (s.p.outputStage.driveSmoothed.getCurrentValue(), 1.0f + 23.0f * 0.8f);
                EXPECT_FLOAT_EQ (s.p.outputStage.gainSmoothed.getCurrentValue(), 1.0f);
            }
        }
    }
}

// Silence into a fresh or re-prepared stage comes out as exact silence from
// the very first sample: no start-up click.
TEST (OutputStage, noClickAfterConstructionOrPrepare)
{
    VoroProcessor p;
    // The same processor is prepared again each time, so the second and third passes follow the
    // 0.3 input of the pass before; prepareToPlay has to clear what that left in the shaper.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        p.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        p.applyOutputStage (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << rate;

        // And after sound has gone through it.
        stageOnConstant (p, 0.3f, 1000);
    }

    // Never prepared: the state set up by construction alone must already give silence.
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
        // Equal to the left for 128 frames, then inverted, so the channels part in mid-block.
        // Memory mixed between them would make the right differ from the mono run below.
        buffer.setSample (1, i, i < 128 ? buffer.getSample (0, i) : -buffer.getSample (0, i));
    }
    s.p.applyOutputStage (buffer);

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
    // Frame 11 is left out: the shaper works on pairs of neighbouring samples, so the 0.5 at frame
    // 10 still reaches it. From 12 on, both samples of the pair are silent.
    for (int i = 12; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;
}

// The shaper in stretches against the formulas frame by frame, on inputs made
// to be hard: steps just either side of the anti-aliasing threshold, runs of
// equal samples, saturation, host-sized garbage, a drive ramp, block lengths
// that are not whole vectors, and two unlinked channels or three sharing memory.
TEST (OutputStage, stretchesMatchTheFormulasFrameByFrame)
{
    for (int channels : { 1, 2, 3 })
    {
        for (int blockSize : { 1, 7, 64, 65, 517 })
        {
            Settled s (0.3f, -6.0f);
            harness::setParam (s.p, "drive", 0.8f);           // k ramps from 7.9 to 19.4 over the first 960 frames
            const int total = 3000;

            juce::Random r (blockSize * 10 + channels);
            std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> (total));
            for (int ch = 0; ch < channels; ++ch)
            {
                float v = 0.01f;
                for (int i = 0; i < total; ++i)
                {
                    // Ten parts of 300 frames. In parts 1 and 6 a step is 0.9 to 1.1 times 1.0e-6
                    // / 19.4, which straddles the 1.0e-6 threshold once k has reached 19.4, as in
                    // part 6. In part 1 the ramp has k at only about 11.5 to 15.1, so the steps
                    // stay below it.
                    const int part = i / 300;
                    if (part == 0 || part == 5)
                        v = 0.3f * std::sin (0.01f * (float) i * (float) (ch + 1));
                    else if (part == 1 || part == 6)
                        v += (r.nextBool() ? 1.0f : -1.0f) * (0.9f + 0.2f * r.nextFloat()) * 1.0e-6f / 19.4f;
                    else if (part == 2)
                        v = (i / 7) % 2 == 0 ? 0.2f : -0.1f;
                    else if (part == 3)
                        v = (r.nextFloat() - 0.5f) * 200.0f;
                    else if (part == 4)
                        v = (r.nextFloat() - 0.5f) * 2.0e6f;
                    else
                        v = ch == 0 ? 0.05f * (float) (i % 13) : v * 0.999f;
                    in[(size_t) ch][(size_t) i] = v;
                }
            }

            // The formulas, frame by frame, as written out (ln cosh in the form
            // that does not overflow for the garbage).
            auto lnCosh = [] (double x) { return std::abs (x) + std::log1p (std::exp (-2.0 * std::abs (x))) - std::log (2.0); };
            // Both start at the old settings. The reset comes before the new target, because it
            // snaps the current value to the target and would otherwise skip the ramp.
            juce::SmoothedValue<float> drive (1.0f + 23.0f * 0.3f), gain (juce::Decibels::decibelsToGain (-6.0f));
            drive.reset (48000.0, 0.02);
            gain.reset (48000.0, 0.02);
            drive.setTargetValue (1.0f + 23.0f * s.p.outputStage.driveParam->load());
            gain.setTargetValue (juce::Decibels::decibelsToGain (s.p.outputStage.volumeParam->load()));
            double prevX[2] = { bias, bias }, prevF[2] = { lnCosh (bias), lnCosh (bias) };
            std::vector<std::vector<float>> expected = in;
            for (int i = 0; i < total; ++i)
            {
                const float k = drive.getNextValue(), g = gain.getNextValue();
                for (int ch = 0; ch < channels; ++ch)
                {
                    // A third channel shares slot 1 with the second, so its previous sample is the
                    // one channel 1 left in this same frame.
                    const int c = std::min (ch, 1);
                    const double x = (double) in[(size_t) ch][(size_t) i] * (double) k + bias;
                    const double F = lnCosh (x);
                    // The average of tanh between the two samples, from its antiderivative ln
                    // cosh. For nearly equal samples the quotient loses its digits, and for equal
                    // ones it is 0 / 0, so tanh at the midpoint takes over.
                    const double y = std::abs (x - prevX[c]) < 1.0e-6 ? std::tanh ((prevX[c] + x) * 0.5)
                                                                      : (F - prevF[c]) / (x - prevX[c]);
                    expected[(size_t) ch][(size_t) i] = (float) (1.0 / std::tanh (k)) * (float) (y - std::tanh (bias)) * g;
                    prevX[c] = x;
                    prevF[c] = F;
                }
            }

            float worst = 0.0f;
            juce::AudioBuffer<float> buffer (channels, blockSize);
            for (int start = 0; start < total; start += blockSize)
            {
                const int n = std::min (blockSize, total - start);
                buffer.setSize (channels, n, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    buffer.copyFrom (ch, 0, in[(size_t) ch].data() + start, n);
                s.p.applyOutputStage (buffer);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float got = buffer.getSample (ch, i);
                        // Checked before the maximum, which would pass over a NaN.
                        ASSERT_TRUE (std::isfinite (got));
                        worst = std::max (worst, std::abs (got - expected[(size_t) ch][(size_t) (start + i)]));
                    }
            }
            EXPECT_LE (worst, 1.0e-6f) << channels << " channels, blocks of " << blockSize;
        }
    }
}
