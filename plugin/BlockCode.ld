/* The code a block runs, in the order the linker lays it out, first in the
   plug-in's text. A host calls the plug-in once a cycle with cold caches and
   a cold TLB: packed together, a block's code spans a few pages instead of
   some thirty spread over the binary. A linker script that the default one
   takes in (INSERT), for GNU ld, the linker every supported release ships:
   the sections matched here go into their own output section just before
   .text, in this order. A name that no longer exists only leaves its
   function where the linker would have put it; BlockCodeLayoutTest holds
   the block's functions to a small span. */
SECTIONS
{
  .text.block :
  {
    /* The block calls (the LV2 plug-in's run(), the VST3 wrapper's process())
       and what they call on every block. */
    *(.text._ZN12_GLOBAL__N_111runInstance*)
    *(.text._ZN9Lv2Plugin3run*)
    *(.text._ZN9Lv2Plugin8runPiece*)
    *(.text._ZN9Lv2Plugin8readMidi*)
    *(.text._ZN12ControlPorts5apply*)
    *(.text._ZN4juce17JuceVST3Component7process*)
    *(.text._ZThn*_N4juce17JuceVST3Component7process*)
    *(.text._ZN4juce17JuceVST3Component12processAudioIf*)
    *(.text._ZN4juce17JuceVST3Component23processParameterChanges*)
    *(.text._ZN4juce14AudioProcessor14setNonRealtime*)
    *(.text._ZN4juce11AudioBufferIfE7setSize*)
    *(.text._ZN4juce10MidiBuffer*)
    *(.text._ZNK4juce10MidiBuffer*)
    *(.text._ZN4juce18MidiBufferIterator*)
    *(.text._ZNK4juce18MidiBufferIterator*)
    *(.text._ZN4juce17ScopedNoDenormals*)
    *(.text._ZN4juce25FloatVectorOperationsBaseIfiE5clear*)
    *(.text._ZN4juce25FloatVectorOperationsBaseIfiE4copy*)
    *(.text._ZN4juce25FloatVectorOperationsBaseIfiE8multiply*)
    /* The processor's block. */
    *(.text._ZN13VoroProcessor12processBlock*)
    *(.text._ZN13VoroProcessor10finitePeak*)
    *(.text._ZN13VoroProcessor16applyOutputStage*)
    *(.text._ZN16OutputStageState*)
    *(.text._ZNK16OutputStageState*)
    *(.text._ZN11OutputStage*)
    *(.text._ZN10ToneFilter*)
    *(.text._ZNK10ToneFilter*)
    *(.text._ZN4juce17MidiKeyboardState21processNextMidiBuffer*)
    *(.text._ZN4juce17MidiKeyboardState20processNextMidiEvent*)
    *(.text._ZN4juce17MidiKeyboardState14noteOnInternal*)
    *(.text._ZN4juce17MidiKeyboardState15noteOffInternal*)
    /* The synthesiser, its voices and the envelope. */
    *(.text._ZN4juce11Synthesiser16processNextBlockIf*)
    *(.text._ZN4juce11Synthesiser15handleMidiEvent*)
    *(.text._ZN4juce11Synthesiser6noteOn*)
    *(.text._ZN4juce11Synthesiser7noteOff*)
    *(.text._ZN4juce11Synthesiser9startVoice*)
    *(.text._ZN4juce11Synthesiser9stopVoice*)
    *(.text._ZNK4juce11Synthesiser13findFreeVoice*)
    *(.text._ZNK4juce11Synthesiser14findVoiceToSteal*)
    *(.text._ZN4juce11Synthesiser16handlePitchWheel*)
    *(.text._ZN4juce11Synthesiser16handleController*)
    *(.text._ZN4juce11Synthesiser18handleSustainPedal*)
    *(.text._ZN4juce16SynthesiserVoice*)
    *(.text._ZNK4juce16SynthesiserVoice*)
    *(.text._ZN4juce11MidiMessageC*)
    *(.text._ZN4juce11MidiMessageD*)
    *(.text._ZN9VoroSynth*)
    *(.text._ZNK9VoroSynth*)
    *(.text._ZN8HeldKeys*)
    *(.text._ZNK8HeldKeys*)
    *(.text._ZN9VoroVoice*)
    *(.text._ZNK9VoroVoice*)
    *(.text._ZN8Envelope*)
    *(.text._ZNK8Envelope*)
    *(.text._ZN10VoiceLanes*)
    /* The vector code, one build after the other: a process runs one of them. */
    *(.text._ZN12_GLOBAL__N_1*Avx512*)
    *(.text._ZN12_GLOBAL__N_1*Avx2*)
    *(.text._ZN12_GLOBAL__N_1*Baseline*)
  }
}
INSERT BEFORE .text;
