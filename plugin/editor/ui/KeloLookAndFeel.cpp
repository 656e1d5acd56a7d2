/*
 * Draws the editor's knobs, resize grip and choice lists in the shared theme. The constructor
 * copies theme colours into the framework's colour ids, which the choice list reads back through
 * its box, while the knob and the grip read the theme itself at each paint. The static combo
 * helpers fix where a list's text and arrow sit; the list's drawing and label placement use them
 * here, and the two-way switch uses them too, so a change to one moves both controls.
 */
#include "KeloLookAndFeel.h"

#include "Theme.h"

namespace kelo::ui
{

KeloLookAndFeel::KeloLookAndFeel()
{
    const auto& t = mutableTheme();

    setColour (juce::ResizableWindow::backgroundColourId, t.background);
    setColour (juce::Slider::textBoxTextColourId, t.text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, t.text);
    setColour (juce::ComboBox::backgroundColourId, t.background);
    setColour (juce::ComboBox::textColourId, t.text);
    setColour (juce::ComboBox::outlineColourId, t.outline);
    setColour (juce::ComboBox::arrowColourId, t.accent);
    setColour (juce::PopupMenu::backgroundColourId, t.panel);
    // The cast picks the overload that takes alpha as 0 to 255, so 0x40 is about a quarter opaque;
    // the other overload takes a fraction from 0 to 1.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::TextButton::buttonColourId, t.panel);
    setColour (juce::TextButton::buttonOnColourId, t.accent);
    setColour (juce::TextButton::textColourOffId, t.textDim);
    setColour (juce::TextButton::textColourOnId, t.background);
}

KeloLookAndFeel::~KeloLookAndFeel() = default;

void KeloLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider&)
{
    const auto& t = mutableTheme();

    // The margin holds the glow, which reaches half a thickness beyond the radius. A side of 12
    // pixels or less leaves a radius of 0.
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f);
    const auto radius = 0.5f * juce::jmin (area.getWidth(), area.getHeight());

    // Every shape of a knob this small has zero size; the fixed-width rim alone
    // would still leave a stray dot at the centre.
    if (radius <= 0.0f)
        return;

    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto thickness = t.knobTrackRatio * radius;
    // A stroke is centred on its path, so pulling the path in by half a thickness puts the arc's
    // outer edge exactly on the radius.
    const auto arcRadius = radius - 0.5f * thickness;

    const juce::PathStrokeType arcStroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    // The final true starts a new sub-path; without it a line would run in from the origin.
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (t.track);
    g.strokePath (track, arcStroke);

    // Angles run clockwise from straight up. With a range of 1.2 pi to 2.8 pi, a position of 0.5
    // gives 2 pi, so the pointer stands upright.
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (t.accent.withAlpha ((juce::uint8) 0x40));
    // The glow is twice the arc's width and goes down first, so the solid arc covers its middle
    // and half a thickness shows on each side.
    g.strokePath (valueArc, juce::PathStrokeType (2.0f * thickness, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    g.setColour (t.accent);
    g.strokePath (valueArc, arcStroke);

    // The glow's inner edge lies 1.5 thicknesses inside the radius, so 1.7 leaves a narrow gap
    // between it and the body.
    const auto bodyRadius = radius - 1.7f * thickness;
    const juce::Rectangle<float> body (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    g.setColour (t.surface.brighter (0.1f));
    g.fillEllipse (body);
    g.setColour (t.outline);
    g.drawEllipse (body, 1.0f);

    // Built pointing straight up from the origin, then turned to the value.
    const auto pointerLength = 0.88f * bodyRadius;
    const auto corner = 0.32f * thickness;

    juce::Path pointer;
    // Spans from 0.88 down to about 0.4 of the body's radius, short of the centre. The corner is
    // half the width, which makes the ends round.
    pointer.addRoundedRectangle (-0.32f * thickness, -pointerLength, 0.64f * thickness, 0.55f * pointerLength,
                                 corner, corner, true, true, true, true);
    // Rotation must come before the move: the other way round, the pointer would swing about the
    // component's origin.
    pointer.applyTransform (juce::AffineTransform::rotation (valueAngle).translated (cx, cy));
    g.setColour (t.accentBright);
    g.fillPath (pointer);
}

void KeloLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    const auto& t = mutableTheme();
    const auto size = (float) juce::jmin (w, h);
    const auto right = (float) w - 0.2f * size;
    const auto bottom = (float) h - 0.2f * size;

    g.setColour (isMouseOver || isMouseDragging ? t.textDim : t.textFaint);

    // For a grip of 20 x 20 the strokes meet the lines at 16, with legs of 5, 9 and 13 pixels.
    for (const auto length : { 0.25f, 0.45f, 0.65f })
        g.drawLine (right - length * size, bottom, right, bottom - length * size, 1.0f);
}

juce::Font KeloLookAndFeel::comboFont (const juce::LookAndFeel& look, int boxHeight)
{
    // The height cap keeps the text inside a low box: one 10 pixels high gets at most 8.5.
    return look.withDefaultMetrics (juce::FontOptions { juce::jmin (mutableTheme().headingSize, 0.85f * (float) boxHeight) });
}

juce::Rectangle<int> KeloLookAndFeel::comboTextArea (juce::Rectangle<int> box)
{
    // The arrow's left point is 16 pixels from the right edge, so trimming 19 keeps the text clear
    // of it.
    return box.withTrimmedLeft (6).withTrimmedRight (19);
}

juce::Point<float> KeloLookAndFeel::comboArrowCentre (juce::Rectangle<int> box)
{
    return { (float) box.getRight() - 11.0f, box.toFloat().getCentreY() };
}

void KeloLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (width, height);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Half a pixel in, the one-pixel outline falls wholly inside the bounds instead of being cut
    // at the edge.
    g.drawRoundedRectangle (bounds.toFloat().reduced (0.5f), 3.0f, 1.0f);

    // The framework's chevron, narrower. Not at 45 degrees: a stroke whose
    // edges run through pixel corners is shaded differently from one place
    // to another, and a cached picture would not match the direct drawing.
    const auto centre = comboArrowCentre (bounds);
    juce::Path arrow;
    arrow.startNewSubPath (centre.x - 5.0f, centre.y - 1.5f);
    arrow.lineTo (centre.x, centre.y + 2.0f);
    arrow.lineTo (centre.x + 5.0f, centre.y - 1.5f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font KeloLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return comboFont (*this, box.getHeight());
}

void KeloLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label's own border is its text's margin: the area's left, none on the right.
    label.setBorderSize ({ 1, 5, 1, 0 });
    // Moving the left edge out by 5 cancels the label's border of 5: the label starts at 1 and its
    // text at 6, as comboTextArea asks.
    label.setBounds (comboTextArea (box.getLocalBounds()).withTrimmedLeft (-5).reduced (0, 1));
    label.setFont (getComboBoxFont (box));
}

} // namespace kelo::ui
