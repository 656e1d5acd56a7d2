#pragma once

#include <atomic>

// Live values of the seven voice parameters, shared by every voice. Each
// points at the parameter tree's atomic value, in the parameter's own unit.
struct VoiceParams
{
    std::atomic<float>* punch   = nullptr;
    std::atomic<float>* harm    = nullptr;
    std::atomic<float>* attack  = nullptr;
    std::atomic<float>* decay   = nullptr;
    std::atomic<float>* sustain = nullptr;
    std::atomic<float>* release = nullptr;
    std::atomic<float>* glide   = nullptr;
};
