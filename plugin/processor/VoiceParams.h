#pragma once

#include <atomic>

// Live values of the voice parameters, shared by every voice. Each points at
// the parameter tree's atomic value, in the parameter's own unit.
struct VoiceParams
{
    std::atomic<float>* punch   = nullptr;
    std::atomic<float>* harm    = nullptr;
    std::atomic<float>* attack  = nullptr;
    std::atomic<float>* decay   = nullptr;
    std::atomic<float>* sustain = nullptr;
    std::atomic<float>* release = nullptr;
    std::atomic<float>* glide   = nullptr;
    std::atomic<float>* transpose = nullptr;   // semitones
    std::atomic<float>* fine      = nullptr;   // cents
    std::atomic<float>* bendRange = nullptr;   // semitones at the wheel's ends
    std::atomic<float>* velocity  = nullptr;   // sensitivity, 0..1
    std::atomic<float>* punchTime = nullptr;   // the punch's time constant, ms
};
