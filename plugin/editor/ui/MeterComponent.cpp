#include "MeterComponent.h"

#include "processor/PluginProcessor.h"
#include "Theme.h"

#include <cmath>

namespace kelo::ui
{

namespace
{
constexpr float hotThreshold = 0.92f; // -4.8 dBFS on the 60 dB scale
constexpr float fallPerTick = 0.2f;

// A change of the shown level smaller than this moves the bar's top by a
// fraction of a pixel's shading even at 200 % on a doubled screen.
constexpr float visibleStep = 1.0f / 4096.0f;

// Linear amplitude to 0..1 over the bottom 60 dB; silence, negatives and NaN
// show as an empty bar.
float decibelScale (float value)
{
    if (! (value > 0.0f))
        return 0.0f;

    const auto db = 20.0f * log10f (value);
    return (juce::jmax (db, -60.0f) + 60.0f) / 60.0f;
}
} // namespace

MeterComponent::MeterComponent (const MeterLevels& levelsToShow, Mode modeToUse, juce::String captionText)
    : levels (&levelsToShow), mode (modeToUse), caption (std::move (captionText))
{
}

void MeterComponent::poll()
{
    float norm = 0.0f;

    switch (mode)
    {
        case Mode::input:     norm = decibelScale (levels->input.load (std::memory_order_relaxed)); break;
        case Mode::output:    norm = decibelScale (levels->output.load (std::memory_order_relaxed)); break;
        case Mode::reduction: norm = levels->reduction.load (std::memory_order_relaxed) / 18.0f; break;
    }

    // Written so that a NaN reduction value also ends at 0.
    const auto target = norm > 1.0f ? 1.0f : (norm > 0.0f ? norm : 0.0f);

    if (displayLevel < target)
        displayLevel = target;
    else
        displayLevel += (target - displayLevel) * fallPerTick;

    const auto crossedHot = (displayLevel > hotThreshold) != (paintedLevel > hotThreshold);

    if (crossedHot || std::abs (displayLevel - paintedLevel) >= visibleStep)
        repaint();
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto& t = mutableTheme();
    paintedLevel = displayLevel;

    auto bounds = getLocalBounds();
    const auto captionArea = bounds.removeFromBottom (juce::jmin (15, bounds.getHeight()));

    g.setColour (t.textFaint);
    g.setFont (monoFont (t.captionSize, false));
    g.drawText (caption, captionArea, juce::Justification::centred, true);

    const auto bar = bounds.reduced (2).toFloat();

    g.setColour (t.track);
    g.fillRoundedRectangle (bar, 3.0f);

    const auto levelColour = mode == Mode::reduction      ? t.accentDim
                           : displayLevel > hotThreshold  ? t.hot
                           : mode == Mode::input          ? t.teal
                                                          : t.accent;

    g.setColour (levelColour);
    g.fillRoundedRectangle (bar.withTop (bar.getBottom() - displayLevel * bar.getHeight()), 3.0f);
}

} // namespace kelo::ui
