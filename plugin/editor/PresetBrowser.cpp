/*
 * Lets the user step through, pick, save, rename and delete presets, and shows which one the
 * current sound comes from. The processor is the authority: a pick, save, rename or delete is made
 * known to it first, then refresh() rescans the library, rebuilds the list and has showCurrent()
 * select what the processor reports. Item ids tie the list to the entries of the last scan, so
 * both are replaced together. The box is updated without notifications, since a change notice runs
 * chosen(), which loads a sound.
 */
#include "PresetBrowser.h"

#include "presets/Presets.h"
#include "editor/ui/Theme.h"

PresetBrowser::PresetBrowser (VoroProcessor& p, PresetLibrary lib) : processor (p), library (std::move (lib))
{
    const auto& t = kelo::ui::mutableTheme();
    addAndMakeVisible (previous);
    addAndMakeVisible (next);
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };

    addAndMakeVisible (box);
    box.setTooltip ("Presets: the factory's, then yours");
    box.beforePopup = [this] { refresh(); };
    box.onChange = [this] { chosen(); };

    addAndMakeVisible (menu);
    menu.onClick = [this] { showMenu(); };

    status.setJustificationType (juce::Justification::centredRight);
    status.setFont (kelo::ui::sansFont (t.captionSize, false));
    status.setColour (juce::Label::textColourId, t.accent);
    status.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (status);

    setWantsKeyboardFocus (false);
    refresh();
}

void PresetBrowser::resized()
{
    // Each cut takes from what the earlier ones left. At the editor's 232 x 42 the status line
    // leaves 28 rows, the menu is 28 x 28, each arrow is 16 x 14 after its margins, and the box
    // keeps 232 - 28 - 2 - 20 - 20 = 162 columns.
    auto r = getLocalBounds();
    status.setBounds (r.removeFromBottom (14));
    menu.setBounds (r.removeFromRight (28));
    r.removeFromRight (2);
    next.setBounds (r.removeFromRight (20).reduced (2, 7));
    previous.setBounds (r.removeFromLeft (20).reduced (2, 7));
    box.setBounds (r);
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    // Only the key code is compared, so an arrow held with a modifier steps too. Other keys return
    // false and stay free for the parent components.
    if (key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey))
    {
        step (key.isKeyCode (juce::KeyPress::leftKey) ? -1 : 1);
        return true;
    }
    return false;
}

void PresetBrowser::refresh()
{
    // Replaces the entries, so a pointer from currentEntry() must not be used after this call.
    entries = library.scan();

    std::vector<std::pair<juce::String, std::map<juce::String, float>>> readable;
    for (const auto& e : entries)
        if (e.readable())
            readable.emplace_back (e.name, e.values);
    // Must come before showCurrent(), which has the processor match its sound against this set.
    // Unreadable files are left out here, though the list still shows them, disabled.
    presets.setUserPresets (readable);

    box.clear (juce::dontSendNotification);
    const auto& factory = Presets::getFactoryPresets();
    for (size_t i = 0; i < factory.size(); ++i)
        box.addItem (factory[i].name, (int) i + 1);

    if (! entries.empty())
    {
        box.addSeparator();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& e = entries[i];
            // The offset is the entry's position in this scan: the third entry gets userIdBase +
            // 2, and currentEntry() subtracts the base to find it again. Factory items use their
            // index + 1, as a combo box keeps id 0 for no selection.
            const auto id = userIdBase + (int) i;
            box.addItem (e.readable() ? e.name : e.name + " (unreadable: " + e.error + ")", id);
            box.setItemEnabled (id, e.readable());
        }
    }

    // The list is new: the box shows its name afresh.
    shown.reset();
    // A leftover id would make showCurrent() look up the new entries by a position from the old
    // scan, which could name another preset or lie past the end.
    markedId = 0;
    showCurrent();
}

