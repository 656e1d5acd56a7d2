/*
 * Builds the host's parameter objects from the rows of the parameter table and converts their
 * values to text and back. createLayout hands over what createParameters makes: a row with named
 * choices becomes a choice parameter, and the others become float parameters bound to a text
 * function and a reader for their unit and range. Typed text goes through readText, which knows
 * the unit suffixes, and then valueFromText, which falls back to a plain number and clamps. The
 * list of additions lies beside this, and fills in values that an older sound lacks.
 */
#include "Params.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace
{
// The parameters snap to a 0.0001 step in single precision, which lands many
// round values one float step below the whole display unit (0.3 becomes
// 0.29999998). A thousandth of a display unit absorbs that before truncating.
constexpr float displayTolerance = 0.001f;

// The cast truncates: 0.29999998 as a percentage is about 29.999998, which would read 29, but with
// the tolerance added it reads 30. Truncation goes towards zero, so this suits values from zero
// up, as the time, percent, millisecond and frequency ranges are.
juce::String truncatedUnits (float valueInUnits, const char* suffix)
{
    return juce::String ((int) (valueInUnits + displayTolerance)) + suffix;
}

// A continuous parameter that knows the unit its texts are in.
class ParameterInUnit final : public juce::AudioParameterFloat
{
public:
    ParameterInUnit (const char* id, const char* parameterName, juce::NormalisableRange<float> valueRange, float def,
                     const juce::AudioParameterFloatAttributes& attributes, Params::Unit unitIn)
        : juce::AudioParameterFloat (juce::ParameterID { id, 1 }, parameterName, valueRange, def, attributes), unit (unitIn)
    {
    }

    // Fixed at construction and read back through unitOf, so it has to be the unit the text
    // functions were chosen for.
    const Params::Unit unit;
};
} // namespace

// The test uses the same sum that truncatedUnits casts, so the millisecond branch shows 999 at
// most. The length limit is ignored, here and in the other text functions.
juce::String Params::timeText (float seconds, int)
{
    // A second snapped to just below it reads as a second, not "1000 ms".
    if (seconds * 1000.0f + displayTolerance < 1000.0f)
        return truncatedUnits (seconds * 1000.0f, " ms");

    return juce::String ((double) seconds, 2) + " s";
}

juce::String Params::percentText (float fraction, int)
{
    return truncatedUnits (fraction * 100.0f, " %");
}

juce::String Params::decibelText (float decibels, int)
{
    return juce::String ((double) decibels, 1) + " dB";
}

namespace
{
// A signed number as a musician reads it: "+7", "\u22123" (a true minus), "0";
// at most one decimal, none when whole.
juce::String signedText (float value, int decimals)
{
    const auto scale = decimals > 0 ? 10.0 : 1.0;
    // Rounding comes before the sign and the whole-number test, so both judge what will be shown:
    // with one decimal, -0.04 becomes zero and loses its minus, and 14.98 becomes 15 and loses its
    // decimal.
    const auto rounded = std::round ((double) value * scale) / scale;

    if (juce::exactlyEqual (rounded, 0.0))
        return "0";

    const auto magnitude = std::abs (rounded);
    const auto digits = juce::exactlyEqual (magnitude, std::round (magnitude)) ? juce::String ((int) magnitude)
                                                                                : juce::String (magnitude, decimals);
    return juce::String (juce::CharPointer_UTF8 (rounded > 0.0 ? "+" : "\xe2\x88\x92")) + digits;
}
} // namespace

juce::String Params::semitoneText (float semitones, int)
{
    return signedText (semitones, 0) + " st";
}

juce::String Params::centText (float cents, int)
{
    return signedText (cents, 1) + " ct";
}

juce::String Params::bendRangeText (float semitones, int)
{
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (juce::roundToInt (semitones)) + " st";
}

