// Bad input: a clear message, a non-zero status, no crash and no file.
#include "RenderTestSupport.h"

#include <cstring>

using namespace rendertest;

namespace
{
// One refused command. The arguments are kept as templates because the test's folder is known only
// once the test runs, and each of the message parts must appear in the error output.
struct BadInput
{
    const char* name;
    std::vector<const char*> args;   // {dir}: the test's folder, {out}: the output file
    std::vector<const char*> messageParts;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadInput.
// Failures then show the case's name instead of a dump of its bytes.
void PrintTo (const BadInput& c, std::ostream* os) { *os << c.name; }

// A short MIDI file, its first half, a text file, an empty file, a MIDI file
// without notes and an empty bundle folder.
void writeInputs (const juce::File& folder)
{
    // The returned file is read back below, so the truncated copy comes from a file that is known
    // to be complete.
    const auto midi = writeMidiFile (folder.getChildFile ("good.mid"),
                                     { { { 0, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) },
                                         { 480, juce::MidiMessage::noteOff (1, 36) } } });
    juce::MemoryBlock data;
    midi.loadFileAsData (data);
    // Half of the file still includes the whole 14-byte header chunk, so the file is recognised as
    // MIDI and must be refused as damaged, not as a foreign format like notes.mid.
    folder.getChildFile ("truncated.mid").replaceWithData (data.getData(), data.getSize() / 2);
    folder.getChildFile ("notes.mid").replaceWithText ("C2 quarter, G2 quarter\n");
    folder.getChildFile ("empty.mid").create();
    folder.getChildFile ("Empty.vst3").createDirectory();
    folder.getChildFile ("Empty.lv2").createDirectory();
    // One controller event makes a well-formed track, so the lack of notes is the only reason left
    // to refuse this file.
    writeMidiFile (folder.getChildFile ("silent.mid"), { { { 0, juce::MidiMessage::controllerEvent (1, 7, 100) } } });
}

// Fills in the placeholders wherever they occur in an argument: "{dir}/absent.mid" becomes the
// folder's path followed by /absent.mid, and an argument without a placeholder passes unchanged.
juce::StringArray expand (const std::vector<const char*>& args, const juce::File& folder)
{
    juce::StringArray result;
    for (const auto* a : args)
        result.add (juce::String (a).replace ("{dir}", folder.getFullPathName())
                                    .replace ("{out}", folder.getChildFile ("out.wav").getFullPathName()));
    return result;
}

// gtest reports the instantiated cases under Cases/RenderBadInput, so the plain tests further down
// that use the same suite name do not clash with this fixture.
class RenderBadInput : public testing::TestWithParam<BadInput> {};

TEST_P (RenderBadInput, FailsWithAMessageAndWritesNothing)
{
    const auto& c = GetParam();
    const auto folder = testFolder();
    writeInputs (folder);
    // Taken after the inputs are written and before the command runs, so that the last check sees
    // only what the command itself added or removed.
    const auto before = filesIn (folder);

    const auto result = run (expand (c.args, folder));

    // Checked apart from the exit status, so that a run ended by a signal cannot pass for an
    // orderly refusal. These are expectations, not assertions: one failing case reports its
    // status, its message and its stray files together.
    EXPECT_EQ (result.signal, 0) << "crashed";
    EXPECT_NE (result.exitStatus, 0);
    for (const auto* part : c.messageParts)
        EXPECT_TRUE (result.err.contains (part)) << "expected \"" << part << "\" in: " << result.err;

    EXPECT_EQ (filesIn (folder), before) << "left files behind";
}

// Supplies a valid source and a valid output, which leaves the extra arguments as the only thing
// wrong with the command. Use it for a case unless the source or the output is itself what is
// being tested.
const auto withDemo = [] (std::vector<const char*> extra)
{
    std::vector<const char*> args { "--demo", "--out", "{out}" };
    args.insert (args.end(), extra.begin(), extra.end());
    return args;
};

// The MIDI and output cases spell out all their arguments, because withDemo would add a second
// source or a second --out. Range cases also expect the limits in the message: an attack of 3 s
// must be answered with "1 ms to 2 s". The case names become test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P (Cases, RenderBadInput, testing::Values (
    BadInput { "MissingMidiFile", { "--midi", "{dir}/absent.mid", "--out", "{out}" }, { "there is no MIDI file", "absent.mid" } },
    BadInput { "MidiPathIsAFolder", { "--midi", "{dir}", "--out", "{out}" }, { "is a folder" } },
    BadInput { "NotAMidiFile", { "--midi", "{dir}/notes.mid", "--out", "{out}" }, { "is not a Standard MIDI File" } },
    BadInput { "EmptyMidiFile", { "--midi", "{dir}/empty.mid", "--out", "{out}" }, { "is not a Standard MIDI File" } },
    BadInput { "TruncatedMidiFile", { "--midi", "{dir}/truncated.mid", "--out", "{out}" }, { "damaged or truncated" } },
    BadInput { "MidiFileWithoutNotes", { "--midi", "{dir}/silent.mid", "--out", "{out}" }, { "holds no notes" } },
    BadInput { "UnknownPreset", withDemo ({ "--preset", "Wobble" }), { "unknown preset \"Wobble\"", "\"Clean Sub\", \"808 Long\", \"Knock\", \"Warm Round\", \"808 Slide\"" } },
    BadInput { "UnknownParameter", withDemo ({ "--set", "wobble=1" }), { "unknown parameter \"wobble\"", "punch, harm, attack, decay, sustain, release, glide, drive, volume, mode, transpose, fine, bendrange, velocity" } },
    BadInput { "SetWithoutValue", withDemo ({ "--set", "drive" }), { "name=value" } },
    BadInput { "ValueNotANumber", withDemo ({ "--set", "drive=loud" }), { "'loud' is not a number" } },
    BadInput { "ValueInTheWrongUnit", withDemo ({ "--set", "attack=40 %" }), { "attack", "ms" } },
    BadInput { "VolumeOutOfRange", withDemo ({ "--set", "volume=-80 dB" }), { "out of range", "-60 dB to 6 dB" } },
    BadInput { "AttackOutOfRange", withDemo ({ "--set", "attack=3 s" }), { "out of range", "1 ms to 2 s" } },
    BadInput { "DriveOutOfRange", withDemo ({ "--set", "drive=1.5" }), { "out of range", "0 to 1 (0 % to 100 %)" } },
    BadInput { "OutputFolderMissing", { "--demo", "--out", "{dir}/no/such/folder/out.wav" }, { "does not exist" } },
    BadInput { "OutputIsAFolder", { "--demo", "--out", "{dir}" }, { "is a folder" } },
    BadInput { "PlotFolderMissing", withDemo ({ "--plot", "{dir}/no/such/folder/out.png" }), { "does not exist" } },
    BadInput { "BundleMissing", withDemo ({ "--bundle", "{dir}/Absent.vst3" }), { "no plug-in bundle", "Absent.vst3" } },
    BadInput { "BundleNotAPlugin", withDemo ({ "--bundle", "{dir}/Empty.vst3" }), { "Empty.vst3", "is not a VST3 plug-in" } },
    BadInput { "BundleNotAnLv2Plugin", withDemo ({ "--bundle", "{dir}/Empty.lv2" }), { "Empty.lv2", "is not an LV2 plug-in" } },
    BadInput { "SampleRateTooLow", withDemo ({ "--sample-rate", "1000" }), { "out of range", "8000 to 384000" } },
    BadInput { "SampleRateTooHigh", withDemo ({ "--sample-rate", "768000" }), { "out of range", "8000 to 384000" } },
    BadInput { "SampleRateNotANumber", withDemo ({ "--sample-rate", "fast" }), { "not a number" } },
    BadInput { "BlockSizeTooLarge", withDemo ({ "--block-size", "100000" }), { "out of range", "16 to 8192" } },
    BadInput { "BlockSizeZero", withDemo ({ "--block-size", "0" }), { "out of range", "16 to 8192" } },
    BadInput { "NegativeLength", withDemo ({ "--length", "-1" }), { "out of range" } },
    BadInput { "NothingToPlay", { "--out", "{out}" }, { "--midi", "--demo" } },
    BadInput { "NoOutput", { "--demo" }, { "--out" } },
    BadInput { "UnknownOption", withDemo ({ "--wobble" }), { "unknown option --wobble" } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The cases above start without an output file and so show only that none appears. Here one exists
// already, and a command that fails must neither empty nor replace it.
TEST (RenderBadInput, LeavesAnExistingOutputFileAlone)
{
    const auto out = testFolder().getChildFile ("out.wav");
    out.replaceWithText ("an earlier render");

    const auto result = run ({ "--demo", "--preset", "Wobble", "--out", out.getFullPathName() });

    EXPECT_NE (result.exitStatus, 0);
    EXPECT_EQ (out.loadFileAsString(), "an earlier render");
    // The list must be exactly this one name, so a temporary file left beside the output fails
    // too.
    EXPECT_EQ (filesIn (testFolder()), juce::StringArray ("out.wav"));
}

TEST (RenderBadInput, RefusesABundleThatIsAnotherPlugin)
{
    // A copy of the built bundle whose factory names another product: same
    // code, so only the identity check can tell it apart.
    const auto folder = testFolder();
    // The patching is done on a copy, as the built bundle is shared with the other tests.
    const auto copy = folder.getChildFile ("Other.vst3");
    ASSERT_TRUE (juce::File (KELO_BUILT_BUNDLE).copyDirectoryTo (copy));

    // The name is in the module and in its description file.
    int replaced = 0;
    for (const auto& file : copy.findChildFiles (juce::File::findFiles, true))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        // Written as i + 9 <= size because the size is unsigned: size - 9 would wrap to a huge
        // number for a file shorter than nine bytes.
        for (size_t i = 0; i + 9 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "KELO VORO", 9) == 0)
            {
                // The new name has the same nine bytes in length, so nothing else in the module
                // moves and its offsets stay valid.
                std::memcpy (data + i, "KELO ZORO", 9);
                ++replaced;
            }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // Without a single replacement the copy would still be the real plug-in, and the checks below
    // would say nothing about the identity check.
    ASSERT_GT (replaced, 0);

    const auto out = folder.getChildFile ("out.wav");
    const auto result = run ({ "--demo", "--bundle", copy.getFullPathName(), "--out", out.getFullPathName() });

    EXPECT_EQ (result.signal, 0);
    EXPECT_NE (result.exitStatus, 0);
    // The message has to give both names, the one required and the one found in the bundle.
    EXPECT_TRUE (result.err.contains ("is not KELO VORO")) << result.err;
    EXPECT_TRUE (result.err.contains ("KELO ZORO")) << result.err;
    EXPECT_FALSE (out.exists());
}
} // namespace
