// The output stage's drive shaper.
#include "OutputStage.h"
#include "ProcessorVariants.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The shaper's arithmetic works on a few frames at a time in GCC's vector
// types: two doubles on the baseline (SSE2 on x86-64, NEON on arm64), four
// (AVX2 with FMA) or eight (AVX-512) in further builds of the same code for
// x86 processors that have them.

// Everything below is forced inline into each build: the builds pass vectors
// differently, and each must be compiled for its own instruction set. (So the
// compiler's warnings that AVX vectors change the calling convention do not
// apply.)
#define KELO_SHAPER_INLINE inline __attribute__ ((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr double ln2 = 0.69314718055994530942;
constexpr double ln2Hi = 6.93147180369123816490e-01;   // ln 2 in 32 bits: n · ln2Hi is exact
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr std::int64_t signBit = INT64_MIN;

// V holds the doubles, Bits their bit patterns or a lane mask, Floats as
// many floats.
template <typename V, typename Bits, typename Floats>
struct Lanes
{
    static constexpr int lanes = (int) (sizeof (V) / sizeof (double));

    static KELO_SHAPER_INLINE V load (const double* p) noexcept { V v; std::memcpy (&v, p, sizeof v); return v; }
    static KELO_SHAPER_INLINE void store (double* p, const V& v) noexcept { std::memcpy (p, &v, sizeof v); }
    static KELO_SHAPER_INLINE Floats loadFloats (const float* p) noexcept { Floats v; std::memcpy (&v, p, sizeof v); return v; }
    static KELO_SHAPER_INLINE void storeFloats (float* p, const Floats& v) noexcept { std::memcpy (p, &v, sizeof v); }
    static KELO_SHAPER_INLINE V widen (const Floats& v) noexcept { return __builtin_convertvector (v, V); }
    static KELO_SHAPER_INLINE Floats narrow (const V& v) noexcept { return __builtin_convertvector (v, Floats); }
    static KELO_SHAPER_INLINE V splat (double d) noexcept { return V {} + d; }
    static KELO_SHAPER_INLINE Bits bitsOf (const V& v) noexcept { Bits b; std::memcpy (&b, &v, sizeof b); return b; }
    static KELO_SHAPER_INLINE V fromBits (const Bits& b) noexcept { V v; std::memcpy (&v, &b, sizeof v); return v; }
    static KELO_SHAPER_INLINE V select (const Bits& mask, const V& yes, const V& no) noexcept { return fromBits ((mask & bitsOf (yes)) | (~mask & bitsOf (no))); }
    static KELO_SHAPER_INLINE V absolute (const V& v) noexcept { return fromBits (bitsOf (v) & ~signBit); }
    static KELO_SHAPER_INLINE V withSignOf (const V& magnitude, const V& sign) noexcept { return fromBits (bitsOf (magnitude) | (bitsOf (sign) & signBit)); }

    static KELO_SHAPER_INLINE bool anyLane (const Bits& mask) noexcept
    {
        std::int64_t any = 0;
        for (int i = 0; i < lanes; ++i)
            any |= mask[i];
        return any != 0;
    }

    // e^t for t <= 0, to about an ulp. Below -700 it returns e^-700: the
    // callers only add it to 1 or divide by 1 plus it, where that is already
    // nothing, and it keeps every result a normal number.
    static KELO_SHAPER_INLINE V expOfNegative (const V& exponent) noexcept
    {
        const V t = select (exponent < -700.0, splat (-700.0), exponent);

        // t = n·ln 2 + r with |r| <= ln 2 / 2; adding 1.5·2^52 rounds n into
        // the low bits of the mantissa.
        constexpr double shifter = 0x1.8p52;
        const V shifted = t * 1.4426950408889634074 + shifter;
        const V n = shifted - shifter;
        const V r = (t - n * ln2Hi) - n * ln2Lo;

        // e^r by its Taylor series to r^13 (the remainder is below 5e-18),
        // evaluated in pairs of terms (Estrin's scheme) for a short chain of
        // dependent operations.
        const V r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        const V p = ((1.0 + r) + r2 * (1.0 / 2 + r * (1.0 / 6)))
                  + r4 * (((1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720 + r * (1.0 / 5040)))
                  + r4 * ((1.0 / 40320 + r * (1.0 / 362880)) + r2 * (1.0 / 3628800 + r * (1.0 / 39916800))))
                  + r8 * r4 * (1.0 / 479001600 + r * (1.0 / 6227020800.0));

        // 2^n, built in the exponent field (n is between -1010 and 0).
        const Bits twoToN = (bitsOf (shifted) - bitsOf (splat (shifter)) + 1023) << 52;
        return p * fromBits (twoToN);
    }

