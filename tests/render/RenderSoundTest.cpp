// Presets and parameter settings reach the sound.
#include "RenderTestSupport.h"

#include <cstring>

using namespace rendertest;

namespace
{
Wav render (const juce::String& name, juce::StringArray args)
{
    const auto out = testFolder().getChildFile (name + ".wav");
    args.addArray ({ "--float", "--out", out.getFullPathName() });
    const auto result = run (args);
    EXPECT_EQ (result.exitStatus, 0) << result.err;
    auto wav = readWav (out);
    EXPECT_TRUE (wav.has_value());
    return wav ? std::move (*wav) : Wav {};
}

bool identical (const Wav& a, const Wav& b)
{
    if (a.numFrames() != b.numFrames() || a.numChannels != b.numChannels)
        return false;
    for (int ch = 0; ch < a.numChannels; ++ch)
        if (std::memcmp (a.samples.getReadPointer (ch), b.samples.getReadPointer (ch), sizeof (float) * (size_t) a.numFrames()) != 0)
            return false;
    return true;
}

// One note held from 0 to 3 s.
juce::File heldNote()
{
    return writeMidiFile (testFolder().getChildFile ("held.mid"),
                          { { { 0, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) },
                              { 2880, juce::MidiMessage::noteOff (1, 36) } } });
}

TEST (RenderSettings, VolumeScalesThePeakByItsGain)
{
    const auto atZero = render ("zero", { "--demo", "--length", "3", "--set", "volume=0" });
    const auto atMinus60 = render ("minus60", { "--demo", "--length", "3", "--set", "volume=-60 dB" });

    ASSERT_GT (atZero.peak(), 0.1f);
    EXPECT_NEAR (atMinus60.peak() / atZero.peak(), 0.001f, 0.001f * 0.005f);
}

TEST (RenderSettings, PresetSetsTheSoundAndSettingsComeAfterIt)
{
    const auto midi = heldNote().getFullPathName();

    // The defaults sustain at 80 %; "808 Long" decays to silence within 1.5 s.
    const auto defaults = render ("defaults", { "--midi", midi });
    const auto long808 = render ("808", { "--midi", midi, "--preset", "808 Long" });
    const auto lifted = render ("808-sustain", { "--midi", midi, "--preset", "808 long", "--set", "sustain=50 %" });

    EXPECT_GT (defaults.peakBetween (2.0, 2.9), 0.1f);
    EXPECT_GT (long808.peakBetween (0.0, 0.5), 0.1f);
    EXPECT_LT (long808.peakBetween (2.0, 2.9), silence);
    EXPECT_GT (lifted.peakBetween (2.0, 2.9), 0.1f);
}

TEST (RenderSettings, FirstPresetIsAppliedToo)
{
    // A fresh instance already reports the first program as current.
    const auto midi = heldNote().getFullPathName();
    const auto defaults = render ("defaults", { "--midi", midi, "--length", "1" });
    const auto cleanSub = render ("clean", { "--midi", midi, "--length", "1", "--preset", "Clean Sub" });
    const auto byHand = render ("by-hand", { "--midi", midi, "--length", "1", "--set", "punch=0.1", "--set", "harm=0.1",
                                             "--set", "drive=0.15" });

    EXPECT_FALSE (identical (defaults, cleanSub));
    EXPECT_TRUE (identical (cleanSub, byHand));
}

TEST (RenderSettings, UnitTextsMeanTheSameAsPlainValues)
{
    const std::vector<std::pair<const char*, const char*>> pairs {
        { "attack=0.25", "attack=250 ms" }, { "decay=1.5", "Decay=1.5 s" }, { "drive=0.4", "drive=40%" },
        { "volume=-3", "volume=-3 dB" },    { "harm=0.5", "Harmonic=50 %" },
    };

    const auto defaults = render ("defaults", { "--demo", "--length", "2" });

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        const auto plain = render ("plain" + juce::String ((int) i), { "--demo", "--length", "2", "--set", pairs[i].first });
        const auto text = render ("text" + juce::String ((int) i), { "--demo", "--length", "2", "--set", pairs[i].second });
        EXPECT_TRUE (identical (plain, text)) << pairs[i].first << " vs " << pairs[i].second;
        EXPECT_FALSE (identical (plain, defaults)) << pairs[i].first << " changed nothing";
    }
}
} // namespace
