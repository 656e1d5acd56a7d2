#include "VoiceLanes.h"
#include "ProcessorVariants.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The lanes in GCC's vector types: the compiler splits them into the
// registers of the build (two doubles on the baseline, SSE2 or NEON, four
// with AVX2, eight with AVX-512); the process runs the build picked when the
// plug-in is loaded.

#define KELO_LANES_INLINE inline __attribute__ ((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
using VoiceLanes::Lane;
using VoiceLanes::stretch;

// W lanes: as few as the voices that move need, since one voice in eight
// lanes would pay for eight.
template <int W>
struct Vectors;

#define KELO_LANES_VECTORS(W)                                                    \
    template <>                                                                  \
    struct Vectors<W>                                                            \
    {                                                                            \
        using Doubles = double __attribute__ ((vector_size (8 * W)));           \
        using Floats = float __attribute__ ((vector_size (4 * W)));             \
        using Ints = std::int32_t __attribute__ ((vector_size (4 * W)));        \
        using Longs = std::int64_t __attribute__ ((vector_size (8 * W)));       \
    };

KELO_LANES_VECTORS (2)
KELO_LANES_VECTORS (4)
KELO_LANES_VECTORS (8)
#undef KELO_LANES_VECTORS

// W rows of W, transposed in place in rounds of two-source shuffles: the
// round of distance d swaps bit d of the row number with bit d of the column
// number.
template <int W, typename Row, typename Mask>
KELO_LANES_INLINE void transposeRound (Row* rows, int d, Mask low, Mask high) noexcept
{
    for (int i = 0; i < W; ++i)
    {
        if ((i & d) == 0)
        {
            const Row a = rows[i], b = rows[i + d];
            rows[i] = __builtin_shuffle (a, b, low);
            rows[i + d] = __builtin_shuffle (a, b, high);
        }
    }
}

