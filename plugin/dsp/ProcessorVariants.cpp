#include "ProcessorVariants.h"

#if KELO_X86_BUILDS
 #include <cpuid.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace ProcessorVariants
{
Build widestSupported() noexcept
{
#if KELO_X86_BUILDS
    // Asked while libraries are still being initialised: the CPU model is
    // read here rather than trusted to be ready.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("x86-64-v4"))
        return Build::avx512;
    if (__builtin_cpu_supports ("x86-64-v3"))
        return Build::avx2;
    return Build::baseline;
#elif defined (__aarch64__)
    return Build::neon;
#else
    return Build::baseline;
#endif
}

const char* nameOf (Build build) noexcept
{
    switch (build)
    {
        case Build::avx512: return "avx512";
        case Build::avx2: return "avx2";
        case Build::neon: return "neon";
        case Build::baseline: break;
    }
    return "baseline";
}

namespace
{
// What scripts/bench-builds measured, per kind of processor: the build that
// was fastest in every sounding scene at both block sizes. A processor not
// listed runs the widest build it has; measure it and add it here.
struct Measurement
{
    bool amd;
    unsigned family;
    Build fastest;
};

constexpr Measurement measurements[] = {
    { true, 0x1a, Build::avx512 },   // AMD EPYC, family 1Ah (2026-12-13: AVX-512 1.2 to 2.1 times as fast as AVX2)
};

Build measuredFastest (Build widest) noexcept
{
#if KELO_X86_BUILDS
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx))
    {
        const unsigned baseFamily = (eax >> 8) & 0xf;
        const unsigned family = baseFamily == 0xf ? baseFamily + ((eax >> 20) & 0xff) : baseFamily;
        const bool amd = __builtin_cpu_is ("amd");

        for (const auto& m : measurements)
            if (m.amd == amd && m.family == family)
                return std::min (m.fastest, widest);
    }
#endif
    return widest;
}

// Whether this processor runs a build: x86-64's up to its widest, or the
// one other build of its architecture.
bool runs (Build build, Build widest) noexcept
{
    if (widest == Build::neon || build == Build::neon)
        return build == widest;

    return build <= widest;
}

Build choose() noexcept
{
    const Build widest = widestSupported();

    if (const char* forced = std::getenv ("KELO_VORO_BUILD"))
        for (auto build : { Build::baseline, Build::avx2, Build::avx512, Build::neon })
            if (std::strcmp (forced, nameOf (build)) == 0)
                return runs (build, widest) ? build : widest;

    return measuredFastest (widest);
}
} // namespace

Build chosen() noexcept
{
    static const Build build = choose();
    return build;
}
} // namespace ProcessorVariants
