#pragma once

// The vector code is built three times, for the baseline (SSE2), for AVX2
// with FMA and for AVX-512, and one build is picked for the whole process
// when the plug-in is loaded. Only with GCC on x86-64, and not under
// AddressSanitizer or ThreadSanitizer, which keep the baseline alone.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) \
    && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define KELO_PROCESSOR_VARIANTS 1
 #define KELO_BUILD_AVX2 __attribute__ ((target ("arch=x86-64-v3")))
 #define KELO_BUILD_AVX512 __attribute__ ((target ("arch=x86-64-v4")))
#else
 #define KELO_PROCESSOR_VARIANTS 0
 #define KELO_BUILD_AVX2
 #define KELO_BUILD_AVX512
#endif

namespace ProcessorVariants
{
enum class Build { baseline, avx2, avx512 };

// The build this process runs. The environment variable KELO_VORO_BUILD
// (baseline, avx2 or avx512) forces one, for measuring them side by side; a
// build the processor cannot run gives way to the widest it can. Otherwise
// it is the build measured fastest on this kind of processor (see the .cpp).
Build chosen() noexcept;

// The widest build this processor runs.
Build widestSupported() noexcept;

const char* nameOf (Build) noexcept;

// The function of the chosen build, out of its three.
template <typename Fn>
Fn* pick (Fn* baseline, Fn* avx2, Fn* avx512) noexcept
{
    switch (chosen())
    {
        case Build::avx512: return avx512;
        case Build::avx2: return avx2;
        case Build::baseline: break;
    }
    return baseline;
}
} // namespace ProcessorVariants
