/*
 * Turns stage times and a sustain level into per-sample level changes and moves the envelope from
 * stage to stage. computeRates() derives the rates, step() hands out the present stage's rate with
 * its bounds, and whoever applies the step calls endStage() once a bound is reached. A new sample
 * rate only marks the rates stale, so parameters must be set again before it takes effect.
 */
#include "Envelope.h"

#include <cstring>

Envelope::Envelope() noexcept
{
    computeRates();
}

void Envelope::setParameters (const Parameters& newParameters) noexcept
{
    // A sounding voice sets its parameters on every block: the rates are
    // worked out again only when one of them moved (bit for bit), or when a
    // note-off or a new sample rate left them stale.
    if (! ratesCurrent || std::memcmp (&newParameters, &parameters, sizeof parameters) != 0)
    {
        parameters = newParameters;
        computeRates();
    }

    // Raising the sustain to 0.8 while the decay stands at 0.6 ends the decay here, and the next
    // sample is 0.8.
    endStageTheRatesEnd();
}

void Envelope::endStageTheRatesEnd() noexcept
{
    if ((stage == Stage::attack && attackRate <= 0.0f)
        || (stage == Stage::decay && (decayRate <= 0.0f || level <= parameters.sustain))
        || (stage == Stage::release && releaseRate <= 0.0f))
        goToNextStage();
}

void Envelope::computeRates() noexcept
{
    // Level change per sample: an attack of 0.1 s at 44100 Hz gives 1 / 4410. A stage without time
    // gets -1 and one without distance 0, so the tests for > 0 skip both.
    auto rate = [this] (float distance, float seconds)
    {
        return seconds > 0.0f ? (float) (distance / (seconds * sampleRate)) : -1.0f;
    };

    attackRate  = rate (1.0f, parameters.attack);
    decayRate   = rate (1.0f - parameters.sustain, parameters.decay);
    releaseRate = rate (parameters.sustain, parameters.release);
    ratesCurrent = true;
}

void Envelope::reset() noexcept
{
    level = 0.0f;
    stage = Stage::idle;
}

void Envelope::noteOn() noexcept
{
    if (attackRate > 0.0f)
    {
        stage = Stage::attack;   // from the present level
    }
    else if (decayRate > 0.0f)
    {
        level = 1.0f;
        stage = Stage::decay;
    }
    else
    {
        level = parameters.sustain;
        stage = Stage::sustain;
    }
}

void Envelope::noteOn (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    computeRates();
    noteOn();
}

void Envelope::noteOff() noexcept
{
    if (stage == Stage::idle)
        return;

    if (parameters.release > 0.0f)
    {
        // Spreads the present level, which may be mid-attack, over the release time. The stale
        // mark makes the next setParameters() derive the rate from the sustain level again.
        releaseRate = (float) (level / (parameters.release * sampleRate));
        ratesCurrent = false;
        stage = Stage::release;
    }
    else
    {
        reset();
    }
}

Envelope::Step Envelope::step() const noexcept
{
    switch (stage)
    {
        case Stage::attack:  return { 1.0f, attackRate,   -infinity, 1.0f };
        case Stage::decay:   return { 1.0f, -decayRate,   parameters.sustain, infinity };
        case Stage::release: return { 1.0f, -releaseRate, 0.0f, infinity };
        case Stage::sustain: return { 0.0f, parameters.sustain, -infinity, infinity };
        case Stage::idle:    break;
    }

    return { 0.0f, 0.0f, -infinity, infinity };
}

void Envelope::endStage() noexcept
{
    switch (stage)
    {
        // The last step can overshoot, so the level is set to the bound exactly; a release gets
        // its zero from reset().
        case Stage::attack:  level = 1.0f; break;
        case Stage::decay:   level = parameters.sustain; break;
        case Stage::release:
        case Stage::sustain:
        case Stage::idle:    break;
    }

    goToNextStage();
}

void Envelope::goToNextStage() noexcept
{
    switch (stage)
    {
        case Stage::attack:  stage = decayRate > 0.0f ? Stage::decay : Stage::sustain; break;
        case Stage::decay:   stage = Stage::sustain; break;
        case Stage::release: reset(); break;
        case Stage::sustain:
        case Stage::idle:    break;
    }
}
