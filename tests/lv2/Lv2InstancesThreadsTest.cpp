// The built LV2 binary as a host with many tracks drives it: eight threads
// each make, activate, run, deactivate and destroy instances of their own,
// in step (every thread at the same step at once) and out of step, paced
// like an audio thread and flat out, while another thread makes and destroys
// instances on its own and this thread saves the state of the ones that run.
// LV2 lets a host call different instances on different threads at the same
// time; what the instances share (the framework, its message thread, its
// window system) must hold. Run again under ThreadSanitizer (scripts/test),
// where any race fails it.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr uint32_t numPorts = 7 + 14;

const LV2_Descriptor* loadDescriptor()
{
    const std::string binary = std::string (KELO_BUILT_LV2_BUNDLE) + "/libKELO VORO.so";
    void* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor")) : nullptr;
    return entry != nullptr ? entry (0) : nullptr;
}

// The steps of a round, for the threads that take them together.
class Barrier
{
public:
    explicit Barrier (int n) : count (n) {}

    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        const auto phase = generation;
        if (++waiting == count)
        {
            waiting = 0;
            ++generation;
            changed.notify_all();
            return;
        }
        changed.wait (lock, [&] { return generation != phase; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    const int count;
    int waiting = 0;
    long generation = 0;
};

// One instance, step by step, on the ports a host gives it: a note at the
// first block, the output atom offered in full, controls at their defaults.
class Track
{
public:
    explicit Track (const LV2_Descriptor& d) : descriptor (d)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        lv2_atom_forge_init (&forge, &urids.feature);
        std::fill (std::begin (controls), std::end (controls), 0.0f);
        const float defaults[] = { 0.3f, 0.25f, 0.003f, 0.4f, 0.8f, 0.15f, 0.2f, 0.3f, -6.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.7f };
        std::copy (std::begin (defaults), std::end (defaults), controls + 7);
        controls[6] = 1.0f;   // enabled
    }

    ~Track() { cleanup(); }

    bool instantiate()
    {
        const LV2_Feature mapF { LV2_URID__map, &urids.feature }, optionsF { LV2_OPTIONS__options, options },
                          boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapF, &optionsF, &boundedF, nullptr };
        const std::string bundle = std::string (KELO_BUILT_LV2_BUNDLE) + "/";
        handle = descriptor.instantiate (&descriptor, rate, bundle.c_str(), features);
        if (handle == nullptr)
            return false;

        void* ports[] = { left.data(), right.data(), in.data(), out.data() };
        for (uint32_t i = 0; i < numPorts; ++i)
            descriptor.connect_port (handle, i, i < 4 ? ports[i] : &controls[i]);
        return true;
    }

    void activate() { descriptor.activate (handle); block = 0; }

    // `blocks` blocks, the first with a note on; paced, each block starts
    // when an audio thread's would.
    void play (int blocks, bool paced)
    {
        auto next = Clock::now();
        for (int b = 0; b < blocks; ++b, ++block)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in.data()), in.size() * sizeof (in[0]));
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_sequence_head (&forge, &frame, 0);
            if (block == 0)
            {
                const uint8_t noteOn[] { 0x90, 40, 100 };
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_atom (&forge, sizeof noteOn, urids (LV2_MIDI__MidiEvent));
                lv2_atom_forge_write (&forge, noteOn, sizeof noteOn);
            }
            lv2_atom_forge_pop (&forge, &frame);

            auto* output = reinterpret_cast<LV2_Atom*> (out.data());
            output->size = (uint32_t) (out.size() * sizeof (out[0]) - sizeof (LV2_Atom));
            output->type = urids (LV2_ATOM__Chunk);

            descriptor.run (handle, (uint32_t) blockSize);
            rendered.insert (rendered.end(), left.begin(), left.end());

            if (paced)
            {
                next += std::chrono::microseconds ((long) (1.0e6 * blockSize / rate));
                std::this_thread::sleep_until (next);
            }
        }
    }

    void deactivate() { descriptor.deactivate (handle); }

    void cleanup()
    {
        if (handle != nullptr)
            descriptor.cleanup (handle);
        handle = nullptr;
    }

    // The first `frames` frames it rendered since the last call, taken.
    std::vector<float> take (size_t frames)
    {
        std::vector<float> first (rendered.begin(), rendered.begin() + (long) std::min (frames, rendered.size()));
        rendered.clear();
        return first;
    }

    const LV2_Descriptor& descriptor;
    LV2_Handle handle = nullptr;

private:
    lv2host::UridMap urids;
    int32_t maxBlock = blockSize;
    LV2_Options_Option options[2];
    LV2_Atom_Forge forge;
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    std::vector<uint64_t> in = std::vector<uint64_t> (512), out = std::vector<uint64_t> (512);
    float controls[numPorts];
    int block = 0;
    std::vector<float> rendered;
};

// An instance a thread has running, which the host's main thread may save
// meanwhile (LV2 lets save() meet run(), not instantiate or cleanup).
struct Running
{
    std::mutex door;
    Track* track = nullptr;
};

