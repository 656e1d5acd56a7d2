// The LV2 plug-in's run() adds no allocation and no lock to the processor's.
// The built LV2 binary is driven through the bare LV2 C interface, as a
// host's audio thread drives it: MIDI in an atom sequence, parameters on
// their control ports, audio out, and the counters of this program watching
// each run() call.
#include "BareLv2.h"
#include "Counting.h"
#include "Phrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>

using namespace rtcount;

TEST (RealTimeLv2, runNeitherAllocatesNorLocksBeyondTheProcessor)
{
    barelv2::Host host;
    ASSERT_NE (host.descriptor, nullptr);
    ASSERT_NE (host.instance->handle, nullptr);

    const double rate = 48000.0;
    constexpr int blockSize = barelv2::Host::announced;
    const char* const parameterIds[] = { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume" };

    const auto events = phrase::varied (rate);
    uint32_t seed = 7;
    const auto random = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };

    long blocks = 0, moves = 0;
    int mostLocks = 0, mostLocksWithMoves = 0;
    float peak = 0.0f;
    bool finite = true;
    const auto& left = host.instance->left;
    const auto& right = host.instance->right;

    for (int round = 0; round < 3; ++round)
    {
        const int length = (int) (2.6 * rate);
        for (int start = 0; start < length; start += blockSize, ++blocks)
        {
            // The host moves parameters now and then, at the block's start.
            const bool move = random() % 6 == 0;

            numLockedMutexes = 0;
            if (move)
            {
                host.control (parameterIds[random() % std::size (parameterIds)]) = (float) (random() % 1000) / 1000.0f;
                ++moves;
            }

            host.run ([&] (LV2_Atom_Forge& forge)
            {
                for (const auto& e : events)
                    if (e.sample >= start && e.sample < start + blockSize)
                        host.midi (forge, e.sample - start, e.message.getRawData(), (uint32_t) e.message.getRawDataSize());
            });
            auto& most = move ? mostLocksWithMoves : mostLocks;
            most = std::max (most, numLockedMutexes);

            for (int i = 0; i < blockSize; ++i)
            {
                finite = finite && std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]);
                peak = std::max (peak, std::abs (left[(size_t) i]));
            }
        }
    }

    EXPECT_GT (blocks, 1000);
    EXPECT_GT (moves, 50);
    EXPECT_GT (peak, 0.05f);
    EXPECT_TRUE (finite);
    EXPECT_EQ (host.allocated, 0);

    // The processor's own locks only (the keyboard state's, the synthesiser's
    // two; RealTime.processBlock... shows there are no others). A moved
    // control reaches its parameter without a listener, so without the
    // listeners' locks.
    std::cout << "[ locks    ] at most " << mostLocks << " distinct mutexes locked in one run(), "
              << mostLocksWithMoves << " with a moved control\n";
    EXPECT_LE (mostLocks, 3);
    EXPECT_LE (mostLocksWithMoves, 3);
}
