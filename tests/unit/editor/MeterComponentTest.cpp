#include "processor/PluginProcessor.h"
#include "editor/ui/ClipLamp.h"
#include "editor/ui/MeterComponent.h"
#include "editor/ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kelo::ui::MeterComponent;

namespace
{
float levelAfterOneTick (MeterComponent::Mode mode, float value)
{
    MeterLevels levels;
    levels.input = mode == MeterComponent::Mode::input ? value : 0.0f;
    levels.output = mode == MeterComponent::Mode::output ? value : 0.0f;
    levels.reduction = mode == MeterComponent::Mode::reduction ? value : 0.0f;

    MeterComponent meter (levels, mode, "OUT");
    meter.poll();
    return meter.getDisplayLevel();
}

// Linear amplitude that shows as `level` on the 60 dB scale.
float amplitudeFor (float level)
{
    return std::pow (10.0f, (level * 60.0f - 60.0f) / 20.0f);
}

juce::Image paintMeter (MeterComponent& meter)
{
    return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
}

bool sameColour (juce::Colour a, juce::Colour b)
{
    return a.getARGB() == b.getARGB();
}
} // namespace

TEST (MeterComponent, startsEmpty)
{
    MeterLevels levels;
    levels.output = 1.0f;
    MeterComponent meter (levels, MeterComponent::Mode::output, "OUT");
    EXPECT_EQ (meter.getDisplayLevel(), 0.0f);
}

// From an empty bar the first tick shows the target itself.
TEST (MeterComponent, normalisesTheLevelOnItsScale)
{
    using Mode = MeterComponent::Mode;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const struct { Mode mode; float value; float target; } cases[] = {
        { Mode::output,    1.0f,     1.0f },
        { Mode::output,    0.5f,     0.899657f }, // -6.02 dBFS
        { Mode::output,    0.001f,   0.0f },      // -60 dBFS, the bottom of the scale
        { Mode::output,    0.0001f,  0.0f },
        { Mode::output,    0.0f,     0.0f },
        { Mode::output,    -0.5f,    0.0f },
        { Mode::output,    nan,      0.0f },
        { Mode::output,    2.0f,     1.0f },
        { Mode::input,     0.5f,     0.899657f },
        { Mode::reduction, 9.0f,     0.5f },
        { Mode::reduction, 36.0f,    1.0f },
        { Mode::reduction, -3.0f,    0.0f },
        { Mode::reduction, nan,      0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << (int) c.mode << ", value " << c.value);
        const auto shown = levelAfterOneTick (c.mode, c.value);
        EXPECT_NEAR (shown, c.target, 1.0e-5f);
    }
}

TEST (MeterComponent, risesAtOnceAndFallsByAFifthOfTheGapPerTick)
{
    MeterLevels levels;
    MeterComponent meter (levels, MeterComponent::Mode::output, "OUT");

    levels.output = 1.0f;
    meter.poll();
    EXPECT_FLOAT_EQ (meter.getDisplayLevel(), 1.0f);

    levels.output = 0.0f;
    meter.poll();
    EXPECT_FLOAT_EQ (meter.getDisplayLevel(), 0.8f);
    meter.poll();
    EXPECT_FLOAT_EQ (meter.getDisplayLevel(), 0.64f);

    for (int tick = 3; tick <= 20; ++tick)
        meter.poll();
    EXPECT_GT (meter.getDisplayLevel(), 0.01f);

    meter.poll();
    EXPECT_LT (meter.getDisplayLevel(), 0.01f);

    // A new peak above what is shown jumps straight back up.
    levels.output = 0.5f;
    meter.poll();
    EXPECT_NEAR (meter.getDisplayLevel(), 0.899657f, 1.0e-5f);
}

