/*
 * Moves a parameter only when its connected port differs from the value last seen there, and
 * leaves telling the listeners to a later call. apply compares, stores and collects one bit per
 * moved parameter; notifyListeners takes those bits and clears them. restored rewrites just the
 * baseline, leaving the parameters alone.
 */
#include "ControlPorts.h"

#include <cmath>
#include <cstring>

// The parameters and live values stay owned by state, which must outlive this object.
ControlPorts::ControlPorts (juce::AudioProcessorValueTreeState& state)
{
    for (int i = 0; i < parameters::count; ++i)
    {
        const auto* id = parameters::table[i].id;
        controls[(size_t) i] = { state.getParameter (id), state.getRawParameterValue (id) };
        jassert (controls[(size_t) i].parameter != nullptr && controls[(size_t) i].live != nullptr);
        // A new instance plays the defaults: a port a host set otherwise
        // before the first block is applied.
        seen[(size_t) i].store (parameters::table[i].defaultValue, std::memory_order_relaxed);
    }
}

float ControlPorts::legalValue (int parameter, float portValue) const noexcept
{
    const auto& range = controls[(size_t) parameter].parameter->getNormalisableRange();
    // Clamped first, then snapped: on a range of 0 to 10 in steps of 0.5, 12.3 gives 10 and 3.3
    // gives 3.5.
    return range.snapToLegalValue (juce::jlimit (range.start, range.end, portValue));
}

void ControlPorts::apply() noexcept
{
    uint32_t movedNow = 0;

    for (size_t i = 0; i < ports.size(); ++i)
    {
        if (ports[i] == nullptr)
            continue;

        const float value = *ports[i];

        // Bit for bit what it was: nothing to do (a port left at NaN too).
        const float last = seen[i].load (std::memory_order_relaxed);
        if (std::memcmp (&last, &value, sizeof value) == 0)
            continue;

        if (std::isfinite (value))
        {
            auto& control = controls[i];
            control.parameter->setValue (control.parameter->convertTo0to1 (legalValue ((int) i, value)));
            // setValue calls no listener, and the value tree refreshes its raw value from one, so
            // the live value is stored here, read back from the parameter so the two agree.
            control.live->store (control.parameter->convertFrom0to1 (control.parameter->getValue()), std::memory_order_relaxed);
            movedNow |= 1u << i;
        }

        // Seen once the parameter holds it: the editor, finding the value
        // seen, finds the parameter moved too.
        seen[i].store (value, std::memory_order_release);
    }

    // Or-ed in, so bits the message thread has not collected yet survive.
    if (movedNow != 0)
        moved.fetch_or (movedNow, std::memory_order_release);
}

void ControlPorts::restored() noexcept
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i] != nullptr)
            seen[i].store (*ports[i], std::memory_order_release);
}

bool ControlPorts::hasSeen (int parameter, float portValue) const noexcept
{
    const float value = seen[(size_t) parameter].load (std::memory_order_acquire);
    return std::memcmp (&value, &portValue, sizeof value) == 0;
}

bool ControlPorts::holds (int parameter, float portValue) const noexcept
{
    const auto& p = *controls[(size_t) parameter].parameter;
    const auto& range = p.getNormalisableRange();
    const float held = p.convertFrom0to1 (p.getValue());
    // A step of 0.5 allows 0.25; a stepless range of 0 to 100 allows 0.0001 for float rounding.
    const float tolerance = range.interval > 0.0f ? range.interval * 0.5f : (range.end - range.start) * 1.0e-6f;
    return std::abs (held - legalValue (parameter, portValue)) <= tolerance;
}

void ControlPorts::notifyListeners()
{
    // The plain load spares an atomic write when nothing moved. A bit set after the exchange waits
    // for the next call.
    auto bits = moved.load (std::memory_order_relaxed) != 0 ? moved.exchange (0, std::memory_order_acquire) : 0u;

    for (size_t i = 0; bits != 0; ++i, bits >>= 1)
        if ((bits & 1u) != 0)
            controls[i].parameter->sendValueChangedMessageToListeners (controls[i].parameter->getValue());
}
