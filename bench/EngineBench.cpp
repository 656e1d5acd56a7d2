// Rendering cost at 48 kHz stereo, for the plug-in in 512- and 64-frame blocks
// (the live buffers, where the fixed cost of a block shows) and, in the same
// run, for the straightforward reference implementation of the same formulas
// in 512-frame blocks. Counters: ns per sample frame and the real-time factor.
#include "processor/PluginProcessor.h"
#include "dsp/ProcessorVariants.h"
#include "ProcessorHarness.h"
#include "ReferenceEngine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;

enum Scene { idle = 0, oneVoice = 1, eightVoicesDriven = 2, eightVoicesRestruck = 3, monoLine = 4, defaultPatchRestruck = 5,
             eightVoicesToneAndClip = 6 };

// Times in frames, whole multiples of both block sizes, so that every event
// falls on a block's start.
constexpr long restrikeFrames = 12288;          // 0.256 s: notes spend their lives in punch, glide and attack
constexpr long releaseBeforeRestrike = 2048;    // 43 ms
constexpr long lineFrames = 6144;               // 0.128 s a note
constexpr long settleFrames = 102400;           // 2.1 s: ramps done, attacks over
constexpr int bassLine[] = { 48, 55, 48, 60, 48, 55, 43, 48 };

void setUpScene (VoroProcessor& p, Scene scene, int blockSize)
{
    harness::prepare (p, rate, blockSize);
    if (scene == defaultPatchRestruck)
        return;   // decay 0.4 s, release 0.15 s: every restrike steals a sounding release

    harness::setParam (p, "sustain", 1.0f);
    if (scene >= eightVoicesDriven)
        harness::setParam (p, "drive", 0.9f);
    if (scene == eightVoicesToneAndClip)
    {
        // The low-pass in the signal and the Clip acting on every peak.
        harness::setParam (p, "tone", 200.0f);
        harness::setParam (p, "clip", 1.0f);
        harness::setParam (p, "volume", 6.0f);
    }
    if (scene == eightVoicesRestruck)
        harness::setParam (p, "release", 0.01f);
    if (scene == monoLine)
    {
        harness::setParam (p, "mode", 1.0f);
        harness::setParam (p, "glide", 0.6f);
    }
}

// The MIDI of the block that starts at `frame`: held notes start at frame 0;
// restruck ones end 43 ms before they start again; the mono line plays one
// note after another, each taking the voice over from the last and gliding.
void schedule (Scene scene, long frame, juce::MidiBuffer& midi)
{
    if (scene == monoLine)
    {
        if (frame % lineFrames == 0)
        {
            const long note = frame / lineFrames;
            if (note > 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, bassLine[(note - 1) % 8]), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, bassLine[note % 8], 1.0f), 0);
        }
        return;
    }

    const int voices = scene == idle ? 0 : scene == oneVoice ? 1 : 8;
    const bool restruck = scene == eightVoicesRestruck || scene == defaultPatchRestruck || scene == eightVoicesToneAndClip;
    const long phase = restruck ? frame % restrikeFrames : frame;

    for (int v = 0; v < voices; ++v)
    {
        if (phase == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 28 + 3 * v, 1.0f), 0);
        else if (restruck && phase == restrikeFrames - releaseBeforeRestrike)
            midi.addEvent (juce::MidiMessage::noteOff (1, 28 + 3 * v), 0);
    }
}

// Settles the scene (ramps done, attacks over), then times it.
template <typename Engine>
void run (benchmark::State& state, int blockSize, Engine&& processBlock)
{
    const auto scene = (Scene) state.range (0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long frame = 0;

    for (; frame < settleFrames; frame += blockSize)
    {
        schedule (scene, frame, midi);
        processBlock (buffer, midi);
        midi.clear();
    }

    long frames = 0;
    for (auto _ : state)
    {
        schedule (scene, frame, midi);
        processBlock (buffer, midi);
        midi.clear();
        frame += blockSize;
        frames += blockSize;
    }

    state.counters["ns_per_sample"] = benchmark::Counter ((double) frames,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                          benchmark::Counter::kIs1000);
    state.counters["x_realtime"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
}

void plugin (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VoroProcessor p;
    const auto blockSize = (int) state.range (1);
    setUpScene (p, (Scene) state.range (0), blockSize);
    run (state, blockSize, [&p] (auto& buffer, auto& midi) { p.processBlock (buffer, midi); });
}

void reference (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VoroProcessor p;
    setUpScene (p, (Scene) state.range (0), 512);
    ReferenceEngine ref (p);
    ref.prepare (rate);
    run (state, 512, [&ref] (auto& buffer, auto& midi) { ref.process (buffer, midi); });
}
} // namespace

// Scenes: 0 idle, 1 one held voice, 2 eight held voices with drive, 3 eight
// voices with drive struck again every quarter second, 4 a mono bass line
// (the reference plays the poly mode only), 5 eight voices on the default
// patch struck again every quarter second, 6 scene 3 through the Tone at
// 200 Hz and the Clip, at +6 dB.
BENCHMARK (plugin)->ArgNames ({ "scene", "block" })->ArgsProduct ({ benchmark::CreateDenseRange (idle, eightVoicesToneAndClip, 1), { 512, 64 } });
BENCHMARK (reference)->ArgName ("scene")->DenseRange (idle, eightVoicesRestruck)->Arg (defaultPatchRestruck);

// The build of the vector code that ran (KELO_VORO_BUILD forces one) goes
// into the report's context.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::AddCustomContext ("vector build", ProcessorVariants::nameOf (ProcessorVariants::chosen()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
