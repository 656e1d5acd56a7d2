/*
 * Builds captioned controls that are each tied to one parameter. A constructor prepares the
 * control first and creates its attachment last, because the attachment at once pushes the
 * parameter's value into the control and from then on carries changes both ways. The switch and
 * the list take their choice names from the parameter and are laid out with the same numbers, so
 * they line up side by side.
 */
#include "LabeledControls.h"

#include "KeloLookAndFeel.h"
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
    // The false leaves the value box editable, so a value can also be typed.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
    addAndMakeVisible (slider);

    setCaption (label, caption);
    addAndMakeVisible (label);

    // Gives the slider the parameter's range, value text and double-click default.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);
}

LabeledKnob::~LabeledKnob() = default;

void LabeledKnob::lookAndFeelChanged()
{
    applyCaptionStyle (label);
}

void LabeledKnob::resized()
{
    // In a component lower than the caption strip, the caption takes the whole height and the
    // slider gets 0, not a negative height.
    const auto h = juce::jmin (captionHeight, getHeight());
    label.setBounds (0, 0, getWidth(), h);
    slider.setBounds (0, h, getWidth(), getHeight() - h);
}

namespace
{
// Empty when the id names no parameter or one that is not a choice, as the cast then gives null.
juce::StringArray choicesOf (juce::AudioProcessorValueTreeState& state, const juce::String& paramId)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (paramId)))
        return choice->choices;
    return {};
}
} // namespace

ChoiceSwitch::ChoiceSwitch (juce::StringArray choiceNames)
    : juce::Button ({}), choices (std::move (choiceNames))
{
    setClickingTogglesState (true);
    // Needed for a parameter that starts on the first choice: the toggle state then does not
    // change, so clicked() is not called to set the text. An empty list gives an empty text, since
    // StringArray checks its index.
    setButtonText (choices[0]);
}

void ChoiceSwitch::clicked()
{
    // The toggle state has already flipped by the time this runs, so it names the new choice: off
    // is index 0, on is index 1.
    setButtonText (choices[getToggleState() ? 1 : 0]);
}

juce::Font ChoiceSwitch::getTextFont() const
{
    return KeloLookAndFeel::comboFont (getLookAndFeel(), getHeight());
}

void ChoiceSwitch::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const auto& t = mutableTheme();
    const auto box = getLocalBounds().toFloat();
    const auto on = getToggleState();

    // The choice list's box: its background, outline and corner.
    g.setColour (t.background);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (isHighlighted ? t.textFaint : t.outline);
    g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);

    // The text where the list has its own; the lamp where the list has its arrow.
    g.setColour (t.text);
    g.setFont (getTextFont());
    g.drawText (getButtonText(), KeloLookAndFeel::comboTextArea (getLocalBounds()), juce::Justification::centredLeft,
                true);

    // The glow makes the lamp 13 pixels wide, reaching 17.5 from the right edge, still within the
    // 19 that comboTextArea keeps free of text.
    const auto lamp = juce::Rectangle<float> (7.0f, 7.0f).withCentre (KeloLookAndFeel::comboArrowCentre (getLocalBounds()));
    if (on)
    {
        g.setColour (t.accent.withAlpha ((juce::uint8) 0x40));
        g.fillEllipse (lamp.expanded (3.0f));
    }
    g.setColour (on ? t.accent : t.track);
    g.fillEllipse (lamp);
}

LabeledSwitch::LabeledSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
                              const juce::String& caption)
    : button (choicesOf (state, paramId))
{
    setCaption (label, caption);
    addAndMakeVisible (label);
    addAndMakeVisible (button);

    // Comes after the button has its choices, because attaching may switch it on and so run
    // clicked() straight away.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, paramId, button);
}

LabeledSwitch::~LabeledSwitch() = default;

void LabeledSwitch::lookAndFeelChanged()
{
    applyCaptionStyle (label);
}

void LabeledSwitch::resized()
{
    // Where the choice list has its box, so that the two read alike.
    const auto h = juce::jmin (captionHeight, getHeight());
    label.setBounds (0, 0, getWidth(), h);
    // The box starts 18 below the caption and ends 8 above the bottom, 26 in all: at a height of
    // 80 it runs from 34 to 72. The limits at 0 keep a tiny component from giving negative sizes.
    button.setBounds (2, h + 18, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - h - 26));
}

} // namespace kelo::ui

LabeledCombo::LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
                            const juce::String& caption)
{
    setCaption (label, caption);
    addAndMakeVisible (label);
    addAndMakeVisible (combo);

    // Ids start at 1 because a combo box uses 0 for nothing selected.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (paramId)))
        combo.addItemList (choice->choices, 1);

    // The items must be in the box first, in the parameter's order: the attachment matches values
    // to items by their position and count.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, paramId, combo);
}

LabeledCombo::~LabeledCombo() = default;

void LabeledCombo::resized()
{
    const auto h = juce::jmin (captionHeight, getHeight());
    label.setBounds (0, 0, getWidth(), h);
    // The same numbers as in LabeledSwitch::resized; change both together or the two boxes no
    // longer align.
    combo.setBounds (2, h + 18, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - h - 26));
}
