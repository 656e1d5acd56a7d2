#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kelo::ui
{

// A rotary knob with its caption above it, attached to one parameter.
class LabeledKnob : public juce::Component
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption);
    ~LabeledKnob() override;

    void lookAndFeelChanged() override;
    void resized() override;

    juce::Slider slider;
    juce::Label label { {}, {} };

private:
    // Last, so the knob is detached from the parameter before it goes.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};

// A two-way choice as a switch: a box like the choice list's that shows
// the choice in force and flips to the other on a click, with a lamp where
// the list has its arrow, lit on the second choice.
class ChoiceSwitch : public juce::Button
{
public:
    explicit ChoiceSwitch (juce::StringArray choiceNames);

    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    // The choice list's font.
    juce::Font getTextFont() const;

private:
    // Every change of state passes here: a click, and the parameter's own.
    void clicked() override;

    juce::StringArray choices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceSwitch)
};

// A choice parameter of two choices as a switch with its caption above it.
class LabeledSwitch : public juce::Component
{
public:
    LabeledSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption);
    ~LabeledSwitch() override;

    void lookAndFeelChanged() override;
    void resized() override;

    juce::Label label { {}, {} };
    ChoiceSwitch button;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSwitch)
};

} // namespace kelo::ui

// A combo box for a choice parameter with its caption above it.
class LabeledCombo : public juce::Component
{
public:
    LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption);
    ~LabeledCombo() override;

    void resized() override;

    juce::Label label { {}, {} };
    juce::ComboBox combo { juce::String() };

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledCombo)
};