// Returns null for a factory item or no selection, whose ids give a negative index.
const PresetLibrary::Entry* PresetBrowser::currentEntry() const
{
    const auto index = box.getSelectedId() - userIdBase;
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? &entries[(size_t) index] : nullptr;
}

void PresetBrowser::showCurrent()
{
    // The editor's timer comes here about thirty times a second, so the box is touched only when
    // the answer differs from the one last shown.
    const auto now = processor.recognisePreset (presets);
    if (shown == now)
        return;

    shown = now;

    // Stays 0 when nothing in the list matches. Factory program 4 becomes id 5; a user preset is
    // found by name among the readable entries.
    int id = 0;
    if (now.preset.kind == PresetMatch::Kind::factory)
        id = now.preset.program + 1;
    else if (now.preset.kind == PresetMatch::Kind::user)
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].readable() && entries[i].name == now.preset.name)
                id = userIdBase + (int) i;

    // The mark goes onto the shown item's text, the selection staying on it;
    // the item marked before gets its own name back.
    if (markedId != 0 && (markedId != id || ! now.modified))
        box.changeItemText (markedId, markedId < userIdBase ? processor.getProgramName (markedId - 1)
                                                            : entries[(size_t) (markedId - userIdBase)].name);
    markedId = 0;

    // Init, or a user preset whose file is gone, has no item: its name alone.
    if (id == 0)
    {
        box.setText (now.text(), juce::dontSendNotification);
        return;
    }

    if (now.modified)
    {
        box.changeItemText (id, now.text());
        markedId = id;
    }
    // Comes after the text change, because selecting copies the item's text into the box; this way
    // a mark appears or goes even when the id stays the same.
    box.setSelectedId (id, juce::dontSendNotification);
}

// Runs when the user picks an item, and directly from step().
void PresetBrowser::chosen()
{
    const auto id = box.getSelectedId();
    if (id <= 0)
        return;

    if (id < userIdBase)
    {
        processor.selectFactoryPreset (id - 1);
        status.setText ({}, juce::dontSendNotification);
        refresh();
        return;
    }

    const auto* entry = currentEntry();
    if (entry == nullptr)
        return;

    // Read again: the file may have changed or gone since the list was made.
    const auto read = PresetFile::fromFile (entry->file);
    if (! read.ok())
    {
        // The message is built before refresh(), which replaces the entries that the pointer looks
        // into. That refresh also puts the box back on the preset the processor still holds.
        status.setText ("\"" + entry->name + "\" cannot be loaded: " + read.error + ".", juce::dontSendNotification);
        refresh();
        return;
    }

    processor.loadUserPreset (read.contents);
    status.setText ({}, juce::dontSendNotification);
    refresh();
}

// With three items and the last one disabled, a step of 1 from index 1 tries 2, then ends at 3 and
// changes nothing. With no item selected the index is -1, so forward starts at the first item and
// backward finds none.
void PresetBrowser::step (int delta)
{
    if (box.getNumItems() == 0)
        return;

    // Past the ends it stays; unreadable items are passed over.
    for (int i = box.getSelectedItemIndex() + delta; juce::isPositiveAndBelow (i, box.getNumItems()); i += delta)
    {
        if (box.isItemEnabled (box.getItemId (i)))
        {
            // Selected silently and then loaded by the direct call, so the preset loads once and
            // before step() returns.
            box.setSelectedItemIndex (i, juce::dontSendNotification);
            chosen();
            return;
        }
    }
}

// Refreshes after a failure too, so the list matches the folder whatever the operation managed to
// do.
void PresetBrowser::report (const juce::Result& result, const juce::String& success)
{
    status.setText (result.wasOk() ? success : result.getErrorMessage(), juce::dontSendNotification);
    refresh();
}

juce::Result PresetBrowser::save()
{
    const auto name = processor.getUserPresetName();
    // The menu disables Save while there is no name.
    if (name.isEmpty())
        return juce::Result::fail ("Choose Save As to name a new preset.");

    return saveAs (name);
}

