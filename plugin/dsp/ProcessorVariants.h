#pragma once

// The vector code is written once, in GCC's vector types, and built for the
// registers of the processor it runs on; one build is picked for the whole
// process when the plug-in is loaded.
//  - x86-64: the baseline (SSE2: two doubles or four floats a register), AVX2
//    with FMA (four doubles) and AVX-512 (eight). Only with GCC, and not under
//    AddressSanitizer or ThreadSanitizer, which keep the baseline alone.
//  - arm64: NEON (two doubles or four floats a register, with fused
//    multiply-add). Every AArch64 processor has it: Advanced SIMD is part of
//    the architecture Linux runs on there, so the 128-bit code is built for
//    it and is the one build.
//  - elsewhere: the baseline, in what the compiler makes of the vector types.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) \
    && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define KELO_X86_BUILDS 1
 // Each build's functions start a cache line: their loops' speed does not
 // depend on the code laid out before them (3.8 % of a block with restruck
 // voices came and went with it).
 #define KELO_BUILD_AVX2 __attribute__ ((target ("arch=x86-64-v3"), aligned (64)))
 #define KELO_BUILD_AVX512 __attribute__ ((target ("arch=x86-64-v4"), aligned (64)))
#else
 #define KELO_X86_BUILDS 0
#endif

// The baseline build's attributes. On arm64 everything else is compiled
// without fusing a*b + c (as on x86-64's baseline, which has no fused
// multiply-add: see CMakeLists.txt), so both compute every sample alike; the
// NEON build fuses, as the AVX builds do.
#if defined (__aarch64__) && defined (__GNUC__) && ! defined (__clang__)
 #define KELO_BUILD_BASELINE __attribute__ ((optimize ("fp-contract=fast")))
#else
 #define KELO_BUILD_BASELINE
#endif

namespace ProcessorVariants
{
enum class Build { baseline, avx2, avx512, neon };

// The build this process runs. The environment variable KELO_VORO_BUILD
// (baseline, avx2, avx512 or neon) forces one, for measuring and testing
// them side by side; a build the processor cannot run gives way to the
// widest it can. Otherwise it is the build measured fastest on this kind of
// processor (see the .cpp).
Build chosen() noexcept;

// The widest build this processor runs.
Build widestSupported() noexcept;

const char* nameOf (Build) noexcept;

#if KELO_X86_BUILDS
// The function of the chosen build, out of x86-64's three.
template <typename Fn>
Fn* pick (Fn* baseline, Fn* avx2, Fn* avx512) noexcept
{
    switch (chosen())
    {
        case Build::avx512: return avx512;
        case Build::avx2: return avx2;
        case Build::baseline:
        case Build::neon: break;
    }
    return baseline;
}
#else
// The one build of this architecture: its 128-bit code.
template <typename Fn>
Fn* pick (Fn* only) noexcept
{
    return only;
}
#endif
} // namespace ProcessorVariants
