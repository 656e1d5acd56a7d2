#pragma once

#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// The plug-in's parameters as the command line knows them, read from the
// table the plug-in itself is built from (Params): identifiers, names,
// ranges, units or choices, and the plug-in's own reading of typed values.
// Values given on the command line are checked here before they are handed
// to the hosted plug-in.
struct ParameterInfo
{
    const juce::RangedAudioParameter* parameter = nullptr;   // the table's own object
    juce::String id;                               // "drive"
    juce::String name;                             // "Drive", the name the plug-in reports to a host
    std::optional<Params::Unit> unit;              // none for a choice
    juce::StringArray choices;                     // a choice's names, in order

    // "0 to 1 (0 % to 100 %)", "1 ms to 2 s", "-60 dB to 6 dB", "Poly, Mono, Legato"
    juce::String rangeText() const;
    // "a fraction (0.4) or a percentage (40 %)", ..., "one of Poly, Mono, Legato"
    juce::String unitText() const;
};

namespace ParameterTable
{
const std::vector<ParameterInfo>& all();

// By identifier or by name, ignoring case; null when neither matches.
const ParameterInfo* find (const juce::String& idOrName);

// "punch, harm, attack, ..."
juce::String listOfIds();

// Reads a value in the parameter's own unit ("0.25", "-3"), with a unit the
// plug-in shows ("250 ms", "1.5 s", "40 %", "-3 dB") or, for a choice, one of
// its names in any case ("mono"), and checks it against the range. Returns
// the text the plug-in reads as that value (the plain number, or the choice's
// name as the plug-in spells it), or nothing with the reason in `error`.
std::optional<juce::String> readValue (const ParameterInfo& info, const juce::String& text, juce::String& error);
} // namespace ParameterTable