// Ends the program when the threads have not come back in time: a hang
// shows as one, not as the test runner's timeout.
class Watchdog
{
public:
    explicit Watchdog (std::chrono::seconds patience)
        : thread ([this, patience]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (! changed.wait_for (lock, patience, [this] { return done; }))
            {
                std::fprintf (stderr, "The instances' threads hung: still running after %lld s\n", (long long) patience.count());
                std::abort();
            }
        })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};
} // namespace

TEST (Lv2InstancesThreads, eightThreadsMakeRunAndDestroyInstancesTogether)
{
    const auto* descriptor = loadDescriptor();
    ASSERT_NE (descriptor, nullptr);
    // Discovery (extension_data) meets no other call: asked before the threads start.
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    ASSERT_NE (state, nullptr);

    constexpr int numThreads = 8, mostBlocks = 200;

    // What one instance alone renders of the note.
    std::vector<float> reference;
    {
        Track alone (*descriptor);
        ASSERT_TRUE (alone.instantiate());
        alone.activate();
        alone.play (mostBlocks, false);
        alone.deactivate();
        reference = alone.take ((size_t) (mostBlocks * blockSize));
    }
    ASSERT_GT (*std::max_element (reference.begin(), reference.end()), 0.05f);

    struct Case
    {
        const char* what;
        bool inStep, paced;
        int blocks, rounds;
    };
    // Paced, 10 blocks take 53 ms. Flat out, few blocks make many rounds of
    // the framework's start and shutdown with every thread at once (where a
    // fault shows about once in a hundred rounds), and many blocks keep the
    // instances running while the others are made, saved and destroyed.
    // ThreadSanitizer sees a race whether or not it harms: a quarter there.
   #if defined (__SANITIZE_THREAD__)
    constexpr int scale = 4;
   #else
    constexpr int scale = 1;
   #endif
    const Case cases[] {
        { "in step, paced", true, true, 10, 20 / scale },
        { "in step, flat out", true, false, 2, 200 / scale },
        { "out of step, paced", false, true, 10, 20 / scale },
        { "out of step, flat out", false, false, mostBlocks, 20 / scale },
    };
    std::atomic<int> saved { 0 };

    const Watchdog watchdog (std::chrono::seconds (120));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto frames = (size_t) (c.blocks * blockSize);
        const std::vector<float> expected (reference.begin(), reference.begin() + (long) frames);
        const auto started = Clock::now();
        const int savesBefore = saved.load();
        Barrier step (numThreads);
        Running running[numThreads];
        std::atomic<int> finished { 0 }, failed { 0 }, mismatched { 0 }, churned { 0 }, emptySaves { 0 };

        std::vector<std::thread> threads;
        for (int t = 0; t < numThreads; ++t)
        {
            threads.emplace_back ([&, t]
            {
                std::minstd_rand random ((unsigned) t + 1);
                const auto next = [&]
                {
                    if (c.inStep)
                        step.arriveAndWait();
                    else
                        std::this_thread::sleep_for (std::chrono::microseconds (random() % 3000));
                };

                for (int round = 0; round < c.rounds; ++round)
                {
                    Track track (*descriptor);
                    next();
                    const bool made = track.instantiate();
                    failed += made ? 0 : 1;
                    next();
                    if (made)
                    {
                        track.activate();
                        const std::lock_guard<std::mutex> lock (running[t].door);
                        running[t].track = &track;
                    }
                    next();
                    if (made)
                        track.play (c.blocks, c.paced);
                    next();
                    if (made)
                    {
                        {
                            const std::lock_guard<std::mutex> lock (running[t].door);
                            running[t].track = nullptr;
                        }
                        track.deactivate();
                    }
                    next();
                    track.cleanup();
                    if (made && track.take (frames) != expected)
                        ++mismatched;
                }
                ++finished;
            });
        }

        // A host's other work: instances made and destroyed unactivated, now
        // and then, so that the last of all goes at times and the next comes.
        std::thread churn ([&]
        {
            std::minstd_rand random (99);
            while (finished < numThreads)
            {
                {
                    Track track (*descriptor);
                    if (! track.instantiate())
                        ++failed;
                }
                ++churned;
                std::this_thread::sleep_for (std::chrono::microseconds (random() % 2000));
            }
        });

        // The session saved while the tracks play.
        while (finished < numThreads)
        {
            for (auto& r : running)
            {
                const std::lock_guard<std::mutex> lock (r.door);
                if (r.track == nullptr)
                    continue;
                lv2host::StoredState stored;
                state->save (r.track->handle, &lv2host::StoredState::store, &stored, 0, nullptr);
                ++saved;
                if (stored.entries.empty() || stored.entries.begin()->second.bytes.size() < 100)
                    ++emptySaves;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        for (auto& thread : threads)
            thread.join();
        churn.join();

        EXPECT_EQ (failed.load(), 0);
        EXPECT_EQ (mismatched.load(), 0) << "an instance's note sounded other than one alone";
        EXPECT_GT (churned.load(), 0);
        EXPECT_EQ (emptySaves.load(), 0);
        std::printf ("[ threads  ] %s: %d rounds of %d threads, %d made and destroyed besides, %d saves, %.1f s\n", c.what, c.rounds,
                     numThreads, churned.load(), saved.load() - savesBefore, std::chrono::duration<double> (Clock::now() - started).count());
    }
    EXPECT_GT (saved.load(), 0);
}
