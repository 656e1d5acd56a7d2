#pragma once

// Whether the vector code is built in variants for the processor the plug-in
// runs on (the baseline, AVX2 with FMA, AVX-512; the loader picks the
// widest): with GCC on x86-64, and not under AddressSanitizer or
// ThreadSanitizer, whose runtimes are not ready yet when the loader runs the
// variants' resolvers.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) \
    && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define KELO_PROCESSOR_VARIANTS 1
#else
 #define KELO_PROCESSOR_VARIANTS 0
#endif
