#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

// The nine automatable parameters: identifiers, ranges, defaults and the way
// a host shows and reads their values.
struct Params
{
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The same parameters as objects of their own, in the order hosts list
    // them: the layout is made of these, and tools read the table here.
    static std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters();

    // Value-to-text functions handed to the parameters.
    static juce::String timeText (float seconds, int maximumStringLength);
    static juce::String percentText (float fraction, int maximumStringLength);
    static juce::String decibelText (float decibels, int maximumStringLength);

    // Text-to-value functions: a number with the unit the text shows is read
    // in that unit, a bare number in the parameter's own unit; the result is
    // clamped to the range.
    enum class Unit { time, percent, decibel };
    static float valueFromText (const juce::String& text, Unit unit, juce::NormalisableRange<float> range);

    // The reading behind valueFromText, without the range: a number alone is
    // in the parameter's own unit (seconds, a fraction, decibels), a number
    // followed by a unit the parameter's texts use ("250 ms", "1.5 s",
    // "40 %", "-3 dB") in that unit. Nothing when the text does not start
    // with a finite number or names another unit.
    static std::optional<double> readText (const juce::String& text, Unit unit);

    // The unit of a parameter made here; nothing for one whose texts are not
    // in a unit (a choice).
    static std::optional<Unit> unitOf (const juce::AudioProcessorParameter& parameter);
};
