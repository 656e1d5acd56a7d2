/*
 * Checks the look and feel in two ways: the colours it registers are compared id by id with the
 * theme, and the rotary knob it draws is rendered into an off-screen image and probed pixel by
 * pixel. The knob tests share one path: drawKnob paints over the theme's background, pixelAt turns
 * an angle and a radius into a pixel, and colourNear compares a pixel with the expected colour.
 * The probe points come from the knob's geometry worked out by hand, so new proportions in the
 * drawing mean new numbers here.
 */
#include "editor/ui/KeloLookAndFeel.h"
#include "editor/ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Read-only access to the shared theme, so the expected colours taken from it follow a change of
// palette.
const auto& theme()
{
    return kelo::ui::mutableTheme();
}

// The framework's default rotary range, which the editor's knobs keep.
constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi;
// The sweep is 1.6π with its middle at 2π, twelve o'clock. A position p points at (1.2 + 1.6·p)π:
// 0.25 gives 1.6π and 0.75 gives 2.4π.
constexpr float endAngle = 2.8f * juce::MathConstants<float>::pi;

::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // The tolerance holds for each channel on its own: 100 against 102 passes, 100 against 103
    // fails.
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel is " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// A knob drawn into its own image over the theme's background.
juce::Image drawKnob (int width, int height, juce::Rectangle<int> area, float position)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Without this fill an untouched pixel would read as transparent black, while the checks of
    // empty areas compare with the background.
    g.fillAll (theme().background);

    kelo::ui::KeloLookAndFeel lnf;
    juce::Slider slider;
    // The position goes in directly as a proportion from 0 to 1, so the slider can stay a default
    // one with no range or value set.
    lnf.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position, startAngle,
                          endAngle, slider);
    return image;
}

// The pixel under the point at `radius` from the centre, at `angle` clockwise from twelve o'clock.
juce::Colour pixelAt (const juce::Image& image, juce::Point<float> centre, float angle, float radius)
{
    // Rounding down picks the pixel that contains the point, as pixel n covers n to n + 1. At 1.6π
    // and radius 40.48 around (50, 50) the point is (11.50, 37.49), so pixel (11, 37) is read.
    const auto p = centre.getPointOnCircumference (radius, angle);
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
}
} // namespace

TEST (KeloLookAndFeel, setsTheFourteenThemeColours)
{
    const kelo::ui::KeloLookAndFeel lnf;
    const auto& t = theme();

    // Two rows are literals and do not follow the theme: the fully transparent text box outline,
    // and the menu highlight, whose alpha 0x40 is about a quarter.
    const struct { int id; juce::uint32 argb; } rows[] = {
        { juce::ResizableWindow::backgroundColourId,          t.background.getARGB() },
        { juce::Slider::textBoxTextColourId,                  t.text.getARGB() },
        { juce::Slider::textBoxOutlineColourId,               0x00000000 },
        { juce::Label::textColourId,                          t.text.getARGB() },
        { juce::ComboBox::backgroundColourId,                 t.background.getARGB() },
        { juce::ComboBox::textColourId,                       t.text.getARGB() },
        { juce::ComboBox::outlineColourId,                    t.outline.getARGB() },
        { juce::ComboBox::arrowColourId,                      t.accent.getARGB() },
        { juce::PopupMenu::backgroundColourId,                t.panel.getARGB() },
        { juce::PopupMenu::highlightedBackgroundColourId,     0x40E8B24C },
        { juce::TextButton::buttonColourId,                   t.panel.getARGB() },
        { juce::TextButton::buttonOnColourId,                 t.accent.getARGB() },
        { juce::TextButton::textColourOffId,                  t.textDim.getARGB() },
        { juce::TextButton::textColourOnId,                   t.background.getARGB() },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String::toHexString (row.id).toStdString());
        // Asked apart from the value, because findColour returns a colour even for an id that was
        // not set.
        EXPECT_TRUE (lnf.isColourSpecified (row.id));
        EXPECT_EQ (lnf.findColour (row.id).getARGB(), row.argb);
    }
}

