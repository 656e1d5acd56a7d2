#include "editor/PluginEditor.h"
#include "editor/ui/LabeledControls.h"
#include "editor/ui/PixelCache.h"
#include "editor/ui/Theme.h"
#include "processor/ParameterTable.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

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

// The box around every pixel of `area` at least `minDistance` away from `ground`.
juce::Rectangle<int> inkBoundsIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground, int minDistance)
{
    juce::Rectangle<int> ink;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), ground) >= minDistance)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}

juce::Label* valueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// The editor of a fresh instance at a scale, with the meter showing a -6 dBFS
// peak and one key held, as a host would show it.
struct EditorPicture
{
    explicit EditorPicture (float scale = 1.0f, const std::function<void (VoroProcessor&)>& setUp = {})
    {
        if (setUp)
            setUp (processor);

        processor.editorScale = scale;
        editor = std::make_unique<VoroEditor> (processor);
        processor.meterLevels.output = 0.5f;
        editor->meter.poll();
        // The host holds note 43, as the audio thread publishes it.
        const juce::uint8 noteOn[] { 0x90, 43, 100 };
        processor.keyboardQueue.follow (noteOn, 3);
        editor->keyboard.showKeysDown();
        image = snapshot();
    }

    juce::Image snapshot() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    // Where a child's area lies in the picture.
    juce::Rectangle<int> areaOf (const juce::Component& child, juce::Rectangle<int> area) const
    {
        return editor->getLocalArea (&child, area);
    }

    VoroProcessor processor;
    std::unique_ptr<VoroEditor> editor;
    juce::Image image;
};

// The editor's design scaled to each allowed extreme and back.
const float scales[] = { 0.75f, 1.0f, 2.0f };

class EditorPaintingAtScale : public testing::TestWithParam<float>
{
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

TEST (EditorPainting, writesThePictures)
{
    for (const auto scale : { 0.75f, 1.0f, 1.5f, 2.0f })
    {
        EditorPicture picture (scale);
        ASSERT_EQ (picture.image.getWidth(), juce::roundToInt (720 * scale));
        ASSERT_EQ (picture.image.getHeight(), juce::roundToInt (400 * scale));

        const auto suffix = scale == 1.0f ? juce::String() : "-" + juce::String (juce::roundToInt (100 * scale));
        const auto name = "editor" + suffix + ".png";
        saveTo (picture.image, juce::File (KELO_TEST_OUTPUT_DIR).getChildFile (name));

        // scripts/screenshot asks for a copy of the 100 % picture where the
        // README finds it, and of the smallest and largest beside it.
        if (const auto* path = std::getenv ("KELO_EDITOR_SCREENSHOT"); path != nullptr && scale != 1.5f)
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            saveTo (picture.image, file.getSiblingFile (file.getFileNameWithoutExtension() + suffix + ".png"));
        }
    }
}

TEST_P (EditorPaintingAtScale, backgroundAndGlow)
{
    const auto scale = GetParam();
    EditorPicture picture (scale);
    const auto& t = theme();

    // The window's own painting, with no child over the glow's centre.
    for (auto* child : picture.editor->getChildren())
        child->setVisible (false);
    const auto image = picture.snapshot();
    const auto at = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };

    // 376 px (of the design) from the glow's centre: plain background.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), t.background.getARGB());
    EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, 0).getARGB(), t.background.getARGB());
    EXPECT_EQ (image.getPixelAt (0, image.getHeight() - 1).getARGB(), t.background.getARGB());

    // At its centre the glow is teal at alpha 0x1a over the background...
    const auto glowCentre = t.background.overlaidWith (t.teal.withAlpha ((juce::uint8) 0x1a));
    EXPECT_LE (channelDistance (at (360, 110), glowCentre), 2) << at (360, 110).toDisplayString (true);

    // ... and it fades out over 270 px of the design.
    const auto halfWay = at (360, 110 - 100); // 100 px up, in the top margin
    EXPECT_GT (halfWay.getGreen(), t.background.getGreen() + 3);
    EXPECT_LT (halfWay.getGreen(), glowCentre.getGreen());
    EXPECT_EQ (at (70, 10).getARGB(), t.background.getARGB()); // 306 px away
}

