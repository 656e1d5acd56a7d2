#pragma once

#include "PluginProcessor.h"

// Placeholder until the editor lands: the framework's generic editor.
class VoroEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit VoroEditor (VoroProcessor& p) : juce::GenericAudioProcessorEditor (p) {}
};
