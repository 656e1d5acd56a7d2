// The editor's preset browser against a presets folder of the test's own.
#include "editor/PluginEditor.h"
#include "editor/PresetBrowser.h"
#include "presets/Presets.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
struct Browser : ::testing::Test
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kelo-browser-" + juce::Uuid().toString());
    juce::File folder = root.getChildFile ("Presets");
    VoroProcessor processor;
    PresetBrowser browser { processor, PresetLibrary { folder } };

    ~Browser() override { root.deleteRecursively(); }

    juce::StringArray items()
    {
        juce::StringArray texts;
        for (int i = 0; i < browser.box.getNumItems(); ++i)
            texts.add (browser.box.getItemText (i));
        return texts;
    }

    void saveFromAnotherInstance (const juce::String& name, float drive)
    {
        VoroProcessor other;
        harness::setParam (other, "drive", drive);
        ASSERT_TRUE (PresetLibrary (folder).save (other.currentSound (name)).wasOk());
    }

    juce::String shown() { return browser.box.getText(); }
};

// The factory bank's size; its last preset comes just before the user's.
const int factoryCount = (int) Presets::getFactoryPresets().size();
const juce::String lastFactoryPreset = Presets::getFactoryPresets().back().name;
} // namespace

// The factory bank, then the user's presets in alphabetical order; the list
// is read again when it opens, so presets saved elsewhere show up.
TEST_F (Browser, listsTheFactoryBankThenTheUsersPresetsAndRereadsTheFolder)
{
    ASSERT_EQ (factoryCount, 20);
    EXPECT_EQ (items().size(), factoryCount);
    EXPECT_EQ (shown(), "Init") << "a fresh instance plays the defaults, no preset";

    saveFromAnotherInstance ("zed", 0.2f);
    saveFromAnotherInstance ("Alpha", 0.4f);
    saveFromAnotherInstance ("beta", 0.6f);
    browser.box.beforePopup();

    const auto texts = items();
    ASSERT_EQ (texts.size(), factoryCount + 3);
    EXPECT_EQ (texts[factoryCount - 1], "Click Knock");
    EXPECT_EQ (juce::StringArray (texts.begin() + factoryCount, 3), juce::StringArray ({ "Alpha", "beta", "zed" }));

    // Choosing one loads it; previous and next step through the list.
    browser.box.setSelectedId (PresetBrowser::userIdBase + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getUserPresetName(), "beta");
    EXPECT_FLOAT_EQ (harness::getParam (processor, "drive"), 0.6f);

    browser.step (1);
    EXPECT_EQ (processor.getUserPresetName(), "zed");
    browser.step (1);
    EXPECT_EQ (processor.getUserPresetName(), "zed") << "the end of the list stays";
    browser.step (-3);
    EXPECT_EQ (processor.getUserPresetName(), "") << "back into the factory bank";
    EXPECT_EQ (shown(), lastFactoryPreset);
    EXPECT_EQ (processor.getCurrentProgram(), factoryCount - 1);

    // The arrow keys step too.
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (processor.getUserPresetName(), "Alpha");
}

// Save As names the sound; a knob move marks it; Save writes it and clears
// the mark; Rename keeps sound and mark; Delete removes the file only.
TEST_F (Browser, saveAsModifiedMarkSaveRenameAndDelete)
{
    harness::setParam (processor, "punch", 0.8f);
    ASSERT_TRUE (browser.saveAs ("My Bass").wasOk());
    EXPECT_EQ (shown(), "My Bass");
    EXPECT_TRUE (folder.getChildFile ("My Bass.voropreset").existsAsFile());
    EXPECT_EQ (browser.status.getText(), "Saved \"My Bass\".");

    harness::setParam (processor, "punch", 0.5f);
    browser.showCurrent();
    EXPECT_EQ (shown(), "My Bass *");

    // Moved back, the sound is the preset's again.
    harness::setParam (processor, "punch", 0.8f);
    browser.showCurrent();
    EXPECT_EQ (shown(), "My Bass");

    harness::setParam (processor, "punch", 0.5f);
    ASSERT_TRUE (browser.save().wasOk());
    browser.showCurrent();
    EXPECT_EQ (shown(), "My Bass");
    EXPECT_FLOAT_EQ (PresetFile::fromFile (folder.getChildFile ("My Bass.voropreset")).contents.values.at ("punch"), 0.5f);

    harness::setParam (processor, "drive", 0.9f);
    ASSERT_TRUE (browser.renameTo ("Night Bass").wasOk());
    browser.showCurrent();
    EXPECT_EQ (shown(), "Night Bass *");
    EXPECT_FALSE (folder.getChildFile ("My Bass.voropreset").exists());
    EXPECT_TRUE (folder.getChildFile ("Night Bass.voropreset").existsAsFile());

    saveFromAnotherInstance ("Taken", 0.1f);
    EXPECT_TRUE (browser.renameTo ("Taken").failed());

    ASSERT_TRUE (browser.deleteCurrent().wasOk());
    EXPECT_FALSE (folder.getChildFile ("Night Bass.voropreset").exists());
    EXPECT_EQ (processor.getUserPresetName(), "");
    EXPECT_FLOAT_EQ (harness::getParam (processor, "drive"), 0.9f) << "the sound stays";
}