TEST (MeterComponent, paintsCaptionStripBarAreaAndFill)
{
    const auto& t = kelo::ui::mutableTheme();
    MeterLevels levels;
    levels.output = amplitudeFor (0.5f);
    MeterComponent meter (levels, MeterComponent::Mode::output, "OUT");
    meter.setSize (52, 44);
    meter.poll();
    ASSERT_NEAR (meter.getDisplayLevel(), 0.5f, 1.0e-4f);

    const auto image = paintMeter (meter);

    // Bar area (2, 2, 48, 25): track above y 14.5, fill below it down to 27.
    EXPECT_TRUE (sameColour (image.getPixelAt (25, 8), t.track));
    EXPECT_TRUE (sameColour (image.getPixelAt (25, 13), t.track));
    EXPECT_TRUE (sameColour (image.getPixelAt (25, 15), t.accent));
    EXPECT_TRUE (sameColour (image.getPixelAt (25, 26), t.accent));
    EXPECT_TRUE (sameColour (image.getPixelAt (2, 20), t.accent));
    EXPECT_TRUE (sameColour (image.getPixelAt (49, 20), t.accent));

    // Nothing outside the bar area but the caption.
    for (const auto& p : { juce::Point<int> (1, 20), juce::Point<int> (50, 20), juce::Point<int> (25, 1),
                           juce::Point<int> (25, 27), juce::Point<int> (25, 28) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

    // The caption sits in the strip (0, 29, 52, 15), in textFaint (edge pixels
    // of the glyphs are too faint to carry an exact colour).
    int captionPixels = 0;
    for (int y = 29; y < 44; ++y)
        for (int x = 0; x < 52; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() < 0x80)
                continue;

            ++captionPixels;
            EXPECT_LE (std::abs (c.getRed() - t.textFaint.getRed()), 2) << x << ", " << y;
            EXPECT_LE (std::abs (c.getGreen() - t.textFaint.getGreen()), 2) << x << ", " << y;
            EXPECT_LE (std::abs (c.getBlue() - t.textFaint.getBlue()), 2) << x << ", " << y;
        }
    EXPECT_GT (captionPixels, 20);
}

TEST (MeterComponent, fillTurnsHotAboveTheThreshold)
{
    const auto& t = kelo::ui::mutableTheme();
    using Mode = MeterComponent::Mode;

    const struct { Mode mode; float value; juce::Colour colour; } cases[] = {
        { Mode::output,    amplitudeFor (0.91f), t.accent },
        { Mode::output,    amplitudeFor (0.93f), t.hot },
        { Mode::output,    1.0f,                 t.hot },
        { Mode::input,     amplitudeFor (0.91f), t.teal },
        { Mode::input,     amplitudeFor (0.93f), t.hot },
        { Mode::reduction, 18.0f,                t.accentDim },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << (int) c.mode << ", value " << c.value);
        MeterLevels levels;
        levels.input = c.value;
        levels.output = c.value;
        levels.reduction = c.value;
        MeterComponent meter (levels, c.mode, "OUT");
        meter.setSize (52, 44);
        meter.poll();

        EXPECT_TRUE (sameColour (paintMeter (meter).getPixelAt (25, 20), c.colour));
    }
}

TEST (MeterComponent, shortMeterGivesItsWholeHeightToTheCaption)
{
    MeterLevels levels;
    levels.output = 1.0f;
    MeterComponent meter (levels, MeterComponent::Mode::output, "OUT");
    meter.setSize (52, 12);
    meter.poll();

    const auto image = paintMeter (meter);
    const auto& t = kelo::ui::mutableTheme();

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_FALSE (sameColour (image.getPixelAt (x, y), t.hot)) << x << ", " << y;
}

namespace
{
// Counts the meter's requests to be repainted (the framework tells a
// component's cached image about each one).
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}

    int requests = 0;
};
} // namespace

