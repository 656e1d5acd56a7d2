/*
 * Tests a captioned knob and a captioned combo box bound to plug-in parameters: how they divide
 * their cell, what they take from the parameter, and whether edits reach it. A test makes a
 * processor first, then a control tied by id to its parameter state. Where values are exchanged,
 * one side is changed and the other read at once with no message loop run, so the tests depend on
 * synchronous notification. The control is declared after the processor and is therefore destroyed
 * first, while the state it is attached to still exists.
 */
#include "processor/PluginProcessor.h"
#include "editor/ui/KeloLookAndFeel.h"
#include "editor/ui/LabeledControls.h"
#include "editor/ui/Theme.h"

#include <gtest/gtest.h>

using kelo::ui::LabeledKnob;

namespace
{
// Reads the parameter in its own units, 1.5 for 1.5 s, not as the host's 0..1. The id must name an
// existing parameter, since the returned pointer is dereferenced directly.
float plainValue (VoroProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

void setPlainValue (VoroProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    // setValueNotifyingHost expects 0..1, hence the conversion. It also tells the parameter's
    // listeners, which is how an attached slider hears of the change.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The slider's value box, as the user types into it.
juce::Label* valueBox (juce::Slider& slider)
{
    // The slider's text box is a Label among its children, so it is looked up by type; null means
    // the slider has no box.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

void doubleClick (juce::Component& target)
{
    const auto now = juce::Time::getCurrentTime();
    // An event made by hand: two clicks, no drag, no modifier keys, in the middle of the target.
    // Handing it straight to mouseDoubleClick needs no window or real pointer.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), target.getLocalBounds().getCentre().toFloat(),
                                  {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                                  now, target.getLocalBounds().getCentre().toFloat(), now, 2, false);
    target.mouseDoubleClick (event);
}

// Shared by the knob and combo tests, so both kinds of control are held to one caption style.
void expectCaptionStyle (const juce::Label& label)
{
    const auto& t = kelo::ui::mutableTheme();
    EXPECT_EQ (label.getFont(), kelo::ui::monoFont (t.labelSize, false));
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), t.textDim.getARGB());
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
}

// The smallest processor that holds one choice parameter and one float.
class ChoiceProcessor : public juce::AudioProcessor
{
public:
    // "shape" starts at index 1, "Round", so a combo that merely showed its first entry would be
    // noticed. "level" is the counterpart that has no choices.
    ChoiceProcessor()
        : state (*this, nullptr, "STATE",
                 { std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "shape", 1 }, "Shape",
                                                                  juce::StringArray { "Sine", "Round", "Square" }, 1),
                   std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f,
                                                                 0.5f) })
    {
    }

    // The overrides from here on only satisfy AudioProcessor's pure virtual functions; the tests
    // use nothing but the state below.
    const juce::String getName() const override { return "choice"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Public so that tests can hand it to a control and read parameters from it. It registers its
    // parameters with this processor and has no undo manager.
    juce::AudioProcessorValueTreeState state;
};
} // namespace

TEST (LabeledKnob, splitsItsCellIntoCaptionAndSlider)
{
    VoroProcessor p;
    LabeledKnob knob (p.apvts, "punch", "PUNCH");

    // The caption takes up to 16 pixels from the top and the slider the rest: 90 − 16 = 74, 17 −
    // 16 = 1. In a lower cell the caption shrinks to the cell's height and the slider gets 0, not
    // a negative height.
    const struct { int w, h; juce::Rectangle<int> label, slider; } cases[] = {
        { 86, 90, { 0, 0, 86, 16 }, { 0, 16, 86, 74 } },
        { 86, 17, { 0, 0, 86, 16 }, { 0, 16, 86, 1 } },
        { 86, 16, { 0, 0, 86, 16 }, { 0, 16, 86, 0 } },
        { 40, 10, { 0, 0, 40, 10 }, { 0, 10, 40, 0 } },
        { 0, 0,   { 0, 0, 0, 0 },   { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        // Children are laid out at once, but only when the size really changes. Each case differs
        // from the one before, so one knob serves them all.
        knob.setSize (c.w, c.h);
        EXPECT_EQ (knob.label.getBounds(), c.label);
        EXPECT_EQ (knob.slider.getBounds(), c.slider);
    }
}

TEST (LabeledKnob, isAnEditableRotaryKnobCaptionedAndAttachedToItsParameter)
{
    VoroProcessor p;
    LabeledKnob knob (p.apvts, "decay", "DEC");

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 72);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 16);
    EXPECT_TRUE (knob.slider.isVisible());

    EXPECT_EQ (knob.label.getText(), "DEC");
    EXPECT_TRUE (knob.label.isVisible());
    expectCaptionStyle (knob.label);

    // The attachment hands over range, value, value text and the double-click default.
    EXPECT_FLOAT_EQ ((float) knob.slider.getMinimum(), 0.001f);
    EXPECT_FLOAT_EQ ((float) knob.slider.getMaximum(), 5.0f);
    // A single-precision 0.4 is about 0.400000006 as a double, so an exact comparison would fail.
    EXPECT_NEAR (knob.slider.getValue(), 0.4, 1.0e-6);
    EXPECT_EQ (knob.slider.getTextFromValue (knob.slider.getValue()), "400 ms");
    EXPECT_NEAR (knob.slider.getDoubleClickReturnValue(), 0.4, 1.0e-6);

    // Now from parameter to slider. The tolerance is wider, as the value goes to 0..1 and back in
    // single precision.
    setPlainValue (p, "decay", 1.5f);
    EXPECT_NEAR (knob.slider.getValue(), 1.5, 1.0e-4);
}

