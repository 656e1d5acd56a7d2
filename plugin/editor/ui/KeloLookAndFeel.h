#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelo::ui
{

// The editor's look: the framework's V4 look in theme colours, with rotary
// sliders drawn as a dark knob inside an amber arc.
class KeloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KeloLookAndFeel();
    ~KeloLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The editor's resize grip: three short diagonal strokes in faint text,
    // a little brighter under the mouse.
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // A choice list: the framework's box, with a smaller arrow nearer the
    // edge, so that the longest choice fits a knob's column in the theme's
    // heading size.
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    // The list's geometry, shared with the editor's two-way switch, which
    // reads like a list: its font for a box of this height, the area its
    // text is set in (left-justified) and the centre of its arrow.
    static juce::Font comboFont (const juce::LookAndFeel& look, int boxHeight);
    static juce::Rectangle<int> comboTextArea (juce::Rectangle<int> box);
    static juce::Point<float> comboArrowCentre (juce::Rectangle<int> box);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeloLookAndFeel)
};

} // namespace kelo::ui
