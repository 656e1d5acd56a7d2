// The processor's voices lie side by side in one block, and whatever deletes a
// voice (the synthesiser, a unique_ptr) gives its room back to where it came
// from: the block, or the heap for a voice made there or one too many.
#include "processor/PluginProcessor.h"
#include "processor/VoiceBlock.h"

#include <gtest/gtest.h>

#include <memory>

TEST (VoiceBlock, theProcessorsEightVoicesLieTogetherInOneBlock)
{
    VoroProcessor p;
    ASSERT_EQ (p.synth.getNumVoices(), VoiceBlock::capacity);

    const auto* first = reinterpret_cast<const std::byte*> (&p.voiceBlock);
    for (int i = 0; i < p.synth.getNumVoices(); ++i)
    {
        const auto* voice = reinterpret_cast<const std::byte*> (p.synth.getVoice (i));
        ASSERT_GE (voice, first);
        ASSERT_LT (voice, first + sizeof (VoiceBlock));
        EXPECT_EQ ((voice - first) % 64, (std::ptrdiff_t) VoiceBlock::header) << "voice " << i;
    }
}

TEST (VoiceBlock, roomGoesBackWhereItCameFrom)
{
    VoiceParams params;
    VoiceBlock block;
    std::unique_ptr<VoroVoice> inBlock[VoiceBlock::capacity];
    for (auto& v : inBlock)
        v.reset (new (block) VoroVoice (params));

    // The block is full: a ninth voice comes from the heap, and goes back there.
    std::unique_ptr<VoroVoice> ninth (new (block) VoroVoice (params));
    const auto* begin = reinterpret_cast<const std::byte*> (&block);
    const auto* ninthAt = reinterpret_cast<const std::byte*> (ninth.get());
    EXPECT_TRUE (ninthAt < begin || ninthAt >= begin + sizeof (VoiceBlock));
    ninth.reset();

    // A voice deleted frees its room for the next one.
    auto* freed = inBlock[3].get();
    inBlock[3].reset();
    inBlock[3].reset (new (block) VoroVoice (params));
    EXPECT_EQ (inBlock[3].get(), freed);

    // Voices made the ordinary way live and die on the heap.
    auto alone = std::make_unique<VoroVoice> (params);
    EXPECT_NE (alone.get(), nullptr);
}
