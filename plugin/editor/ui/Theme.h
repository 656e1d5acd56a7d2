#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelo::ui
{

// Colours, knob proportions and text sizes for everything the editor draws.
struct Theme
{
    juce::Colour background;
    juce::Colour panel;
    juce::Colour surface;
    juce::Colour track;
    juce::Colour outline;
    juce::Colour accent;
    juce::Colour accentBright;
    juce::Colour accentDim;
    juce::Colour brick;
    juce::Colour teal;
    juce::Colour tealBright;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour textFaint;
    juce::Colour hot;
    juce::Colour green;

    float spacing;
    float knobTrackRatio; // arc thickness as a fraction of the knob radius
    float gap;
    float titleSize;
    float headingSize;
    float labelSize;
    float smallSize;
    float captionSize;
};

// The dark theme: near-black background, amber accent, teal second accent.
Theme obsidianTheme();

// The one theme instance of the process, built from obsidianTheme() on first
// use and only read afterwards.
Theme& mutableTheme();

// Monospaced face for captions and the brand line; always the bold style.
juce::Font monoFont (float size, bool bold);

// Default sans-serif face for the title and tagline.
juce::Font sansFont (float size, bool bold);

} // namespace kelo::ui
