/*
 * Builds one table of parameter descriptions on first use and answers from it: lookups, listings,
 * range and unit texts, and checks of typed values. A caller looks up an entry, then passes it to
 * the value check, which yields text for the plug-in or a reason for refusal. Whether the entry
 * has a unit decides the path: without one, the text must match a choice; with one, it is read as
 * a number and held to the range.
 */
#include "ParameterTable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Zeros go before the point, so 20 runs "20.000000", "20.", "20": the point shields the zeros to
// its left.
juce::String number (double v)
{
    // Shortest text that reads back as the same float: "0.001", "2", "-60".
    return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String timeText (double seconds)
{
    // A float 0.001 times 1000 is slightly above 1; the six decimals in number() round that away,
    // giving "1 ms".
    return seconds < 1.0 ? number (seconds * 1000.0) + " ms" : number (seconds) + " s";
}

// Only picks the wording of an error. strtod accepts a numeric prefix, so "12 apples" passes,
// while "inf" and "nan", which it also parses, fail the finite test.
bool startsWithNumber (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);
    return end != start && std::isfinite (value);
}

std::vector<ParameterInfo> describeTable (const std::vector<std::unique_ptr<juce::RangedAudioParameter>>& parameters)
{
    std::vector<ParameterInfo> table;

    for (const auto& p : parameters)
    {
        ParameterInfo info;
        // Borrowed pointer: the parameter objects must outlive the table.
        info.parameter = p.get();
        info.id = p->getParameterID();
        info.name = p->getName (64);
        info.unit = Params::unitOf (*p);
        if (! info.unit && p->isDiscrete())
            info.choices = p->getAllValueStrings();
        table.push_back (info);
    }

    return table;
}
} // namespace

juce::String ParameterInfo::rangeText() const
{
    if (! unit)
        return choices.joinIntoString (", ");

    const auto& range = parameter->getNormalisableRange();
    const double min = range.start, max = range.end;

    switch (*unit)
    {
        case Params::Unit::percent: return number (min) + " to " + number (max) + " (" + number (min * 100.0) + " % to "
                                           + number (max * 100.0) + " %)";
        case Params::Unit::time:    return timeText (min) + " to " + timeText (max);
        case Params::Unit::decibel: return number (min) + " dB to " + number (max) + " dB";
        case Params::Unit::semitone:
        case Params::Unit::bendRange: return number (min) + " st to " + number (max) + " st";
        case Params::Unit::cent:    return number (min) + " ct to " + number (max) + " ct";
        case Params::Unit::millisecond: return number (min) + " ms to " + number (max) + " ms";
        case Params::Unit::frequency: return number (min) + " Hz to " + number (max) + " Hz (Open: no filter)";
    }
    return {};
}

juce::String ParameterInfo::unitText() const
{
    if (! unit)
        return "one of " + choices.joinIntoString (", ");

    switch (*unit)
    {
        case Params::Unit::percent: return "a fraction (0.4) or a percentage (40 %)";
        case Params::Unit::time:    return "seconds (0.25), or a time in s or ms (250 ms)";
        case Params::Unit::decibel: return "decibels (-3 or -3 dB)";
        case Params::Unit::semitone: return "whole semitones (-7 or -7 st)";
        case Params::Unit::bendRange: return "whole semitones at the wheel's ends (12 or 12 st)";
        case Params::Unit::cent:    return "cents (15 or 15 ct)";
        case Params::Unit::millisecond: return "milliseconds (15), or a time in ms or s (15 ms)";
        case Params::Unit::frequency: return "hertz (200), a frequency in Hz or kHz (1.5 kHz), or Open";
    }
    return {};
}

const std::vector<ParameterInfo>& ParameterTable::all()
{
    // The plug-in's own parameter objects, made once from its table.
    static const auto parameters = Params::createParameters();
    // Declared after the parameters it points into, so it is destroyed before them. The table
    // doesn't change afterwards, which keeps the pointers find() returns valid.
    static const auto table = describeTable (parameters);
    return table;
}

// The first match in table order wins, with the identifier and name of one entry both tried before
// the next entry.
const ParameterInfo* ParameterTable::find (const juce::String& idOrName)
{
    const auto wanted = idOrName.trim();

    for (const auto& info : all())
        if (wanted.equalsIgnoreCase (info.id) || wanted.equalsIgnoreCase (info.name))
            return &info;

    return nullptr;
}

juce::String ParameterTable::listOfIds()
{
    juce::StringArray ids;
    for (const auto& info : all())
        ids.add (info.id);
    return ids.joinIntoString (", ");
}

std::optional<juce::String> ParameterTable::readValue (const ParameterInfo& info, const juce::String& text,
                                                       juce::String& error)
{
    const auto trimmed = text.trim();

    if (! info.unit)
    {
        for (const auto& choice : info.choices)
            if (trimmed.equalsIgnoreCase (choice))
                return choice;

        error = "'" + trimmed + "' is not a choice of " + info.id + ", which takes " + info.unitText();
        return {};
    }

    // The plug-in's own reading of a typed value, before it limits it to the
    // range: a value beyond the range is refused here rather than clamped.
    const auto value = Params::readText (trimmed, *info.unit);

    if (! value)
    {
        error = startsWithNumber (trimmed)
                    ? "'" + trimmed + "' is not a value for " + info.id + ", which takes " + info.unitText()
                    : "'" + trimmed + "' is not a number; " + info.id + " takes " + info.unitText();
        return {};
    }

    // The bounds are floats, so the value is compared as one. In double, 0.001 lies just below the
    // float 0.001, and a typed minimum could be refused.
    const auto plain = (float) *value;
    const auto& range = info.parameter->getNormalisableRange();

    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too.
    if (! (plain >= range.start && plain <= range.end))
    {
        error = "'" + trimmed + "' is out of range: " + info.id + " goes from " + info.rangeText();
        return {};
    }

    // The plug-in reads a bare number in the parameter's own unit, as when a
    // value is typed into a host's field.
    char plainText[32];
    // Nine significant digits are enough to bring back the same float: 0.1f becomes "0.100000001".
    std::snprintf (plainText, sizeof (plainText), "%.9g", (double) plain);
    return juce::String (plainText);
}
