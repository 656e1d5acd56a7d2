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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeloLookAndFeel)
};

} // namespace kelo::ui
