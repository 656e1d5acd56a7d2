#include "DemoPhrase.h"

#include <cmath>
#include <iterator>

namespace
{
struct Note
{
    double start;     // seconds
    int number;
    int velocity;     // 1..127
    double length;    // seconds
};

// 120 bpm: a beat is half a second, a bar two seconds.
const Note notes[] = {
    // Bar 1, punch: accents and ghost notes on one pitch, then a short run.
    { 0.00, 36, 127, 0.30 }, { 0.50, 36, 96, 0.15 }, { 0.75, 36, 72, 0.15 },
    { 1.00, 39, 112, 0.40 }, { 1.50, 34, 104, 0.35 },

    // Bar 2, glide: the notes are apart, so each lands on a voice that has
    // just finished and slides over from the pitch it played last.
    { 2.00, 36, 110, 0.25 }, { 2.50, 48, 110, 0.25 }, { 3.00, 31, 110, 0.25 }, { 3.50, 43, 110, 0.25 },

    // Bar 3, pitch bend: one long note under the wheel.
    { 4.00, 33, 110, 1.75 },

    // Bar 4, a chord: root, fifth and octave.
    { 6.00, 36, 100, 1.50 }, { 6.00, 43, 100, 1.50 }, { 6.00, 48, 100, 1.50 },
};

constexpr double phraseLength = 8.0;

// The wheel over bar 3: up a whole tone, down a whole tone, back to centre.
int wheelAt (double t)
{
    struct Point { double time; double position; };   // position -1..1
    const Point curve[] = { { 4.25, 0.0 }, { 4.75, 1.0 }, { 5.00, 1.0 }, { 5.50, -1.0 }, { 5.75, 0.0 } };

    double position = 0.0;
    for (size_t i = 0; i + 1 < std::size (curve); ++i)
    {
        const auto& a = curve[i];
        const auto& b = curve[i + 1];
        if (t >= a.time && t <= b.time)
            position = a.position + (b.position - a.position) * (t - a.time) / (b.time - a.time);
    }

    return juce::jlimit (0, 16383, 8192 + (int) std::lround (position * 8191.0));
}
} // namespace

Performance DemoPhrase::create()
{
    Performance phrase;
    phrase.lengthSeconds = phraseLength;

    for (const auto& n : notes)
    {
        phrase.events.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) n.velocity).withTimeStamp (n.start));
        phrase.events.addEvent (juce::MidiMessage::noteOff (1, n.number).withTimeStamp (n.start + n.length));
    }

    // Wheel messages every 10 ms while it moves.
    for (int step = 0; step <= 150; ++step)
    {
        const double t = 4.25 + step * 0.01;
        phrase.events.addEvent (juce::MidiMessage::pitchWheel (1, wheelAt (t)).withTimeStamp (t));
    }

    phrase.events.sort();
    return phrase;
}
