// The LV2 client's floor: a processor with KELO VORO's bus, MIDI input and
// parameters (so the client announces and reads the same ten properties),
// whose block callback only clears the buffer. What a block of it costs is
// what the framework's client costs before any sound is made; bench/peers
// measures it beside the instrument.
#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class FloorProcessor final : public juce::AudioProcessor
{
public:
    FloorProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
    {
    }

    const juce::String getName() const override { return "KELO floor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        juce::MemoryOutputStream out (destData, false);
        apvts.copyState().writeToStream (out);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
        if (tree.isValid())
            apvts.replaceState (tree);
    }

private:
    juce::AudioProcessorValueTreeState apvts;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FloorProcessor();
}
