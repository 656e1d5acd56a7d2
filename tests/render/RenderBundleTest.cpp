// voro-render through either format: the same command, given the LV2 bundle
// instead of the VST3, writes the same samples.
#include "RenderTestSupport.h"

using namespace rendertest;

namespace
{
// The extra arguments of one case, added to those both renders share. The name becomes part of the
// gtest case name, so it must be unique in the suite and hold only letters and digits.
struct Command
{
    const char* name;
    std::vector<const char*> args;
};

class RenderBundle : public testing::TestWithParam<Command> {};
} // namespace

TEST_P (RenderBundle, lv2WritesWhatTheVst3Writes)
{
    const auto folder = testFolder();
    std::optional<Wav> written[2];
    const juce::File bundles[] = { juce::File (KELO_BUILT_BUNDLE), juce::File (KELO_BUILT_LV2_BUNDLE) };

    for (int i = 0; i < 2; ++i)
    {
        const auto out = folder.getChildFile ("out" + juce::String (i) + ".wav");
        // Float output keeps the samples as rendered; rounding to the default 24 bits could hide a
        // small difference between the formats.
        juce::StringArray args { "--float", "--quiet", "--bundle", bundles[i].getFullPathName(), "--out", out.getFullPathName() };
        for (const auto* a : GetParam().args)
            args.add (a);

        const auto result = run (args);
        // The assertions in this loop end the test at the first failed render, so both optionals
        // hold a file when they are dereferenced below.
        ASSERT_EQ (result.exitStatus, 0) << bundles[i].getFileName() << ": " << result.err;
        written[i] = readWav (out);
        ASSERT_TRUE (written[i].has_value());
    }

    const auto& vst3 = *written[0];
    const auto& lv2 = *written[1];
    // Channels and frames are asserted because the sample loop indexes both buffers by the VST3's
    // dimensions.
    ASSERT_EQ (lv2.numChannels, vst3.numChannels);
    ASSERT_EQ (lv2.numFrames(), vst3.numFrames());
    EXPECT_EQ (lv2.sampleRate, vst3.sampleRate);
    // Two silent files would also be equal, so the comparison counts only if there is sound.
    EXPECT_GT (vst3.peak(), 0.1f);

    // Exact equality, with no tolerance. The assertion stops at the first differing sample instead
    // of reporting thousands.
    for (int ch = 0; ch < vst3.numChannels; ++ch)
        for (int i = 0; i < vst3.samples.getNumSamples(); ++i)
            ASSERT_EQ (lv2.samples.getSample (ch, i), vst3.samples.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Commands, RenderBundle,
                          testing::Values (Command { "DemoStereo", { "--demo" } },
                                           Command { "DemoMono44k", { "--demo", "--channels", "1", "--sample-rate", "44100", "--block-size", "97" } },
                                           Command { "PresetAndSettings", { "--demo", "--preset", "808 Long", "--set", "drive=0.8",
                                                                            "--set", "volume=-3", "--set", "attack=12 ms" } },
                                           Command { "FirstPreset96k", { "--demo", "--preset", "Clean Sub", "--sample-rate", "96000",
                                                                         "--block-size", "4096" } }),
                          [] (const testing::TestParamInfo<Command>& info) { return std::string (info.param.name); });
