#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "KeyboardQueue.h"
#include "MessageThreadPause.h"
#include "OutputStageState.h"
#include "presets/PresetFile.h"
#include "presets/PresetMatch.h"
#include "VoiceBlock.h"
#include "VoiceParams.h"
#include "VoroSynth.h"

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <optional>

// Levels for the meter: `output` as a linear amplitude, `reduction` the
// Clip's on the block's largest sample in dB. `input` is not written.
struct MeterLevels
{
    std::atomic<float> input { 0.0f };
    std::atomic<float> output { 0.0f };
    std::atomic<float> reduction { 0.0f };
};

class VoroProcessor : public juce::AudioProcessor
{
public:
    VoroProcessor();
    ~VoroProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

private:
    // Made by the destructor on any thread but the message thread (an LV2
    // host's, say), and let go after everything declared below it is gone:
    // the parameter tree's timer runs on the message thread and would
    // otherwise read the parameters' adapters while they are destroyed.
    std::optional<MessageThreadPause> messageThreadPaused;

public:
    juce::AudioProcessorValueTreeState apvts;
    VoiceParams voiceParams;

    // What a sounding block reads and writes lies together from here on: the
    // voices side by side (made in this block, owned by the synthesiser,
    // which is destroyed first), the synthesiser, the output stage.
    VoiceBlock voiceBlock;
    // Reads the play mode through the parameter's raw value, like the voices.
    VoroSynth synth { *apvts.getRawParameterValue ("mode") };
    // The output stage (drive shaper, Tone, output gain, Clip), its state in
    // one record.
    OutputStageState outputStage { *apvts.getRawParameterValue ("drive"), *apvts.getRawParameterValue ("volume"),
                                   *apvts.getRawParameterValue ("tone"), *apvts.getRawParameterValue ("clip") };
    // Notes from the on-screen keyboard in, keys held out (see KeyboardQueue.h).
    KeyboardQueue keyboardQueue;

    MeterLevels meterLevels;

    // The editor's size as a scale of its design (1 = 720 x 400), saved with
    // the state; written by the editor, read by hosts on their own threads.
    std::atomic<float> editorScale { 1.0f };

    // User presets, on the message thread or a host's (never the audio
    // thread). Loading sets every parameter the preset names through the
    // host-notifying path and leaves the others as they are; the program stays.
    void loadUserPreset (const PresetFile::Contents& preset);
    // The sound as it is, under a name, for saving; and once it is saved
    // under that name, the preset it now comes from.
    PresetFile::Contents currentSound (const juce::String& name);
    void userPresetSaved (const juce::String& name);
    void renameUserPreset (const juce::String& newName);
    // A factory preset chosen in the editor: its program.
    void selectFactoryPreset (int index);

    // The user preset the sound comes from (empty for none), and whether the
    // settings have moved since it was loaded or saved.
    juce::String getUserPresetName();
    bool isUserPresetModified();

    // The preset the sound is, whatever set its values (a program, a host's
    // preset applied as parameter or port values, a restored state, the
    // editor): what `presets` finds for it (see PresetMatch). A preset it is
    // found to be becomes the one it comes from, so that a value moved next
    // marks that one. On the message thread or a host's, never the audio
    // thread.
    PresetMatch::Shown recognisePreset (const PresetMatch& presets = PresetMatch::factory());

    // The output stage over a whole buffer, in place: the drive shaper, then
    // the smoothed gain on the bus's channels. processBlock runs it after the
    // voices.
    void applyOutputStage (juce::AudioBuffer<float>& buffer);

    // The largest magnitude of the buffer's samples; nothing when one of them
    // is a NaN or an infinity.
    static std::optional<float> finitePeak (const juce::AudioBuffer<float>&) noexcept;

private:
    // The last block found the voices and the output stage at rest.
    bool resting = false;

    // Set on the thread that chooses a program, read by hosts on theirs.
    std::atomic<int> currentProgram { 0 };

    // The parameters in the table's order.
    std::array<juce::RangedAudioParameter*, (size_t) parameters::count> tableParameters {};

    // Every parameter's plain value, by identifier, and in the table's order.
    std::map<juce::String, float> plainValues();
    PresetMatch::Sound soundNow() const;

    // A host may choose a program on any thread: setCurrentProgram leaves
    // only the program and the sound it made, in atomics, and a count of
    // choices that is odd while they are being written. The other side takes
    // them from there (under presetLock) as the sound's origin.
    std::array<std::atomic<float>, (size_t) parameters::count> programSound {};
    std::atomic<int> programOfSound { 0 };
    std::atomic<juce::uint32> programChoices { 0 };
    juce::uint32 programChoicesTaken = 0;
    void takeProgramChoice();

    // The sound now comes from `preset`; `changed`: it had been changed from
    // it already. A program chosen before this is passed over.
    void followPreset (const PresetMatch::Preset& preset, bool changed);

    // What the sound comes from (see PresetMatch::Origin).
    juce::CriticalSection presetLock;
    PresetMatch::Origin origin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoroProcessor)
};
