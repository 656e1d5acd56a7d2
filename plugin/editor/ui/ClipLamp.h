#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct MeterLevels;

namespace kelo::ui
{

// A lamp with a "CLIP" caption under it, beside the output meter: lit while
// the output's clip brings peaks down, and for a moment after the last
// block it did, so that a single clipped note is seen. Its owner polls it
// with the meter, about 30 times a second.
class ClipLamp : public juce::Component
{
public:
    // Polls the lamp stays lit after the last reduction: half a second.
    static constexpr int holdPolls = 15;

    explicit ClipLamp (const MeterLevels& levels);

    void paint (juce::Graphics& g) override;

    // One poll of the level record. It asks for a repaint only when the lamp
    // goes on or out.
    void poll();

    bool isLit() const noexcept { return pollsLeft > 0; }

private:
    const MeterLevels* levels;
    int pollsLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipLamp)
};

} // namespace kelo::ui
