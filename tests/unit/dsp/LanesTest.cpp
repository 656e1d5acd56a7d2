// The voices' recurrences stepped side by side against the recurrences written
// out for one voice, sample by sample: every lane count, stretches shorter
// than a whole one, and envelope stages that end inside a stretch.
#include "dsp/Envelope.h"
#include "dsp/VoiceLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Voice
{
    VoiceLanes::Lane lane;
    Envelope envelope;
};

// Lane l: a different note, punch, glide and envelope stage for each.
void start (Voice& v, int l)
{
    v.envelope.setSampleRate (sampleRate);
    v.envelope.setParameters ({ 0.0005f + 0.0002f * (float) l, 0.002f, 0.3f + 0.05f * (float) l, 0.01f });
    v.envelope.noteOn();
    for (int i = 0; i < 13 * l; ++i)
        v.envelope.getNextSample();
    if (l % 3 == 2)
        v.envelope.noteOff();

    auto& lane = v.lane;
    lane.punchEnv = 1.0f - 0.1f * (float) l;
    lane.punchDecay = (float) std::exp (-1.0 / (0.015 * sampleRate));
    lane.glideOffset = l % 2 == 0 ? 0.0 : 40.0 * l;
    lane.glideKeep = 1.0 - 1.0e-3 * (l + 1);
    lane.phase = 0.125 * l;
    lane.targetFreq = 41.2 * (1 + l);
    lane.cyclesPerHz = std::pow (2.0, 0.5 * l / 12.0) / sampleRate;
    lane.twicePunch = 2.0 * 0.1 * l;
    lane.envelope = &v.envelope;
}
} // namespace

TEST (VoiceLanes, stepAsEachVoiceOnItsOwn)
{
    for (int count = 1; count <= VoiceLanes::width; ++count)
    {
        for (int n : { 1, 5, 63, VoiceLanes::stretch })
        {
            SCOPED_TRACE (std::to_string (count) + " lanes, " + std::to_string (n) + " samples");
            std::vector<Voice> together ((size_t) count), alone ((size_t) count);
            for (int l = 0; l < count; ++l)
            {
                start (together[(size_t) l], l);
                start (alone[(size_t) l], l);
            }

            VoiceLanes::Lane lanes[VoiceLanes::width];
            for (int l = 0; l < count; ++l)
                lanes[l] = together[(size_t) l].lane;
            double phases[VoiceLanes::width][VoiceLanes::stretch];
            float levels[VoiceLanes::width][VoiceLanes::stretch];

            // Three stretches in a row: what one writes back, the next reads.
            for (int round = 0; round < 3; ++round)
            {
                VoiceLanes::step (lanes, count, n, phases, levels);

                for (int l = 0; l < count; ++l)
                {
                    auto& v = alone[(size_t) l].lane;
                    for (int j = 0; j < n; ++j)
                    {
                        const float p = v.punchEnv;
                        v.punchEnv = v.punchEnv * v.punchDecay;
                        v.glideOffset = v.glideOffset * v.glideKeep;
                        v.phase += (1.0 + v.twicePunch * p) * (v.targetFreq + v.glideOffset) * v.cyclesPerHz;
                        const float level = alone[(size_t) l].envelope.getNextSample();

                        // Single-precision steps are exact; the phase may be
                        // fused by a build with multiply-add.
                        ASSERT_EQ (levels[l][j], level) << "lane " << l << ", sample " << j;
                        ASSERT_NEAR (phases[l][j], v.phase, 1.0e-12 * (1.0 + std::abs (v.phase))) << "lane " << l;
                    }
                    v.phase -= std::floor (v.phase);

                    EXPECT_EQ (lanes[l].punchEnv, v.punchEnv);
                    EXPECT_NEAR (lanes[l].glideOffset, v.glideOffset, 1.0e-12 * (1.0 + std::abs (v.glideOffset)));
                    EXPECT_NEAR (lanes[l].phase, v.phase, 1.0e-12);
                    EXPECT_GE (lanes[l].phase, 0.0);
                    EXPECT_LT (lanes[l].phase, 1.0);
                    EXPECT_EQ (together[(size_t) l].envelope.isActive(), alone[(size_t) l].envelope.isActive());
                }
            }
        }
    }
}
