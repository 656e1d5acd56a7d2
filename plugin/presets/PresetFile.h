#pragma once

#include <juce_core/juce_core.h>

#include <map>

// A user preset as one readable XML file:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <KeloVoroPreset version="1" name="My 808">
//     <Param id="punch" value="0.5"/>
//     ...
//   </KeloVoroPreset>
//
// `version` is the format's; a reader takes the files of later versions,
// using what it knows and passing over the rest. `name` is the preset's
// name as the user typed it, whatever the file is called. Each Param holds a
// parameter's plain value (in its own unit) under the identifier of the
// saved state. A parameter the file does not name keeps its value.
struct PresetFile
{
    static constexpr int formatVersion = 1;
    static constexpr juce::int64 maxBytes = 1 << 20;   // larger files are not presets
    static constexpr const char* extension = ".voropreset";

    struct Contents
    {
        juce::String name;
        std::map<juce::String, float> values;   // identifier -> plain value
    };

    // What reading a file gave: the preset, or why it cannot be read.
    struct Read
    {
        Contents contents;
        juce::String error;   // empty when the file was read
        bool ok() const noexcept { return error.isEmpty(); }
    };

    static juce::String toText (const Contents& preset);

    // Every fault of a damaged, hand-edited or foreign file becomes an error
    // text; nothing of the file is taken unless the whole of it reads.
    static Read fromText (const juce::String& text);
    // Bytes as a file holds them: text that is not UTF-8 is refused before
    // it becomes a string.
    static Read fromBytes (const void* data, size_t size);
    static Read fromFile (const juce::File& file);
};