TEST (LabeledKnob, typedValueAndDoubleClickReachTheParameter)
{
    VoroProcessor p;

    // The typed text carries the displayed unit: "55 %" must become 0.55 and "250 ms" 0.25, while
    // a bare "-12" is taken as it stands. Each typed value differs from its default, so the reset
    // by double-click is visible.
    const struct { const char* id; const char* typed; float value; float defaultValue; } cases[] = {
        { "punch",  "55 %",   0.55f,  0.3f },
        { "decay",  "1.5 s",  1.5f,   0.4f },
        { "attack", "250 ms", 0.25f,  0.003f },
        { "volume", "-12",    -12.0f, -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        LabeledKnob knob (p.apvts, c.id, "CAP");
        knob.setSize (86, 90);

        auto* box = valueBox (knob.slider);
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isEditable());

        // The synchronous notification passes from box to slider to attachment before it returns,
        // so the parameter can be read on the next line.
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (plainValue (p, c.id), c.value, 1.0e-4f);

        doubleClick (knob.slider);
        EXPECT_NEAR (plainValue (p, c.id), c.defaultValue, 1.0e-4f);
    }
}

TEST (LabeledKnob, keepsItsCaptionStyleWhenTheLookAndFeelChanges)
{
    VoroProcessor p;
    LabeledKnob knob (p.apvts, "glide", "GLIDE");

    // Spoil colour and font first; otherwise the check below would pass even if nothing were
    // applied again.
    knob.label.setColour (juce::Label::textColourId, juce::Colours::red);
    knob.label.setFont (juce::FontOptions (30.0f));

    kelo::ui::KeloLookAndFeel lnf;
    knob.setLookAndFeel (&lnf);
    expectCaptionStyle (knob.label);
    // lnf is declared after the knob and is destroyed first, so the knob must let go of it here.
    knob.setLookAndFeel (nullptr);
}

TEST (LabeledCombo, splitsItsCellIntoCaptionAndInsetCombo)
{
    ChoiceProcessor p;
    LabeledCombo combo (p.state, "shape", "SHAPE");

    // The box is inset by 2 at each side, 18 below the caption and 8 at the bottom: 86 − 4 = 82
    // wide, 90 − 16 − 18 − 8 = 48 high. When too little room is left, its size stops at 0 while
    // its top left corner keeps the inset.
    const struct { int w, h; juce::Rectangle<int> label, box; } cases[] = {
        { 86, 90, { 0, 0, 86, 16 }, { 2, 34, 82, 48 } },
        { 86, 30, { 0, 0, 86, 16 }, { 2, 34, 82, 0 } },
        { 3, 10,  { 0, 0, 3, 10 },  { 2, 28, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        combo.setSize (c.w, c.h);
        EXPECT_EQ (combo.label.getBounds(), c.label);
        EXPECT_EQ (combo.combo.getBounds(), c.box);
    }
}

TEST (LabeledCombo, listsTheChoicesOfAChoiceParameterAndFollowsIt)
{
    ChoiceProcessor p;
    LabeledCombo combo (p.state, "shape", "SHAPE");

    EXPECT_EQ (combo.label.getText(), "SHAPE");
    expectCaptionStyle (combo.label);

    ASSERT_EQ (combo.combo.getNumItems(), 3);
    EXPECT_EQ (combo.combo.getItemText (0), "Sine");
    // Item ids are the choice index plus 1, because a ComboBox keeps id 0 for "nothing selected".
    EXPECT_EQ (combo.combo.getItemId (0), 1);
    EXPECT_EQ (combo.combo.getItemText (2), "Square");
    EXPECT_EQ (combo.combo.getItemId (2), 3);
    // The parameter's default index 1 shows as id 2.
    EXPECT_EQ (combo.combo.getSelectedId(), 2);

    // The other direction: id 3 is index 2, which the parameter holds as 2.0f.
    combo.combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p.state.getRawParameterValue ("shape")->load(), 2.0f);
}

TEST (LabeledCombo, staysEmptyForAParameterThatIsNotAChoice)
{
    ChoiceProcessor p;
    // A float parameter offers no choice list, yet building the control on it must still work.
    LabeledCombo combo (p.state, "level", "LEVEL");
    EXPECT_EQ (combo.combo.getNumItems(), 0);
}