TEST_P (EditorPaintingAtScale, headerTextsInTheirColoursPlacesAndSizes)
{
    const auto scale = GetParam();
    EditorPicture picture (scale);
    EditorPicture reference;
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
        const auto area = (row.area.toFloat() * scale).getSmallestIntegerContainer();

        // Left-justified from x 20 of the design; the end of the strip stays empty.
        const auto ground = image.getPixelAt (area.getRight() - 1, area.getCentreY());
        EXPECT_TRUE (inkIs (image, area, ground, row.colour));

        const auto left = leftmostInkIn (image, area, ground, 24);
        EXPECT_GE (left, juce::roundToInt (20 * scale));
        EXPECT_LE (left, juce::roundToInt (23 * scale));

        // The text is as much wider as the window.
        const auto width = inkBoundsIn (image, area, ground, 24).getWidth();
        const auto referenceWidth = inkBoundsIn (reference.image, row.area, ground, 24).getWidth();
        EXPECT_NEAR (width, scale * (float) referenceWidth, 1.0f + 0.05f * scale * (float) referenceWidth);
    }

    // Nothing but the glow between the tagline's end and the header's controls.
    const auto empty = (juce::Rectangle<float> (260, 60, 110, 10) * scale).toNearestInt();
    EXPECT_GT (closestDistanceIn (image, empty, t.textFaint), 30);
}