juce::Result PresetBrowser::saveAs (const juce::String& name)
{
    // File and processor get the same trimmed name, since showCurrent() finds the item by exact
    // name.
    const auto trimmed = name.trim();
    auto result = library.save (processor.currentSound (trimmed));
    // The processor learns the name before report() refreshes, so the rebuilt list can already
    // select the new item.
    if (result.wasOk())
        processor.userPresetSaved (trimmed);

    report (result, "Saved \"" + trimmed + "\".");
    return result;
}

juce::Result PresetBrowser::renameTo (const juce::String& newName)
{
    // Looks up the name the processor holds, not the selected item, and fails when the library has
    // no such preset.
    const auto name = processor.getUserPresetName();
    const auto entry = library.find (name);
    if (! entry)
        return juce::Result::fail ("No saved preset is loaded.");

    const auto trimmed = newName.trim();
    auto result = library.rename (*entry, trimmed);
    if (result.wasOk())
        processor.renameUserPreset (trimmed);   // the sound and its mark stay as they are

    report (result, "Renamed to \"" + trimmed + "\".");
    return result;
}

juce::Result PresetBrowser::deleteCurrent()
{
    // This copy outlives the clearing of the processor's name below, so the message can still say
    // what was deleted.
    const auto name = processor.getUserPresetName();
    const auto entry = library.find (name);
    if (! entry)
        return juce::Result::fail ("No saved preset is loaded.");

    auto result = library.remove (*entry);
    if (result.wasOk())
        processor.userPresetSaved ({});   // the sound stays; it comes from no preset now

    report (result, "Deleted \"" + name + "\".");
    return result;
}

void PresetBrowser::showMenu()
{
    const bool hasPreset = processor.getUserPresetName().isNotEmpty();

    juce::PopupMenu m;
    m.addItem ("Save", hasPreset, false, [this] { save(); });
    m.addItem ("Save As...", [this] { askForName ("Save the sound as", processor.getUserPresetName(), [this] (const juce::String& n) { return saveAs (n); }); });
    m.addItem ("Rename...", hasPreset, false, [this] { askForName ("Rename the preset to", processor.getUserPresetName(), [this] (const juce::String& n) { return renameTo (n); }); });
    m.addItem ("Delete...", hasPreset, false, [this]
    {
        // The question is answered later, when the editor may already be closed; the pointer is
        // then null and nothing is deleted.
        juce::Component::SafePointer<PresetBrowser> safe (this);
        const auto name = processor.getUserPresetName();
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Delete preset")
                                          .withMessage ("Delete \"" + name + "\" from the presets folder?")
                                          .withButton ("Delete")
                                          .withButton ("Cancel")
                                          .withAssociatedComponent (this),
                                      [safe] (int button)
                                      {
                                          if (safe != nullptr && button == 1)
                                              safe->deleteCurrent();
                                      });
    });
    m.addSeparator();
    m.addItem ("Open Presets Folder", [this]
    {
        const auto& folder = library.getFolder();
        // The folder is created on first use, and opened only if it exists or could be made.
        if (folder.isDirectory() || folder.createDirectory())
            folder.startAsProcess();
        else
            status.setText ("The presets folder \"" + folder.getFullPathName() + "\" cannot be made.", juce::dontSendNotification);
    });

    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menu));
}

void PresetBrowser::askForName (const juce::String& title, const juce::String& initial,
                                std::function<juce::Result (const juce::String&)> then)
{
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", initial, "Name:");
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<PresetBrowser> safe (this);
    // The last argument hands the window to the modal manager, which deletes it once dismissed.
    // The callback runs before that, so the text can still be read. Return gives 1 and Escape 0,
    // and only 1 goes on.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, window, then] (int button)
    {
        if (safe != nullptr && button == 1)
            then (window->getTextEditorContents ("name"));
    }), true);
}
