#include "ParameterTable.h"

#include <cmath>
#include <cstdlib>

namespace
{
juce::String number (double v)
{
    // Shortest text that reads back as the same float: "0.001", "2", "-60".
    return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String timeText (double seconds)
{
    return seconds < 1.0 ? number (seconds * 1000.0) + " ms" : number (seconds) + " s";
}
} // namespace

juce::String ParameterInfo::rangeText() const
{
    switch (unit)
    {
        case Unit::fraction: return number (min) + " to " + number (max) + " (" + number (min * 100.0) + " % to "
                                    + number (max * 100.0) + " %)";
        case Unit::seconds:  return timeText (min) + " to " + timeText (max);
        case Unit::decibels: return number (min) + " dB to " + number (max) + " dB";
    }
    return {};
}

juce::String ParameterInfo::unitText() const
{
    switch (unit)
    {
        case Unit::fraction: return "a fraction (0.4) or a percentage (40 %)";
        case Unit::seconds:  return "seconds (0.25), or a time in s or ms (250 ms)";
        case Unit::decibels: return "decibels (-3 or -3 dB)";
    }
    return {};
}

const std::vector<ParameterInfo>& ParameterTable::all()
{
    using Unit = ParameterInfo::Unit;

    static const std::vector<ParameterInfo> table {
        { "punch",   "Punch",    Unit::fraction, 0.0f,   1.0f },
        { "harm",    "Harmonic", Unit::fraction, 0.0f,   1.0f },
        { "attack",  "Attack",   Unit::seconds,  0.001f, 2.0f },
        { "decay",   "Decay",    Unit::seconds,  0.001f, 5.0f },
        { "sustain", "Sustain",  Unit::fraction, 0.0f,   1.0f },
        { "release", "Release",  Unit::seconds,  0.001f, 5.0f },
        { "glide",   "Glide",    Unit::fraction, 0.0f,   1.0f },
        { "drive",   "Drive",    Unit::fraction, 0.0f,   1.0f },
        { "volume",  "Volume",   Unit::decibels, -60.0f, 6.0f },
    };
    return table;
}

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

std::optional<float> ParameterTable::parseValue (const ParameterInfo& info, const juce::String& text, juce::String& error)
{
    using Unit = ParameterInfo::Unit;

    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double number = std::strtod (start, &end);

    if (end == start || ! std::isfinite (number))
    {
        error = "'" + trimmed + "' is not a number; " + info.id + " takes " + info.unitText();
        return {};
    }

    const auto suffix = juce::String (juce::CharPointer_UTF8 (end)).trim().toLowerCase();
    double value = number;

    if (suffix.isNotEmpty())
    {
        if (info.unit == Unit::fraction && suffix == "%")
            value = number / 100.0;
        else if (info.unit == Unit::seconds && suffix == "ms")
            value = number / 1000.0;
        else if (info.unit == Unit::seconds && suffix == "s")
            value = number;
        else if (info.unit == Unit::decibels && suffix == "db")
            value = number;
        else
        {
            error = "'" + trimmed + "' is not a value for " + info.id + ", which takes " + info.unitText();
            return {};
        }
    }

    const auto plain = (float) value;

    if (plain < info.min || plain > info.max)
    {
        error = "'" + trimmed + "' is out of range: " + info.id + " goes from " + info.rangeText();
        return {};
    }

    return plain;
}