// Worked example: a 100 x 100 knob has its centre at (50, 50), its arcs on a
// radius of 40.48 and its body out to 32.03; the pointer runs from 12.7 to
// 28.2 out from the centre.
TEST (KeloLookAndFeel, knobDrawsTrackValueArcAndPointerWhereTheGeometryPutsThem)
{
    const auto& t = theme();
    const auto body = t.surface.brighter (0.1f);
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float arcRadius = 40.48f;
    // Radius 20 lies between the pointer's ends and inside the body, so a probe there shows the
    // pointer when the angle matches and the body when it does not.
    constexpr float pointerRadius = 20.0f;

    struct Probe { float angle; float radius; juce::Colour colour; };
    struct Case { float position; std::vector<Probe> probes; };

    // Each position probes both halves of the arc. At 0.5 the value arc ends at 2π, so 1.6π is
    // already accent while 2.4π still shows the track. The last two probes find the pointer at its
    // angle and the bare body at another.
    const Case cases[] = {
        { 0.0f, { { 1.6f * pi, arcRadius, t.track }, { 2.4f * pi, arcRadius, t.track },
                  { startAngle, pointerRadius, t.accentBright }, { 2.0f * pi, pointerRadius, body } } },
        { 0.5f, { { 1.6f * pi, arcRadius, t.accent }, { 2.4f * pi, arcRadius, t.track },
                  { 2.0f * pi, pointerRadius, t.accentBright }, { startAngle, pointerRadius, body } } },
        { 1.0f, { { 1.6f * pi, arcRadius, t.accent }, { 2.4f * pi, arcRadius, t.accent },
                  { endAngle, pointerRadius, t.accentBright }, { 2.0f * pi, pointerRadius, body } } },
    };

    const juce::Point<float> centre (50.0f, 50.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto image = drawKnob (100, 100, { 0, 0, 100, 100 }, c.position);

        for (const auto& probe : c.probes)
        {
            SCOPED_TRACE (probe.angle / pi);
            EXPECT_TRUE (colourNear (pixelAt (image, centre, probe.angle, probe.radius), probe.colour));
        }

        // The pointer begins 12.7 out, so the middle of the knob stays body at each position.
        EXPECT_TRUE (colourNear (image.getPixelAt (50, 50), body));
        // The bottom gap between the arc's ends and the corners stay background.
        EXPECT_TRUE (colourNear (pixelAt (image, centre, pi, arcRadius), t.background));
        // This corner pixel is about 66 from the centre, well past the arc.
        EXPECT_TRUE (colourNear (image.getPixelAt (3, 3), t.background));
    }
}

TEST (KeloLookAndFeel, pointerStandsStraightUpAtMidRange)
{
    const auto& t = theme();
    const auto image = drawKnob (100, 100, { 0, 0, 100, 100 }, 0.5f);

    // Pointer: x -2.25..2.25 around the centre, y from 28.2 to 12.7 above it.
    for (int y : { 24, 30, 35 })
    {
        // Columns 49 and 50 meet at the centre line x = 50, and 45 and 54 lie equally far to
        // either side, so a leaning or shifted pointer would break a pair. The rows fall inside
        // the pointer's span, y 21.8 to 37.3.
        EXPECT_TRUE (colourNear (image.getPixelAt (49, y), t.accentBright)) << "y " << y;
        EXPECT_TRUE (colourNear (image.getPixelAt (50, y), t.accentBright)) << "y " << y;
        EXPECT_TRUE (colourNear (image.getPixelAt (45, y), t.surface.brighter (0.1f))) << "y " << y;
        EXPECT_TRUE (colourNear (image.getPixelAt (54, y), t.surface.brighter (0.1f))) << "y " << y;
    }
}

TEST (KeloLookAndFeel, knobIsCentredInANonSquareAreaAndSizedByItsSmallerSide)
{
    const auto& t = theme();
    constexpr float pi = juce::MathConstants<float>::pi;

    // 200 x 100 at (10, 20): same knob as the worked example, centred at (110, 70).
    const auto image = drawKnob (220, 140, { 10, 20, 200, 100 }, 1.0f);
    // The centre is (10 + 200 / 2, 20 + 100 / 2). The radius stays 40.48 because the smaller side
    // is still 100.
    const juce::Point<float> centre (110.0f, 70.0f);

    EXPECT_TRUE (colourNear (pixelAt (image, centre, 2.0f * pi, 40.48f), t.accent));
    EXPECT_TRUE (colourNear (pixelAt (image, centre, 1.5f * pi, 40.48f), t.accent));
    EXPECT_TRUE (colourNear (image.getPixelAt (110, 70), t.surface.brighter (0.1f)));
    // Beyond the glow, left and right of the knob, the area stays empty.
    EXPECT_TRUE (colourNear (image.getPixelAt (40, 70), t.background));
    // Both points are 70 out from the centre yet inside the area, which spans x 10 to 210.
    EXPECT_TRUE (colourNear (image.getPixelAt (180, 70), t.background));
}

TEST (KeloLookAndFeel, areaOfTwelvePixelsOrLessDrawsNothing)
{
    // The limit acts on the smaller side: 12 x 40 draws nothing although it is tall enough.
    for (const auto& area : { juce::Rectangle<int> (0, 0, 12, 12), juce::Rectangle<int> (4, 4, 12, 40),
                              juce::Rectangle<int> (4, 4, 0, 0) })
    {
        SCOPED_TRACE (area.toString().toStdString());
        const auto image = drawKnob (48, 48, area, 0.5f);

        // Exact equality with no tolerance, so even one faint edge pixel counts as drawing.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), theme().background.getARGB()) << x << ", " << y;
    }
}
