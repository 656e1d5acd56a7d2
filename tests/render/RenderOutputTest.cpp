// What the renderer writes: format, length, release tail, plot, determinism.
#include "RenderTestSupport.h"

#include <juce_graphics/juce_graphics.h>

using namespace rendertest;

namespace
{
// A command and what its WAV must look like. The rate, channels and bits are expectations only and
// are not passed to the renderer, so args has to ask for the same values or rely on the defaults.
struct FormatCase
{
    const char* name;
    std::vector<const char*> args;
    double sampleRate;
    int channels;
    int bits;
    double lengthSeconds;   // 0: the demo's own length plus its tail
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

class RenderFormat : public testing::TestWithParam<FormatCase> {};

TEST_P (RenderFormat, DemoHasTheRequestedRateChannelsAndLength)
{
    const auto& c = GetParam();
    const auto out = testFolder().getChildFile ("demo.wav");

    juce::StringArray args { "--demo", "--out", out.getFullPathName() };
    for (const auto* a : c.args)
        args.add (a);

    const auto result = run (args);
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto wav = readWav (out);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->sampleRate, c.sampleRate);
    EXPECT_EQ (wav->numChannels, c.channels);
    EXPECT_EQ (wav->bitsPerSample, c.bits);
    // 32 bits stands for float in this table: a 32-bit integer file would fail here, as would a
    // 24-bit file marked as float.
    EXPECT_EQ (wav->floatingPoint, c.bits == 32);

    // A requested length is met to the frame: 2.5 s at 44100 Hz is 110250 frames. Rounding keeps a
    // product that lands just under a whole number from losing a frame.
    if (c.lengthSeconds > 0.0)
        EXPECT_EQ (wav->numFrames(), (juce::int64) std::llround (c.lengthSeconds * c.sampleRate));
    else
    {
        // The phrase is four bars at 120 bpm; the tail adds at most 8 s.
        EXPECT_GE (wav->numFrames(), (juce::int64) (8.0 * c.sampleRate));
        // Sixteen beats of 0.5 s make 8 s, and 8 s of tail make 16 s; the last 0.1 s is margin.
        EXPECT_LE (wav->numFrames(), (juce::int64) (16.1 * c.sampleRate));
    }

    // Each channel is measured alone, so a stereo file with one silent side fails.
    for (int ch = 0; ch < wav->numChannels; ++ch)
        EXPECT_GT (wav->samples.getMagnitude (ch, 0, wav->samples.getNumSamples()), 0.05f) << "channel " << ch;
}

// The last case writes its values as --name=value and uses --mono, while the others give name and
// value as separate arguments, so both spellings are covered. Its 9.5 s also runs past the 8 s
// phrase.
INSTANTIATE_TEST_SUITE_P (Formats, RenderFormat,
    testing::Values (FormatCase { "Defaults", {}, 48000.0, 2, 24, 0.0 },
                     FormatCase { "Mono44k", { "--sample-rate", "44100", "--channels", "1", "--length", "2.5" }, 44100.0, 1, 24, 2.5 },
                     FormatCase { "Float96k", { "--sample-rate", "96000", "--float", "--length", "3", "--block-size", "64" }, 96000.0, 2, 32, 3.0 },
                     FormatCase { "Long192k", { "--sample-rate=192000", "--mono", "--block-size=8192", "--length=9.5" }, 192000.0, 1, 24, 9.5 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (RenderTail, FileRunsUntilTheReleaseHasDiedAway)
{
    // The chord is released at 7.5 s; a 3 s release from the sustain level
    // ends near 10.5 s.
    const auto out = testFolder().getChildFile ("tail.wav");
    const auto result = run ({ "--demo", "--set", "release=3", "--float", "--out", out.getFullPathName() });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto wav = readWav (out);
    ASSERT_TRUE (wav.has_value());

    // This is a frame index, so the file up to and including the last sound is last + 1 frames
    // long.
    const auto last = wav->lastSound();
    EXPECT_GT ((double) last / wav->sampleRate, 10.0);
    EXPECT_LT ((double) last / wav->sampleRate, 10.6);
    // Sound is also required in the middle of the release, so one late stray sample is not enough
    // to pass.
    EXPECT_GT (wav->peakBetween (9.0, 10.0), 0.0f);

    // Cut after the last sound, with a short pad of silence.
    EXPECT_GT (wav->numFrames(), last + 1);
    // At 48000 Hz the pad may be at most 4800 frames.
    EXPECT_LE (wav->numFrames() - (last + 1), (juce::int64) (0.1 * wav->sampleRate));
}

// Whole files are compared, headers included, so a time stamp or the file's own name written into
// either one would fail, just as a differing sample would.
TEST (RenderDeterminism, SameCommandGivesIdenticalFiles)
{
    const auto folder = testFolder();
    juce::MemoryBlock wavs[2], plots[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto out = folder.getChildFile ("run" + juce::String (i) + ".wav");
        const auto plot = folder.getChildFile ("run" + juce::String (i) + ".png");
        const auto result = run ({ "--demo", "--preset", "Knock", "--set", "drive=0.8", "--out", out.getFullPathName(),
                                   "--plot", plot.getFullPathName() });
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        ASSERT_TRUE (out.loadFileAsData (wavs[i]));
        ASSERT_TRUE (plot.loadFileAsData (plots[i]));
    }

    // Two empty files would be identical too; the size shows that the WAV holds more than a
    // header.
    EXPECT_GT (wavs[0].getSize(), 1000u);
    EXPECT_TRUE (wavs[0] == wavs[1]);
    EXPECT_TRUE (plots[0] == plots[1]);
}

TEST (RenderPlot, IsAPictureInThePluginsColours)
{
    const auto out = testFolder().getChildFile ("demo.wav");
    const auto plot = testFolder().getChildFile ("demo.png");
    const auto result = run ({ "--demo", "--out", out.getFullPathName(), "--plot", plot.getFullPathName() });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto image = juce::PNGImageFormat::loadFrom (plot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 720);
    // This pixel lies in the margin, outside the area searched below, so it shows the plain
    // background.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xFF0C0C0Eu);

    // The waveform's amber appears somewhere in the top panel.
    bool amber = false;
    // The colour must match exactly. Pixels blended at the edge of a line do not count, so at
    // least one has to be fully covered. Both loops stop at the first match.
    for (int y = 48; y < 258 && ! amber; ++y)
        for (int x = 72; x < 1104 && ! amber; ++x)
            amber = image.getPixelAt (x, y).getARGB() == 0xFFE8B24Cu;
    EXPECT_TRUE (amber);
}
} // namespace
