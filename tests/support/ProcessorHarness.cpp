/*
 * Drives a processor offline and measures the waveform it gives. A processor is prepared first,
 * then rendered block by block with events placed by absolute sample, and the resulting vector
 * goes to the measuring functions, whose ranges are half-open and cut off at the vector's end. The
 * click and attack measures both rest on the largest difference between neighbouring samples.
 */
#include "ProcessorHarness.h"

#include <algorithm>
#include <cmath>

namespace harness
{
void setParam (VoroProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    jassert (param != nullptr);
    // The setter takes the normalised 0 to 1 value, so the plain one is converted through the
    // parameter's own range.
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

float getParam (VoroProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

void prepare (VoroProcessor& p, double sampleRate, int blockSize, int numChannels)
{
    auto layout = p.getBusesLayout();
    layout.getChannelSet (false, 0) = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    // Stores the rate and block size that attackStep later reads back from the processor.
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

std::vector<float> render (VoroProcessor& p, int numSamples, int blockSize,
                           const std::vector<NoteEvent>& events, std::vector<float>* right)
{
    const int numChannels = p.getTotalNumOutputChannels();
    std::vector<float> left ((size_t) numSamples);
    if (right != nullptr)
        right->assign ((size_t) numSamples, 0.0f);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 256 give three full ones and
        // one of 232.
        const int n = std::min (blockSize, numSamples - start);
        buffer.setSize (numChannels, n, false, false, true);
        midi.clear();

        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);

        p.processBlock (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), n, left.begin() + start);
        if (right != nullptr && numChannels > 1)
            std::copy_n (buffer.getReadPointer (1), n, right->begin() + start);
    }

    return left;
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    // Starts at 1 because each step needs a predecessor; with a later start, the step into the
    // first sample of the range counts too.
    for (size_t n = std::max<size_t> (1, from); n < std::min (to, x.size()); ++n)
        m = std::max (m, std::abs (x[n] - x[n - 1]));
    return m;
}

// Compares the largest step in the millisecond from the event on with the largest before it plus
// the allowance. Steps of 0.03 after and 0.01 before, with 0.005 allowed, give 2; above 1 the
// event stands out.
float clickRatio (const std::vector<float>& x, size_t event, double sampleRate, float allowance, double beforeSeconds)
{
    const auto ms = (size_t) std::lround (0.001 * sampleRate);
    // Limited to the event's own position, or the unsigned subtraction below would wrap.
    const auto before = std::min (event, (size_t) std::lround (beforeSeconds * sampleRate));
    const float after = largestStep (x, event, event + ms);
    const float bound = largestStep (x, event - before, event) + allowance;
    return after > 0.0f ? after / std::max (bound, 1.0e-9f) : 0.0f;
}

float attackStep (VoroProcessor& p, int note, float velocity, int wheel, double seconds)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);

    // A new instance with the same state, so notes still sounding in the given processor stay out
    // of the measurement and its playback is not disturbed.
    VoroProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    prepare (fresh, p.getSampleRate(), p.getBlockSize(), p.getTotalNumOutputChannels());

    const auto x = render (fresh, (int) std::lround (seconds * p.getSampleRate()) + 1, p.getBlockSize(),
                           { { 0, juce::MidiMessage::pitchWheel (1, wheel) }, { 0, juce::MidiMessage::noteOn (1, note, velocity) } });
    return largestStep (x, 0, x.size());
}
} // namespace harness
