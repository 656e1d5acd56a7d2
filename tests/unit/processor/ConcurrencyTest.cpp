// The threads that meet in the processor, all at once for a few seconds: the
// audio thread rendering notes; the message thread opening and closing the
// editor, turning its knobs, choosing programs and the mode and playing its
// keyboard; and a host thread saving and restoring state, moving parameters
// and asking for the program, as some hosts do from threads of their own.
// Under ThreadSanitizer (the "tsan" preset, run by scripts/test) any data
// race between them is reported; in every build the sound stays finite.
#include "editor/PluginEditor.h"
#include "MessagePump.h"
#include "editor/ui/LabeledControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using harness::dispatchPendingMessages;

namespace
{
// A small deterministic generator, one per thread.
struct Random
{
    uint32_t seed;
    uint32_t next() { seed = seed * 1664525u + 1013904223u; return seed >> 8; }
    float unit() { return (float) (next() % 10000) / 10000.0f; }
};
} // namespace

TEST (Concurrency, audioMessageAndHostThreadsMeetOnlyAsDesigned)
{
    VoroProcessor p;
    constexpr int blockSize = 256;
    p.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    const auto running = [deadline] { return std::chrono::steady_clock::now() < deadline; };
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, hostCalls { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        Random random { 1 };

        while (! stop.load())
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 28 + (int) (random.next() % 24), (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 28 + (int) (random.next() % 24)), blockSize / 2);
            if (random.next() % 8 == 0)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (random.next() % 16384)), 10);

            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            blocks.fetch_add (1);
        }
    });

    std::thread host ([&]
    {
        Random random { 2 };
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto& parameters = p.getParameters();

        while (! stop.load())
        {
            switch (random.next() % 5)
            {
                case 0: { juce::MemoryBlock state; p.getStateInformation (state); break; }
                case 1: p.setStateInformation (saved.getData(), (int) saved.getSize()); break;
                case 2: (void) p.getCurrentProgram(); (void) p.getProgramName (1); break;
                default:
                {
                    auto* parameter = parameters[(int) (random.next() % (uint32_t) parameters.size())];
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost (random.unit());
                    parameter->endChangeGesture();
                    (void) parameter->getValue();
                    break;
                }
            }

            hostCalls.fetch_add (1);
            std::this_thread::yield();
        }
    });

    // The message thread.
    Random random { 3 };
    int editors = 0;
    while (running())
    {
        auto editor = std::unique_ptr<VoroEditor> (dynamic_cast<VoroEditor*> (p.createEditor()));
        if (editor == nullptr)
            break;
        ++editors;

        for (int step = 0; step < 20 && running(); ++step)
        {
            auto& control = editor->controls[random.next() % editor->controls.size()];
            if (auto* knob = dynamic_cast<kelo::ui::LabeledKnob*> (control.get()))
                knob->slider.setValue (knob->slider.getMinimum() + random.unit() * (knob->slider.getMaximum() - knob->slider.getMinimum()));
            else if (auto* combo = dynamic_cast<LabeledCombo*> (control.get()))
                combo->combo.setSelectedItemIndex ((int) (random.next() % 3));

            if (step % 7 == 0)
                editor->presetBox.setSelectedId (1 + (int) (random.next() % 4));

            const int note = 36 + (int) (random.next() % 24);
            p.keyboardQueue.noteOn (1, note, 0.8f);
            dispatchPendingMessages();
            editor->keyboard.showKeysDown();   // the keys the audio thread published
            p.keyboardQueue.noteOff (1, note, 0.0f);

            if (step == 10)
                (void) editor->createComponentSnapshot (editor->getLocalBounds());
        }
    }

    stop = true;
    audio.join();
    host.join();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (hostCalls.load(), 10);
    EXPECT_GT (editors, 1);
    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (std::isfinite (p.meterLevels.output.load()));
}
