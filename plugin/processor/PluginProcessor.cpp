#include "PluginProcessor.h"

#include "Params.h"
#include "editor/PluginEditor.h"
#include "presets/Presets.h"
#include "StateBlob.h"
#include "VoroVoice.h"

#include <cmath>
#include <cstring>

VoroProcessor::VoroProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    voiceParams.punch   = apvts.getRawParameterValue ("punch");
    voiceParams.harm    = apvts.getRawParameterValue ("harm");
    voiceParams.attack  = apvts.getRawParameterValue ("attack");
    voiceParams.decay   = apvts.getRawParameterValue ("decay");
    voiceParams.sustain = apvts.getRawParameterValue ("sustain");
    voiceParams.release = apvts.getRawParameterValue ("release");
    voiceParams.glide   = apvts.getRawParameterValue ("glide");
    voiceParams.transpose = apvts.getRawParameterValue ("transpose");
    voiceParams.fine      = apvts.getRawParameterValue ("fine");
    voiceParams.bendRange = apvts.getRawParameterValue ("bendrange");
    voiceParams.velocity  = apvts.getRawParameterValue ("velocity");
    voiceParams.punchTime = apvts.getRawParameterValue ("punchtime");

    for (size_t i = 0; i < tableParameters.size(); ++i)
        tableParameters[i] = apvts.getParameter (parameters::table[i].id);

    synth.addSound (new VoroSound());
    for (int i = 0; i < VoiceBlock::capacity; ++i)
        synth.addVoice (new (voiceBlock) VoroVoice (voiceParams));
    synth.setNoteStealingEnabled (true);
}

VoroProcessor::~VoroProcessor()
{
    messageThreadPaused.emplace();
}

const juce::String VoroProcessor::getName() const { return "KELO VORO"; }

void VoroProcessor::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        if (auto* voice = dynamic_cast<VoroVoice*> (synth.getVoice (i)))
        {
            voice->setCurrentPlaybackSampleRate (sampleRate);
            voice->adsr.setSampleRate (sampleRate);
        }
    }

    outputStage.prepare (sampleRate);
}

void VoroProcessor::releaseResources() {}

namespace
{
// Zeros into a channel and a copy of one, in four-float steps, without the C
// library: a host calls the block with cold caches, and memset and memcpy
// would bring their own code pages and a trip through the PLT. (The loops are
// kept from being turned back into those calls.) Each starts a cache line,
// as the vector code's builds do: how fast a short loop runs should not
// depend on the size of the code laid out before it.
using Four = float __attribute__ ((vector_size (16)));

__attribute__ ((optimize ("no-tree-loop-distribute-patterns"), aligned (64)))
void clearSamples (float* x, int n) noexcept
{
    const Four zero {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        std::memcpy (x + i, &zero, sizeof zero);
    for (; i < n; ++i)
        x[i] = 0.0f;
}

__attribute__ ((optimize ("no-tree-loop-distribute-patterns"), aligned (64)))
void copySamples (float* to, const float* from, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Four v;
        std::memcpy (&v, from + i, sizeof v);
        std::memcpy (to + i, &v, sizeof v);
    }
    for (; i < n; ++i)
        to[i] = from[i];
}
} // namespace

void VoroProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const int blockLength = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        clearSamples (buffer.getWritePointer (ch), blockLength);

    // The keys the host holds, for the editor's keyboard to light; the
    // on-screen keyboard's notes go to the synthesiser at the block's start.
    for (const auto event : midiMessages)
        keyboardQueue.follow (event.data, event.numBytes);

    const bool fromScreen = keyboardQueue.hasPending();
    if (fromScreen)
    {
        keyboardQueue.drain ([this] (const juce::MidiMessage& m)
        {
            keyboardQueue.follow (m.getRawData(), m.getRawDataSize());
            synth.handleMessageNow (m);
        });
    }

    // Idle: silence into an output stage at rest comes out as silence, so
    // the synthesiser (and its lock) can be left alone; only the output
    // stage's ramps move on. Once found at rest, everything stays so until
    // MIDI arrives or the mode moves: the next idle block need not look again.
    if (midiMessages.isEmpty() && ! fromScreen && (resting ? synth.modeSettled() : synth.isAtRest() && outputStage.atRest()))
    {
        resting = true;
        outputStage.passSilence (blockLength);
        meterLevels.output.store (0.0f, std::memory_order_relaxed);
        meterLevels.reduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    resting = false;
    juce::ScopedNoDenormals noDenormals;

    // Every channel carries the same signal: it is made once, in the first
    // channel, and copied to the others.
    auto* const* channels = buffer.getArrayOfWritePointers();
    juce::AudioBuffer<float> signal (channels, 1, blockLength);

    synth.renderNextBlock (signal, midiMessages, 0, blockLength);
    applyOutputStage (signal);

    // Nothing but finite samples leaves the plug-in, whatever got in: a block
    // that holds a NaN or an infinity goes out silent, and the voices and the
    // output stage start again from rest, so that it cannot stick.
    auto peak = finitePeak (signal);
    if (! peak.has_value())
    {
        buffer.clear();
        synth.silence();
        outputStage.reset();
    }
    else
    {
        for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
            copySamples (channels[ch], channels[0], blockLength);
    }

    meterLevels.output.store (peak.value_or (0.0f), std::memory_order_relaxed);
    meterLevels.reduction.store (peak.has_value() ? outputStage.clipReductionDecibels() : 0.0f, std::memory_order_relaxed);
}

void VoroProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer)
{
    resting = false;
    outputStage.apply (buffer, getTotalNumOutputChannels());
}

std::optional<float> VoroProcessor::finitePeak (const juce::AudioBuffer<float>& buffer) noexcept
{
    // The magnitude bits of finite floats order as their magnitudes do, and
    // those of a NaN or an infinity lie above them all: one integer maximum
    // tells both. With the sign bit cleared the comparison can be a signed
    // one, which the baseline's SSE2 has, four lanes at a time.
    using Bits = int32_t __attribute__ ((vector_size (16)));
    constexpr int32_t magnitudeBits = 0x7fffffff, infinityBits = 0x7f800000;
    const Bits magnitude { magnitudeBits, magnitudeBits, magnitudeBits, magnitudeBits };
    Bits a {}, b {}, c {}, d {};   // four independent chains, so the comparisons overlap
    int32_t largest = 0;

    const auto magnitudeOf = [&magnitude] (const float* x)
    {
        Bits v;
        std::memcpy (&v, x, sizeof v);
        return v & magnitude;
    };

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* x = buffer.getReadPointer (channel);
        const int n = buffer.getNumSamples();
        int i = 0;

        for (; i + 16 <= n; i += 16)
        {
            const auto va = magnitudeOf (x + i), vb = magnitudeOf (x + i + 4), vc = magnitudeOf (x + i + 8), vd = magnitudeOf (x + i + 12);
            a = a > va ? a : va;
            b = b > vb ? b : vb;
            c = c > vc ? c : vc;
            d = d > vd ? d : vd;
        }

        for (; i < n; ++i)
        {
            int32_t bits;
            std::memcpy (&bits, x + i, sizeof bits);
            largest = std::max (largest, bits & magnitudeBits);
        }
    }

    a = a > b ? a : b;
    c = c > d ? c : d;
    a = a > c ? a : c;
    for (int lane = 0; lane < 4; ++lane)
        largest = std::max (largest, a[lane]);

    if (largest >= infinityBits)
        return std::nullopt;

    float peak;
    std::memcpy (&peak, &largest, sizeof peak);
    return peak;
}

double VoroProcessor::getTailLengthSeconds() const { return 8.0; }
bool VoroProcessor::acceptsMidi() const { return true; }
bool VoroProcessor::producesMidi() const { return false; }
bool VoroProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VoroProcessor::createEditor() { return new VoroEditor (*this); }
bool VoroProcessor::hasEditor() const { return true; }

int VoroProcessor::getNumPrograms() { return (int) Presets::getFactoryPresets().size(); }
int VoroProcessor::getCurrentProgram() { return currentProgram.load (std::memory_order_relaxed); }

void VoroProcessor::setCurrentProgram (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    currentProgram.store (index, std::memory_order_relaxed);

    // Every identifier in the table is one of the layout's: the presets test
    // holds the table to that.
    for (const auto& [id, value] : presets[(size_t) index].values)
        if (auto* param = apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));

    // The sound the program made, for takeProgramChoice (a seqlock: odd
    // while it is written).
    programChoices.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    const auto sound = soundNow();
    for (size_t i = 0; i < sound.size(); ++i)
        programSound[i].store (sound[i], std::memory_order_relaxed);
    programOfSound.store (index, std::memory_order_relaxed);
    programChoices.fetch_add (1, std::memory_order_release);
}

const juce::String VoroProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void VoroProcessor::changeProgramName (int, const juce::String&) {}

std::map<juce::String, float> VoroProcessor::plainValues()
{
    std::map<juce::String, float> values;
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

PresetMatch::Sound VoroProcessor::soundNow() const
{
    // The parameters' own values: a port or a host may have set them without
    // their listeners hearing of it yet.
    PresetMatch::Sound sound {};
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = tableParameters[i]->convertFrom0to1 (tableParameters[i]->getValue());
    return sound;
}

void VoroProcessor::takeProgramChoice()
{
    const auto choices = programChoices.load (std::memory_order_acquire);
    if (choices == programChoicesTaken || (choices & 1u) != 0)
        return;

    PresetMatch::Sound left {};
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = programSound[i].load (std::memory_order_relaxed);
    const auto program = programOfSound.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);

    // Chosen again meanwhile: taken on a later call.
    if (programChoices.load (std::memory_order_relaxed) != choices)
        return;

    programChoicesTaken = choices;
    origin = { { PresetMatch::Kind::factory, getProgramName (program), program }, left, false };
}

