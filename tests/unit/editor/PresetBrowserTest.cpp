// The editor's preset browser against a presets folder of the test's own.
#include "editor/PluginEditor.h"
#include "editor/PresetBrowser.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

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
} // namespace

// The factory bank, then the user's presets in alphabetical order; the list
// is read again when it opens, so presets saved elsewhere show up.
TEST_F (Browser, listsTheFactoryBankThenTheUsersPresetsAndRereadsTheFolder)
{
    EXPECT_EQ (items().size(), 16);
    EXPECT_EQ (shown(), "Clean Sub");

    saveFromAnotherInstance ("zed", 0.2f);
    saveFromAnotherInstance ("Alpha", 0.4f);
    saveFromAnotherInstance ("beta", 0.6f);
    browser.box.beforePopup();

    const auto texts = items();
    ASSERT_EQ (texts.size(), 19);
    EXPECT_EQ (texts[15], "Zap Bass");
    EXPECT_EQ (juce::StringArray (texts.begin() + 16, 3), juce::StringArray ({ "Alpha", "beta", "zed" }));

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
    EXPECT_EQ (shown(), "Zap Bass");
    EXPECT_EQ (processor.getCurrentProgram(), 15);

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
    ASSERT_EQ (texts.size(), 18);
    EXPECT_TRUE (texts[16].startsWith ("Broken (unreadable: not XML")) << texts[16];
    EXPECT_FALSE (browser.box.isItemEnabled (PresetBrowser::userIdBase));

    browser.box.setSelectedId (PresetBrowser::userIdBase + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getUserPresetName(), "Fine");
    browser.step (-1);
    EXPECT_EQ (shown(), "Zap Bass") << "stepping passes over the unreadable file";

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
    EXPECT_EQ (items().size(), 16);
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
