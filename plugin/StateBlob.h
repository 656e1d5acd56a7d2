#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reading a saved parameter tree that may come from a damaged or hand-edited
// project.
struct StateBlob
{
    // The tree held in the blob, or an invalid tree when the blob is not one.
    static juce::ValueTree read (const void* data, int sizeInBytes);

    // Removes every "value" property that is not a finite number, so that the
    // parameter it belongs to takes its default instead.
    static void dropNonFiniteValues (juce::ValueTree& tree);
};
