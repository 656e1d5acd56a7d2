// The LV2 wrapper's run() adds no allocation to the processor's. The built
// LV2 binary is driven through the bare LV2 C interface, as a host's audio
// thread drives it: MIDI and parameter messages in an atom sequence, audio
// out, and the counters of this program watching each run() call.
#include "BareLv2.h"
#include "Counting.h"
#include "Phrase.h"

#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace rtcount;

using barelv2::UridMap;
using barelv2::findDescriptor;

TEST (RealTimeLv2, runNeitherAllocatesInTheWrapperNorInTheProcessor)
{
    const std::string bundle = std::string (KELO_BUILT_LV2_BUNDLE) + "/";
    void* library = dlopen ((bundle + "libKELO VORO.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto* descriptor = findDescriptor (library);
    ASSERT_NE (descriptor, nullptr);

    const double rate = 48000.0;
    constexpr int blockSize = 256;

    UridMap urids;
    LV2_URID_Map mapFeature { &urids, &UridMap::map };
    int32_t maxBlock = blockSize;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapF { LV2_URID__map, &mapFeature }, optionsF { LV2_OPTIONS__options, (void*) options },
                      boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapF, &optionsF, &boundedF, nullptr };

    LV2_Handle plugin = descriptor->instantiate (descriptor, rate, bundle.c_str(), features);
    ASSERT_NE (plugin, nullptr);

    // Ports as the bundle's data lists them: audio out left and right, atom
    // in and out, latency, free-wheeling, enabled.
    std::vector<float> left (blockSize), right (blockSize);
    constexpr uint32_t sequenceBytes = 16384;
    std::vector<uint64_t> in (sequenceBytes / 8), out (sequenceBytes / 8);
    float latency = 0, freeWheeling = 0, enabled = 1;
    void* ports[] = { left.data(), right.data(), in.data(), out.data(), &latency, &freeWheeling, &enabled };
    for (uint32_t i = 0; i < 7; ++i)
        descriptor->connect_port (plugin, i, ports[i]);

    const auto midiEvent = urids (LV2_MIDI__MidiEvent);
    const auto patchSet = urids (LV2_PATCH__Set), patchProperty = urids (LV2_PATCH__property),
               patchValue = urids (LV2_PATCH__value);
    const char* const parameterIds[] = { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume" };
    std::vector<LV2_URID> parameterUrids;
    for (auto* id : parameterIds)
        parameterUrids.push_back (urids ((std::string (KELO_LV2_URI) + ":" + id).c_str()));

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &mapFeature);

    descriptor->activate (plugin);

    const auto events = phrase::varied (rate);
    uint32_t seed = 7;
    const auto random = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };

    long blocks = 0, moves = 0;
    int mostLocks = 0, mostLocksWithMoves = 0;
    float peak = 0.0f;
    bool finite = true;
    const long allocationsBefore = allocations;

    for (int round = 0; round < 3; ++round)
    {
        const int length = (int) (2.6 * rate);
        for (int start = 0; start < length; start += blockSize, ++blocks)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in.data()), sequenceBytes);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            // The host moves parameters now and then, at the block's start.
            const bool move = random() % 6 == 0;
            if (move)
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, parameterUrids[random() % parameterUrids.size()]);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, (float) (random() % 1000) / 1000.0f);
                lv2_atom_forge_pop (&forge, &object);
                ++moves;
            }

            for (const auto& e : events)
                if (e.sample >= start && e.sample < start + blockSize)
                {
                    lv2_atom_forge_frame_time (&forge, e.sample - start);
                    lv2_atom_forge_atom (&forge, (uint32_t) e.message.getRawDataSize(), midiEvent);
                    lv2_atom_forge_write (&forge, e.message.getRawData(), (uint32_t) e.message.getRawDataSize());
                }

            lv2_atom_forge_pop (&forge, &sequence);

            // The output sequence's size is its capacity, as hosts hand it over.
            auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (out.data());
            outSequence->atom.size = sequenceBytes - sizeof (LV2_Atom);
            outSequence->atom.type = 0;

            numLockedMutexes = 0;
            counting = true;
            descriptor->run (plugin, blockSize);
            counting = false;
            auto& most = move ? mostLocksWithMoves : mostLocks;
            most = std::max (most, numLockedMutexes);

            for (int i = 0; i < blockSize; ++i)
            {
                finite = finite && std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]);
                peak = std::max (peak, std::abs (left[(size_t) i]));
            }
        }
    }

    descriptor->deactivate (plugin);
    descriptor->cleanup (plugin);

    EXPECT_GT (blocks, 1000);
    EXPECT_GT (moves, 50);
    EXPECT_GT (peak, 0.05f);
    EXPECT_TRUE (finite);
    EXPECT_EQ (allocations.load() - allocationsBefore, 0);

    // The processor's own locks (the keyboard state's, the synthesiser's two;
    // RealTime.processBlock... shows there are no others) and the callback
    // lock the wrapper holds around processBlock, as the VST3 wrapper does. A
    // parameter message also passes the parameter's and the processor's
    // listener locks on its way to the processor's listeners.
    std::cout << "[ locks    ] at most " << mostLocks << " distinct mutexes locked in one run(), "
              << mostLocksWithMoves << " with a parameter message\n";
    EXPECT_LE (mostLocks, 4);
    EXPECT_LE (mostLocksWithMoves, 6);

    // The library stays loaded: the framework inside it keeps threads and
    // statics until the program ends.
}
