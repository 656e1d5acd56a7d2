#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Brings the KELO VORO bundle up the way a DAW does before an offline bounce:
// checks that the bundle is this plug-in, creates an instance, gives it the
// output layout, sample rate and block size, then applies the preset and the
// parameter settings through the host side of the plug-in's interface.
namespace PluginSetup
{
// The bundle that --bundle names, else the VST3 installed beside the program
// (../lib/vst3), else the built one if it exists, else the one in ~/.vst3.
juce::File chooseBundle (const RenderOptions& options);

// A prepared instance, or null with the reason in `error`.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, const RenderOptions& options,
                                                 juce::String& error);

// A factory preset by name (any case); else a user preset by the path of its
// file or by its name in the presets folder. A user preset sets the
// parameters it holds, as the editor loads it.
juce::Result applyPreset (juce::AudioPluginInstance& instance, const juce::String& presetName);
juce::Result applySettings (juce::AudioPluginInstance& instance, const RenderOptions& options);

// Saves the sound the options describe (the defaults, then --preset, then
// each --set) as the user preset named by --save-preset, as the editor's
// Save As does.
juce::Result savePreset (const RenderOptions& options);

// The presets and the parameters with their ranges and current values.
juce::String describe (juce::AudioPluginInstance& instance);
} // namespace PluginSetup
