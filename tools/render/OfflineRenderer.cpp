/*
 * Drives the instance with blocks of silence, then with the piece, and passes each block of the
 * piece to the sink after scanning it for sound. Every time in seconds goes through toFrames, so
 * events, piece end and limits share one rounding. The scan's last non-zero frame decides both
 * when the tail may stop and how long the result is. One audio buffer and one MIDI buffer are
 * reused for all blocks.
 */
#include "OfflineRenderer.h"

#include <cmath>

OfflineRenderer::OfflineRenderer (juce::AudioPluginInstance& instanceToUse, Settings settingsToUse)
    : instance (instanceToUse), settings (settingsToUse)
{
    // The hosted VST3 instance wants a buffer with as many channels as its
    // widest side, here its outputs.
    buffer.setSize (settings.channels, settings.blockSize);
    midi.ensureSize (4096);
}

juce::int64 OfflineRenderer::toFrames (double seconds) const
{
    return (juce::int64) std::llround (seconds * settings.sampleRate);
}

// A tail that is zero, negative, infinite or above 60 s is replaced by the default of 8 s, so the
// render has an end whatever the plug-in reports.
juce::int64 OfflineRenderer::tailLimitFrames() const
{
    const auto tail = instance.getTailLengthSeconds();
    return toFrames (std::isfinite (tail) && tail > 0.0 && tail <= 60.0 ? tail : defaultTailSeconds);
}

void OfflineRenderer::processBlock (int numFrames)
{
    // The last flag keeps the allocated memory when a shorter block shrinks the buffer.
    buffer.setSize (settings.channels, numFrames, false, false, true);
    buffer.clear();
    instance.processBlock (buffer, midi);
    // Without this, the block's events, or any the plug-in wrote into the buffer, would be played
    // again in the next block.
    midi.clear();
}

juce::Result OfflineRenderer::render (const Performance& performance, const Sink& sink, const Progress& progress,
                                      const std::atomic<bool>& cancelled, Outcome& outcome)
{
    outcome = {};

    // Silence first, as in a host that is already running: parameter changes
    // reach the processor with its first block and its smoothing settles
    // before the piece starts.
    for (auto preroll = toFrames (prerollSeconds); preroll > 0; preroll -= settings.blockSize)
        processBlock ((int) juce::jmin<juce::int64> (preroll, settings.blockSize));

    const int numEvents = performance.events.getNumEvents();
    auto eventFrame = [&] (int index) { return toFrames (performance.events.getEventTime (index)); };

    const auto lastEventFrame = numEvents > 0 ? eventFrame (numEvents - 1) : 0;
    // The extra frame lets an event at the very end be played: with a length of 2 s at 48 kHz, a
    // note-off at 2 s falls on frame 96000, so 96001 frames are needed.
    const auto pieceFrames = juce::jmax (toFrames (performance.lengthSeconds), lastEventFrame + 1);
    const auto endOfEvents = settings.fixedFrames.value_or (pieceFrames);
    const auto hardEnd = settings.fixedFrames ? *settings.fixedFrames : pieceFrames + tailLimitFrames();
    const auto silenceToEnd = toFrames (silenceToEndSeconds);

    juce::int64 position = 0;
    // Starting at -1 makes an output with no sound count as silent from frame 0.
    juce::int64 lastNonZero = -1;
    int nextEvent = 0;

    while (position < hardEnd)
    {
        if (cancelled.load())
            return juce::Result::fail ("interrupted");

        const bool inTail = position >= endOfEvents;
        // lastNonZero + 1 is the first silent frame; at 48 kHz the tail stops after 12000 of them.
        // A fixed length skips this test and runs to its end.
        if (! settings.fixedFrames && inTail && position - (lastNonZero + 1) >= silenceToEnd)
            break;

        const auto numFrames = (int) juce::jmin<juce::int64> (settings.blockSize, hardEnd - position);

        // Relies on the events being in time order, since it stops at the first one beyond the
        // block.
        while (nextEvent < numEvents && eventFrame (nextEvent) < position + numFrames)
        {
            // An event with a negative time is played at the start of the first block.
            const auto offset = (int) juce::jmax<juce::int64> (0, eventFrame (nextEvent) - position);
            midi.addEvent (performance.events.getEventPointer (nextEvent)->message, offset);
            ++nextEvent;
        }

        processBlock (numFrames);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < numFrames; ++i)
            {
                if (! std::isfinite (samples[i]))
                {
                    // A replaced sample counts as silence, so it does not prolong the tail.
                    samples[i] = 0.0f;
                    ++outcome.nonFiniteSamples;
                }
                else if (! juce::exactlyEqual (samples[i], 0.0f))
                {
                    lastNonZero = juce::jmax (lastNonZero, position + i);
                }
            }
        }

        if (! sink (buffer))
            return juce::Result::fail ("cannot write the output");

        position += numFrames;
        outcome.renderedFrames = position;

        if (progress)
            progress (juce::jmin (1.0, (double) position / (double) juce::jmax<juce::int64> (1, endOfEvents)), inTail);
    }

    // For a piece of 96000 frames whose last sound is at frame 100000, a 48 kHz render gives
    // 100001 + 2400 = 102401 frames, capped at what was rendered.
    outcome.lengthFrames = settings.fixedFrames ? *settings.fixedFrames
                                                : juce::jmin (position, juce::jmax (pieceFrames, lastNonZero + 1 + toFrames (padSeconds)));
    return juce::Result::ok();
}