    // ln(1 + u) for 0 <= u <= 1, to about an ulp. Above √2 − 1 it uses
    // ln(1 + u) = ln 2 + ln(1 + f) with f = (u − 1) / 2, which is exact, so
    // that f stays in [−0.293, 0.415] where the series in s = f / (2 + f)
    // converges fast (the coefficients are the classic ones for that interval).
    static KELO_SHAPER_INLINE V log1pOfUnit (const V& u) noexcept
    {
        const Bits upper = u > 0.41421356237309504880;
        const V f = select (upper, (u - 1.0) * 0.5, u);
        const V k = fromBits (upper & bitsOf (splat (1.0)));

        const V s = f / (2.0 + f);
        const V z = s * s, z2 = z * z, z4 = z2 * z2;
        const V R = z * ((6.666666666666735130e-01 + z * 3.999999999940941908e-01)
                  + z2 * (2.857142874366239149e-01 + z * 2.222219843214978396e-01)
                  + z4 * ((1.818357216161805012e-01 + z * 1.531383769920937332e-01) + z2 * 1.479819860511658591e-01));

        const V halfSquare = 0.5 * f * f;
        return k * ln2Hi - ((halfSquare - (s * (halfSquare + R) + k * ln2Lo)) - f);
    }

    // ln(cosh(x)) = |x| + ln(1 + e^(−2|x|)) − ln 2: no overflow and no loss of
    // precision for large |x|.
    static KELO_SHAPER_INLINE V lnCoshOf (const V& x) noexcept
    {
        const V a = absolute (x);
        return (a + log1pOfUnit (expOfNegative (-2.0 * a))) - ln2;
    }

    // tanh(m) = (1 − e^(−2|m|)) / (1 + e^(−2|m|)), with the sign of m.
    static KELO_SHAPER_INLINE V tanhOf (const V& m) noexcept
    {
        const V e = expOfNegative (-2.0 * absolute (m));
        return withSignOf ((1.0 - e) / (1.0 + e), m);
    }

    static KELO_SHAPER_INLINE void lnCosh (const double* x, double* F, int n) noexcept
    {
        int j = 0;
        for (; j + lanes <= n; j += lanes)
            store (F + j, lnCoshOf (load (x + j)));

        if (j < n)
        {
            double tail[sizeof (V) / sizeof (double)] {};
            std::copy (x + j, x + n, tail);
            store (tail, lnCoshOf (load (tail)));
            std::copy (tail, tail + (n - j), F + j);
        }
    }

    static KELO_SHAPER_INLINE void shape (float* samples, const float* k, const float* scale, int n,
                                          double& prevX, double& prevF) noexcept
    {
        using OutputStage::bias, OutputStage::antiAliasThreshold, OutputStage::stretch;

        // x[0] and F[0] hold the memory, x[j + 1] and F[j + 1] frame j; the
        // stretch is padded to whole vectors with the bias.
        constexpr size_t room = (size_t) (stretch + lanes);
        double x[room], F[room], y[room];
        x[0] = prevX;
        F[0] = prevF;
        const int whole = n - n % lanes;
        const int padded = whole < n ? whole + lanes : n;

        for (int j = 0; j < whole; j += lanes)
            store (x + j + 1, widen (loadFloats (samples + j)) * widen (loadFloats (k + j)) + bias);
        for (int j = whole; j < n; ++j)
            x[j + 1] = (double) samples[j] * (double) k[j] + bias;
        for (int j = n; j < padded; ++j)
            x[j + 1] = bias;

        for (int j = 0; j < padded; j += lanes)
            store (F + j + 1, lnCoshOf (load (x + j + 1)));

        // The mean values; the midpoint's tanh is needed only where successive
        // arguments nearly meet, which sounding audio rarely does.
        Bits anyNear {};
        for (int j = 0; j < padded; j += lanes)
        {
            const V dx = load (x + j + 1) - load (x + j);
            const Bits near = absolute (dx) < antiAliasThreshold;
            store (y + j, (load (F + j + 1) - load (F + j)) / select (near, splat (1.0), dx));
            anyNear |= near;
        }

        if (anyLane (anyNear))
        {
            for (int j = 0; j < padded; j += lanes)
            {
                const V current = load (x + j + 1), previous = load (x + j);
                const Bits near = absolute (current - previous) < antiAliasThreshold;
                if (anyLane (near))
                    store (y + j, select (near, tanhOf ((previous + current) * 0.5), load (y + j)));
            }
        }

        // tanh(bias) from the same tanh as the midpoint branch: silence at the
        // bias then comes out as exact zeros.
        const V tb = tanhOf (splat (bias));

        for (int j = 0; j < whole; j += lanes)
            storeFloats (samples + j, loadFloats (scale + j) * narrow (load (y + j) - tb));
        for (int j = whole; j < n; ++j)
            samples[j] = scale[j] * (float) (y[j] - tb[0]);

        prevX = x[n];
        prevF = F[n];
    }
};

