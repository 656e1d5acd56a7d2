#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelo::ui
{

// Keeps a component's picture (children included) and draws it again until
// the component or a child asks to be repainted, its size changes or it is
// shown at another pixel density. The picture is made at the screen's own
// pixels and drawn back one to one, so it stays as sharp as direct drawing
// at any scale; the framework's buffered image is stretched instead when
// the scale does not divide the component's size evenly.
//
// Given what lies under the component (`ground`, painted in the component's
// own coordinates), the picture holds it too and is copied whole, with no
// blending; the component can then be marked opaque, so that nothing under
// it is painted at all.
class PixelCache : public juce::CachedComponentImage
{
public:
    using GroundPainter = std::function<void (juce::Graphics&)>;

    PixelCache (juce::Component& owner, GroundPainter ground = {});

    // Installs a cache on the component, which then owns it.
    static PixelCache& attachTo (juce::Component& component, GroundPainter ground = {});

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // How many times the picture has been painted afresh.
    int getRedrawCount() const noexcept { return redraws; }

private:
    juce::Component& owner;
    GroundPainter ground;
    juce::Image image;
    float imageScale = 0.0f;
    bool valid = false;
    int redraws = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelCache)
};

} // namespace kelo::ui
