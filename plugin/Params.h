#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The nine automatable parameters: identifiers, ranges, defaults and the way
// a host shows and reads their values.
struct Params
{
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Value-to-text functions handed to the parameters.
    static juce::String timeText (float seconds, int maximumStringLength);
    static juce::String percentText (float fraction, int maximumStringLength);
    static juce::String decibelText (float decibels, int maximumStringLength);

    // Text-to-value functions: a number with the unit the text shows is read
    // in that unit, a bare number in the parameter's own unit; the result is
    // clamped to the range.
    enum class Unit { time, percent, decibel };
    static float valueFromText (const juce::String& text, Unit unit, juce::NormalisableRange<float> range);
};
