#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The plug-in's nine parameters as the command line knows them: how they are
// called, the unit their plain values are in and the range those values may
// take. Values given on the command line are checked against this table
// before they are handed to the plug-in.
struct ParameterInfo
{
    enum class Unit { fraction, seconds, decibels };

    const char* id;     // "drive"
    const char* name;   // "Drive", the name the plug-in reports to a host
    Unit unit;
    float min;
    float max;

    // "0 to 1 (0 % to 100 %)", "1 ms to 2 s", "-60 dB to 6 dB"
    juce::String rangeText() const;
    // "a fraction 0..1 or a percentage", ...
    juce::String unitText() const;
};

namespace ParameterTable
{
const std::vector<ParameterInfo>& all();

// By identifier or by name, ignoring case; null when neither matches.
const ParameterInfo* find (const juce::String& idOrName);

// "punch, harm, attack, ..."
juce::String listOfIds();

// Reads a value in the parameter's own unit ("0.25", "-3") or with a unit the
// plug-in shows ("250 ms", "1.5 s", "40 %", "-3 dB"), and checks it against
// the range. Returns the plain value, or nothing with the reason in `error`.
std::optional<float> parseValue (const ParameterInfo& info, const juce::String& text, juce::String& error);
} // namespace ParameterTable
