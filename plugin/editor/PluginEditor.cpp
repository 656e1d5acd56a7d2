#include "PluginEditor.h"

#include "processor/ParameterTable.h"
#include "presets/Presets.h"
#include "editor/ui/LabeledControls.h"
#include "editor/ui/PixelCache.h"
#include "editor/ui/Theme.h"

#include <cmath>

using kelo::ui::EditorScale;

namespace
{
int choiceCount (const juce::String& paramId)
{
    const auto index = parameters::indexOf (paramId.toRawUTF8());
    return index < 0 ? 0 : parameters::table[index].choiceCount;
}
} // namespace

VoroEditor::VoroEditor (VoroProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      browser (p),
      meter (p.meterLevels, kelo::ui::MeterComponent::Mode::output, "OUT"),
      clipLamp (p.meterLevels),
      keyboard (p.keyboardQueue)
{
    // Installed first: every child added below draws with it.
    setLookAndFeel (&lnf);

    // Nine columns, by meaning rather than the hosts' order. The first row
    // shapes each note: its punch and the punch's time, the harmonic, the
    // envelope, the glide and the velocity's part. The second is the output,
    // in the order the sound passes (drive, tone, volume, clip), then how the
    // notes are played: the mode and the tuning.
    cells = {
        { "punch", "PUNCH", false },
        { "punchtime", "P.TIME", false },
        { "harm", "HARM", false },
        { "attack", "ATK", false },
        { "decay", "DEC", false },
        { "sustain", "SUS", false },
        { "release", "REL", false },
        { "glide", "GLIDE", false },
        { "velocity", "VEL", false },
        { "drive", "DRIVE", false },
        { "tone", "TONE", false },
        { "volume", "VOLUME", false },
        { "clip", "CLIP", true },
        { "mode", "MODE", true },
        { "transpose", "TRANSP", false },
        { "fine", "FINE", false },
        { "bendrange", "BEND", false },
    };

    for (const auto& cell : cells)
    {
        std::unique_ptr<juce::Component> control;

        // Two choices read best as a switch; more as a list.
        if (cell.isChoice && choiceCount (cell.paramId) == 2)
            control = std::make_unique<kelo::ui::LabeledSwitch> (processorRef.apvts, cell.paramId, cell.caption);
        else if (cell.isChoice)
            control = std::make_unique<LabeledCombo> (processorRef.apvts, cell.paramId, cell.caption);
        else
            control = std::make_unique<kelo::ui::LabeledKnob> (processorRef.apvts, cell.paramId, cell.caption);

        addAndMakeVisible (*control);

        // Built before it had a parent, the control made its slider's value box
        // in the default look's colours; give it the editor's.
        control->sendLookAndFeelChange();

        cacheWithBackground (*control);
        controls.push_back (std::move (control));
    }

    // Opening the window never changes the sound: the browser only shows
    // what it comes from.
    addAndMakeVisible (browser);
    cacheWithBackground (browser);

    // The meter repaints itself when its bar moves; it is drawn directly.
    addAndMakeVisible (meter);
    addAndMakeVisible (clipLamp);

    keyboard.setKeyWidth (20.0f);
    keyboard.setLowestVisibleKey (36);
    addAndMakeVisible (keyboard);
    cacheWithBackground (keyboard);

    // Drawn whole by paint(): nothing behind it needs painting.
    setOpaque (true);

    setConstrainer (&sizeRules);
    setResizable (true, true);

    // The window's one timer: it polls the meter, the keys the host holds
    // and the preset's modified mark, and asks for a repaint only of what
    // changed. Controls repaint themselves when their values move.
    startTimer (33);
    const auto size = EditorScale::sizeFor (processorRef.editorScale.load (std::memory_order_relaxed));
    setSize (size.getWidth(), size.getHeight());
}

VoroEditor::~VoroEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void VoroEditor::cacheWithBackground (juce::Component& child)
{
    kelo::ui::PixelCache::attachTo (child, [this, &child] (juce::Graphics& g)
    {
        const auto toWindow = juce::AffineTransform::translation (child.getPosition().toFloat())
                                  .followedBy (child.getTransform());
        g.addTransform (toWindow.inverted());
        drawBackdrop (g);
    });

    // Its picture carries the background under it: the window need not
    // paint anything there.
    child.setOpaque (true);
}

void VoroEditor::timerCallback()
{
    refresh();
}

void VoroEditor::refresh()
{
    meter.poll();
    clipLamp.poll();
    keyboard.showKeysDown();
    browser.showCurrent();
}

void VoroEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);

    // The children's corners go onto the host's pixels again.
    resized();
}

void VoroEditor::lookAndFeelChanged()
{
    // The theme may have changed with the look.
    backdrop = {};
    repaint();
}

juce::Point<float> VoroEditor::designOrigin() const
{
    // The design sits in the middle when a host gives the window other proportions.
    const auto spareWidth = (float) getWidth() - layoutScale * (float) EditorScale::designWidth;
    const auto spareHeight = (float) getHeight() - layoutScale * (float) EditorScale::designHeight;
    return { std::round (0.5f * juce::jmax (0.0f, spareWidth)), std::round (0.5f * juce::jmax (0.0f, spareHeight)) };
}

