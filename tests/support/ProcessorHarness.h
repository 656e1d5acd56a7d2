#pragma once

// Small helpers that drive a VoroProcessor the way a host does.
#include "MeanFrequency.h"
#include "processor/PluginProcessor.h"

#include <vector>

namespace harness
{
// Sets a parameter to a plain value in its own unit, as the host would.
void setParam (VoroProcessor& p, const juce::String& id, float plainValue);
float getParam (VoroProcessor& p, const juce::String& id);

struct NoteEvent
{
    int sample;       // absolute sample position from the start of the render
    juce::MidiMessage message;
};

// Renders `numSamples` frames in blocks of `blockSize`, delivering `events` at
// their positions; returns channel 0 (and fills `right` with channel 1 when
// given and the processor is stereo).
std::vector<float> render (VoroProcessor& p, int numSamples, int blockSize,
                           const std::vector<NoteEvent>& events = {}, std::vector<float>* right = nullptr);

// A processor prepared at the rate and block size, stereo unless told.
void prepare (VoroProcessor& p, double sampleRate, int blockSize, int numChannels = 2);

float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX);

// Largest |x[n] - x[n-1]| for n in [from, to).
float largestStep (const std::vector<float>& x, size_t from, size_t to);

// meanFrequency: see MeanFrequency.h.

// How much steeper the signal moves in the millisecond from sample `event` on
// than before it: the ratio of the largest sample-to-sample change after the
// event to the largest in the `beforeSeconds` before it plus `allowance`. A
// click is a step in the waveform, and a step of height h is one change of h,
// where the bass notes of the tests (98 to 262 Hz at 48 kHz) move by at most
// 2 pi f A / sr per sample, between A/56 and A/29 for a level A. What an event
// does on purpose makes the waveform steeper only by the ratio of the levels
// and pitches after and before it: an envelope climbing back from a 50 ms old
// release tail (up to 1.4 times here), a glide (less than 1 % in a
// millisecond). So an event is taken as click-free while the ratio stays
// within clickBound; a step of a tenth of the level breaks it two- to
// fourfold, a note cut at its crest some twentyfold.
// `allowance` is for a note that the event starts, which may climb as steeply
// as its own attack does from silence (attackStep): the sound before it may be
// silent or quieter than the attack makes it.
float clickRatio (const std::vector<float>& x, size_t event, double sampleRate, float allowance = 0.0f,
                  double beforeSeconds = 0.01);

// The largest sample-to-sample change in the first `seconds` of `note`
// started from silence, on a fresh processor with the settings of `p` (its
// saved state, rate, block size and channels), the pitch wheel at `wheel`.
float attackStep (VoroProcessor& p, int note, float velocity, int wheel = 8192, double seconds = 0.001);
constexpr float clickBound = 1.5f;
} // namespace harness
