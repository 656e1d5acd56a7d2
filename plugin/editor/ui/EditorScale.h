#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelo::ui
{

// The editor is laid out on a 720 x 400 design and shown at a scale from
// 75 % to 200 % of it, always in the design's 9:5 proportion.
struct EditorScale
{
    static constexpr int designWidth = 720;
    static constexpr int designHeight = 400;
    static constexpr float minimum = 0.75f;
    static constexpr float maximum = 2.0f;

    // The allowed scale nearest to `scale`: a number outside the range gives
    // the range's nearer end; a value that is not a number gives 100 %.
    static float settle (double scale) noexcept;

    // The window size for a scale: whole steps of 9 x 5 pixels, so that the
    // proportion is exact (720 x 400 at 100 %).
    static juce::Rectangle<int> sizeFor (float scale) noexcept;

    // The largest allowed scale at which the design fits into a window of
    // this size (a host may give the window any size).
    static float fitting (int width, int height) noexcept;
};

// Keeps a resized editor (by its corner, the Standalone's window or the
// host) between 75 % and 200 % of the design, in its proportion, on whole
// 9 x 5 steps.
class EditorSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    EditorSizeConstrainer();

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
};

} // namespace kelo::ui
