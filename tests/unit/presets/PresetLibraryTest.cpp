// User presets on disk: the file format, the names files get, saves that a
// failing disk cannot damage, and files that are damaged or not presets.
#include "processor/Params.h"
#include "processor/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace
{
struct Folder : ::testing::Test
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kelo-presets-" + juce::Uuid().toString());
    juce::File folder = root.getChildFile ("Presets");
    PresetLibrary library { folder };

    ~Folder() override { root.deleteRecursively(); }

    std::map<juce::String, float> values (VoroProcessor& p)
    {
        return p.currentSound ({}).values;
    }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }
};
} // namespace

// Every parameter at each end of its range and in the middle comes back
// exactly, through a file, into another instance.
TEST_F (Folder, everyParameterRoundTripsAtItsEndsAndMiddle)
{
    for (const float position : { 0.0f, 0.5f, 1.0f })
    {
        VoroProcessor a;
        for (auto* param : a.getParameters())
            param->setValueNotifyingHost (position);

        ASSERT_TRUE (library.save (a.currentSound ("Round trip")).wasOk());
        const auto entry = library.find ("Round trip");
        ASSERT_TRUE (entry.has_value());

        VoroProcessor b;
        b.loadUserPreset (PresetFile::fromFile (entry->file).contents);
        EXPECT_EQ (values (b), values (a)) << position;
        EXPECT_EQ (b.getUserPresetName(), "Round trip");
        EXPECT_FALSE (b.isUserPresetModified());
    }

    EXPECT_EQ (fileNames(), juce::StringArray ({ "Round trip.voropreset" }));
}

// Any name is kept as typed inside the file; the file's own name is one
// every file system takes and unique even where case does not count.
TEST_F (Folder, awkwardNamesGetSafeUniqueFileNamesAndKeepTheirText)
{
    const juce::String long300 = juce::String::repeatedString ("x", 300);
    struct Case { juce::String name; juce::String file; };
    const Case cases[] = {
        { "My 808/../..\\Slide", "My 808 . . Slide.voropreset" },
        { "a/b\\c:d*e?f\"g<h>i|j", "a b c d e f g h i j.voropreset" },
        { juce::String ("tab\there\nnew") + juce::String::charToString (0x7f), "tab here new.voropreset" },
        { "..", "Preset.voropreset" },
        { ".hidden", "hidden.voropreset" },
        { "...", "Preset 2.voropreset" },
        { long300, juce::String::repeatedString ("x", 120) + ".voropreset" },
        { "Bass", "Bass.voropreset" },
        { "BASS", "BASS 2.voropreset" },
        { "bass", "bass 3.voropreset" },
        { juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4ss \xe2\x99\xaa")), juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4ss \xe2\x99\xaa.voropreset")) },
    };

    VoroProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.substring (0, 40));
        ASSERT_TRUE (library.save (p.currentSound (c.name)).wasOk());
        const auto entry = library.find (c.name);
        ASSERT_TRUE (entry.has_value());
        EXPECT_EQ (entry->file.getFileName(), c.file);
        EXPECT_EQ (entry->file.getParentDirectory(), folder);
    }

    // Saving a name again replaces its own file.
    harness::setParam (p, "drive", 0.9f);
    ASSERT_TRUE (library.save (p.currentSound ("BASS")).wasOk());
    EXPECT_EQ (fileNames().size(), (int) std::size (cases));
    EXPECT_FLOAT_EQ (PresetFile::fromFile (folder.getChildFile ("BASS 2.voropreset")).contents.values.at ("drive"), 0.9f);
}

