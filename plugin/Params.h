#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The automatable parameters: identifiers, ranges, defaults and the way a
// host shows and reads their values. Nine continuous ones, then the play
// mode, a choice; new parameters go at the end so that the others keep their
// places and host identifiers.
struct Params
{
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The choices of "mode", in index order (the value the voices read).
    static const juce::StringArray& modeNames();

    // Parameters added after the first release, each with the plain value
    // that plays as the plug-in did before it existed: a saved state that
    // lacks one restores it to that value rather than keeping the current one.
    struct Addition
    {
        juce::String id;
        float valueBefore;
    };
    static const std::vector<Addition>& additions();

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