using Baseline = Lanes<double __attribute__ ((vector_size (16))), std::int64_t __attribute__ ((vector_size (16))),
                       float __attribute__ ((vector_size (8)))>;
using Wide = Lanes<double __attribute__ ((vector_size (32))), std::int64_t __attribute__ ((vector_size (32))),
                   float __attribute__ ((vector_size (16)))>;
using Widest = Lanes<double __attribute__ ((vector_size (64))), std::int64_t __attribute__ ((vector_size (64))),
                     float __attribute__ ((vector_size (32)))>;
} // namespace

// Each build of the shaper in its own instruction set; the process runs the
// one picked when the plug-in is loaded.
namespace
{
using LnCosh = void (const double*, double*, int) noexcept;
using Shape = void (float*, const float*, const float*, int, double&, double&) noexcept;

KELO_BUILD_BASELINE void lnCoshBaseline (const double* x, double* F, int n) noexcept { Baseline::lnCosh (x, F, n); }

KELO_BUILD_BASELINE void shapeBaseline (float* samples, const float* k, const float* scale, int n, double& prevX, double& prevF) noexcept
{
    Baseline::shape (samples, k, scale, n, prevX, prevF);
}

#if KELO_X86_BUILDS
KELO_BUILD_AVX2 void lnCoshAvx2 (const double* x, double* F, int n) noexcept { Wide::lnCosh (x, F, n); }
KELO_BUILD_AVX512 void lnCoshAvx512 (const double* x, double* F, int n) noexcept { Widest::lnCosh (x, F, n); }

KELO_BUILD_AVX2 void shapeAvx2 (float* samples, const float* k, const float* scale, int n, double& prevX, double& prevF) noexcept
{
    Wide::shape (samples, k, scale, n, prevX, prevF);
}

KELO_BUILD_AVX512 void shapeAvx512 (float* samples, const float* k, const float* scale, int n, double& prevX, double& prevF) noexcept
{
    Widest::shape (samples, k, scale, n, prevX, prevF);
}

LnCosh* const lnCoshBuild = ProcessorVariants::pick<LnCosh> (lnCoshBaseline, lnCoshAvx2, lnCoshAvx512);
Shape* const shapeBuild = ProcessorVariants::pick<Shape> (shapeBaseline, shapeAvx2, shapeAvx512);
#else
LnCosh* const lnCoshBuild = ProcessorVariants::pick<LnCosh> (lnCoshBaseline);
Shape* const shapeBuild = ProcessorVariants::pick<Shape> (shapeBaseline);
#endif
} // namespace

void OutputStage::lnCosh (const double* x, double* F, int n) noexcept { lnCoshBuild (x, F, n); }

void OutputStage::shape (float* samples, const float* k, const float* scale, int n, double& prevX, double& prevF) noexcept
{
    shapeBuild (samples, k, scale, n, prevX, prevF);
}

double OutputStage::restIntegral() noexcept
{
    static const double value = []
    {
        float silence[1] = { 0.0f }, k[1] = { 1.0f }, scale[1] = { 1.0f };
        double x = bias, F = 0.0;
        shape (silence, k, scale, 1, x, F);
        return F;
    }();
    return value;
}