juce::String Params::millisecondText (float ms, int)
{
    // Tenths below 10 ms, where they are heard; a value that rounds to
    // 10.0 reads as the whole 10 ms.
    if (std::round ((double) ms * 10.0) < 100.0)
        return juce::String ((double) ms, 1) + " ms";

    // 9.96 rounds to 10.0 and so gets here, where truncating it would show 9 ms; the lower bound
    // of 10 prevents that.
    return truncatedUnits (std::max (ms, 10.0f), " ms");
}

juce::String Params::frequencyText (float hertz, int)
{
    // Just below the maximum, 19999.9 still reads as a frequency, "20.0 kHz".
    if (hertz >= parameters::toneOpen)
        return "Open";

    if (hertz + displayTolerance < 1000.0f)
        return truncatedUnits (hertz, " Hz");

    return juce::String ((double) hertz / 1000.0, 1) + " kHz";
}

std::optional<double> Params::readText (const juce::String& text, Unit unit)
{
    // The texts' own signs: a true minus reads as a hyphen, and a range's
    // "\u00b1" says nothing about the number.
    auto trimmed = text.trim().replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-");
    // strtod would find no number behind the leading sign, and "±12 st" would be turned away.
    if (unit == Unit::bendRange)
        trimmed = trimmed.trimCharactersAtStart (juce::CharPointer_UTF8 ("\xc2\xb1 "));
    if (unit == Unit::frequency && trimmed.equalsIgnoreCase ("open"))
        return (double) parameters::toneOpen;

    // start and end point into trimmed's own storage, so trimmed must stay unchanged until the
    // suffix has been taken.
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto number = std::strtod (start, &end);

    // strtod also accepts "inf" and "nan", and gives infinity for a number too large for a double.
    if (end == start || ! std::isfinite (number))
        return {};

    const auto suffix = juce::String (juce::CharPointer_UTF8 (end)).removeCharacters (" \t").toLowerCase();

    // A bare 40 for a percentage is therefore the fraction 40, which valueFromText clamps to 1, or
    // 100 %.
    if (suffix.isEmpty())
        return number;

    // The same suffix can scale differently: "250 ms" gives 0.25 for a time in seconds but 250 for
    // a millisecond parameter. A suffix foreign to the unit leaves the switch and yields nothing.
    switch (unit)
    {
        case Unit::time:
            if (suffix == "ms") return number / 1000.0;
            if (suffix == "s")  return number;
            break;
        case Unit::percent:
            if (suffix == "%")  return number / 100.0;
            break;
        case Unit::decibel:
            if (suffix == "db") return number;
            break;
        case Unit::semitone:
        case Unit::bendRange:
            if (suffix == "st" || suffix == "semitone" || suffix == "semitones") return number;
            break;
        case Unit::cent:
            if (suffix == "ct" || suffix == "cent" || suffix == "cents") return number;
            break;
        case Unit::millisecond:
            if (suffix == "ms") return number;
            if (suffix == "s")  return number * 1000.0;
            break;
        case Unit::frequency:
            if (suffix == "hz")  return number;
            if (suffix == "khz") return number * 1000.0;
            break;
    }

    return {};
}

float Params::valueFromText (const juce::String& text, Unit unit, juce::NormalisableRange<float> range)
{
    // A text in none of the parameter's units is read as the framework would.
    auto value = (float) readText (text, unit).value_or ((double) text.trim().getFloatValue());

    // A NaN would pass through jlimit, since its comparisons are all false. A text such as 1e300
    // is finite as a double but infinite as a float, and so lands on the range's start, not its
    // end.
    if (! std::isfinite (value))
        value = range.start;

    return juce::jlimit (range.start, range.end, value);
}

std::optional<Params::Unit> Params::unitOf (const juce::AudioProcessorParameter& parameter)
{
    // The cast fails for a choice parameter, which is how a choice comes to have no unit.
    if (auto* inUnit = dynamic_cast<const ParameterInUnit*> (&parameter))
        return inUnit->unit;

    return {};
}

