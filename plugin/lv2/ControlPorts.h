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

    // After a state restore (not on the audio thread: a host does not run a
    // block meanwhile): what the ports hold now counts as seen. A port that
    // still holds it at the next block is not applied: a session saved before
    // the ports existed holds no values for them, and the restored sound must
    // stay. A port the host set since (a session of this version sets them to
    // the saved values, a preset to its own) is applied.
    void restored() noexcept;

    // On the message thread: the listeners of every parameter the audio
    // thread moved since the last call hear its value.
    void notifyListeners();

    juce::RangedAudioParameter& parameter (int index) const noexcept { return *controls[(size_t) index].parameter; }

    // The plain value a port value sets `parameter` to: clamped, on its grid.
    float legalValue (int parameter, float portValue) const noexcept;

    // Whether the audio thread has seen `portValue` in the port already
    // (applied it, or taken it as it was after a restore): a host telling the
    // editor of it brings no news. Any thread; once it is true, the parameter
    // holds what the audio thread applied of it (until something else moves
    // the parameter).
    bool hasSeen (int parameter, float portValue) const noexcept;

    // Whether the parameter holds what `portValue` sets it to: within half a
    // step of its grid, as a value comes back from the normalised range.
    bool holds (int parameter, float portValue) const noexcept;

private:
    struct Control
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* live = nullptr;   // what the voices read
    };

    std::array<Control, (size_t) parameters::count> controls;
    std::array<const float*, (size_t) parameters::count> ports {};
    // The port values last seen, one per port: written by the audio thread
    // (and by a restore) after the parameter took the value, read by the
    // editor's thread.
    std::array<std::atomic<float>, (size_t) parameters::count> seen {};
    std::atomic<uint32_t> moved { 0 };        // one bit a parameter

    static_assert (parameters::count <= 32, "one bit a parameter");
};
