/*
 * Holds the factory presets in one table, built on the first call; a row's position is the program
 * number the editor selects, so reordering rows changes what a number means.
 */
#include "Presets.h"

const std::vector<Presets::Preset>& Presets::getFactoryPresets()
{
    static const std::vector<Preset> presets {
        { "Clean Sub",  { { "punch", 0.1f }, { "harm", 0.1f }, { "drive", 0.15f } } },
        { "808 Long",   { { "punch", 0.5f }, { "harm", 0.3f }, { "decay", 1.5f }, { "sustain", 0.0f }, { "drive", 0.4f } } },
        { "Knock",      { { "punch", 0.9f }, { "harm", 0.4f }, { "decay", 0.3f }, { "sustain", 0.3f }, { "drive", 0.5f } } },
        { "Warm Round", { { "punch", 0.2f }, { "harm", 0.5f }, { "drive", 0.35f }, { "glide", 0.3f } } },
    };
    return presets;
}
