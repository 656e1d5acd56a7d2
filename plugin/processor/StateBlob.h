#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include "Params.h"

// Reading a saved parameter tree that may come from a damaged or hand-edited
// project.
struct StateBlob
{
    // The tree held in the blob, or an invalid tree when the blob is not one.
    // The blob's structure is checked before the framework parses it: every
    // count and size must fit in the bytes that follow it and nesting is
    // limited, so no blob can make the parser allocate without bound or
    // recurse deeply. A blob that the framework wrote reads exactly as it
    // would through juce::ValueTree::readFromData.
    static juce::ValueTree read (const void* data, int sizeInBytes);

    // Whether `read` accepts the blob's structure (see above).
    static bool isWellFormed (const void* data, size_t sizeInBytes);

    // Removes every "value" property of the tree's children that is not a
    // finite number, so that the parameter it belongs to takes its default
    // instead. A finite number beyond single-precision range is brought to
    // the largest float of its sign, which the parameter then clamps.
    static void dropNonFiniteValues (juce::ValueTree& tree);

    // Gives every child that names a parameter the value the parameter will
    // take from it: its "value" limited to the range and snapped to the step,
    // or the default where it has none. The parameter tree keeps these nodes
    // and saves them again; without this a saved state could hold a value the
    // parameter never had, or no value at all.
    static void settleValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters);

    // Appends a "PARAM" node holding the current value for every parameter of
    // the tree that no child of `tree` names by its "id". The parameter tree
    // gives a parameter without a node a fresh node and with it the default;
    // with these nodes a blob that lacks a parameter leaves its value alone.
    // A parameter listed in `additions` gets the value listed there instead:
    // a blob saved before it existed plays as it did then.
    static void keepMissingParameters (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                                       const std::vector<Params::Addition>& additions = {});

    // The editor's size is kept as a scale (1 = 100 %) in a property of the
    // root, "editorScale", which readers that do not know it pass over; it is
    // written only when it is not 100 %, so the parameters and their format
    // stay as they were. `takeEditorScale` removes the property from the tree
    // and returns the scale it held: 1 when there is none or it is not a
    // number, the nearest allowed scale when it is out of range.
    static float takeEditorScale (juce::ValueTree& tree);
    static void putEditorScale (juce::ValueTree& tree, float scale);

    // The preset the sound came from, kept beside the parameters as the
    // editor's size is: a user preset's name in "userPreset" or a factory
    // preset's in "factoryPreset", and, when the sound had been changed since,
    // "userPresetModified" or "factoryPresetModified" = 1. Nothing is written
    // for a sound from no preset. `takePreset` removes them all; a name that
    // is not text is no name, and a user preset's name comes first.
    struct Preset
    {
        juce::String name;
        bool factory = false;
        bool modified = false;
    };
    static Preset takePreset (juce::ValueTree& tree);
    static void putPreset (juce::ValueTree& tree, const Preset& preset);

    // Deepest nesting of trees and arrays that `read` accepts; the root tree
    // is at depth 1.
    static constexpr int maxDepth = 64;
};
