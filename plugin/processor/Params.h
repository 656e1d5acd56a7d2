#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterTable.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

// The automatable parameters as the framework's objects, made from the table
// in ParameterTable.h (identifiers, ranges, defaults), with the way a host
// shows and reads their values.
struct Params
{
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The same parameters as objects of their own, in the order hosts list
    // them: the layout is made of these, and tools read the table here.
    static std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters();

    // The choices of "mode", in index order (the value the voices read).
    static const juce::StringArray& modeNames();
    // A choice's names from the table, in index order.
    static juce::StringArray choiceNames (const parameters::Entry&);

    // Parameters added after the first release, each with the plain value
    // that plays as the plug-in did before it existed: a saved state that
    // lacks one restores it to that value rather than keeping the current one.
    struct Addition
    {
        juce::String id;
        float valueBefore;
    };
    static const std::vector<Addition>& additions();

    // A sound saved before some parameters existed (a user preset file of an
    // earlier version) given those at their values before: it plays as it
    // did, whatever the parameters held when it was loaded.
    static void completeWithAdditions (std::map<juce::String, float>& values);

    // Value-to-text functions handed to the parameters.
    static juce::String timeText (float seconds, int maximumStringLength);
    static juce::String percentText (float fraction, int maximumStringLength);
    static juce::String decibelText (float decibels, int maximumStringLength);
    static juce::String semitoneText (float semitones, int maximumStringLength);      // "+7 st", "−12 st", "0 st"
    static juce::String centText (float cents, int maximumStringLength);              // "+15 ct", "−3 ct", "+2.5 ct"
    static juce::String bendRangeText (float semitones, int maximumStringLength);     // "±12 st"
    static juce::String millisecondText (float ms, int maximumStringLength);          // "2.5 ms", "15 ms"
    static juce::String frequencyText (float hertz, int maximumStringLength);         // "60 Hz", "2.5 kHz", "Open"

    // Text-to-value functions: a number with the unit the text shows is read
    // in that unit, a bare number in the parameter's own unit; the result is
    // clamped to the range.
    enum class Unit { time, percent, decibel, semitone, cent, bendRange, millisecond, frequency };
    static float valueFromText (const juce::String& text, Unit unit, juce::NormalisableRange<float> range);

    // The reading behind valueFromText, without the range: a number alone is
    // in the parameter's own unit (seconds, a fraction, decibels), a number
    // followed by a unit the parameter's texts use ("250 ms", "1.5 s",
    // "40 %", "-3 dB", "−7 st", "+15 ct", "±12 st", "15 ms", "2.5 kHz") in that unit; "Open" for a
    // frequency is its maximum. Nothing when the text does not start with a
    // finite number or names another unit.
    static std::optional<double> readText (const juce::String& text, Unit unit);

    // The unit of a parameter made here; nothing for one whose texts are not
    // in a unit (a choice).
    static std::optional<Unit> unitOf (const juce::AudioProcessorParameter& parameter);

    // The texts' unit of a unit in the table; nothing for a choice.
    static std::optional<Unit> unitFor (parameters::Unit unit);
};