void VoroProcessor::followPreset (const PresetMatch::Preset& preset, bool changed)
{
    // From no preset, the sound is Init's only while it is the defaults.
    const auto left = preset.kind == PresetMatch::Kind::init ? PresetMatch::defaults() : soundNow();
    const juce::ScopedLock sl (presetLock);
    // Rounded up to even: a choice still being written is passed over too.
    programChoicesTaken = (programChoices.load (std::memory_order_acquire) + 1u) & ~1u;
    origin = { preset, left, changed };
}

void VoroProcessor::loadUserPreset (const PresetFile::Contents& preset)
{
    // Values beyond a range are clamped by the parameter; identifiers the
    // layout lacks (a later version's) are passed over, and parameters an
    // earlier version's file lacks play as they did then.
    auto values = preset.values;
    Params::completeWithAdditions (values);
    for (const auto& [id, value] : values)
        if (auto* param = apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));

    userPresetSaved (preset.name);
}

PresetFile::Contents VoroProcessor::currentSound (const juce::String& name)
{
    return { name, plainValues() };
}

void VoroProcessor::userPresetSaved (const juce::String& name)
{
    followPreset (name.isEmpty() ? PresetMatch::Preset {} : PresetMatch::Preset { PresetMatch::Kind::user, name, -1 }, false);
}

void VoroProcessor::renameUserPreset (const juce::String& newName)
{
    const juce::ScopedLock sl (presetLock);
    if (origin.preset.kind == PresetMatch::Kind::user)
        origin.preset.name = newName;
}

void VoroProcessor::selectFactoryPreset (int index)
{
    setCurrentProgram (index);
    const juce::ScopedLock sl (presetLock);
    takeProgramChoice();
}

juce::String VoroProcessor::getUserPresetName()
{
    const juce::ScopedLock sl (presetLock);
    takeProgramChoice();
    return origin.preset.kind == PresetMatch::Kind::user ? origin.preset.name : juce::String();
}

bool VoroProcessor::isUserPresetModified()
{
    const auto now = soundNow();
    const juce::ScopedLock sl (presetLock);
    takeProgramChoice();
    return origin.preset.kind == PresetMatch::Kind::user && (origin.changed || ! PresetMatch::same (now, origin.left));
}

PresetMatch::Shown VoroProcessor::recognisePreset (const PresetMatch& presets)
{
    const auto now = soundNow();
    const juce::ScopedLock sl (presetLock);
    takeProgramChoice();

    const auto shown = presets.show (now, origin);
    if (! shown.modified && (! (shown.preset == origin.preset) || origin.changed))
        origin = { shown.preset, now, false };

    return shown;
}

void VoroProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    // The values the sound plays: a value set on the audio thread without
    // telling the listeners (the LV2 control ports) is in the live value
    // before it reaches the tree.
    for (auto child : state)
        if (auto* live = apvts.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", live->load (std::memory_order_relaxed), nullptr);
    StateBlob::putEditorScale (state, editorScale.load (std::memory_order_relaxed));
    const auto shown = recognisePreset();
    StateBlob::putPreset (state, { shown.preset.kind == PresetMatch::Kind::init ? juce::String() : shown.preset.name,
                                   shown.preset.kind == PresetMatch::Kind::factory, shown.modified });
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

namespace
{
// The preset a restored state names.
PresetMatch::Preset presetNamed (const StateBlob::Preset& saved)
{
    if (saved.name.isEmpty())
        return {};

    if (! saved.factory)
        return { PresetMatch::Kind::user, saved.name, -1 };

    const auto& presets = Presets::getFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == saved.name)
            return { PresetMatch::Kind::factory, saved.name, (int) i };

    return {};
}
} // namespace

void VoroProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = StateBlob::read (data, sizeInBytes);
    if (! tree.isValid())
        return;

    editorScale.store (StateBlob::takeEditorScale (tree), std::memory_order_relaxed);
    const auto preset = StateBlob::takePreset (tree);
    StateBlob::dropNonFiniteValues (tree);
    StateBlob::settleValues (tree, apvts);
    StateBlob::keepMissingParameters (tree, apvts, Params::additions());
    apvts.replaceState (tree);

    // The restored sound is the preset's as it was when saved; a state that
    // names none (or a factory preset this version lacks) may still hold a
    // factory preset's values.
    followPreset (presetNamed (preset), preset.modified);
    recognisePreset();
}

bool VoroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VoroProcessor();
}
