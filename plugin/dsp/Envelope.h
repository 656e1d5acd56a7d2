#pragma once

#include <limits>

// A linear attack-decay-sustain-release envelope with the framework's
// juce::ADSR arithmetic, sample for sample: the same rates, the same stage
// changes, the same single-precision steps. Unlike juce::ADSR it shows its
// stage as a step rule, so several envelopes can be stepped side by side
// (VoiceLanes) and hand back to this class only where a stage ends.
class Envelope
{
public:
    // Times in seconds, the sustain level 0..1; the framework's defaults.
    struct Parameters
    {
        float attack = 0.1f, decay = 0.1f, sustain = 1.0f, release = 0.1f;
    };

    Envelope() noexcept;

    void setSampleRate (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        ratesCurrent = false;
    }
    void setParameters (const Parameters&) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    bool isActive() const noexcept { return stage != Stage::idle; }
    bool isSustaining() const noexcept { return stage == Stage::sustain; }

    void reset() noexcept;
    void noteOn() noexcept;

    // A note starts with new parameters from the present level, whatever the
    // stage so far: unlike setParameters() then noteOn(), the old stage is not
    // first ended by the new rates (a release with Sustain 0 would otherwise
    // drop to silence before the attack).
    void noteOn (const Parameters&) noexcept;
    void noteOff() noexcept;

    // One sample: level = level · multiplier + offset; once the level reaches
    // a bound of the stage (level >= high or level <= low), endStage().
    float getNextSample() noexcept
    {
        const auto s = step();
        level = level * s.multiplier + s.offset;
        if (level >= s.high || level <= s.low)
            endStage();
        return level;
    }

    // The present stage as a step rule: a ramp (multiplier 1, offset ± rate)
    // in attack, decay and release, a constant (multiplier 0) in sustain and
    // when idle. Bounds that a stage never reaches are infinite.
    struct Step
    {
        float multiplier, offset, low, high;
    };
    Step step() const noexcept;

    // The last sample's value (0 when idle). Side-by-side stepping reads it,
    // and writes back the level it reached.
    float getLevel() const noexcept { return level; }
    void setLevel (float newLevel) noexcept { level = newLevel; }

    // The stage's bound was reached: the attack tops out at 1, the decay
    // settles at the sustain level, the release ends silent.
    void endStage() noexcept;

private:
    enum class Stage { idle, attack, decay, sustain, release };

    void computeRates() noexcept;
    // A stage that the present rates and sustain level end at once: an attack
    // or release without time, a decay already at or below the sustain.
    void endStageTheRatesEnd() noexcept;
    void goToNextStage() noexcept;

    static constexpr float infinity = std::numeric_limits<float>::infinity();

    Stage stage = Stage::idle;
    Parameters parameters;
    double sampleRate = 44100.0;
    float level = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
    bool ratesCurrent = false;   // the rates are those of `parameters` at `sampleRate`
};