TEST_P (EditorPaintingAtScale, knobArcsEndAtTheirParameterValues)
{
    EditorPicture picture (GetParam());
    const auto& t = theme();
    const auto& image = picture.image;
    auto& editor = *picture.editor;
    constexpr float pi = juce::MathConstants<float>::pi;

    for (size_t i = 0; i < editor.controls.size(); ++i)
    {
        if (editor.cells[i].isChoice)
            continue;

        auto& knob = dynamic_cast<kelo::ui::LabeledKnob&> (*editor.controls[i]);
        SCOPED_TRACE (knob.label.getText());

        // Same geometry as the look-and-feel: area less 6, arcs on radius less half the thickness.
        const auto scale = editor.getLayoutScale();
        const auto rotary = editor.getLocalArea (&knob.slider, editor.lnf.getSliderLayout (knob.slider).sliderBounds.toFloat().reduced (6.0f));
        const auto radius = 0.5f * juce::jmin (rotary.getWidth(), rotary.getHeight());
        const auto arcRadius = radius - 0.5f * t.knobTrackRatio * radius / scale * scale;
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

TEST_P (EditorPaintingAtScale, meterShowsTheOutputPeak)
{
    EditorPicture picture (GetParam());
    const auto& image = picture.image;

    // -6 dBFS fills 90 % of the bar area (2, 2, 48, 25 of the meter) in amber.
    const auto filled = picture.areaOf (picture.editor->meter, { 24, 16, 1, 1 }).getCentre();
    const auto empty = picture.areaOf (picture.editor->meter, { 24, 2, 1, 1 }).getCentre();
    EXPECT_EQ (image.getPixelAt (filled.x, filled.y).getARGB(), theme().accent.getARGB());
    EXPECT_EQ (image.getPixelAt (empty.x, empty.y).getARGB(), theme().track.getARGB());
}

TEST_P (EditorPaintingAtScale, keyboardLightsTheHeldNote)
{
    EditorPicture picture (GetParam());
    auto& keyboard = picture.editor->keyboard;

    const auto keyColour = [&] (int note)
    {
        const auto key = picture.areaOf (keyboard, keyboard.getRectangleForKey (note).toNearestInt());
        return picture.image.getPixelAt (key.getCentreX(), key.getBottom() - 6);
    };

    // Note 43 is held; its white neighbours are not.
    EXPECT_NE (keyColour (43).getARGB(), keyColour (41).getARGB());
    EXPECT_NE (keyColour (43).getARGB(), keyColour (45).getARGB());
    EXPECT_EQ (keyColour (41).getARGB(), keyColour (45).getARGB());
}

// Every child in proportion: where it lies at 100 %, times the scale.
TEST_P (EditorPaintingAtScale, layoutIsTheDesignTimesTheScale)
{
    const auto scale = GetParam();
    EditorPicture picture (scale);
    EditorPicture reference;

    EXPECT_FLOAT_EQ (picture.editor->getLayoutScale(), scale);

    const auto children = [] (VoroEditor& e)
    {
        std::vector<juce::Component*> list { &e.browser, &e.meter, &e.clipLamp, &e.keyboard };
        for (auto& c : e.controls)
            list.push_back (c.get());
        return list;
    };

    const auto shown = children (*picture.editor);
    const auto design = children (*reference.editor);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto area = picture.editor->getLocalArea (shown[i], shown[i]->getLocalBounds().toFloat());
        const auto expected = design[i]->getBoundsInParent().toFloat() * scale;
        SCOPED_TRACE (testing::Message() << i << ": " << area.toString() << " for " << expected.toString());

        EXPECT_NEAR (area.getX(), expected.getX(), 0.5f);
        EXPECT_NEAR (area.getY(), expected.getY(), 0.5f);
        EXPECT_NEAR (area.getWidth(), expected.getWidth(), 0.01f);
        EXPECT_NEAR (area.getHeight(), expected.getHeight(), 0.01f);

        // Corners on whole pixels: cached pictures are copied, not resampled.
        EXPECT_FLOAT_EQ (area.getX(), std::round (area.getX()));
        EXPECT_FLOAT_EQ (area.getY(), std::round (area.getY()));
    }
}

// The knobs' captions and value texts grow with the window and stay inside
// their boxes.
TEST_P (EditorPaintingAtScale, controlTextsScaleAndAreNotClipped)
{
    const auto scale = GetParam();
    EditorPicture picture (scale);
    EditorPicture reference;

    for (size_t i = 0; i < picture.editor->controls.size(); ++i)
    {
        auto* knob = dynamic_cast<kelo::ui::LabeledKnob*> (picture.editor->controls[i].get());
        if (knob == nullptr)
            continue;

        auto& referenceKnob = dynamic_cast<kelo::ui::LabeledKnob&> (*reference.editor->controls[i]);

        const std::pair<juce::Label*, juce::Label*> texts[] = { { &knob->label, &referenceKnob.label },
                                                               { valueBox (knob->slider), valueBox (referenceKnob.slider) } };

        for (const auto& [label, referenceLabel] : texts)
        {
            ASSERT_NE (label, nullptr);
            SCOPED_TRACE (label->getText());

            const auto box = picture.areaOf (*label, label->getLocalBounds());
            const auto referenceBox = reference.areaOf (*referenceLabel, referenceLabel->getLocalBounds());
            const auto ground = picture.image.getPixelAt (box.getX(), box.getY());
            const auto referenceGround = reference.image.getPixelAt (referenceBox.getX(), referenceBox.getY());

            // A label draws only inside itself: text that does not fit would
            // reach its edge (or be shortened, and be narrower than it should).
            const auto ink = inkBoundsIn (picture.image, box, ground, 60);
            ASSERT_FALSE (ink.isEmpty());
            EXPECT_TRUE (box.reduced (1).contains (ink)) << ink.toString() << " in " << box.toString();

            const auto referenceInk = inkBoundsIn (reference.image, referenceBox, referenceGround, 60);
            EXPECT_NEAR (ink.getWidth(), scale * (float) referenceInk.getWidth(), 1.5f + 0.06f * scale * (float) referenceInk.getWidth());
            EXPECT_NEAR (ink.getHeight(), scale * (float) referenceInk.getHeight(), 1.5f + 0.1f * scale * (float) referenceInk.getHeight());
        }
    }
}

namespace
{
// A text a control shows, its caption or its value's: where it is drawn and in what.
struct ShownText
{
    juce::String text;
    const juce::Component* drawnIn;
    juce::Rectangle<int> area; // in drawnIn: the box it must stay inside
    juce::Font font;
};

ShownText shownBy (const juce::Label& label)
{
    return { label.getText(), &label, label.getLocalBounds(), label.getFont() };
}

// The caption, then the value's text.
std::vector<ShownText> textsOf (juce::Component& control)
{
    if (auto* knob = dynamic_cast<kelo::ui::LabeledKnob*> (&control))
        return { shownBy (knob->label), shownBy (*valueBox (knob->slider)) };

    if (auto* list = dynamic_cast<LabeledCombo*> (&control))
        for (auto* child : list->combo.getChildren())
            if (auto* text = dynamic_cast<juce::Label*> (child))
                return { shownBy (list->label), shownBy (*text) };

    if (auto* choice = dynamic_cast<kelo::ui::LabeledSwitch*> (&control))
        return { shownBy (choice->label),
                 { choice->button.getButtonText(), &choice->button, choice->button.getLocalBounds(), choice->button.getTextFont() } };

    return {};
}

void setPlainValues (VoroProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}
} // namespace

// Every parameter is shown by its caption and its value's text, whole: not
// cut by its box or the window, neither shortened nor squeezed, its control
// clear of every other child. With the default sound and with the widest
// texts the controls show.
TEST_P (EditorPaintingAtScale, everyParameterShowsItsCaptionAndValueWhole)
{
    const auto scale = GetParam();
    const std::function<void (VoroProcessor&)> sounds[] = {
        {},
        [] (VoroProcessor& p)
        {
            setPlainValues (p, { { "transpose", -24.0f }, { "fine", -99.9f }, { "bendrange", 24.0f }, { "velocity", 1.0f },
                                 { "volume", -60.0f }, { "attack", 1.5f }, { "release", 0.555f }, { "punchtime", 2.5f },
                                 { "tone", 19900.0f }, { "clip", 1.0f }, { "mode", 2.0f } });
        },
    };

    for (const auto& sound : sounds)
    {
        const EditorPicture picture (scale, sound);
        auto& editor = *picture.editor;

        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> children;
        for (auto* child : editor.getChildren())
            if (child->isVisible() && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
                children.emplace_back (child, picture.areaOf (*child, child->getLocalBounds()));

        for (auto a = children.begin(); a != children.end(); ++a)
        {
            EXPECT_TRUE (editor.getLocalBounds().contains (a->second)) << a->first->getTitle() << a->second.toString();
            for (auto b = std::next (a); b != children.end(); ++b)
                EXPECT_FALSE (a->second.intersects (b->second)) << a->second.toString() << " and " << b->second.toString();
        }

        for (const auto& entry : parameters::table)
        {
            SCOPED_TRACE (entry.id);
            const auto cell = std::find_if (editor.cells.begin(), editor.cells.end(), [&] (auto& c) { return c.paramId == entry.id; });
            ASSERT_NE (cell, editor.cells.end());

            const auto texts = textsOf (*editor.controls[(size_t) (cell - editor.cells.begin())]);
            ASSERT_EQ (texts.size(), 2u);
            EXPECT_EQ (texts[0].text, cell->caption);
            EXPECT_EQ (texts[1].text, picture.processor.apvts.getParameter (entry.id)->getCurrentValueAsText());

            for (const auto& shown : texts)
            {
                SCOPED_TRACE (shown.text);
                const auto box = picture.areaOf (*shown.drawnIn, shown.area);
                const auto ground = picture.image.getPixelAt (box.getX(), box.getY());
                const auto ink = inkBoundsIn (picture.image, box, ground, 60);
                ASSERT_FALSE (ink.isEmpty());
                EXPECT_TRUE (box.reduced (1).contains (ink)) << ink.toString() << " in " << box.toString();

                const auto natural = scale * juce::GlyphArrangement::getStringWidth (shown.font, shown.text);
                EXPECT_GT ((float) ink.getWidth(), 0.9f * natural) << ink.getWidth() << " for " << natural;
            }
        }
    }
}

// The clip's lamp beside the output meter lights on the window's next tick
// once the clip brings a block down, and goes out after its hold.
TEST_P (EditorPaintingAtScale, clipLampLightsWhileTheClipActs)
{
    const auto scale = GetParam();
    EditorPicture picture (scale, [] (VoroProcessor& p) { setPlainValues (p, { { "clip", 1.0f } }); });
    auto& editor = *picture.editor;
    const auto lamp = picture.areaOf (editor.clipLamp, editor.clipLamp.getLocalBounds().withTrimmedBottom (15)).getCentre();
    const auto lampColour = [&] (const juce::Image& image) { return image.getPixelAt (lamp.x, lamp.y).getARGB(); };

    EXPECT_EQ (lampColour (picture.image), theme().track.getARGB());

    picture.processor.meterLevels.reduction = 2.5f;
    editor.refresh();
    const auto lit = picture.snapshot();
    EXPECT_EQ (lampColour (lit), theme().hot.getARGB());
    saveTo (lit, juce::File (KELO_TEST_OUTPUT_DIR).getChildFile ("clipping-" + juce::String (juce::roundToInt (100 * scale)) + ".png"));

    picture.processor.meterLevels.reduction = 0.0f;
    for (int tick = 1; tick < kelo::ui::ClipLamp::holdPolls; ++tick)
        editor.refresh();
    EXPECT_EQ (lampColour (picture.snapshot()), theme().hot.getARGB()) << "held";

    editor.refresh();
    EXPECT_EQ (lampColour (picture.snapshot()), theme().track.getARGB());
}

namespace
{
int maxChannelDifference (const juce::Image& a, const juce::Image& b)
{
    int most = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            most = juce::jmax (most, channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
    return most;
}

// Every picture the editor keeps: the background's and each cached child's.
std::vector<int> redrawCounts (VoroEditor& editor)
{
    std::vector<int> counts { editor.getBackdropRedrawCount() };
    for (int i = 0; i < editor.getNumChildComponents(); ++i)
        if (auto* cache = dynamic_cast<kelo::ui::PixelCache*> (editor.getChildComponent (i)->getCachedComponentImage()))
            counts.push_back (cache->getRedrawCount());
    return counts;
}

kelo::ui::LabeledKnob& knobFor (VoroEditor& editor, const juce::String& paramId)
{
    for (size_t i = 0; i < editor.cells.size(); ++i)
        if (editor.cells[i].paramId == paramId)
            return dynamic_cast<kelo::ui::LabeledKnob&> (*editor.controls[i]);
    throw std::runtime_error ("no knob");
}

// The pixel of a knob's arc at a proportion of its travel.
juce::Colour arcPixel (const EditorPicture& picture, const juce::Image& image, kelo::ui::LabeledKnob& knob, float proportion)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const auto rotary = picture.editor->getLocalArea (&knob.slider, picture.editor->lnf.getSliderLayout (knob.slider).sliderBounds.toFloat().reduced (6.0f));
    const auto radius = 0.5f * juce::jmin (rotary.getWidth(), rotary.getHeight());
    const auto p = rotary.getCentre().getPointOnCircumference (radius * (1.0f - 0.5f * theme().knobTrackRatio),
                                                               1.2f * pi + proportion * 1.6f * pi);
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
}
} // namespace

// What has not changed is copied from the pictures, and looks as if drawn
// afresh, at every scale (no seams where a picture meets the background).
TEST_P (EditorPaintingAtScale, unchangedRepaintsCopyThePicturesAndMatchDirectDrawing)
{
    EditorPicture picture (GetParam());
    auto& editor = *picture.editor;

    const auto counts = redrawCounts (editor);
    EXPECT_EQ (counts.size(), 1u + editor.controls.size() + 2u); // background, controls, presets, keyboard
    for (const auto count : counts)
        EXPECT_EQ (count, 1);

    editor.repaint(); // the regular whole-window repaint
    const auto again = picture.snapshot();
    EXPECT_EQ (redrawCounts (editor), counts);
    EXPECT_EQ (maxChannelDifference (again, picture.image), 0);

    // Drawn directly, with no pictures (and so the window's background
    // painted under every child): the same within the rounding of blending.
    for (int i = 0; i < editor.getNumChildComponents(); ++i)
    {
        auto* child = editor.getChildComponent (i);
        if (child->getCachedComponentImage() != nullptr)
        {
            child->setCachedComponentImage (nullptr);
            child->setOpaque (false);
        }
    }

    EXPECT_LE (maxChannelDifference (picture.snapshot(), picture.image), 2);
}

// On a screen of another pixel density (a host's content scale, a HiDPI
// desktop) the pictures are made once at that density and then reused: the
// children's backgrounds come from the same background picture.
TEST (EditorCaching, otherPixelDensitiesReuseThePictures)
{
    const struct { float scale, density; } cases[] = { { 1.25f, 1.5f }, { 0.75f, 1.25f }, { 1.5f, 1.3333f }, { 2.0f, 1.1f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.scale << " at " << c.density);
        EditorPicture picture (c.scale);
        auto& editor = *picture.editor;

        const auto first = editor.createComponentSnapshot (editor.getLocalBounds(), true, c.density);
        const auto counts = redrawCounts (editor);
        const auto second = editor.createComponentSnapshot (editor.getLocalBounds(), true, c.density);

        EXPECT_EQ (redrawCounts (editor), counts);
        EXPECT_EQ (maxChannelDifference (first, second), 0);
    }
}

// A parameter moved by the host, from a thread of its own, shows on the
// knob's next paint; the other knobs' pictures are kept.
TEST (EditorCaching, hostParameterChangeShowsOnTheNextPaint)
{
    EditorPicture picture;
    auto& editor = *picture.editor;
    auto& drive = knobFor (editor, "drive");
    auto& punch = knobFor (editor, "punch");
    ASSERT_EQ (arcPixel (picture, picture.image, drive, 0.8f).getARGB(), theme().track.getARGB());

    const auto* driveCache = dynamic_cast<kelo::ui::PixelCache*> (drive.getCachedComponentImage());
    const auto* punchCache = dynamic_cast<kelo::ui::PixelCache*> (punch.getCachedComponentImage());
    ASSERT_NE (driveCache, nullptr);
    ASSERT_NE (punchCache, nullptr);
    const auto punchRedraws = punchCache->getRedrawCount();

    std::thread host ([&] { picture.processor.apvts.getParameter ("drive")->setValueNotifyingHost (0.9f); });
    host.join();
    harness::dispatchPendingMessages(); // the attachment moves the knob on the message thread

    const auto after = picture.snapshot();
    EXPECT_EQ (arcPixel (picture, after, drive, 0.8f).getARGB(), theme().accent.getARGB());
    EXPECT_EQ (driveCache->getRedrawCount(), 2);
    EXPECT_EQ (punchCache->getRedrawCount(), punchRedraws);
}

namespace
{
// Stands above the editor and records the areas it asks to have repainted.
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back ({ 0, 0, 100000, 100000 }); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return false; }
    void releaseResources() override {}
};
} // namespace

