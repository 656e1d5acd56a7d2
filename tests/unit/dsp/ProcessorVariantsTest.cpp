// Which build of the vector code runs: the one KELO_VORO_BUILD forces, or
// the widest the processor runs in its place; never one it cannot run (an
// x86 build on arm64, NEON on x86-64).
#include "dsp/ProcessorVariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using ProcessorVariants::Build;

namespace
{
// What a processor whose widest build is `widest` runs when `build` is forced.
Build expectedFor (Build build, Build widest)
{
#if defined (__aarch64__)
    (void) build;
    return widest;
#else
    return build == Build::neon ? widest : std::min (build, widest);
#endif
}
} // namespace

TEST (ProcessorVariants, runsTheForcedBuildWhereTheProcessorCan)
{
    const Build chosen = ProcessorVariants::chosen();
    const Build widest = ProcessorVariants::widestSupported();
#if defined (__aarch64__)
    EXPECT_EQ (widest, Build::neon);
    EXPECT_EQ (chosen, Build::neon);
#else
    EXPECT_NE (widest, Build::neon);
    EXPECT_LE (chosen, widest);
#endif

    const char* forced = std::getenv ("KELO_VORO_BUILD");
    if (forced == nullptr)
        GTEST_SKIP() << "runs " << ProcessorVariants::nameOf (chosen) << " by default";

    for (auto build : { Build::baseline, Build::avx2, Build::avx512, Build::neon })
        if (std::strcmp (forced, ProcessorVariants::nameOf (build)) == 0)
            EXPECT_EQ (chosen, expectedFor (build, widest)) << forced;
}
