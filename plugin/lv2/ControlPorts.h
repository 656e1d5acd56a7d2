#pragma once

#include "Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The parameters' control ports as the audio thread reads them. A port's
// value reaches its parameter only when it moved since the last block (or
// since the baseline a state restore leaves), clamped to the range and on the
// parameter's grid; a value that is not a finite number changes nothing.
//
// No listener is called on the audio thread: the value goes into the
// parameter and into the live value the voices read, and the parameter is
// marked. The editor's side (notifyListeners, on the message thread) tells
// the parameter's listeners later, so that the knobs follow.
class ControlPorts
{
public:
    explicit ControlPorts (juce::AudioProcessorValueTreeState& state);

    void connect (int parameter, const float* port) noexcept { ports[(size_t) parameter] = port; }

    // On the audio thread, once a block.
    void apply() noexcept;

    // After a state restore: the ports' values at the next block are taken
    // as they are, not applied (a host sets them after the restore, and an
    // older session holds none for them).
    void takeBaselineAtNextBlock() noexcept { rebaseline.store (true, std::memory_order_release); }

    // On the message thread: the listeners of every parameter the audio
    // thread moved since the last call hear its value.
    void notifyListeners();

    // The plain value a port value sets `parameter` to: clamped, on its grid.
    float legalValue (int parameter, float portValue) const noexcept;

private:
    struct Control
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* live = nullptr;   // what the voices read
    };

    std::array<Control, (size_t) parameters::count> controls;
    std::array<const float*, (size_t) parameters::count> ports {};
    std::array<float, (size_t) parameters::count> baseline {};
    std::atomic<uint32_t> moved { 0 };        // one bit a parameter
    std::atomic<bool> rebaseline { false };

    static_assert (parameters::count <= 32, "one bit a parameter");
};