// The window costs nothing while nothing changes: a tick of its timer asks
// for no repaint at all; a moving meter repaints its own area, a parameter
// moved by the host its own knob, a key the host holds that key.
TEST (EditorRepaints, onlyWhatChangedIsRepainted)
{
    VoroProcessor processor;
    VoroEditor editor (processor);
    juce::Component holder;
    auto* recorder = new RepaintRecorder;
    holder.setCachedComponentImage (recorder);
    holder.setSize (editor.getWidth(), editor.getHeight());
    holder.addAndMakeVisible (editor);
    holder.setVisible (true);
    harness::dispatchPendingMessages();
    editor.refresh();
    const auto paintEverything = [&] { (void) editor.createComponentSnapshot (editor.getLocalBounds()); };
    paintEverything();

    const auto within = [&] (juce::Component& child)
    {
        const auto area = holder.getLocalArea (&child, child.getLocalBounds()).expanded (1);
        return std::all_of (recorder->areas.begin(), recorder->areas.end(), [&] (auto a) { return area.contains (a); });
    };

    recorder->areas.clear();
    for (int tick = 0; tick < 10; ++tick)
        editor.refresh();
    EXPECT_TRUE (recorder->areas.empty()) << recorder->areas.size() << " areas while idle";

    processor.meterLevels.output = 0.5f;
    editor.refresh();
    EXPECT_FALSE (recorder->areas.empty());
    EXPECT_TRUE (within (editor.meter));

    // The bar falls back to rest first (the timer may tick while messages run).
    processor.meterLevels.output = 0.0f;
    for (int tick = 0; tick < 200; ++tick)
        editor.meter.poll();
    // Moved once already, the sound's preset is marked as modified: a
    // second move changes nothing in the browser.
    processor.apvts.getParameter ("drive")->setValueNotifyingHost (0.8f);
    harness::dispatchPendingMessages();
    editor.refresh();
    paintEverything();

    recorder->areas.clear();
    std::thread host ([&] { processor.apvts.getParameter ("drive")->setValueNotifyingHost (0.9f); });
    host.join();
    harness::dispatchPendingMessages();
    EXPECT_FALSE (recorder->areas.empty());
    EXPECT_TRUE (within (knobFor (editor, "drive")));

    paintEverything();
    recorder->areas.clear();
    const juce::uint8 noteOn[] { 0x90, 48, 100 };
    processor.keyboardQueue.follow (noteOn, 3);
    editor.refresh();
    ASSERT_FALSE (recorder->areas.empty());
    const auto key = holder.getLocalArea (&editor.keyboard, editor.keyboard.getRectangleForKey (48).getSmallestIntegerContainer()).expanded (2);
    for (const auto& a : recorder->areas)
        EXPECT_TRUE (key.contains (a)) << a.toString() << " outside " << key.toString();

    holder.removeChildComponent (&editor);
}

