#pragma once

#include "processor/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "editor/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The editor's preset browser: previous and next buttons around a list of
// the factory presets and then the user's (alphabetical, unreadable ones
// shown with their reason and not choosable), naming the preset the sound
// is whatever set its values (see VoroProcessor::recognisePreset), with a
// mark on the name when the sound has moved from the one it came from and is
// no other, and a menu to save, save as, rename, delete and open the presets
// folder. A line under it reports what went wrong. The folder is read again
// whenever the list opens, so presets saved by other instances show up.
// Everything here runs on the message thread.
class PresetBrowser : public juce::Component
{
public:
    explicit PresetBrowser (VoroProcessor& processor, PresetLibrary library = {});

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Reads the folder again and rebuilds the list.
    void refresh();
    // Shows the preset the sound is, or what it comes from with the modified
    // mark. Cheap when nothing changed: the window's timer calls it.
    void showCurrent();

    // The menu's actions, which the dialogs call with what the user typed.
    juce::Result save();
    juce::Result saveAs (const juce::String& name);
    juce::Result renameTo (const juce::String& name);
    juce::Result deleteCurrent();
    // Moves the selection by one choosable item, loading it.
    void step (int delta);

    const std::vector<PresetLibrary::Entry>& getEntries() const noexcept { return entries; }
    const PresetLibrary& getLibrary() const noexcept { return library; }

    // The list opens on the current folder's contents.
    struct Box : juce::ComboBox
    {
        std::function<void()> beforePopup;
        void showPopup() override
        {
            if (beforePopup)
                beforePopup();
            juce::ComboBox::showPopup();
        }
    };

    Box box;
    juce::ArrowButton previous { "Previous preset", 0.5f, kelo::ui::mutableTheme().textFaint };
    juce::ArrowButton next { "Next preset", 0.0f, kelo::ui::mutableTheme().textFaint };
    juce::TextButton menu { "...", "Save, rename, delete and the presets folder" };
    juce::Label status;

    static constexpr int userIdBase = 1000;   // item ids of user presets: base + index in getEntries()

private:
    void chosen();
    void showMenu();
    void askForName (const juce::String& title, const juce::String& initial, std::function<juce::Result (const juce::String&)> then);
    void report (const juce::Result& result, const juce::String& success);
    const PresetLibrary::Entry* currentEntry() const;

    VoroProcessor& processor;
    PresetLibrary library;
    std::vector<PresetLibrary::Entry> entries;
    // The factory bank and the user's presets as the last reading found them.
    PresetMatch presets;
    // What the box shows, and the item whose text carries the mark (0: none).
    std::optional<PresetMatch::Shown> shown;
    int markedId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