// Every tick that moves the bar asks for a repaint; a bar at rest does not,
// so an idle meter costs no painting.
TEST (MeterComponent, repaintsOnTheTickThatMovesTheBarAndOnlyThen)
{
    MeterLevels levels;
    MeterComponent meter (levels, MeterComponent::Mode::output, "OUT");
    meter.setSize (52, 44);
    meter.setVisible (true);

    auto* counter = new RepaintCounter();
    meter.setCachedComponentImage (counter);
    const auto paint = [&] { (void) paintMeter (meter); };

    paint(); // shows the empty bar
    counter->requests = 0;

    meter.poll();
    EXPECT_EQ (counter->requests, 0); // silence on an empty bar

    levels.output = 0.5f;
    meter.poll();
    EXPECT_EQ (counter->requests, 1); // the rise, on its tick
    paint();

    meter.poll();
    EXPECT_EQ (counter->requests, 1); // the same level again

    // The fall shows tick by tick...
    levels.output = 0.0f;
    for (int tick = 0; tick < 20; ++tick)
    {
        const auto before = counter->requests;
        meter.poll();
        EXPECT_EQ (counter->requests, before + 1) << tick;
        paint();
    }

    // ... until the bar is empty to the eye, and then it rests.
    for (int tick = 0; tick < 100; ++tick)
    {
        meter.poll();
        paint();
    }
    EXPECT_LT (meter.getDisplayLevel(), 1.0f / 4096.0f);

    const auto resting = counter->requests;
    for (int i = 0; i < 100; ++i)
        meter.poll();
    EXPECT_EQ (counter->requests, resting);
}

// The clip's lamp lights on the poll that sees the clip bring a block down
// and stays lit for its hold after the last such block, so that one clipped
// note is seen; it asks for a repaint only when it goes on or out.
TEST (MeterClipLamp, lightsWhileTheClipActsAndGoesOutAfterItsHold)
{
    using kelo::ui::ClipLamp;
    constexpr auto hold = ClipLamp::holdPolls;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    MeterLevels levels;
    ClipLamp lamp (levels);
    lamp.setSize (28, 44);
    lamp.setVisible (true);
    auto* counter = new RepaintCounter();
    lamp.setCachedComponentImage (counter);

    const struct { float reduction; int polls; bool lit; int repaints; } steps[] = {
        { 0.0f,   3,        false, 0 },
        { nan,    1,        false, 0 }, // nothing to show
        { -1.0f,  1,        false, 0 },
        { 0.01f,  1,        true,  1 }, // the least reduction lights it
        { 6.0f,   2,        true,  0 },
        { 0.0f,   hold - 1, true,  0 }, // held
        { 0.0f,   1,        false, 1 },
        { 3.0f,   1,        true,  1 },
        { 0.0f,   5,        true,  0 },
        { 1.0f,   1,        true,  0 }, // a new reduction holds it afresh
        { 0.0f,   hold - 1, true,  0 },
        { 0.0f,   1,        false, 1 },
        { 0.0f,   50,       false, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "step " << (&step - steps));
        levels.reduction = step.reduction;
        counter->requests = 0;

        for (int i = 0; i < step.polls; ++i)
            lamp.poll();

        EXPECT_EQ (lamp.isLit(), step.lit);
        EXPECT_EQ (counter->requests, step.repaints);
    }
}

// Lit, lamp and caption are in the theme's hot colour; out, the lamp is an
// empty track and the caption faint, as the meter's.
TEST (MeterClipLamp, paintsLitInTheHotColour)
{
    const auto& t = kelo::ui::mutableTheme();
    MeterLevels levels;
    kelo::ui::ClipLamp lamp (levels);
    lamp.setSize (28, 44);

    const auto picture = [&] { return lamp.createComponentSnapshot (lamp.getLocalBounds(), true, 1.0f); };
    const auto closestTo = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int best = 255 * 3;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                best = juce::jmin (best, std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                                             + std::abs (p.getBlue() - colour.getBlue()));
            }
        return best;
    };
    const juce::Rectangle<int> caption (0, 29, 28, 15);

    const auto out = picture();
    EXPECT_TRUE (sameColour (out.getPixelAt (14, 15), t.track));
    EXPECT_EQ (closestTo (out, caption, t.textFaint), 0);
    EXPECT_GT (closestTo (out, caption, t.hot), 60);

    levels.reduction = 1.0f;
    lamp.poll();
    const auto lit = picture();
    EXPECT_TRUE (sameColour (lit.getPixelAt (14, 15), t.hot));
    EXPECT_LT (closestTo (lit, caption, t.hot), 30);
}
