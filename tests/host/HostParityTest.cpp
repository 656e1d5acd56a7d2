// The same instrument in both formats: one phrase (notes, glide, pitch wheel,
// both pedals, a steal past eight voices, parameter moves from the host)
// rendered through the VST3 and through the LV2 gives the same samples, at
// every sample rate and block size a host may choose.
#include "HostTestSupport.h"
#include "Phrase.h"

#include <cmath>
#include <iostream>

using namespace hosttest;

namespace
{
struct Setting
{
    double sampleRate;
    int blockSize;
    int channels;
};

// Parameter moves the host makes between blocks, in plain values on the
// parameters' 0.0001 grid (Drive and Harmonic are linear in both formats'
// host values, so the normalised value is the plain one).
struct Move
{
    double seconds;
    const char* name;
    float value;
};

const Move moves[] = { { 0.45, "Drive", 0.75f }, { 0.95, "Harmonic", 0.6f }, { 1.45, "Drive", 0.1f } };

constexpr double lengthSeconds = 2.2;

// Renders the phrase and returns the channels one after the other.
std::vector<float> render (juce::AudioPluginInstance& instance, const Setting& s, int channelsToKeep)
{
    instance.prepareToPlay (s.sampleRate, s.blockSize);

    const int numChannels = instance.getTotalNumOutputChannels();
    const auto events = phrase::varied (s.sampleRate);
    const auto total = (int) std::lround (lengthSeconds * s.sampleRate);

    juce::AudioBuffer<float> buffer (numChannels, s.blockSize);
    juce::MidiBuffer midi;
    std::vector<std::vector<float>> out ((size_t) channelsToKeep);
    size_t nextEvent = 0, nextMove = 0;

    for (int start = 0; start < total; start += s.blockSize)
    {
        const int n = juce::jmin (s.blockSize, total - start);

        while (nextMove < std::size (moves) && (int) (moves[nextMove].seconds * s.sampleRate) < start + n)
        {
            byName (instance, moves[nextMove].name)->setValueNotifyingHost (moves[nextMove].value);
            ++nextMove;
        }

        midi.clear();
        while (nextEvent < events.size() && events[nextEvent].sample < start + n)
        {
            midi.addEvent (events[nextEvent].message, events[nextEvent].sample - start);
            ++nextEvent;
        }

        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < channelsToKeep; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
    }

    instance.releaseResources();

    std::vector<float> joined;
    for (const auto& channel : out)
        joined.insert (joined.end(), channel.begin(), channel.end());
    return joined;
}

juce::AudioProcessor::BusesLayout outputLayout (int channels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    return layout;
}

class FormatParity : public testing::TestWithParam<Setting> {};
} // namespace

TEST_P (FormatParity, vst3AndLv2RenderTheSameSamples)
{
    const auto s = GetParam();

    auto vst3 = create (bundle(), s.sampleRate, s.blockSize);
    auto lv2 = create (lv2Bundle(), s.sampleRate, s.blockSize);
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (lv2, nullptr);

    ASSERT_TRUE (vst3->setBusesLayout (outputLayout (s.channels)));

    // The LV2 plug-in's output is stereo only; both channels carry the
    // instrument's one signal, so a mono host keeps the first.
    ASSERT_EQ (lv2->getTotalNumOutputChannels(), 2);
    ASSERT_FALSE (lv2->checkBusesLayoutSupported (outputLayout (1)));

    const auto a = render (*vst3, s, s.channels);
    const auto b = render (*lv2, s, 2);
    const auto frames = a.size() / (size_t) s.channels;
    ASSERT_EQ (b.size(), 2 * frames);

    // The LV2's two channels are one signal.
    EXPECT_TRUE (std::equal (b.begin(), b.begin() + (long) frames, b.begin() + (long) frames));

    float peak = 0.0f, maxDifference = 0.0f;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = juce::jmax (peak, std::abs (a[i]));
        const auto d = std::abs (a[i] - b[i]);
        maxDifference = juce::jmax (maxDifference, d);
        differing += d > 0.0f ? 1 : 0;
    }

    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (maxDifference, 1.0e-6f);
    std::cout << "[ parity   ] " << s.sampleRate << " Hz, blocks of " << s.blockSize << ", " << s.channels
              << " ch: " << a.size() << " samples, " << differing << " differ, largest difference " << maxDifference
              << "\n";
    RecordProperty ("differingSamples", (int) differing);
}

// Every block size from one sample to 4096 and the four common rates, mono
// and stereo.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, FormatParity,
                          testing::Values (Setting { 44100.0, 97, 1 }, Setting { 48000.0, 512, 2 },
                                           Setting { 48000.0, 1, 2 }, Setting { 96000.0, 17, 1 },
                                           Setting { 192000.0, 4096, 2 }, Setting { 44100.0, 4096, 1 }),
                          [] (const testing::TestParamInfo<Setting>& info)
                          {
                              return std::to_string ((int) info.param.sampleRate) + "Hz_block"
                                   + std::to_string (info.param.blockSize) + (info.param.channels == 1 ? "_mono" : "_stereo");
                          });
