#include "PluginEditor.h"
#include "ui/LabeledControls.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
const kelo::ui::Theme& theme()
{
    return kelo::ui::mutableTheme();
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// The pixel in `area` closest to `colour`, and how far it is from it.
int closestDistanceIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int best = 255;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmin (best, channelDistance (image.getPixelAt (x, y), colour));
    return best;
}

// Whether the strongest ink in `area` is `ink` laid at partial coverage over
// `ground`: every channel sits at the same fraction of the way from one to the other.
::testing::AssertionResult inkIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground, juce::Colour ink)
{
    juce::Colour strongest = ground;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), ground) > channelDistance (strongest, ground))
                strongest = image.getPixelAt (x, y);

    const int channels[3][3] = { { strongest.getRed(), ground.getRed(), ink.getRed() },
                                 { strongest.getGreen(), ground.getGreen(), ink.getGreen() },
                                 { strongest.getBlue(), ground.getBlue(), ink.getBlue() } };

    // Coverage from the channel where ink and ground differ most.
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs (channels[c][2] - channels[c][1]) > std::abs (channels[widest][2] - channels[widest][1]))
            widest = c;

    const auto coverage = float (channels[widest][0] - channels[widest][1]) / float (channels[widest][2] - channels[widest][1]);
    if (coverage < 0.5f)
        return ::testing::AssertionFailure() << "strongest ink " << strongest.toDisplayString (false) << " covers only " << coverage;

    for (const auto& c : channels)
        if (std::abs ((float) c[0] - ((float) c[1] + coverage * float (c[2] - c[1]))) > 3.0f)
            return ::testing::AssertionFailure() << "strongest ink " << strongest.toDisplayString (false)
                                                 << " is not " << ink.toDisplayString (false) << " at " << coverage;

    return ::testing::AssertionSuccess();
}

// Leftmost column of `area` holding a pixel at least `minDistance` away from `ground`.
int leftmostInkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground, int minDistance)
{
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (channelDistance (image.getPixelAt (x, y), ground) >= minDistance)
                return x;
    return -1;
}

