// Rendering cost at 48 kHz stereo in 512-sample blocks, for the plug-in and,
// in the same run, for the straightforward reference implementation of the
// same formulas. Counters: ns per sample frame and the real-time factor.
#include "PluginProcessor.h"
#include "ProcessorHarness.h"
#include "ReferenceEngine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

enum Scene { idle = 0, oneVoice = 1, eightVoicesDriven = 2 };

void setUpScene (VoroProcessor& p, Scene scene, juce::MidiBuffer& firstBlock)
{
    harness::prepare (p, rate, blockSize);
    harness::setParam (p, "sustain", 1.0f);
    if (scene == eightVoicesDriven)
        harness::setParam (p, "drive", 0.9f);

    const int voices = scene == idle ? 0 : scene == oneVoice ? 1 : 8;
    for (int v = 0; v < voices; ++v)
        firstBlock.addEvent (juce::MidiMessage::noteOn (1, 28 + 3 * v, 1.0f), 0);
}

template <typename Engine>
void run (benchmark::State& state, Engine&& processBlock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long frames = 0;

    for (auto _ : state)
    {
        processBlock (buffer, midi);
        midi.clear();
        frames += blockSize;
    }

    state.counters["ns_per_sample"] = benchmark::Counter ((double) frames,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                          benchmark::Counter::kIs1000);
    state.counters["x_realtime"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}

void plugin (benchmark::State& state)
{
    VoroProcessor p;
    juce::MidiBuffer first;
    setUpScene (p, (Scene) state.range (0), first);

    juce::AudioBuffer<float> warm (2, blockSize);
    for (int i = 0; i < 200; ++i)                     // settle: ramps done, attack over
    {
        p.processBlock (warm, first);
        first.clear();
    }

    run (state, [&p] (auto& buffer, auto& midi) { p.processBlock (buffer, midi); });
}

void reference (benchmark::State& state)
{
    VoroProcessor p;
    juce::MidiBuffer first;
    setUpScene (p, (Scene) state.range (0), first);
    ReferenceEngine ref (p);
    ref.prepare (rate);

    juce::AudioBuffer<float> warm (2, blockSize);
    for (int i = 0; i < 200; ++i)
    {
        ref.process (warm, first);
        first.clear();
    }

    run (state, [&ref] (auto& buffer, auto& midi) { ref.process (buffer, midi); });
}
} // namespace

BENCHMARK (plugin)->ArgName ("idle_1voice_8voicesDriven")->Arg (idle)->Arg (oneVoice)->Arg (eightVoicesDriven);
BENCHMARK (reference)->ArgName ("idle_1voice_8voicesDriven")->Arg (idle)->Arg (oneVoice)->Arg (eightVoicesDriven);

BENCHMARK_MAIN();
