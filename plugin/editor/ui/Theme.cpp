#include "Theme.h"

#include <type_traits>

namespace kelo::ui
{

// The instance lives until the process ends without registering a destructor.
static_assert (std::is_trivially_destructible_v<Theme>);

Theme obsidianTheme()
{
    return {
        juce::Colour (0xFF0C0C0E), // background
        juce::Colour (0xFF141417), // panel
        juce::Colour (0xFF1A1A1E), // surface
        juce::Colour (0xFF26262B), // track
        juce::Colour (0xFF34343B), // outline
        juce::Colour (0xFFE8B24C), // accent
        juce::Colour (0xFFF3D38A), // accentBright
        juce::Colour (0xFFC9922F), // accentDim
        juce::Colour (0xFF8A2F1C), // brick
        juce::Colour (0xFF37B9A8), // teal
        juce::Colour (0xFF7FE6D6), // tealBright
        juce::Colour (0xFFECEAE6), // text
        juce::Colour (0xFFA6988A), // textDim
        juce::Colour (0xFF6F6357), // textFaint
        juce::Colour (0xFFFF5C4D), // hot
        juce::Colour (0xFF8FCB6E), // green

        12.0f, // spacing
        0.16f, // knobTrackRatio
        6.0f,  // gap
        22.0f, // titleSize
        15.0f, // headingSize
        12.0f, // labelSize
        11.0f, // smallSize
        10.0f, // captionSize
    };
}

Theme& mutableTheme()
{
    static Theme theme = obsidianTheme();
    return theme;
}

juce::Font monoFont (float size, bool /*bold*/)
{
    // The captions are always set bold; the flag is kept for symmetry with sansFont.
    return juce::Font (juce::FontOptions()
                           .withName (juce::Font::getDefaultMonospacedFontName())
                           .withHeight (size)
                           .withStyle ("Bold"));
}

juce::Font sansFont (float size, bool bold)
{
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
}

} // namespace kelo::ui