// A change of theme reaches the editor as a change of look: every picture is
// made again in the new colours. So is a change of size.
TEST (EditorCaching, themeAndSizeChangesRebuildThePictures)
{
    EditorPicture picture;
    auto& editor = *picture.editor;
    auto& theme = kelo::ui::mutableTheme();
    const auto saved = theme;
    auto& punch = knobFor (editor, "punch");

    const auto before = redrawCounts (editor);
    theme.accent = juce::Colour (0xFF4CA8E8);
    theme.background = juce::Colour (0xFF101820);
    editor.sendLookAndFeelChange();
    const auto themed = picture.snapshot();
    const auto afterTheme = redrawCounts (editor);
    theme = saved;

    EXPECT_EQ (themed.getPixelAt (0, 0).getARGB(), 0xFF101820u);
    EXPECT_EQ (arcPixel (picture, themed, punch, 0.1f).getARGB(), 0xFF4CA8E8u);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (afterTheme[i], before[i] + 1) << i;

    editor.sendLookAndFeelChange();
    const auto restored = picture.snapshot();
    EXPECT_EQ (maxChannelDifference (restored, picture.image), 0);

    const auto beforeResize = redrawCounts (editor);
    editor.setSize (1080, 600);
    const auto resized = picture.snapshot();
    const auto afterResize = redrawCounts (editor);
    EXPECT_EQ (resized.getWidth(), 1080);
    for (size_t i = 0; i < beforeResize.size(); ++i)
        EXPECT_EQ (afterResize[i], beforeResize[i] + 1) << i;

    EditorPicture reference (1.5f);
    EXPECT_EQ (maxChannelDifference (resized, reference.image), 0);
}

INSTANTIATE_TEST_SUITE_P (Scales, EditorPaintingAtScale, testing::ValuesIn (scales),
                          [] (const testing::TestParamInfo<float>& info)
                          { return "percent" + std::to_string (juce::roundToInt (100 * info.param)); });
