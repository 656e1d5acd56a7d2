/*
 * Turns a requested scale or window size into one of the sizes the editor may have. A scale is
 * held to its range, becomes a whole number of steps, and the steps become pixels. The constrainer
 * puts each proposed resize through the same arithmetic: bounds to fitting scale, scale to steps,
 * steps back to bounds.
 */
#include "EditorScale.h"

#include <cmath>

namespace kelo::ui
{

namespace
{
// Size steps: the design is 80 steps of 9 x 5 pixels.
constexpr int stepWidth = 9;
constexpr int stepHeight = 5;
constexpr int designSteps = EditorScale::designWidth / stepWidth;
} // namespace

float EditorScale::settle (double scale) noexcept
{
    // NaN fails both comparisons inside jlimit and would come out unchanged, so it is caught
    // first.
    if (std::isnan (scale))
        return 1.0f;

    return (float) juce::jlimit ((double) minimum, (double) maximum, scale);
}

juce::Rectangle<int> EditorScale::sizeFor (float scale) noexcept
{
    // The limits are 60 and 160 steps, 540 x 300 to 1440 x 800. A scale of 1.01 gives 80.8,
    // rounded to 81 steps: 729 x 405.
    const auto steps = juce::jlimit (juce::roundToInt (minimum * designSteps), juce::roundToInt (maximum * designSteps),
                                     juce::roundToInt (settle (scale) * (float) designSteps));
    return { steps * stepWidth, steps * stepHeight };
}

float EditorScale::fitting (int width, int height) noexcept
{
    return settle (juce::jmin ((double) width / designWidth, (double) height / designHeight));
}

EditorSizeConstrainer::EditorSizeConstrainer()
{
    const auto smallest = EditorScale::sizeFor (EditorScale::minimum);
    const auto largest = EditorScale::sizeFor (EditorScale::maximum);

    setSizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    setFixedAspectRatio ((double) EditorScale::designWidth / EditorScale::designHeight);
}

void EditorSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                         const juce::Rectangle<int>& limits, bool isStretchingTop,
                                         bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The base class applies the limits and the proportion first, but its result can lie between
    // steps.
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    // Onto the nearest whole step, keeping the edge that is not being dragged.
    const auto size = EditorScale::sizeFor (EditorScale::fitting (bounds.getWidth(), bounds.getHeight()));

    if (isStretchingLeft)
        bounds.setLeft (bounds.getRight() - size.getWidth());
    else
        bounds.setWidth (size.getWidth());

    if (isStretchingTop)
        bounds.setTop (bounds.getBottom() - size.getHeight());
    else
        bounds.setHeight (size.getHeight());
}

} // namespace kelo::ui
