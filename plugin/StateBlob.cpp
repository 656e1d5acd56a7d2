/*
 * Turns saved bytes into a parameter tree and strips unusable values from its direct children.
 */
#include "StateBlob.h"

#include <cmath>

juce::ValueTree StateBlob::read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    return juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
}

void StateBlob::dropNonFiniteValues (juce::ValueTree& tree)
{
    static const juce::Identifier valueId ("value");

    for (auto child : tree)
    {
        if (! child.hasProperty (valueId))
            continue;

        const auto& v = child.getProperty (valueId);
        // The type is tested first: text such as "abc" would convert to 0 and pass as finite.
        const bool finiteNumber = (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()) && std::isfinite ((double) v);

        if (! finiteNumber)
            child.removeProperty (valueId, nullptr);
    }
}