// The write goes to a temporary file that replaces the old one only when
// whole: a write that fails half way leaves the old file byte for byte, and
// no temporary file behind.
TEST_F (Folder, aFailedWriteLeavesTheOldFileWhole)
{
    VoroProcessor p;
    ASSERT_TRUE (library.save (p.currentSound ("Keep")).wasOk());
    const auto file = library.find ("Keep")->file;
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    PresetLibrary failing (folder);
    failing.writeFile = [] (const juce::File& f, const juce::MemoryBlock& bytes)
    {
        f.replaceWithData (bytes.getData(), bytes.getSize() / 2);   // half, then the disk is full
        return false;
    };

    harness::setParam (p, "punch", 0.9f);
    const auto result = failing.save (p.currentSound ("Keep"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot be written")) << result.getErrorMessage();

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (fileNames(), juce::StringArray ({ "Keep.voropreset" }));
}

TEST_F (Folder, aFolderThatCannotBeMadeIsReportedAndNothingChanges)
{
    root.createDirectory();
    folder.replaceWithText ("a file where the folder should be");

    VoroProcessor p;
    const auto result = library.save (p.currentSound ("Anything"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot be made")) << result.getErrorMessage();
    EXPECT_TRUE (library.scan().empty());
    EXPECT_EQ (folder.loadFileAsString(), "a file where the folder should be");
}

// Damaged and foreign files are listed as unreadable with their reason; a
// later version's file gives what this one knows; values out of range are
// the parameter's to clamp.
TEST_F (Folder, damagedFilesAreListedWithTheirReason)
{
    folder.createDirectory();
    const auto good = PresetFile::toText ({ "Good", { { "drive", 0.5f }, { "punch", 0.25f } } });

    struct Case { const char* file; juce::String text; const char* reason; };
    const Case cases[] = {
        { "empty", "", "empty" },
        { "truncated", good.substring (0, good.length() / 2), "not XML" },
        { "text", "just some words", "not XML" },
        { "foreign", "<?xml version=\"1.0\"?><svg/>", "another kind" },
        { "no version", "<KeloVoroPreset name=\"x\"/>", "version" },
        { "no name", "<KeloVoroPreset version=\"1\"/>", "name" },
        { "nan", "<KeloVoroPreset version=\"1\" name=\"n\"><Param id=\"drive\" value=\"nan\"/></KeloVoroPreset>", "not a finite number" },
        { "inf", "<KeloVoroPreset version=\"1\" name=\"n\"><Param id=\"drive\" value=\"-inf\"/></KeloVoroPreset>", "not a finite number" },
        { "word", "<KeloVoroPreset version=\"1\" name=\"n\"><Param id=\"drive\" value=\"loud\"/></KeloVoroPreset>", "number" },
        { "entities", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><KeloVoroPreset version=\"1\" name=\"&a;\"/>", "document type" },
    };

    for (const auto& c : cases)
        folder.getChildFile (juce::String (c.file) + PresetFile::extension).replaceWithText (c.text);

    // Over 1 MB.
    juce::FileOutputStream (folder.getChildFile (juce::String ("huge") + PresetFile::extension))
        .writeRepeatedByte (' ', (size_t) PresetFile::maxBytes + 1);

    // Binary.
    const unsigned char binary[] = { 0xff, 0xfe, 0x00, 0x3c, 0x80 };
    folder.getChildFile (juce::String ("binary") + PresetFile::extension).replaceWithData (binary, sizeof binary);

    folder.getChildFile (juce::String ("good") + PresetFile::extension).replaceWithText (good);
    folder.getChildFile (juce::String ("later") + PresetFile::extension)
        .replaceWithText ("<KeloVoroPreset version=\"7\" name=\"Later\" colour=\"red\"><Param id=\"drive\" value=\"4\"/>"
                          "<Param id=\"wobble\" value=\"1\"/><Macro/></KeloVoroPreset>");

    std::map<juce::String, juce::String> reasons;
    for (const auto& e : library.scan())
        reasons[e.readable() ? e.name : e.file.getFileNameWithoutExtension()] = e.error;

    for (const auto& c : cases)
        EXPECT_TRUE (reasons[c.file].contains (c.reason)) << c.file << ": " << reasons[c.file];
    EXPECT_TRUE (reasons["huge"].contains ("too large"));
    EXPECT_TRUE (reasons["binary"].contains ("not XML"));
    EXPECT_EQ (reasons["Good"], "");
    EXPECT_EQ (reasons["Later"], "");

    // Choosing the later version's preset takes what it knows; the drive
    // beyond its range is clamped.
    VoroProcessor p;
    const auto later = library.find ("Later");
    ASSERT_TRUE (later.has_value());
    p.loadUserPreset (PresetFile::fromFile (later->file).contents);
    EXPECT_FLOAT_EQ (harness::getParam (p, "drive"), 1.0f);
    EXPECT_FLOAT_EQ (harness::getParam (p, "punch"), 0.3f);   // not named: kept
}

// Random bytes, and every truncation and one-byte corruption of a good file,
// read without a crash (the sanitizer build runs this too); what does not
// read as a whole preset changes nothing.
TEST (PresetFileFuzz, damagedBytesNeverCrashAndChangeNothing)
{
    VoroProcessor p;
    const auto good = PresetFile::toText (p.currentSound ("Fuzz"));
    const auto bytes = std::string (good.toRawUTF8());
    ASSERT_TRUE (PresetFile::fromBytes (bytes.data(), bytes.size()).ok());
    juce::Random random (7);

    const auto check = [] (const std::string& input)
    {
        const auto read = PresetFile::fromBytes (input.data(), input.size());
        if (! read.ok())
            EXPECT_TRUE (read.contents.values.empty());
        else
            for (const auto& [id, value] : read.contents.values)
                EXPECT_TRUE (std::isfinite (value)) << id;
    };

    for (size_t n = 0; n <= bytes.size(); n += 3)
        check (bytes.substr (0, n));

    for (int i = 0; i < 2000; ++i)
    {
        auto damaged = bytes;
        damaged[(size_t) random.nextInt ((int) damaged.size())] = (char) random.nextInt (256);
        check (damaged);
    }

    for (int i = 0; i < 200; ++i)
    {
        std::string noise ((size_t) random.nextInt (400), '\0');
        for (auto& c : noise)
            c = (char) random.nextInt (256);
        check (noise);
    }
}

// Two instances saving one new name at the same moment both finish, and one
// whole file of the two is left (ThreadSanitizer runs this too).
TEST_F (Folder, twoSavesOfOneNameAtOnceLeaveOneWholeFile)
{
    for (int round = 0; round < 20; ++round)
    {
        VoroProcessor a, b;
        harness::setParam (a, "drive", 0.1f);
        harness::setParam (b, "drive", 0.9f);
        const auto name = "Race " + juce::String (round);
        const auto soundA = a.currentSound (name), soundB = b.currentSound (name);

        juce::Result resultA = juce::Result::ok(), resultB = juce::Result::ok();
        std::thread ta ([&] { resultA = PresetLibrary (folder).save (soundA); });
        std::thread tb ([&] { resultB = PresetLibrary (folder).save (soundB); });
        ta.join();
        tb.join();

        EXPECT_TRUE (resultA.wasOk() && resultB.wasOk()) << resultA.getErrorMessage() << resultB.getErrorMessage();
        const auto entry = library.find (name);
        ASSERT_TRUE (entry.has_value());
        const auto drive = PresetFile::fromFile (entry->file).contents.values.at ("drive");
        EXPECT_TRUE (juce::approximatelyEqual (drive, 0.1f) || juce::approximatelyEqual (drive, 0.9f)) << drive;
    }

    EXPECT_EQ (fileNames().size(), 20);
}
