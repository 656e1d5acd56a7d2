/*
 * Pins the editor theme to literal values, so a changed colour, size or font choice fails here by
 * name. Two tables pair each theme field with its expected value through a pointer to member, and
 * one loop per table reads the built theme through those pointers. The remaining tests cover tints
 * computed from theme colours, the shared mutable instance, and the two font helpers.
 */
#include "editor/ui/Theme.h"

#include <gtest/gtest.h>

using kelo::ui::Theme;

namespace
{
struct ColourRow
{
    // Only labels a failure; the field read is chosen by the pointer below, so the two must be
    // kept in step by hand.
    const char* name;
    juce::Colour Theme::* field;
    juce::uint32 argb;
};

struct MetricRow
{
    const char* name;
    float Theme::* field;
    float value;
};

// Values are 0xAARRGGBB, every one opaque. A field added to Theme needs a row here or in
// metricRows, and the matching factor in the size check raised.
const ColourRow colourRows[] = {
    { "background",   &Theme::background,   0xFF0C0C0E },
    { "panel",        &Theme::panel,        0xFF141417 },
    { "surface",      &Theme::surface,      0xFF1A1A1E },
    { "track",        &Theme::track,        0xFF26262B },
    { "outline",      &Theme::outline,      0xFF34343B },
    { "accent",       &Theme::accent,       0xFFE8B24C },
    { "accentBright", &Theme::accentBright, 0xFFF3D38A },
    { "accentDim",    &Theme::accentDim,    0xFFC9922F },
    { "brick",        &Theme::brick,        0xFF8A2F1C },
    { "teal",         &Theme::teal,         0xFF37B9A8 },
    { "tealBright",   &Theme::tealBright,   0xFF7FE6D6 },
    { "text",         &Theme::text,         0xFFECEAE6 },
    { "textDim",      &Theme::textDim,      0xFFA6988A },
    { "textFaint",    &Theme::textFaint,    0xFF6F6357 },
    { "hot",          &Theme::hot,          0xFFFF5C4D },
    { "green",        &Theme::green,        0xFF8FCB6E },
};

const MetricRow metricRows[] = {
    { "spacing",        &Theme::spacing,        12.0f },
    { "knobTrackRatio", &Theme::knobTrackRatio, 0.16f },
    { "gap",            &Theme::gap,            6.0f },
    { "titleSize",      &Theme::titleSize,      22.0f },
    { "headingSize",    &Theme::headingSize,    15.0f },
    { "labelSize",      &Theme::labelSize,      12.0f },
    { "smallSize",      &Theme::smallSize,      11.0f },
    { "captionSize",    &Theme::captionSize,    10.0f },
};
} // namespace

TEST (Theme, obsidianThemeHoldsEveryFieldOfTheTable)
{
    const auto theme = kelo::ui::obsidianTheme();

    for (const auto& row : colourRows)
    {
        // The expectations in the loop don't stop the test, so each failing row is reported under
        // its own name.
        SCOPED_TRACE (row.name);
        EXPECT_EQ ((theme.*row.field).getARGB(), row.argb);
    }

    for (const auto& row : metricRows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_FLOAT_EQ (theme.*row.field, row.value);
    }

    // Sixteen colours then eight metrics, nothing else.
    EXPECT_EQ (sizeof (Theme), 16 * sizeof (juce::Colour) + 8 * sizeof (float));
}

TEST (Theme, derivedColoursComeOutAsDrawn)
{
    const auto theme = kelo::ui::obsidianTheme();
    // The cast picks the overload taking 0 to 255; the float overload takes 0 to 1. Only the top
    // byte changes: 0xFFE8B24C becomes 0x40E8B24C.
    EXPECT_EQ (theme.accent.withAlpha ((juce::uint8) 0x40).getARGB(), 0x40E8B24Cu);
    EXPECT_EQ (theme.teal.withAlpha ((juce::uint8) 0x1a).getARGB(), 0x1A37B9A8u);
    EXPECT_EQ (theme.background.withAlpha ((juce::uint8) 0).getARGB(), 0x000C0C0Eu);
    // Each channel moves towards 255 by 255 - (255 - c) / 1.1, with the fraction dropped: 0x1A
    // (26) gives 46.8, so 0x2E, and 0x1E (30) gives 50.45, so 0x32.
    EXPECT_EQ (theme.surface.brighter (0.1f).getARGB(), 0xFF2E2E32u);
}

TEST (Theme, mutableThemeIsOneSharedInstanceOfTheObsidianTheme)
{
    // Bound by reference: with plain auto these would be two copies, and the address comparison
    // would fail.
    auto& first = kelo::ui::mutableTheme();
    auto& second = kelo::ui::mutableTheme();
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (first.accent.getARGB(), 0xFFE8B24Cu);
    EXPECT_FLOAT_EQ (first.captionSize, 10.0f);
}

TEST (ThemeFonts, monoFontIsTheBoldMonospacedPlaceholderWhateverTheFlag)
{
    for (const bool bold : { false, true })
    {
        SCOPED_TRACE (bold);
        const auto font = kelo::ui::monoFont (12.0f, bold);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_EQ (font.getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    }

    // Compares the whole fonts, so a difference in a property not checked above would show too.
    EXPECT_EQ (kelo::ui::monoFont (12.0f, false), kelo::ui::monoFont (12.0f, true));
}

TEST (ThemeFonts, sansFontIsTheDefaultSansSerifBoldOrPlain)
{
    struct Case { float size; bool bold; };

    for (const auto c : { Case { 22.0f, true }, Case { 11.0f, false } })
    {
        SCOPED_TRACE (c.size);
        const auto font = kelo::ui::sansFont (c.size, c.bold);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (font.isBold(), c.bold);
        EXPECT_FLOAT_EQ (font.getHeight(), c.size);
        EXPECT_EQ (font.getTypefaceStyle(), c.bold ? "Bold" : "Regular");
    }
}