// A damaged file is listed as unreadable, cannot be stepped onto, and
// choosing it anyway changes nothing but the status line.
TEST_F (Browser, aDamagedFileIsShownUnreadableAndChangesNothing)
{
    saveFromAnotherInstance ("Fine", 0.7f);
    folder.getChildFile ("Broken.voropreset").replaceWithText ("<KeloVoroPreset version=\"1\" name=\"Broken\">");
    browser.refresh();

    const auto texts = items();
    ASSERT_EQ (texts.size(), factoryCount + 2);
    EXPECT_TRUE (texts[factoryCount].startsWith ("Broken (unreadable: not XML")) << texts[factoryCount];
    EXPECT_FALSE (browser.box.isItemEnabled (PresetBrowser::userIdBase));

    browser.box.setSelectedId (PresetBrowser::userIdBase + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getUserPresetName(), "Fine");
    browser.step (-1);
    EXPECT_EQ (shown(), lastFactoryPreset) << "stepping passes over the unreadable file";

    const auto before = processor.currentSound ({}).values;
    browser.box.setSelectedId (PresetBrowser::userIdBase, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentSound ({}).values, before);
    EXPECT_TRUE (browser.status.getText().contains ("cannot be loaded")) << browser.status.getText();
}

TEST_F (Browser, aFolderThatCannotBeMadeIsReportedInTheEditor)
{
    root.createDirectory();
    folder.replaceWithText ("not a folder");
    browser.refresh();

    const auto before = processor.currentSound ({}).values;
    EXPECT_TRUE (browser.saveAs ("Lost").failed());
    EXPECT_TRUE (browser.status.getText().contains ("cannot be made")) << browser.status.getText();
    EXPECT_EQ (processor.getUserPresetName(), "");
    EXPECT_EQ (processor.currentSound ({}).values, before);
    EXPECT_EQ (items().size(), factoryCount);
}

