#pragma once

// The Tone control's low-pass: a two-pole Butterworth (Q = 1/√2, so no
// resonance peak; 12 dB per octave) in the trapezoidal state-variable form.
// Its response is the bilinear transform of the analogue filter with the
// cutoff prewarped: exactly −3 dB at the cutoff, and stable for every cutoff
// below Nyquist at every rate, however fast the cutoff moves.
class ToneFilter
{
public:
    // One channel's memory: the two integrators' states.
    struct State
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

    // The highest cutoff the filter is set to at a rate: up to `open`, and a
    // little below Nyquist where that is lower.
    static double highestCutoff (double open, double rate) noexcept;

    void setCutoff (double hertz, double rate) noexcept;

    float process (float x, State& s) const noexcept
    {
        const double v3 = (double) x - s.ic2;
        const double v1 = a1 * s.ic1 + a2 * v3;
        const double v2 = s.ic2 + a2 * s.ic1 + a3 * v3;
        s.ic1 = 2.0 * v1 - s.ic1;
        s.ic2 = 2.0 * v2 - s.ic2;
        return (float) v2;
    }

    // A state that has passed a steady input x: the low-pass holds x and the
    // band-pass nothing, so the filter takes over a signal without a jump.
    static State holding (float x) noexcept { return { 0.0, (double) x }; }

    // The gain |H| at frequency f of the filter set to `cutoff` at `rate`:
    // 1 / √(1 + Ω⁴), Ω = tan(πf/rate) / tan(π·cutoff/rate).
    static double magnitudeAt (double f, double cutoff, double rate) noexcept;

private:
    double a1 = 1.0, a2 = 0.0, a3 = 0.0;
};
