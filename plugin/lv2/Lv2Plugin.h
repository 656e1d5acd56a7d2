#pragma once

#include "ControlPorts.h"
#include "Lv2Framework.h"
#include "Lv2Ports.h"
#include "processor/PluginProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>

// One instance of the LV2 plug-in: the processor with its synthesiser and
// voices, driven block by block from the host's ports.
//
// A block reads the control ports (a moved one reaches its parameter), turns
// the MIDI of the input sequence into the processor's MIDI buffer, and calls
// processBlock on the host's own output buffers. Nothing is allocated, no
// lock is taken beyond the synthesiser's own, no listener is called.
class Lv2Plugin
{
public:
    // Nothing when the host gives no URID map (a required feature).
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t frames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    VoroProcessor& processor() noexcept { return voro; }
    ControlPorts& controlPorts() noexcept { return controls; }

    // The framework's base64 of the processor's state, as the plug-in's
    // LV2 state has held it from the first version on.
    static juce::String encodeState (const juce::MemoryBlock& state);
    static juce::MemoryBlock decodeState (const char* text, size_t size);

private:
    Lv2Plugin (double sampleRate, int maxBlock, const LV2_URID_Map& map);

    // Frames [start, start + frames) of a block of `total`, with the MIDI
    // events that fall into them.
    void runPiece (float* const* channels, int numChannels, uint32_t start, uint32_t frames, uint32_t total) noexcept;
    void readMidi (uint32_t start, uint32_t end, uint32_t total) noexcept;

    // An instance is made and destroyed within a turn (Lv2Framework.h),
    // taken first and let go last, with the framework it uses.
    std::unique_lock<std::mutex> turn { Lv2Framework::turns() };
    std::shared_ptr<void> framework { Lv2Framework::use() };

    // Made as an LV2 plug-in's: the framework's wrapper type is set around
    // the processor's construction.
    struct WrapperType
    {
        explicit WrapperType (juce::AudioProcessor::WrapperType type) { juce::AudioProcessor::setTypeOfNextNewPlugin (type); }
    };

    // The processor inside the instance, and what a block reads of the
    // instance right after it, next to the processor's own block state (its
    // voices, synthesiser and output stage come last in it): one allocation,
    // fewer pages a block touches.
    WrapperType asLv2 { juce::AudioProcessor::wrapperType_LV2 };
    VoroProcessor voro;
    WrapperType asUndefined { juce::AudioProcessor::wrapperType_Undefined };
    ControlPorts controls { voro.apvts };
    juce::MidiBuffer midi;
    static constexpr int midiRoom = 8192;   // bytes reserved for a block's MIDI
    int midiBytes = 0;
    int maxBlock;

    struct Urids
    {
        LV2_URID midiEvent, atomString, atomInt, atomSequence, stateString, program;
    } urids;

    float* audio[2] {};
    const LV2_Atom_Sequence* events = nullptr;
    LV2_Atom_Sequence* eventsOut = nullptr;
    float* latency = nullptr;
    const float* freeWheeling = nullptr;
    const float* enabled = nullptr;

    bool wasFreeWheeling = false;
    bool wasEnabled = true;
};