namespace
{
const Presets::Preset& factoryPreset (const juce::String& name)
{
    for (const auto& preset : Presets::getFactoryPresets())
        if (preset.name == name)
            return preset;
    throw std::runtime_error ("no factory preset " + name.toStdString());
}

// Value by value through the parameters, as a host's preset menu or its
// automation sets them, with no program chosen.
void setOneByOne (VoroProcessor& p, const std::vector<std::pair<juce::String, float>>& values)
{
    for (const auto& [id, value] : values)
        harness::setParam (p, id, value);
}

// A state of the sound as `set` leaves it, naming no preset, as an older
// version or another copy of the plug-in saved it.
juce::MemoryBlock stateOnlyOfValues (const std::function<void (VoroProcessor&)>& set)
{
    VoroProcessor other;
    set (other);
    juce::MemoryBlock blob;
    other.getStateInformation (blob);
    auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    for (const auto* property : { "factoryPreset", "factoryPresetModified", "userPreset", "userPresetModified" })
        tree.removeProperty (property, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

// The box names the preset whose values the sound has, whatever set them; a
// value moved then marks the name it came from, and moved back unmarks it.
// Factory presets come before the user's, unless the sound came from the
// user's.
TEST_F (Browser, namesThePresetTheSoundIsWhateverSetItsValues)
{
    saveFromAnotherInstance ("Night Sub", 0.45f);
    {
        VoroProcessor knock;
        knock.setCurrentProgram (2);
        ASSERT_TRUE (PresetLibrary (folder).save (knock.currentSound ("Copy of Knock")).wasOk());
    }

    const auto growl = factoryPreset ("Growl").values;
    juce::MemoryBlock project;
    {
        VoroProcessor saved;
        saved.setCurrentProgram (13);
        harness::setParam (saved, "punch", 0.9f);
        saved.getStateInformation (project);
    }

    struct Case
    {
        const char* what;
        std::function<void (VoroProcessor&, PresetBrowser&)> set;
        juce::String shown, moved;
    };

    const Case cases[] = {
        { "a fresh instance", [] (VoroProcessor&, PresetBrowser&) {}, "Init", "Init *" },
        { "a host's program", [] (VoroProcessor& p, PresetBrowser&) { p.setCurrentProgram (13); }, "Growl", "Growl *" },
        { "a host's program that sets three values", [] (VoroProcessor& p, PresetBrowser&) { p.setCurrentProgram (0); },
          "Clean Sub", "Clean Sub *" },
        { "a program over another's values", [] (VoroProcessor& p, PresetBrowser&) { p.setCurrentProgram (13); p.setCurrentProgram (0); },
          "Clean Sub", "Clean Sub *" },
        { "the editor's choice", [] (VoroProcessor&, PresetBrowser& b) { b.box.setSelectedId (3, juce::sendNotificationSync); },
          "Knock", "Knock *" },
        { "a host's preset menu", [&] (VoroProcessor& p, PresetBrowser&) { setOneByOne (p, growl); }, "Growl", "Growl *" },
        { "a host's preset menu, three values", [] (VoroProcessor& p, PresetBrowser&) { setOneByOne (p, factoryPreset ("Clean Sub").values); },
          "Clean Sub", "Clean Sub *" },
        { "Knock's values, which a user preset has too", [] (VoroProcessor& p, PresetBrowser&) { setOneByOne (p, factoryPreset ("Knock").values); },
          "Knock", "Knock *" },
        { "a state holding a preset's values", [&] (VoroProcessor& p, PresetBrowser&)
          {
              const auto state = stateOnlyOfValues ([&] (VoroProcessor& other) { setOneByOne (other, growl); });
              p.setStateInformation (state.getData(), (int) state.getSize());
          },
          "Growl", "Growl *" },
        { "a project saved with its preset changed", [&] (VoroProcessor& p, PresetBrowser&)
          { p.setStateInformation (project.getData(), (int) project.getSize()); },
          "Growl *", "Growl *" },
        { "a user preset's values", [] (VoroProcessor& p, PresetBrowser&) { harness::setParam (p, "drive", 0.45f); },
          "Night Sub", "Night Sub *" },
        { "a user preset loaded that a factory one matches too", [] (VoroProcessor&, PresetBrowser& b)
          {
              for (size_t i = 0; i < b.getEntries().size(); ++i)
                  if (b.getEntries()[i].name == "Copy of Knock")
                      b.box.setSelectedId (PresetBrowser::userIdBase + (int) i, juce::sendNotificationSync);
          },
          "Copy of Knock", "Copy of Knock *" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoroProcessor p;
        PresetBrowser b { p, PresetLibrary { folder } };
        c.set (p, b);
        b.showCurrent();
        EXPECT_EQ (b.box.getText(), c.shown);

        const auto release = harness::getParam (p, "release");
        harness::setParam (p, "release", 3.3f);
        b.showCurrent();
        EXPECT_EQ (b.box.getText(), c.moved);

        harness::setParam (p, "release", release);
        b.showCurrent();
        EXPECT_EQ (b.box.getText(), c.shown) << "moved back";
    }
}

// The mark sits on the shown item only: the one marked before gets its name
// back when the sound becomes another preset.
TEST_F (Browser, theMarkLeavesAnItemWhenTheSoundBecomesAnother)
{
    processor.setCurrentProgram (13);
    harness::setParam (processor, "punch", 0.9f);
    browser.showCurrent();
    EXPECT_EQ (shown(), "Growl *");
    EXPECT_EQ (browser.box.getSelectedId(), 14);

    // Knock as a fresh instance plays it: the defaults, then its values.
    for (const auto& entry : parameters::table)
        harness::setParam (processor, entry.id, entry.defaultValue);
    setOneByOne (processor, factoryPreset ("Knock").values);
    browser.showCurrent();
    EXPECT_EQ (shown(), "Knock");
    EXPECT_EQ (items()[13], "Growl");
}

// The browser in the window at 100 % and 200 %, a user preset loaded and
// changed (pictures for a look in the test output folder).
TEST (BrowserPictures, aModifiedUserPresetInTheWindow)
{
    VoroProcessor processor;
    ASSERT_TRUE (PresetLibrary().save (processor.currentSound ("Late Night 808")).wasOk());
    const auto entry = PresetLibrary().find ("Late Night 808");
    ASSERT_TRUE (entry.has_value());
    processor.loadUserPreset (PresetFile::fromFile (entry->file).contents);
    harness::setParam (processor, "drive", 0.8f);

    for (const float scale : { 1.0f, 2.0f })
    {
        processor.editorScale = scale;
        VoroEditor editor (processor);
        EXPECT_EQ (editor.presetBox.getText(), "Late Night 808 *");

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto file = juce::File (KELO_TEST_OUTPUT_DIR).getChildFile ("browser-" + juce::String (juce::roundToInt (scale * 100)) + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    EXPECT_TRUE (PresetLibrary().remove (*entry).wasOk());
}