void VoroEditor::place (juce::Component& child, juce::Rectangle<int> designBounds)
{
    child.setBounds (designBounds);

    // Screen pixels per editor pixel: the host's content scale, if any.
    const auto hostScale = std::sqrt (std::abs (getTransform().getDeterminant()));
    const auto origin = designOrigin();

    // A whole-pixel corner lets a cached picture be copied without resampling.
    const auto onPixel = [&] (float designPosition, float originPosition)
    {
        const auto exact = originPosition + layoutScale * designPosition;
        return std::round (exact * hostScale) / hostScale - layoutScale * designPosition;
    };

    child.setTransform (juce::AffineTransform::scale (layoutScale)
                            .translated (onPixel ((float) designBounds.getX(), origin.x),
                                         onPixel ((float) designBounds.getY(), origin.y)));
}

void VoroEditor::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    layoutScale = EditorScale::fitting (getWidth(), getHeight());
    processorRef.editorScale.store (layoutScale, std::memory_order_relaxed);
    backdrop = {};

    // The design, at 720 x 400.
    auto r = juce::Rectangle<int> (EditorScale::designWidth, EditorScale::designHeight).reduced (18);

    auto header = r.removeFromTop (56);
    header.removeFromLeft (250); // brand, title and tagline are painted here

    place (browser, header.removeFromRight (236).withTrimmedTop (14).withTrimmedRight (4));
    place (meter, header.removeFromRight (60).reduced (4, 6));
    place (clipLamp, header.removeFromRight (34).reduced (3, 6));

    place (keyboard, r.removeFromBottom (74).reduced (0, 6));
    r.removeFromTop (6);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto index = (int) i;
        place (*controls[i], { r.getX() + (index % columns) * cellWidth,
                               r.getY() + (index / columns) * (cellHeight + rowGap), cellWidth, cellHeight });
    }

    // The background under every child has changed with the size.
    for (auto* child : getChildren())
        child->repaint();
}

void VoroEditor::paint (juce::Graphics& g)
{
    // A child whose picture carries the background covers its area whole.
    // The framework leaves out only the areas of children shown without a
    // transform, that is at 100 %.
    for (auto* child : getChildren())
        if (child->isVisible() && child->isOpaque() && child->isTransformed())
            g.excludeClipRegion (getLocalArea (child, child->getLocalBounds().toFloat()).getSmallestIntegerContainer());

    drawBackdrop (g);
}

void VoroEditor::drawBackdrop (juce::Graphics& g)
{
    auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Reached through a child's transforms, the same density can differ in its last bits.
    if (std::abs (pixelScale - backdropPixelScale) < 1.0e-4f * pixelScale)
        pixelScale = backdropPixelScale;

    const auto width = juce::jmax (1, (int) std::ceil ((float) getWidth() * pixelScale));
    const auto height = juce::jmax (1, (int) std::ceil ((float) getHeight() * pixelScale));

    if (backdrop.isNull() || backdrop.getWidth() != width || backdrop.getHeight() != height
        || ! juce::exactlyEqual (pixelScale, backdropPixelScale))
    {
        // In the window's own format (ARGB), so that showing it is a copy.
        backdrop = juce::Image (juce::Image::ARGB, width, height, false);
        backdropPixelScale = pixelScale;

        juce::Graphics backdropGraphics (backdrop);
        backdropGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
        paintBackdrop (backdropGraphics);
        ++backdropRedraws;
    }

    g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / pixelScale), false);
}

void VoroEditor::paintBackdrop (juce::Graphics& g) const
{
    const auto& t = kelo::ui::mutableTheme();
    const auto width = (float) getWidth();
    const auto s = layoutScale;
    const auto origin = designOrigin();
    const auto originX = origin.x;
    const auto originY = origin.y;

    g.fillAll (t.background);

    g.setGradientFill (juce::ColourGradient (t.teal.withAlpha ((juce::uint8) 0x1a), 0.5f * width, originY + 110.0f * s,
                                             t.background.withAlpha ((juce::uint8) 0), 0.5f * width,
                                             originY + 380.0f * s, true));
    g.fillRect (getLocalBounds());

    g.addTransform (juce::AffineTransform::scale (s).translated (originX, originY));

    g.setColour (t.accent);
    g.setFont (kelo::ui::monoFont (t.captionSize + 1.0f, false));
    g.drawText ("KELO", juce::Rectangle<float> (20.0f, 16.0f, 60.0f, 14.0f), juce::Justification::left, true);

    g.setColour (t.text);
    g.setFont (kelo::ui::sansFont (t.titleSize, true));
    g.drawText ("VORO", juce::Rectangle<float> (20.0f, 28.0f, 380.0f, 30.0f), juce::Justification::left, true);

    g.setColour (t.textFaint);
    const auto taglineFont = kelo::ui::sansFont (t.captionSize + 1.0f, false);
    g.setFont (taglineFont);
    g.drawText ("Pure sub bass", juce::Rectangle<float> (20.0f, 58.0f, 380.0f, 16.0f), juce::Justification::left,
                true);

    // The version, quietly, after the tagline.
    const auto taglineWidth = juce::GlyphArrangement::getStringWidth (taglineFont, "Pure sub bass");
    g.setColour (t.textFaint.withMultipliedAlpha (0.6f));
    g.setFont (kelo::ui::sansFont (t.captionSize, false));
    g.drawText ("v" KELO_VERSION, juce::Rectangle<float> (28.0f + taglineWidth, 58.0f, 80.0f, 16.0f),
                juce::Justification::left, true);
}
