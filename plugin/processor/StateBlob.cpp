#include "StateBlob.h"

#include "editor/ui/EditorScale.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Walks the framework's binary value-tree format byte for byte as
// juce::ValueTree::readFromStream and juce::var::readFromStream consume it,
// without building anything. Where the framework would read past the end
// (and quietly use zeros), trust a count that the remaining bytes cannot hold
// (and reserve memory for it), recurse without limit, or meet what it itself
// calls corrupt data, the walk fails instead.
class StructureCheck
{
public:
    StructureCheck (const void* d, size_t n) : data (static_cast<const uint8_t*> (d)), size (n) {}

    bool holdsTree()
    {
        bool valid = false;
        return tree (1, valid) && valid;
    }

private:
    // The framework's markers for a var's type (juce_Variant.cpp).
    enum Marker : uint8_t
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    // The fewest bytes a written child tree (non-empty type, property count,
    // child count) and a property (non-empty name, var) take.
    static constexpr size_t minChildBytes = 4;
    static constexpr size_t minPropertyBytes = 3;

    size_t remaining() const { return size - pos; }

    bool skip (size_t n)
    {
        if (n > remaining())
            return false;

        pos += n;
        return true;
    }

    // InputStream::readString: the bytes up to and including a zero byte.
    bool string (bool& isEmpty)
    {
        const auto* start = data + pos;
        const auto* zero = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));

        if (zero == nullptr)
            return false;

        isEmpty = zero == start;
        pos += (size_t) (zero - start) + 1;
        return true;
    }

    // InputStream::readCompressedInt: one byte holding the sign (top bit) and
    // the number of little-endian bytes that follow, at most four.
    bool compressedInt (int& value)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = data[pos++];
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > remaining())
            return false;

        uint32_t bits = 0;

        for (size_t i = 0; i < numBytes; ++i)
            bits |= (uint32_t) data[pos++] << (8 * i);

        const auto magnitude = (int) bits;

        if ((sizeByte & 0x80) == 0)
        {
            value = magnitude;
            return true;
        }

        // The framework negates without a check; this one overflows.
        if (magnitude == std::numeric_limits<int>::min())
            return false;

        value = -magnitude;
        return true;
    }

    // Whether a count of items of at least `minBytes` each can fit.
    bool fits (int count, size_t minBytes) const
    {
        return count <= 0 || (size_t) count <= remaining() / minBytes;
    }

    // ValueTree::readFromStream. `valid` is false for the empty type that
    // ends the reading of the parent's children.
    bool tree (int depth, bool& valid)
    {
        if (depth > StateBlob::maxDepth)
            return false;

        bool typeIsEmpty = false;

        if (! string (typeIsEmpty))
            return false;

        valid = ! typeIsEmpty;

        if (! valid)
            return true;

        int numProperties = 0;

        // A negative count and an empty name are what the framework flags as
        // corrupt data.
        if (! compressedInt (numProperties) || numProperties < 0 || ! fits (numProperties, minPropertyBytes))
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            bool nameIsEmpty = false;

            if (! string (nameIsEmpty) || nameIsEmpty || ! value (depth + 1))
                return false;
        }

        int numChildren = 0;

        if (! compressedInt (numChildren) || ! fits (numChildren, minChildBytes))
            return false;

        for (int i = 0; i < numChildren; ++i)
        {
            bool childIsValid = false;

            if (! tree (depth + 1, childIsValid))
                return false;

            if (! childIsValid)
                break;
        }

        return true;
    }

    // var::readFromStream. Fixed-size types read their payload whatever the
    // size field says; strings, binary data and unknown types take the size
    // field's bytes.
    bool value (int depth)
    {
        if (depth > StateBlob::maxDepth)
            return false;

        int numBytes = 0;

        if (! compressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return true;

        if (remaining() < 1)
            return false;

        switch (data[pos++])
        {
            case markerInt:         return skip (4);
            case markerInt64:
            case markerDouble:      return skip (8);
            case markerBoolTrue:
            case markerBoolFalse:   return true;

            case markerArray:
            {
                int numElements = 0;

                if (! compressedInt (numElements) || ! fits (numElements, 1))
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (! value (depth + 1))
                        return false;

                return true;
            }

            case markerString:
            case markerBinary:
            default:                return skip ((size_t) numBytes - 1);
        }
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// A var that the parameter tree would read as a finite number: numeric types,
// and strings that hold nothing but one number.
bool readFiniteNumber (const juce::var& v, double& number)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        number = (double) v;
        return std::isfinite (number);
    }

    if (! v.isString())
        return false;

    const auto text = v.toString();
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto start = p;
    number = juce::CharacterFunctions::readDoubleValue (p);

    return p != start && p.findEndOfWhitespace().isEmpty() && std::isfinite (number);
}
} // namespace

bool StateBlob::isWellFormed (const void* data, size_t sizeInBytes)
{
    return data != nullptr && sizeInBytes > 0 && StructureCheck (data, sizeInBytes).holdsTree();
}

