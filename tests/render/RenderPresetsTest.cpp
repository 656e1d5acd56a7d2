// User presets from the command line: saved through one format, played
// through the other in another process; damaged files and a folder that
// cannot be made end the command with a message and no output.
#include "RenderTestSupport.h"

#include <cstdlib>
#include <cstring>

using namespace rendertest;

namespace
{
juce::File presetsFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("KELO VORO/Presets");
}

const juce::String awkward = "My 808/../..\\Slide";
} // namespace

// Saved through the VST3 under an awkward name, the preset is one file in
// the presets folder; the LV2, in another process, plays it by that name
// and by its file's path with the samples the settings give directly.
TEST (RenderPresets, SavedThroughTheVst3PlayedThroughTheLv2)
{
    const auto saved = run ({ "--bundle", KELO_BUILT_BUNDLE, "--preset", "808 Long", "--set", "drive=0.8", "--set",
                              "transpose=-5", "--save-preset", awkward, "--quiet" });
    ASSERT_EQ (saved.exitStatus, 0) << saved.err;

    const auto files = presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getParentDirectory(), presetsFolder());

    const auto folder = testFolder();
    const auto render = [&] (const juce::String& name, juce::StringArray sound)
    {
        const auto out = folder.getChildFile (name + ".wav");
        juce::StringArray args { "--demo", "--float", "--quiet", "--bundle", KELO_BUILT_LV2_BUNDLE, "--out", out.getFullPathName() };
        args.addArray (sound);
        const auto result = run (args);
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        return readWav (out);
    };

    const auto direct = render ("direct", { "--preset", "808 Long", "--set", "drive=0.8", "--set", "transpose=-5" });
    const auto byName = render ("name", { "--preset", awkward });
    const auto byPath = render ("path", { "--preset", files[0].getFullPathName() });
    ASSERT_TRUE (direct && byName && byPath);
    ASSERT_GT (direct->peak(), 0.1f);

    for (const auto* other : { &*byName, &*byPath })
    {
        ASSERT_EQ (other->numFrames(), direct->numFrames());
        for (int ch = 0; ch < direct->numChannels; ++ch)
            ASSERT_EQ (std::memcmp (other->samples.getReadPointer (ch), direct->samples.getReadPointer (ch),
                                    sizeof (float) * (size_t) direct->numFrames()), 0);
    }

    // --list shows it, and an unreadable file with its reason.
    presetsFolder().getChildFile ("Broken.voropreset").replaceWithText ("{ not xml");
    const auto listed = run ({ "--list" });
    EXPECT_TRUE (listed.out.contains ("  " + awkward + "\n")) << listed.out;
    EXPECT_TRUE (listed.out.contains ("Broken  (unreadable: not XML")) << listed.out;
}

// What cannot be read or saved ends the command with its reason, a non-zero
// exit and no output file.
TEST (RenderPresets, UnreadableAndUnsavablePresetsEndTheCommand)
{
    const auto folder = testFolder();
    const auto out = folder.getChildFile ("out.wav");

    const auto truncated = folder.getChildFile ("truncated.voropreset");
    truncated.replaceWithText ("<?xml version=\"1.0\"?>\n<KeloVoroPreset version=\"1\" name=\"T\">\n  <Param id=\"dri");

    struct Case { const char* name; juce::StringArray args; const char* message; };
    const Case cases[] = {
        { "truncated file", { "--demo", "--preset", truncated.getFullPathName() }, "cannot be read: not XML" },
        { "missing file", { "--demo", "--preset", folder.getChildFile ("absent.voropreset").getFullPathName() }, "no such file" },
        { "unknown name", { "--demo", "--preset", "Nobody's" }, "unknown preset" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({ "--out", out.getFullPathName() });
        const auto result = run (args);
        EXPECT_NE (result.exitStatus, 0) << c.name;
        EXPECT_TRUE (result.err.contains (c.message)) << c.name << ": " << result.err;
        EXPECT_FALSE (out.exists()) << c.name;
    }

    // A presets folder that cannot be made: its place is taken by a file.
    const auto data = folder.getChildFile ("data");
    data.getChildFile ("KELO VORO").create();
    data.getChildFile ("KELO VORO").replaceWithText ("not a folder");
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    const auto result = run ({ "--demo", "--save-preset", "Lost", "--out", out.getFullPathName() });
    EXPECT_NE (result.exitStatus, 0);
    EXPECT_TRUE (result.err.contains ("cannot be made")) << result.err;
    EXPECT_FALSE (out.exists());
}
