// Whatever a host sends, the output stays finite and bounded.
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds one random message on a random channel. Cases 0 and 1 both start notes, so note-ons come
// up twice as often as each other kind, and a drawn velocity of 0 makes a note-on that MIDI reads
// as a note-off.
juce::MidiMessage randomMessage (juce::Random& r)
{
    const int channel = r.nextInt ({ 1, 17 });
    switch (r.nextInt (9))
    {
        case 0:
        case 1:  return juce::MidiMessage::noteOn (channel, r.nextInt (128), (juce::uint8) r.nextInt (128));
        case 2:  return juce::MidiMessage::noteOff (channel, r.nextInt (128), (juce::uint8) r.nextInt (128));
        case 3:  return juce::MidiMessage::pitchWheel (channel, r.nextInt (16384));
        case 4:  return juce::MidiMessage::controllerEvent (channel, r.nextInt (128), r.nextInt (128));
        case 5:  return juce::MidiMessage::aftertouchChange (channel, r.nextInt (128), r.nextInt (128));
        case 6:  return juce::MidiMessage::channelPressureChange (channel, r.nextInt (128));
        case 7:  return juce::MidiMessage::programChange (channel, r.nextInt (128));
        default: return juce::MidiMessage::allNotesOff (channel);
    }
}
} // namespace

TEST (EngineFuzz, randomMidiParametersBlockSizesAndRatesStayFiniteAndBounded)
{
    juce::Random r (20261213);
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

    for (int round = 0; round < 28; ++round)
    {
        VoroProcessor p;
        const double rate = rates[round % 7];
        const int channels = 1 + round % 2;
        const int announced = 256;
        harness::prepare (p, rate, announced, channels);

        juce::AudioBuffer<float> buffer (channels, 4096);
        juce::MidiBuffer midi;
        float loudest = 0.0f;

        // The play mode is held at Poly, Mono or Legato for a round, or jumps with the rest.
        auto* mode = p.apvts.getParameter ("mode");
        const bool modeJumps = round % 4 == 3;
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) (round % 3)));

        for (int block = 0; block < 120; ++block)
        {
            // Every parameter jumps, often to its extremes.
            for (auto* param : p.getParameters())
            {
                if (param == mode && ! modeJumps)
                    continue;

                const int pick = r.nextInt (4);
                param->setValueNotifyingHost (pick == 0 ? 0.0f : pick == 1 ? 1.0f : r.nextFloat());
            }

            const int lengths[] = { 0, 1, 3, 17, announced, 1000, 4096 };
            const int n = lengths[r.nextInt (7)];
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, r.nextFloat() * 1.0e6f);   // garbage from the host

            midi.clear();
            for (int e = r.nextInt (12); --e >= 0;)
                midi.addEvent (randomMessage (r), n > 0 ? r.nextInt (n) : 0);

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float s = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (s)) << rate << " block " << block;
                    loudest = std::max (loudest, std::abs (s));
                }
            ASSERT_TRUE (std::isfinite (p.meterLevels.output.load()));
        }

        // The shaper's negative limit at drive 0, times +6 dB, bounds every
        // output, times the most the Tone's low-pass can make of a bounded
        // signal (the sum of its impulse response's magnitudes, 2.04 at its
        // highest cutoff, 0.45 of the rate; 1.09 at 60 Hz).
        EXPECT_LE (loudest, 1.7f * 1.9953f * 2.04f) << rate;
        ASSERT_TRUE (std::isfinite (p.meterLevels.reduction.load()));
    }
}

TEST (EngineFuzz, anIdleInstanceSettlesToExactZeros)
{
    VoroProcessor p;
    harness::prepare (p, 48000.0, 512);
    harness::setParam (p, "release", 5.0f);
    // The key is down for 0.1 s, so 0.4 s of the release falls in this render and 6 s in the next:
    // 6.4 s against a release of 5 s.
    harness::render (p, 24000, 512, { { 0, juce::MidiMessage::noteOn (1, 30, 1.0f) },
                                      { 4800, juce::MidiMessage::noteOff (1, 30) } });
    // A 5 s release tail: it ends, and what follows is exact zeros.
    harness::render (p, 48000 * 6, 512);
    const auto out = harness::render (p, 4096, 512);
    EXPECT_EQ (harness::peak (out), 0.0f);
}