// The editor of a fresh instance, with the meter showing a -6 dBFS peak and
// one key held, as a host would show it.
struct EditorPicture
{
    EditorPicture()
    {
        processor.meterLevels.output = 0.5f;
        editor.meter.timerCallback();
        processor.keyboardState.noteOn (1, 43, 0.8f);
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    ~EditorPicture() { processor.keyboardState.allNotesOff (1); }

    VoroProcessor processor;
    VoroEditor editor { processor };
    juce::Image image;
};

void saveTo (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
} // namespace

TEST (EditorPainting, writesThePicture)
{
    EditorPicture picture;
    ASSERT_EQ (picture.image.getWidth(), 720);
    ASSERT_EQ (picture.image.getHeight(), 400);

    saveTo (picture.image, juce::File (KELO_TEST_OUTPUT_DIR).getChildFile ("editor.png"));

    // scripts/screenshot asks for a copy where the README finds it.
    if (const auto* path = std::getenv ("KELO_EDITOR_SCREENSHOT"))
        saveTo (picture.image, juce::File::getCurrentWorkingDirectory().getChildFile (path));
}

TEST (EditorPainting, backgroundAndGlow)
{
    EditorPicture picture;
    const auto& t = theme();
    const auto& image = picture.image;

    // 376 px from the glow's centre: plain background.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), t.background.getARGB());
    EXPECT_EQ (image.getPixelAt (719, 0).getARGB(), t.background.getARGB());
    EXPECT_EQ (image.getPixelAt (0, 399).getARGB(), t.background.getARGB());

    // At its centre the glow is teal at alpha 0x1a over the background...
    const auto glowCentre = t.background.overlaidWith (t.teal.withAlpha ((juce::uint8) 0x1a));
    EXPECT_LE (channelDistance (image.getPixelAt (360, 110), glowCentre), 2)
        << image.getPixelAt (360, 110).toDisplayString (true);

    // ... and it fades out over 270 px.
    const auto halfWay = image.getPixelAt (360, 110 - 100); // 100 px up, in the top margin
    EXPECT_GT (halfWay.getGreen(), t.background.getGreen() + 3);
    EXPECT_LT (halfWay.getGreen(), glowCentre.getGreen());
    EXPECT_EQ (image.getPixelAt (70, 10).getARGB(), t.background.getARGB()); // 306 px away
}

TEST (EditorPainting, headerTextsInTheirColoursAndPlaces)
{
    EditorPicture picture;
    const auto& t = theme();
    const auto& image = picture.image;

    const struct { const char* text; juce::Rectangle<int> area; juce::Colour colour; } texts[] = {
        { "KELO", { 20, 16, 60, 14 }, t.accent },
        { "VORO", { 20, 28, 380, 30 }, t.text },
        { "Pure sub bass", { 20, 58, 380, 16 }, t.textFaint },
    };

    for (const auto& row : texts)
    {
        SCOPED_TRACE (row.text);
        // Left-justified from x 20; the end of the strip stays empty.
        const auto ground = image.getPixelAt (row.area.getRight() - 1, row.area.getCentreY());
        EXPECT_TRUE (inkIs (image, row.area, ground, row.colour));

        const auto left = leftmostInkIn (image, row.area, ground, 24);
        EXPECT_GE (left, 20);
        EXPECT_LE (left, 23);
    }

    // Nothing but the glow between the tagline's end and the header's controls.
    const juce::Rectangle<int> empty (260, 60, 200, 10);
    EXPECT_GT (closestDistanceIn (image, empty, t.textFaint), 30);
}

TEST (EditorPainting, knobArcsEndAtTheirParameterValues)
{
    EditorPicture picture;
    const auto& t = theme();
    const auto& image = picture.image;
    constexpr float pi = juce::MathConstants<float>::pi;

    for (size_t i = 0; i < picture.editor.controls.size(); ++i)
    {
        if (picture.editor.cells[i].isChoice)
            continue;

        auto& knob = dynamic_cast<kelo::ui::LabeledKnob&> (*picture.editor.controls[i]);
        SCOPED_TRACE (knob.label.getText());

        // Same geometry as the look-and-feel: area less 6, arcs on radius less half the thickness.
        const auto rotary = picture.editor.getLocalArea (&knob.slider, picture.editor.lnf.getSliderLayout (knob.slider).sliderBounds)
                                .toFloat()
                                .reduced (6.0f);
        const auto radius = 0.5f * juce::jmin (rotary.getWidth(), rotary.getHeight());
        const auto arcRadius = radius * (1.0f - 0.5f * t.knobTrackRatio);
        const auto position = (float) knob.slider.valueToProportionOfLength (knob.slider.getValue());

        const auto pixelOnArc = [&] (float proportion)
        {
            const auto p = rotary.getCentre().getPointOnCircumference (arcRadius, 1.2f * pi + proportion * 1.6f * pi);
            return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
        };

        if (position > 0.06f)
        {
            EXPECT_EQ (pixelOnArc (position - 0.05f).getARGB(), t.accent.getARGB()) << position;
        }
        if (position < 0.94f)
        {
            EXPECT_EQ (pixelOnArc (position + 0.05f).getARGB(), t.track.getARGB()) << position;
        }
    }
}

TEST (EditorPainting, meterShowsTheOutputPeak)
{
    EditorPicture picture;
    const auto& image = picture.image;

    // -6 dBFS fills 90 % of the bar area (488, 26, 48, 25) in amber.
    EXPECT_EQ (image.getPixelAt (510, 40).getARGB(), theme().accent.getARGB());
    EXPECT_EQ (image.getPixelAt (510, 26).getARGB(), theme().track.getARGB());
}

TEST (EditorPainting, keyboardLightsTheHeldNote)
{
    EditorPicture picture;
    auto& keyboard = picture.editor.keyboard;

    const auto keyColour = [&] (int note)
    {
        const auto key = keyboard.getRectangleForKey (note) + keyboard.getPosition().toFloat();
        return picture.image.getPixelAt ((int) key.getCentreX(), (int) key.getBottom() - 6);
    };

    // Note 43 is held; its white neighbours are not.
    EXPECT_NE (keyColour (43).getARGB(), keyColour (41).getARGB());
    EXPECT_NE (keyColour (43).getARGB(), keyColour (45).getARGB());
    EXPECT_EQ (keyColour (41).getARGB(), keyColour (45).getARGB());
}
