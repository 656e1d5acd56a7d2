// Which build of the vector code runs: the one KELO_VORO_BUILD forces, or
// the widest below it that the processor runs; never one it cannot run.
#include "ProcessorVariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using ProcessorVariants::Build;

TEST (ProcessorVariants, runsTheForcedBuildWhereTheProcessorCan)
{
    const Build chosen = ProcessorVariants::chosen();
    const Build widest = ProcessorVariants::widestSupported();
    EXPECT_LE (chosen, widest);

    const char* forced = std::getenv ("KELO_VORO_BUILD");
    if (forced == nullptr)
        GTEST_SKIP() << "runs " << ProcessorVariants::nameOf (chosen) << " by default";

    for (auto build : { Build::baseline, Build::avx2, Build::avx512 })
        if (std::strcmp (forced, ProcessorVariants::nameOf (build)) == 0)
            EXPECT_EQ (chosen, std::min (build, widest)) << forced;
}
