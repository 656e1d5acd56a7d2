#pragma once

#include "PresetFile.h"

#include <functional>
#include <optional>
#include <vector>

// The user's presets: one file each in a folder shared by every format on
// the machine, $XDG_DATA_HOME/KELO VORO/Presets (by default
// ~/.local/share/KELO VORO/Presets). Used on the message thread and by
// tools, never on the audio thread.
class PresetLibrary
{
public:
    // The folder of the environment, or another one (tests, tools).
    PresetLibrary();
    explicit PresetLibrary (juce::File folder);

    static juce::File defaultFolder();
    const juce::File& getFolder() const noexcept { return folder; }

    struct Entry
    {
        juce::String name;    // as typed; for an unreadable file, its file name
        juce::File file;
        juce::String error;   // why the file cannot be read; empty when it can
        std::map<juce::String, float> values;   // what a readable file sets
        bool readable() const noexcept { return error.isEmpty(); }
    };

    // The folder's presets, read afresh, in alphabetical order of their
    // names (case aside). Unreadable files are listed with their reason.
    std::vector<Entry> scan() const;

    // The readable preset with exactly this name, if any.
    std::optional<Entry> find (const juce::String& name) const;

    // Saves under the preset's name: over the file that holds that name, or
    // into a new file. The bytes go to a temporary file in the folder, which
    // then replaces the old one in a single rename, so a failure at any
    // point leaves the old file whole. Fails with a message a user can act on.
    juce::Result save (const PresetFile::Contents& preset) const;

    // Gives a preset a new name (and file); fails if another preset has it.
    juce::Result rename (const Entry& entry, const juce::String& newName) const;
    juce::Result remove (const Entry& entry) const;

    // A file name for `name` that any file system takes: no separators,
    // control characters, leading dots or ".." left, at most 120 bytes, and
    // unique in the folder even where case does not count.
    juce::String fileNameFor (const juce::String& name) const;

    // Writes bytes to a file, false on any failure. Replaceable to test what
    // a failing disk leaves behind.
    std::function<bool (const juce::File&, const juce::MemoryBlock&)> writeFile;

private:
    juce::Result makeFolder() const;

    juce::File folder;
};