const juce::StringArray& Params::modeNames()
{
    static const juce::StringArray names (parameters::modeNames, (int) std::size (parameters::modeNames));
    return names;
}

juce::StringArray Params::choiceNames (const parameters::Entry& entry)
{
    return { entry.choices, entry.choiceCount };
}

const std::vector<Params::Addition>& Params::additions()
{
    // Each at the value that plays as before it existed: Poly (every earlier
    // version was polyphonic), no transposition, the wheel over \u00b12 semitones,
    // the velocity response 0.7 \u00d7 velocity + 0.3; and from 1.1.0 on the
    // punch's 15 ms, no tone filter and no clipping.
    static const std::vector<Addition> list { { "mode", 0.0f },       { "transpose", 0.0f }, { "fine", 0.0f },
                                              { "bendrange", 2.0f },  { "velocity", 0.7f },  { "punchtime", 15.0f },
                                              { "tone", parameters::toneOpen }, { "clip", 0.0f } };
    // These are plain values, not normalised ones. They stand for how older sounds played, so they
    // must hold even if a default in the table changes.
    return list;
}

void Params::completeWithAdditions (std::map<juce::String, float>& values)
{
    // emplace leaves an identifier that is already there alone, so a saved value wins over the one
    // from before.
    for (const auto& addition : additions())
        values.emplace (addition.id, addition.valueBefore);
}

juce::AudioProcessorValueTreeState::ParameterLayout Params::createLayout()
{
    // The layout takes ownership by moving the pointers out of this vector, which is left holding
    // nulls.
    auto params = createParameters();
    return { params.begin(), params.end() };
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> Params::createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    for (const auto& entry : parameters::table)
    {
        if (entry.unit == parameters::Unit::choice)
        {
            params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { entry.id, 1 }, entry.name,
                                                                            choiceNames (entry), (int) entry.defaultValue));
            continue;
        }

        // unitFor yields nothing for a choice alone, and choices have been dealt with above, so
        // there is a value to dereference.
        const auto unit = *unitFor (entry.unit);
        // A skew below 1 gives low values more of the travel: Attack at half travel is
        // 0.5^(1/0.3), about 0.099 of its span, or roughly 0.2 s rather than 1 s.
        const juce::NormalisableRange<float> range { entry.minimum, entry.maximum, entry.step, entry.skew };

        // Bend range takes the final branch, so a unit added without a branch of its own would be
        // shown as a bend range.
        auto toText = unit == Unit::time      ? &Params::timeText
                    : unit == Unit::percent   ? &Params::percentText
                    : unit == Unit::decibel   ? &Params::decibelText
                    : unit == Unit::semitone  ? &Params::semitoneText
                    : unit == Unit::cent      ? &Params::centText
                    : unit == Unit::millisecond ? &Params::millisecondText
                    : unit == Unit::frequency ? &Params::frequencyText
                                              : &Params::bendRangeText;

        // The reader captures the unit and range by value, because the parameter keeps it after
        // this pass of the loop has ended.
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction (toText)
                              .withValueFromStringFunction ([unit, range] (const juce::String& text)
                                                            { return valueFromText (text, unit, range); });

        params.push_back (std::make_unique<ParameterInUnit> (entry.id, entry.name, range, entry.defaultValue, attributes, unit));
    }

    return params;
}

std::optional<Params::Unit> Params::unitFor (parameters::Unit unit)
{
    switch (unit)
    {
        case parameters::Unit::time:      return Unit::time;
        case parameters::Unit::percent:   return Unit::percent;
        case parameters::Unit::decibel:   return Unit::decibel;
        case parameters::Unit::semitone:  return Unit::semitone;
        case parameters::Unit::cent:      return Unit::cent;
        case parameters::Unit::bendRange: return Unit::bendRange;
        case parameters::Unit::millisecond: return Unit::millisecond;
        case parameters::Unit::frequency: return Unit::frequency;
        case parameters::Unit::choice:    break;
    }
    return {};
}
