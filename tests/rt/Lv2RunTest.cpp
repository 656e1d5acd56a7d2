// The LV2 plug-in's run() adds no allocation and no lock to the processor's.
// The built LV2 binary is driven through the bare LV2 C interface, as a
// host's audio thread drives it: MIDI in an atom sequence, parameters on
// their control ports, audio out, and the counters of this program watching
// each run() call.
#include "BareLv2.h"
#include "Counting.h"
#include "Phrase.h"

#include "XErrors.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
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

// The same with the editor open in a host's window: the built binary's UI,
// made through its LV2 descriptor in a bare X11 parent window with instance
// access, driven from this thread (the host's GUI thread) with idle calls
// and port events, while a thread of its own runs the blocks and moves the
// control ports. The audio thread allocates nothing and takes no lock beyond
// the processor's.
TEST (RealTimeLv2, runNeitherAllocatesNorLocksWithTheEditorOpen)
{
    harness::installXErrorHandler();
    auto* display = static_cast<Display*> (harness::openXDisplay());
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    barelv2::Host host;
    ASSERT_NE (host.instance->handle, nullptr);

    const std::string bundle = std::string (KELO_BUILT_LV2_BUNDLE) + "/";
    void* library = dlopen ((bundle + "libKELO VORO.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr);
    auto* uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (uiEntry, nullptr);
    const LV2UI_Descriptor* ui = uiEntry (0);
    ASSERT_NE (ui, nullptr);

    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 600, 0, 0, 0);
    XMapWindow (display, parent);
    XFlush (display);

    struct Written { std::atomic<int> count { 0 }; } written;
    const LV2_Feature mapF { LV2_URID__map, &host.instance->mapFeature }, parentF { LV2_UI__parent, (void*) parent },
                      accessF { LV2_INSTANCE_ACCESS_URI, host.instance->handle };
    const LV2_Feature* features[] = { &mapF, &parentF, &accessF, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui->instantiate (ui, KELO_LV2_URI, bundle.c_str(),
                                           [] (LV2UI_Controller c, uint32_t, uint32_t, uint32_t, const void*)
                                           { ++static_cast<Written*> (c)->count; },
                                           &written, &widget, features);
    ASSERT_NE (handle, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    constexpr int blockSize = barelv2::Host::announced;
    const auto events = phrase::varied (48000.0);
    std::atomic<bool> done { false };
    std::atomic<int> mostLocks { 0 };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
    {
        uint32_t seed = 11;
        for (int round = 0; round < 2; ++round)
        {
            for (int start = 0; start < (int) (2.6 * 48000.0); start += blockSize, ++blocks)
            {
                seed = seed * 1664525u + 1013904223u;
                if ((seed >> 8) % 4 == 0)
                    host.control (barelv2::ids[(seed >> 12) % 9]) = (float) ((seed >> 16) % 1000) / 1000.0f;

                numLockedMutexes = 0;
                host.run ([&] (LV2_Atom_Forge& forge)
                {
                    for (const auto& e : events)
                        if (e.sample >= start && e.sample < start + blockSize)
                            host.midi (forge, e.sample - start, e.message.getRawData(), (uint32_t) e.message.getRawDataSize());
                });
                mostLocks = std::max (mostLocks.load(), numLockedMutexes);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }
        done = true;
    });

    // The host's GUI thread: idle calls, and the host's own moves of a port.
    int calls = 0;
    while (! done)
    {
        const float value = (float) (calls % 100) / 100.0f;
        ui->port_event (handle, barelv2::firstControl + 1, sizeof value, 0, &value);
        idle->idle (handle);
        ++calls;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    audio.join();

    ui->cleanup (handle);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);

    EXPECT_GT (blocks.load(), 800);
    EXPECT_GT (calls, 20);
    EXPECT_EQ (host.allocated, 0);
    EXPECT_LE (mostLocks.load(), 3);
    EXPECT_EQ (written.count.load(), 0) << "the host's own moves are not written back";
}
