/*
 * Turns a preset into XML text and back without keeping any state between calls. Reading runs
 * through three stages, each of which can also be entered directly: the file's size is checked and
 * its bytes loaded, the bytes are checked as text, and the text is parsed. The first stage that
 * fails returns empty contents with a reason, so a caller must look at ok() before using the
 * values.
 */
#include "PresetFile.h"

#include <cmath>
#include <cstring>

namespace
{
// These tags are in the files users have saved; with another spelling those files would no longer
// be read.
constexpr const char* rootTag = "KeloVoroPreset";
constexpr const char* paramTag = "Param";
} // namespace

juce::String PresetFile::toText (const Contents& preset)
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("version", formatVersion);
    root.setAttribute ("name", preset.name);

    // The map is sorted by identifier, so equal presets give equal text.
    for (const auto& [id, value] : preset.values)
    {
        auto* param = root.createNewChildElement (paramTag);
        param->setAttribute ("id", id);
        // Nine significant digits bring every float back exactly.
        param->setAttribute ("value", juce::String ((double) value, 9, false));
    }

    return root.toString();
}

PresetFile::Read PresetFile::fromText (const juce::String& text)
{
    if (text.trim().isEmpty())
        return { {}, "the file is empty" };

    // A preset needs no document type; one could define entities that
    // expand without bound.
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return { {}, "not a KELO VORO preset (it declares a document type)" };

    juce::XmlDocument document (text);
    document.setEmptyTextElementsIgnored (true);
    const auto root = document.getDocumentElement();

    if (root == nullptr)
        return { {}, "not XML (" + document.getLastParseError() + ")" };

    if (! root->hasTagName (rootTag))
        return { {}, "not a KELO VORO preset (an XML file of another kind)" };

    const auto version = root->getStringAttribute ("version").trim();
    // Digits only, so -1 and 1.5 are refused, and 0 is below the first version. There is no upper
    // limit, which is what lets later versions in.
    if (version.isEmpty() || ! version.containsOnly ("0123456789") || version.getIntValue() < 1)
        return { {}, "no format version" };

    Read result;
    result.contents.name = root->getStringAttribute ("name");
    // Trimmed only for this test; the name is kept with the spaces it was typed with.
    if (result.contents.name.trim().isEmpty())
        return { {}, "no preset name" };

    // Only Param elements are visited, so elements a later version adds are passed over.
    for (auto* param : root->getChildWithTagNameIterator (paramTag))
    {
        const auto id = param->getStringAttribute ("id");
        const auto number = param->getStringAttribute ("value").trim();
        const auto* start = number.toRawUTF8();
        char* end = nullptr;
        const double value = std::strtod (start, &end);

        // The number must use up the whole attribute: 12x stops at the x and is refused, and an
        // empty value leaves end at start.
        if (id.isEmpty() || end == start || *end != 0)
            return { {}, "a parameter without an identifier or a number" };

        // strtod also accepts inf and nan. The bound lies well inside the range of a float, so the
        // cast below cannot overflow.
        if (! std::isfinite (value) || std::abs (value) > 1.0e30)
            return { {}, "the value of \"" + id + "\" is not a finite number" };

        // Identifiers are not compared with the parameter table here. If one appears twice, the
        // later value wins.
        result.contents.values[id] = (float) value;
    }

    return result;
}

PresetFile::Read PresetFile::fromFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return { {}, "there is no such file" };

    // Tested before loading, so that a huge file is never brought into memory.
    if (file.getSize() > maxBytes)
        return { {}, "the file is too large for a preset (over 1 MB)" };

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return { {}, "the file cannot be read" };

    return fromBytes (bytes.getData(), bytes.getSize());
}

PresetFile::Read PresetFile::fromBytes (const void* data, size_t size)
{
    if (size == 0 || data == nullptr)
        return { {}, "the file is empty" };

    // Repeated for callers that bring their own bytes; it also keeps the casts to int below in
    // range.
    if (size > (size_t) maxBytes)
        return { {}, "the file is too large for a preset (over 1 MB)" };

    // The framework's UTF-8 reading overruns its buffer on some invalid
    // sequences: only valid text, without a NUL inside, becomes a string.
    const auto* text = static_cast<const char*> (data);
    if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return { {}, "not XML (not UTF-8 text)" };

    return fromText (juce::String::fromUTF8 (text, (int) size));
}
