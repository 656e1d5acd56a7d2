// What version 1.0.0 rendered is what this version renders: the demo phrase
// with the default sound and through every factory preset of 1.0.0, in every
// mode, at 64 and 512 frames a block, in each vector build, sample for sample
// (tests/fixtures/render/README.md says how the fingerprints were made).
#include "RenderTestSupport.h"
#include "SampleFingerprint.h"

#include <cstdint>
#include <cstdlib>
#include <map>

using namespace rendertest;

namespace
{
// Checks the renderer against stored fingerprints: each fixture line becomes a record of settings
// plus the expected hash, and the test renders those settings, reads the WAV back and hashes its
// samples for comparison. The build is forced through an environment variable, set before the
// renders that depend on it and cleared at the end. Two forced builds can share one set of
// records, so a record may be rendered more than once.
struct Rendering
{
    juce::String build, mode, preset;
    int block = 0;
    juce::String fingerprint;
};

std::vector<Rendering> renderingsOf100()
{
    std::vector<Rendering> list;
    juce::StringArray lines;
    lines.addLines (juce::File (KELO_RENDER_FIXTURES).getChildFile ("sounds-1.0.0.txt").loadFileAsString());
    for (const auto& line : lines)
    {
        // A line holds fingerprint, build, block size, mode and preset, in that order; shorter
        // lines are skipped, and the test's count check notices any loss.
        auto fields = juce::StringArray::fromTokens (line, " ", {});
        if (fields.size() < 5)
            continue;
        // Preset names may contain spaces: "808 Long" arrives as fields 4 and 5 and is joined
        // again. A lone "-" becomes an empty name, meaning the default sound.
        const auto preset = fields.joinIntoString (" ", 4);
        list.push_back ({ fields[1], fields[3], preset == "-" ? juce::String() : preset, fields[2].getIntValue(), fields[0] });
    }
    return list;
}

juce::String fingerprintOf (const Wav& wav)
{
    // Samples go in interleaved, frame by frame; another order could change the hash.
    SampleFingerprint print;
    for (int i = 0; i < (int) wav.numFrames(); ++i)
        for (int ch = 0; ch < wav.numChannels; ++ch)
            print.add (wav.samples.getSample (ch, i));
    return print.hex();
}

bool fusedBuildRuns() { return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"); }
} // namespace

TEST (RenderUnchanged, everySoundOf100InEveryModeBlockAndBuild)
{
    const auto list = renderingsOf100();
    // Two builds, two block sizes, three modes and 17 sounds make 204 records, 102 per build.
    ASSERT_EQ (list.size(), 2u * 2u * 3u * 17u) << "the fixture is incomplete";

    // The forced builds whose samples the fingerprints hold; AVX-512 writes
    // the fused build's.
    std::vector<std::pair<const char*, juce::String>> builds { { "baseline", "baseline" } };
    if (fusedBuildRuns())
        builds.insert (builds.end(), { { "avx2", "fused" }, { "avx512", "fused" } });
    else
        std::cout << "this processor has no AVX2 with FMA: only the baseline build is compared\n";

    const auto folder = testFolder();
    const auto out = folder.getChildFile ("sound.wav");
    int compared = 0;
    for (const auto& [forced, fingerprints] : builds)
    {
        setenv ("KELO_VORO_BUILD", forced, 1);
        for (const auto& r : list)
        {
            if (r.build != fingerprints)
                continue;
            SCOPED_TRACE ((juce::String (forced) + " " + juce::String (r.block) + " " + r.mode + " " + (r.preset.isEmpty() ? "default" : r.preset)).toStdString());
            juce::StringArray args { "--demo", "--float", "--quiet", "--block-size", juce::String (r.block), "--out", out.getFullPathName() };
            if (r.preset.isNotEmpty())
                args.addArray ({ "--preset", r.preset });
            args.addArray ({ "--set", "mode=" + r.mode });
            const auto result = run (args);
            ASSERT_EQ (result.exitStatus, 0) << result.err;
            const auto wav = readWav (out);
            ASSERT_TRUE (wav.has_value());
            // A mismatch is recorded without stopping, so the remaining sounds are still compared.
            EXPECT_EQ (fingerprintOf (*wav), r.fingerprint);
            ++compared;
        }
    }
    unsetenv ("KELO_VORO_BUILD");
    std::cout << compared << " renderings compared with 1.0.0's\n";
}
