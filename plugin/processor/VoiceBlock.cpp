#include "VoiceBlock.h"

#include <new>

static_assert (alignof (VoroVoice) <= VoiceBlock::header, "a voice after the header must be aligned");

void* VoiceBlock::take() noexcept
{
    for (int i = 0; i < capacity; ++i)
    {
        if (! used[i])
        {
            used[i] = true;
            return storage[i];
        }
    }
    return nullptr;
}

void VoiceBlock::giveBack (void* room) noexcept
{
    for (int i = 0; i < capacity; ++i)
        if (room == storage[i])
            used[i] = false;
}

// A voice's room: the word before it names the block it came from, or none
// for the heap, so that the deletion the synthesiser does gives it back to
// the right place.
namespace
{
void* placeAfterHeader (void* room, VoiceBlock* block) noexcept
{
    *static_cast<VoiceBlock**> (room) = block;
    return static_cast<std::byte*> (room) + VoiceBlock::header;
}
} // namespace

void* VoroVoice::operator new (std::size_t size, VoiceBlock& block)
{
    if (size <= sizeof (VoroVoice))
        if (void* room = block.take())
            return placeAfterHeader (room, &block);

    return operator new (size);
}

void* VoroVoice::operator new (std::size_t size)
{
    return placeAfterHeader (::operator new (VoiceBlock::header + size), nullptr);
}

void VoroVoice::operator delete (void* voice) noexcept
{
    if (voice == nullptr)
        return;

    void* room = static_cast<std::byte*> (voice) - VoiceBlock::header;
    if (auto* block = *static_cast<VoiceBlock**> (room))
        block->giveBack (room);
    else
        ::operator delete (room);
}

void VoroVoice::operator delete (void* voice, VoiceBlock&) noexcept
{
    operator delete (voice);
}
