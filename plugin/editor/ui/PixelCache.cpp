#include "PixelCache.h"

#include <cmath>

namespace kelo::ui
{

PixelCache::PixelCache (juce::Component& c, GroundPainter groundPainter) : owner (c), ground (std::move (groundPainter)) {}

PixelCache& PixelCache::attachTo (juce::Component& component, GroundPainter ground)
{
    auto* cache = new PixelCache (component, std::move (ground));
    component.setCachedComponentImage (cache);
    return *cache;
}

void PixelCache::paint (juce::Graphics& g)
{
    auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The same density reached through other transforms can differ in its last bits.
    if (std::abs (scale - imageScale) < 1.0e-4f * scale)
        scale = imageScale;

    const auto width = juce::jmax (1, (int) std::ceil ((float) owner.getWidth() * scale));
    const auto height = juce::jmax (1, (int) std::ceil ((float) owner.getHeight() * scale));

    // Always the window's own format (ARGB), so that showing a picture is a
    // copy, not a conversion; with its ground it is opaque and copied whole.
    const auto format = juce::Image::ARGB;

    if (image.isNull() || image.getWidth() != width || image.getHeight() != height || image.getFormat() != format
        || ! juce::exactlyEqual (scale, imageScale))
    {
        image = juce::Image (format, width, height, false);
        imageScale = scale;
        valid = false;
    }

    if (! valid)
    {
        image.clear (image.getBounds());

        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));

        if (ground != nullptr)
        {
            const juce::Graphics::ScopedSaveState saved (imageGraphics);
            ground (imageGraphics);
        }

        owner.paintEntireComponent (imageGraphics, true);

        valid = true;
        ++redraws;
    }

    // Back at one image pixel per screen pixel: a plain copy where the
    // component sits on whole pixels.
    g.setOpacity (owner.getAlpha());
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale), false);
}

bool PixelCache::invalidateAll()
{
    valid = false;
    return true;
}

bool PixelCache::invalidate (const juce::Rectangle<int>&)
{
    // Cheaper to paint the small component whole than to track regions.
    valid = false;
    return true;
}

void PixelCache::releaseResources()
{
    image = {};
    valid = false;
}

} // namespace kelo::ui
