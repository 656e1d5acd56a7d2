#pragma once

#include "VoroVoice.h"

#include <cstddef>

// Room for a processor's voices side by side in one block of memory. Every
// sounding block reads each voice the synthesiser holds; eight objects spread
// over the heap would cost a host's cold TLB a page apiece. A voice is made
// in the block with `new (block) VoroVoice (...)`; the synthesiser still owns
// and deletes it, and its room goes back to the block. The block must outlive
// the voices made in it.
class VoiceBlock
{
public:
    static constexpr int capacity = 8;

    VoiceBlock() noexcept = default;
    ~VoiceBlock() = default;

    // Room for one voice, or nullptr when the block is full.
    void* take() noexcept;
    void giveBack (void* room) noexcept;

    // Each voice starts on a cache line of its own, after the word that
    // tells where its room came from (see VoroVoice::operator new).
    static constexpr std::size_t header = 16;
    static constexpr std::size_t slotSize = (header + sizeof (VoroVoice) + 63) / 64 * 64;

private:
    alignas (64) std::byte storage[capacity][slotSize];
    bool used[capacity] {};

    JUCE_DECLARE_NON_COPYABLE (VoiceBlock)
};
