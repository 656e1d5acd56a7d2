#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct MeterLevels;

namespace kelo::ui
{

// A small vertical level bar with a caption under it. Its owner polls one
// value of the processor's level record about 30 times a second: the bar
// rises at once and falls smoothly.
class MeterComponent : public juce::Component
{
public:
    enum class Mode
    {
        input,     // dB scale, teal
        output,    // dB scale, amber
        reduction, // linear over 18, dim amber
    };

    MeterComponent (const MeterLevels& levels, Mode mode, juce::String caption);

    void paint (juce::Graphics& g) override;

    // One poll of the level record, every 33 ms. It asks for a repaint of
    // its own area only when the bar would look different.
    void poll();

    // The bar height currently shown, 0..1.
    float getDisplayLevel() const noexcept { return displayLevel; }

private:
    const MeterLevels* levels;
    Mode mode;
    juce::String caption;
    float displayLevel = 0.0f;
    float paintedLevel = -1.0f; // displayLevel as last painted; -1 before the first paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};

} // namespace kelo::ui
