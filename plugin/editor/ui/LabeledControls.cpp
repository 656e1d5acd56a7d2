/*
 * Builds a captioned knob and a captioned combo box, each tied to one parameter by an attachment.
 * The constructors set up the child widgets first and create the attachment last, since it writes
 * the parameter's current value into the widget. From then on the attachment carries changes both
 * ways.
 */
#include "LabeledControls.h"

#include "Theme.h"

namespace
{
constexpr int captionHeight = 16;

// Read from the theme each time, so the caption follows it after a change of look.
void applyCaptionStyle (juce::Label& label)
{
    const auto& t = kelo::ui::mutableTheme();
    label.setFont (kelo::ui::monoFont (t.labelSize, false));
    label.setColour (juce::Label::textColourId, t.textDim);
}

void setCaption (juce::Label& label, const juce::String& caption)
{
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    applyCaptionStyle (label);
}
} // namespace

namespace kelo::ui
{

LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
                          const juce::String& caption)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
    addAndMakeVisible (slider);

    setCaption (label, caption);
    addAndMakeVisible (label);

    // Gives the slider the parameter's range, value text and double-click default.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);
}

LabeledKnob::~LabeledKnob() = default;

// The label holds copies of the theme's font and colour, so they have to be set again here.
void LabeledKnob::lookAndFeelChanged()
{
    applyCaptionStyle (label);
}

void LabeledKnob::resized()
{
    // In a component lower than 16 pixels the caption takes all the height and the slider gets
    // zero, not a negative height.
    const auto h = juce::jmin (captionHeight, getHeight());
    label.setBounds (0, 0, getWidth(), h);
    slider.setBounds (0, h, getWidth(), getHeight() - h);
}

} // namespace kelo::ui

LabeledCombo::LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
                            const juce::String& caption)
{
    setCaption (label, caption);
    addAndMakeVisible (label);
    addAndMakeVisible (combo);

    // A parameter that is missing or not a choice leaves the list empty. Ids start at 1 because a
    // combo box reserves 0 for no selection. The items must exist before the attachment selects
    // one.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (paramId)))
        combo.addItemList (choice->choices, 1);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, paramId, combo);
}

LabeledCombo::~LabeledCombo() = default;

void LabeledCombo::resized()
{
    const auto h = juce::jmin (captionHeight, getHeight());
    label.setBounds (0, 0, getWidth(), h);
    // At height 60 the box starts at 34 and is 18 high, leaving 8 below; under 42 its height stays
    // at zero.
    combo.setBounds (2, h + 18, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - h - 26));
}