template <int W, typename Row, typename Mask>
KELO_LANES_INLINE void transpose (Row* rows) noexcept
{
    if constexpr (W == 2)
    {
        transposeRound<W> (rows, 1, Mask { 0, 2 }, Mask { 1, 3 });
    }
    else if constexpr (W == 4)
    {
        transposeRound<W> (rows, 1, Mask { 0, 4, 2, 6 }, Mask { 1, 5, 3, 7 });
        transposeRound<W> (rows, 2, Mask { 0, 1, 4, 5 }, Mask { 2, 3, 6, 7 });
    }
    else
    {
        static_assert (W == 8);
        transposeRound<W> (rows, 1, Mask { 0, 8, 2, 10, 4, 12, 6, 14 }, Mask { 1, 9, 3, 11, 5, 13, 7, 15 });
        transposeRound<W> (rows, 2, Mask { 0, 1, 8, 9, 4, 5, 12, 13 }, Mask { 2, 3, 10, 11, 6, 7, 14, 15 });
        transposeRound<W> (rows, 4, Mask { 0, 1, 2, 3, 8, 9, 10, 11 }, Mask { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

template <int W>
KELO_LANES_INLINE void stepLanes (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept
{
    using Doubles = typename Vectors<W>::Doubles;
    using Floats = typename Vectors<W>::Floats;
    using Ints = typename Vectors<W>::Ints;
    using Longs = typename Vectors<W>::Longs;

    // Lanes without a voice step zeros: no stage ends, nothing written back.
    Floats punchEnv {}, punchDecay {};
    Doubles glideOffset {}, glideKeep {}, targetFreq {}, cyclesPerHz {}, twicePunch {}, phase {};
    Floats level {}, multiplier {}, offset {}, low, high;
    constexpr float infinity = std::numeric_limits<float>::infinity();

    for (int l = 0; l < W; ++l)
    {
        low[l] = -infinity;
        high[l] = infinity;
    }

    auto takeStep = [&] (int l)
    {
        const auto s = lanes[l].envelope->step();
        multiplier[l] = s.multiplier;
        offset[l] = s.offset;
        low[l] = s.low;
        high[l] = s.high;
    };

    for (int l = 0; l < count; ++l)
    {
        const auto& lane = lanes[l];
        punchEnv[l] = lane.punchEnv;
        punchDecay[l] = lane.punchDecay;
        glideOffset[l] = lane.glideOffset;
        glideKeep[l] = lane.glideKeep;
        targetFreq[l] = lane.targetFreq;
        cyclesPerHz[l] = lane.cyclesPerHz;
        twicePunch[l] = lane.twicePunch;
        phase[l] = lane.phase;
        level[l] = lane.envelope->getLevel();
        takeStep (l);
    }

    // Sample-major rows, one vector store per sample; turned into one row per
    // lane below.
    Doubles phaseRows[stretch];
    Floats levelRows[stretch];

    for (int j = 0; j < n; ++j)
    {
        const Floats p = punchEnv;
        punchEnv = punchEnv * punchDecay;

        glideOffset = glideOffset * glideKeep;

        // The phase runs on past whole cycles within the stretch (the sines
        // drop them), which keeps one addition per sample on its chain.
        phase = phase + (1.0 + twicePunch * __builtin_convertvector (p, Doubles)) * (targetFreq + glideOffset) * cyclesPerHz;

        level = level * multiplier + offset;

        // A stage reaching its bound (rare: a few times a note) is ended by
        // the envelope itself, which gives the lane its next stage's rule.
        const Ints ended = (level >= high) | (level <= low);
        std::int32_t anyEnded = 0;
        for (int l = 0; l < W; ++l)
            anyEnded |= ended[l];

        if (anyEnded != 0)
        {
            for (int l = 0; l < count; ++l)
            {
                if (ended[l] != 0)
                {
                    auto& envelope = *lanes[l].envelope;
                    envelope.setLevel (level[l]);
                    envelope.endStage();
                    level[l] = envelope.getLevel();
                    takeStep (l);
                }
            }
        }

        phaseRows[j] = phase;
        levelRows[j] = level;
    }

    int j = 0;
    for (; j + W <= n; j += W)
    {
        transpose<W, Doubles, Longs> (phaseRows + j);
        transpose<W, Floats, Ints> (levelRows + j);

        for (int l = 0; l < count; ++l)
        {
            std::memcpy (phases[l] + j, &phaseRows[j + l], sizeof (Doubles));
            std::memcpy (levels[l] + j, &levelRows[j + l], sizeof (Floats));
        }
    }

    for (; j < n; ++j)
    {
        for (int l = 0; l < count; ++l)
        {
            phases[l][j] = phaseRows[j][l];
            levels[l][j] = levelRows[j][l];
        }
    }

    // The phase is never negative, so truncation drops exactly its whole cycles.
    phase = phase - __builtin_convertvector (__builtin_convertvector (phase, Ints), Doubles);

    for (int l = 0; l < count; ++l)
    {
        auto& lane = lanes[l];
        lane.punchEnv = punchEnv[l];
        lane.glideOffset = glideOffset[l];
        lane.phase = phase[l];
        lane.envelope->setLevel (level[l]);
    }
}
} // namespace

static_assert (VoiceLanes::width == 8);

namespace
{
using Step = void (Lane*, int, int, double (*)[stretch], float (*)[stretch]) noexcept;

// In groups no wider than the build's registers: a wider vector would be
// split over several registers, and its transposes into many more shuffles.
// Lanes are independent, so the grouping leaves every lane's samples as
// they are.
template <int widest>
KELO_LANES_INLINE void stepAny (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept
{
    for (int first = 0; first < count; first += widest)
    {
        const int group = std::min (widest, count - first);
        if (group <= 2)
            stepLanes<2> (lanes + first, group, n, phases + first, levels + first);
        else if constexpr (widest >= 4)
        {
            if (group <= 4)
                stepLanes<4> (lanes + first, group, n, phases + first, levels + first);
            else if constexpr (widest >= 8)
                stepLanes<8> (lanes + first, group, n, phases + first, levels + first);
        }
    }
}

// The baseline: two doubles a register, SSE2 on x86-64 and NEON on arm64.
KELO_BUILD_BASELINE void stepBaseline (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept
{
    stepAny<2> (lanes, count, n, phases, levels);
}

#if KELO_X86_BUILDS
KELO_BUILD_AVX2 void stepAvx2 (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept
{
    stepAny<4> (lanes, count, n, phases, levels);
}

KELO_BUILD_AVX512 void stepAvx512 (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept
{
    stepAny<8> (lanes, count, n, phases, levels);
}

Step* const stepBuild = ProcessorVariants::pick<Step> (stepBaseline, stepAvx2, stepAvx512);
#else
Step* const stepBuild = ProcessorVariants::pick<Step> (stepBaseline);
#endif
} // namespace

void VoiceLanes::step (Lane* lanes, int count, int n, double (*phases)[stretch], float (*levels)[stretch]) noexcept
{
    stepBuild (lanes, count, n, phases, levels);
}
