#pragma once

// The output stage's fixed curve: a biased tanh whose first-order
// antiderivative, ln(cosh(x)), gives the anti-aliased (mean-value) form.
//
// The shaper works on stretches of frames: once the voices' sum is known, the
// arguments, their antiderivatives and the mean values are independent per
// frame, so each is computed for a whole stretch, several frames at a time.
namespace OutputStage
{
// 0.3 rounded to single precision, then widened.
inline constexpr double bias = (double) 0.3f;
inline constexpr double antiAliasThreshold = 1.0e-6;
inline constexpr double rampSeconds = 0.02;

// The most frames shape() takes at once.
inline constexpr int stretch = 64;

inline float driveGain (float drive) noexcept { return 1.0f + 23.0f * drive; }

// F[j] = ln(cosh(x[j])) for j < n, to about an ulp, for every finite x.
void lnCosh (const double* x, double* F, int n) noexcept;

// One channel's shaper over n <= stretch frames, in place: with
// x = s·k + bias and F = ln(cosh(x)), each sample s becomes
// scale · (float) (y − tanh(bias)), where y is the mean of tanh between the
// previous argument and x, (F − prevF) / (x − prevX), or tanh of their
// midpoint when they are closer than the threshold. k and scale hold one
// value per frame; prevX and prevF carry the memory from frame to frame.
void shape (float* samples, const float* k, const float* scale, int n, double& prevX, double& prevF) noexcept;

// ln(cosh(bias)) as shape() computes it: a shaper resting at the bias holds
// it, so that silence comes out as exact zeros.
double restIntegral() noexcept;
} // namespace OutputStage
