// Voices rendered together, their recurrences stepped side by side, against
// the same voices rendered one at a time.
#include "processor/VoroVoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double sr = 48000.0;

struct Band
{
    std::atomic<float> punch { 0.6f }, harm { 0.4f }, attack { 0.002f }, decay { 0.05f },
                       sustain { 0.7f }, release { 0.03f }, glide { 0.3f }, transpose { 0.0f }, fine { 0.0f },
                       bendRange { 2.0f }, velocity { 0.7f }, punchTime { 15.0f };
    VoiceParams params { &punch, &harm, &attack, &decay, &sustain, &release, &glide, &transpose, &fine, &bendRange, &velocity, &punchTime };
    VoroSound sound;
    std::vector<std::unique_ptr<VoroVoice>> voices;

    explicit Band (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            voices.push_back (std::make_unique<VoroVoice> (params));
            voices.back()->setCurrentPlaybackSampleRate (sr);
            voices.back()->adsr.setSampleRate (sr);
        }
    }

    // Notes start, end and move on at different times, so that the voices are
    // in different stages (punch, glide, attack, decay, sustain, release,
    // ended) within one stretch; a few are stolen with a fade.
    void events (int chunk)
    {
        for (size_t i = 0; i < voices.size(); ++i)
        {
            auto& v = *voices[i];
            const int k = (int) i;
            if (chunk == k % 3)
                v.startNote (28 + 5 * k, 0.3f + 0.07f * (float) k, &sound, 8192 + 500 * (k - 4));
            if (chunk == 4 + k)
                v.stopNote (0.0f, true);
            if (chunk == 9 && k % 2 == 0)
            {
                v.setHandover (VoroVoice::Handover::fadeOut);
                v.stopNote (0.0f, false);
                v.startNote (40 + k, 1.0f, &sound, 8192);
            }
        }
        if (chunk == 6)
            sustain = 0.9f;   // moves decaying notes straight to sustain
    }
};

// Block lengths that are and are not multiples of eight and of the stretch.
constexpr int chunkLengths[] = { 97, 1, 64, 300, 7, 513, 8, 129, 2000, 63, 4096, 33 };
} // namespace

TEST (VoiceLanes, voicesRenderedTogetherSoundAsEachRenderedAlone)
{
    for (int count : { 1, 3, 8, 11 })
    {
        SCOPED_TRACE (std::to_string (count) + " voices");
        Band together (count), alone (count);

        int chunk = 0;
        for (int length : chunkLengths)
        {
            together.events (chunk);
            alone.events (chunk);
            ++chunk;

            juce::AudioBuffer<float> mixed (2, length), sum (2, length), one (2, length);
            mixed.clear();
            sum.clear();

            std::vector<VoroVoice*> list;
            for (auto& v : together.voices)
                list.push_back (v.get());
            VoroVoice::renderVoices (list.data(), (int) list.size(), mixed, 0, length);

            for (auto& v : alone.voices)
            {
                one.clear();
                v->renderNextBlock (one, 0, length);
                for (int c = 0; c < 2; ++c)
                    sum.addFrom (c, 0, one, c, 0, length);
            }

            // Only the order in which the voices are added may differ.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_NEAR (mixed.getSample (c, i), sum.getSample (c, i), 1.0e-6f)
                        << "chunk " << chunk << ", channel " << c << ", sample " << i;

            for (int i = 0; i < count; ++i)
            {
                const auto& a = *together.voices[(size_t) i];
                const auto& b = *alone.voices[(size_t) i];
                EXPECT_EQ (a.phase, b.phase) << "voice " << i << ", chunk " << chunk;
                EXPECT_EQ (a.punchEnv, b.punchEnv) << "voice " << i;
                EXPECT_EQ (a.currentFreq, b.currentFreq) << "voice " << i;
                EXPECT_EQ (a.adsr.getLevel(), b.adsr.getLevel()) << "voice " << i;
                EXPECT_EQ (a.getCurrentlyPlayingNote(), b.getCurrentlyPlayingNote()) << "voice " << i;
            }
        }
    }
}
