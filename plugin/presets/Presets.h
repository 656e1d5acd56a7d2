#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The factory presets, offered to the host as programs.
struct Presets
{
    struct Preset
    {
        juce::String name;
        // (parameter identifier, plain value), in the order they are applied.
        std::vector<std::pair<juce::String, float>> values;
    };

    static const std::vector<Preset>& getFactoryPresets();
};
