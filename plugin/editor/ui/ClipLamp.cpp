#include "ClipLamp.h"

#include "processor/PluginProcessor.h"
#include "Theme.h"

namespace kelo::ui
{

ClipLamp::ClipLamp (const MeterLevels& levelsToShow) : levels (&levelsToShow) {}

void ClipLamp::poll()
{
    const auto wasLit = isLit();

    // Written so that a NaN reduction leaves the lamp to go out.
    if (levels->reduction.load (std::memory_order_relaxed) > 0.0f)
        pollsLeft = holdPolls;
    else if (pollsLeft > 0)
        --pollsLeft;

    if (isLit() != wasLit)
        repaint();
}

void ClipLamp::paint (juce::Graphics& g)
{
    const auto& t = mutableTheme();
    const auto lit = isLit();

    // The meter's proportions: a caption strip under a bar.
    auto bounds = getLocalBounds();
    const auto captionArea = bounds.removeFromBottom (juce::jmin (15, bounds.getHeight()));

    g.setColour (lit ? t.hot : t.textFaint);
    g.setFont (monoFont (t.captionSize, false));
    g.drawText ("CLIP", captionArea, juce::Justification::centred, true);

    const auto lamp = bounds.reduced (2).toFloat();

    if (lit)
    {
        g.setColour (t.hot.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (lamp.expanded (2.0f), 4.0f);
    }

    g.setColour (lit ? t.hot : t.track);
    g.fillRoundedRectangle (lamp, 3.0f);
}

} // namespace kelo::ui
