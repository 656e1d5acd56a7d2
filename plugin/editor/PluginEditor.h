#pragma once

#include "processor/PluginProcessor.h"
#include "PresetBrowser.h"
#include "ScreenKeyboard.h"
#include "editor/ui/ClipLamp.h"
#include "editor/ui/EditorScale.h"
#include "editor/ui/KeloLookAndFeel.h"
#include "editor/ui/MeterComponent.h"

#include <memory>
#include <vector>

// The plug-in window: a header with the output meter, its clip lamp and the
// preset browser, two rows of labelled controls (knobs, the clip's switch
// and the play-mode list) and an on-screen keyboard. Control values travel
// only through the controls' own parameter attachments.
//
// The window is laid out on a 720 x 400 design and can be resized from 75 %
// to 200 % of it: every child keeps its design bounds and is shown through a
// scaling transform, so fonts, knobs, keys and meter grow together and are
// drawn at the size. The scale in use is kept in the processor's state.
// What does not change between the regular repaints comes from pictures:
// the background and header texts, and each control (see ui/PixelCache.h).
class VoroEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VoroEditor (VoroProcessor& p);
    ~VoroEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void setScaleFactor (float newScale) override;

    // One row of the control table.
    struct Cell
    {
        juce::String paramId;
        juce::String caption;
        bool isChoice = false; // false: a knob; true: a switch of two choices, or a list of more
    };

    // Nine columns fill the design's width; the gap keeps a row's value
    // texts apart from the captions under them.
    static constexpr int columns = 9;
    static constexpr int cellWidth = 76;
    static constexpr int cellHeight = 90;
    static constexpr int rowGap = 14;

    // The scale the children are shown at (1 at 720 x 400).
    float getLayoutScale() const noexcept { return layoutScale; }

    // One tick of the window's timer: polls the meter, the keys the host
    // holds and the preset's mark, repainting only what changed.
    void refresh();

    // How many times the background picture has been painted afresh.
    int getBackdropRedrawCount() const noexcept { return backdropRedraws; }

    std::vector<Cell> cells;
    std::vector<std::unique_ptr<juce::Component>> controls; // one per cell, in cell order

    VoroProcessor& processorRef;
    kelo::ui::KeloLookAndFeel lnf;
    PresetBrowser browser;
    juce::ComboBox& presetBox = browser.box;   // the browser's list
    kelo::ui::MeterComponent meter;
    kelo::ui::ClipLamp clipLamp;
    ScreenKeyboard keyboard;

private:
    void timerCallback() override;

    // Background, glow and header texts, at the window's size.
    void paintBackdrop (juce::Graphics& g) const;

    // The background picture, made at the screen's pixels when missing or
    // stale, drawn at window coordinates.
    void drawBackdrop (juce::Graphics& g);

    // Gives a child a picture cache that holds the background under it.
    void cacheWithBackground (juce::Component& child);

    // Where the design's corner lies in the window, on a whole pixel.
    juce::Point<float> designOrigin() const;

    // Places a child at its design bounds, shown at the layout scale with its
    // corner on a whole screen pixel.
    void place (juce::Component& child, juce::Rectangle<int> designBounds);

    kelo::ui::EditorSizeConstrainer sizeRules;
    float layoutScale = 1.0f;

    juce::Image backdrop;
    float backdropPixelScale = 0.0f;
    int backdropRedraws = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoroEditor)
};