juce::ValueTree StateBlob::read (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0 || ! isWellFormed (data, (size_t) sizeInBytes))
        return {};

    return juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
}

void StateBlob::dropNonFiniteValues (juce::ValueTree& tree)
{
    static const juce::Identifier valueId ("value");
    constexpr auto largestFloat = (double) std::numeric_limits<float>::max();

    for (auto child : tree)
    {
        if (! child.hasProperty (valueId))
            continue;

        double number = 0.0;

        if (! readFiniteNumber (child.getProperty (valueId), number))
            child.removeProperty (valueId, nullptr);
        else if (std::abs (number) > largestFloat)
            child.setProperty (valueId, std::copysign (largestFloat, number), nullptr);
    }
}

void StateBlob::settleValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idId ("id"), valueId ("value");

    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter (child[idId].toString());
        if (parameter == nullptr)
            continue;

        const auto legal = child.hasProperty (valueId)
                             ? parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) (double) child[valueId]))
                             : parameter->convertFrom0to1 (parameter->getDefaultValue());

        if (! child.hasProperty (valueId) || ! juce::exactlyEqual ((double) legal, (double) child[valueId]))
            child.setProperty (valueId, (double) legal, nullptr);
    }
}

void StateBlob::keepMissingParameters (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                                       const std::vector<Params::Addition>& additions)
{
    static const juce::Identifier paramType ("PARAM"), idId ("id"), valueId ("value");

    struct Entry
    {
        juce::String id;
        std::atomic<float>* value;
        bool named;
    };

    std::vector<Entry> entries;

    for (auto* p : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto* value = parameters.getRawParameterValue (ranged->getParameterID()))
                entries.push_back ({ ranged->getParameterID(), value, false });

    // The parameter tree matches children of any type by their "id".
    for (const auto& child : tree)
    {
        const auto id = child[idId].toString();

        for (auto& e : entries)
            e.named = e.named || e.id == id;
    }

    for (const auto& e : entries)
    {
        if (e.named)
            continue;

        auto value = (double) e.value->load();

        for (const auto& a : additions)
            if (a.id == e.id)
                value = (double) a.valueBefore;

        tree.appendChild (juce::ValueTree (paramType, { { idId, e.id }, { valueId, value } }), nullptr);
    }
}

float StateBlob::takeEditorScale (juce::ValueTree& tree)
{
    static const juce::Identifier scaleId ("editorScale");

    const auto stored = tree.getProperty (scaleId);
    tree.removeProperty (scaleId, nullptr);

    // Infinities are numbers too: they settle at the range's ends.
    double number = std::numeric_limits<double>::quiet_NaN();

    if (stored.isInt() || stored.isInt64() || stored.isDouble())
        number = (double) stored;
    else if (! readFiniteNumber (stored, number))
        number = std::numeric_limits<double>::quiet_NaN();

    return kelo::ui::EditorScale::settle (number);
}

void StateBlob::putEditorScale (juce::ValueTree& tree, float scale)
{
    static const juce::Identifier scaleId ("editorScale");

    if (juce::exactlyEqual (scale, 1.0f))
        tree.removeProperty (scaleId, nullptr);
    else
        tree.setProperty (scaleId, (double) scale, nullptr);
}

namespace
{
const juce::Identifier userPresetId ("userPreset"), userPresetModifiedId ("userPresetModified");
const juce::Identifier factoryPresetId ("factoryPreset"), factoryPresetModifiedId ("factoryPresetModified");
} // namespace

StateBlob::Preset StateBlob::takePreset (juce::ValueTree& tree)
{
    const auto take = [&tree] (const juce::Identifier& nameId, const juce::Identifier& modifiedId, bool isFactory) -> Preset
    {
        const auto name = tree.getProperty (nameId);
        const auto modified = tree.getProperty (modifiedId);
        tree.removeProperty (nameId, nullptr);
        tree.removeProperty (modifiedId, nullptr);

        if (! name.isString() || name.toString().trim().isEmpty())
            return {};

        return { name.toString(), isFactory,
                 (modified.isInt() || modified.isInt64() || modified.isBool() || modified.isDouble()) && (int) modified != 0 };
    };

    const auto user = take (userPresetId, userPresetModifiedId, false);
    const auto fromBank = take (factoryPresetId, factoryPresetModifiedId, true);
    return user.name.isNotEmpty() ? user : fromBank;
}

void StateBlob::putPreset (juce::ValueTree& tree, const Preset& preset)
{
    for (const auto* id : { &userPresetId, &userPresetModifiedId, &factoryPresetId, &factoryPresetModifiedId })
        tree.removeProperty (*id, nullptr);

    if (preset.name.isEmpty())
        return;

    tree.setProperty (preset.factory ? factoryPresetId : userPresetId, preset.name, nullptr);
    if (preset.modified)
        tree.setProperty (preset.factory ? factoryPresetModifiedId : userPresetModifiedId, 1, nullptr);
}
