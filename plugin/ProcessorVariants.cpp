#include "ProcessorVariants.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace ProcessorVariants
{
Build widestSupported() noexcept
{
#if KELO_PROCESSOR_VARIANTS
    // Asked while libraries are still being initialised: the CPU model is
    // read here rather than trusted to be ready.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("x86-64-v4"))
        return Build::avx512;
    if (__builtin_cpu_supports ("x86-64-v3"))
        return Build::avx2;
#endif
    return Build::baseline;
}

const char* nameOf (Build build) noexcept
{
    switch (build)
    {
        case Build::avx512: return "avx512";
        case Build::avx2: return "avx2";
        case Build::baseline: break;
    }
    return "baseline";
}

namespace
{
// The fastest build on this processor, by measurement (voro_bench and
// bench/peers with each build forced, see the README): where nothing was
// measured, the widest.
Build measuredFastest (Build widest) noexcept
{
    return widest;
}

Build choose() noexcept
{
    const Build widest = widestSupported();

    if (const char* forced = std::getenv ("KELO_VORO_BUILD"))
        for (auto build : { Build::baseline, Build::avx2, Build::avx512 })
            if (std::strcmp (forced, nameOf (build)) == 0)
                return build <= widest ? build : widest;

    return measuredFastest (widest);
}
} // namespace

Build chosen() noexcept
{
    static const Build build = choose();
    return build;
}
} // namespace ProcessorVariants
