// processBlock allocates nothing and takes only the synthesiser's lock, and
// none in an idle block, with or without an editor open. This program replaces the C and C++ allocation
// functions and pthread_mutex_lock to count what the audio thread does.
#include "MessagePump.h"
#include "Phrase.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"
#include "XErrors.h"
#include "editor/ui/LabeledControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#include "Counting.h"

namespace rtcount
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };
pthread_mutex_t* lockedMutexes[maxMutexes] {};
int numLockedMutexes = 0;
} // namespace rtcount

using namespace rtcount;

namespace
{

void noteLock (pthread_mutex_t* m)
{
    for (int i = 0; i < numLockedMutexes; ++i)
        if (lockedMutexes[i] == m)
            return;
    if (numLockedMutexes < maxMutexes)
        lockedMutexes[numLockedMutexes++] = m;
}

// operator new and delete go through malloc and free, which do the counting.
void* allocate (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (counting && p != nullptr)
        ++allocations;
    __libc_free (p);
}
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        noteLock (m);
    return real (m);
}

template <typename Object>
bool inside (const void* address, const Object& object)
{
    const auto* begin = reinterpret_cast<const char*> (&object);
    const auto* a = static_cast<const char*> (address);
    return a >= begin && a < begin + sizeof (Object);
}

TEST (RealTime, processBlockNeitherAllocatesNorTakesExtraLocks)
{
    for (int channels : { 1, 2 })
    {
        VoroProcessor p;
        const double rate = 48000.0;
        const int blockSize = 256;
        harness::prepare (p, rate, blockSize, channels);

        const auto events = phrase::varied (rate);
        juce::Random r (7);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        long blocks = 0, synthLocked = 0;
        const long allocationsBefore = allocations;
        auto* mode = p.apvts.getParameter ("mode");

        // Poly, Mono and Legato held for a round each, then switched at random.
        for (int round = 0; round < 4; ++round)
        {
            if (round < 3)
                mode->setValueNotifyingHost (mode->convertTo0to1 ((float) round));

            const int length = (int) (2.6 * rate);
            for (int start = 0; start < length; start += blockSize, ++blocks)
            {
                midi.clear();
                for (const auto& e : events)
                    if (e.sample >= start && e.sample < start + blockSize)
                        midi.addEvent (e.message, e.sample - start);

                // The host and the editor move parameters and play the
                // on-screen keyboard between blocks.
                for (auto* param : p.getParameters())
                    if (r.nextInt (8) == 0 && (param != mode || round == 3))
                        param->setValueNotifyingHost (r.nextFloat());
                if (r.nextInt (50) == 0)
                    p.keyboardQueue.noteOn (1, 30 + r.nextInt (40), 1.0f);
                if (r.nextInt (50) == 0)
                    p.keyboardQueue.allNotesOff (1);

                numLockedMutexes = 0;
                counting = true;
                p.processBlock (buffer, midi);
                counting = false;
                // The synthesiser's, and no other: every mutex locked lies
                // inside it.
                for (int i = 0; i < numLockedMutexes; ++i)
                {
                    ASSERT_TRUE (inside (lockedMutexes[i], p.synth)) << "block " << blocks;
                    synthLocked += 1;
                }
            }
        }

        // The counters did see the lock taken.
        EXPECT_GT (synthLocked, 1000);
        EXPECT_GT (blocks, 1000);
        EXPECT_EQ (allocations.load() - allocationsBefore, 0) << "channels " << channels;
    }
}

namespace
{
void mouse (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt, int what)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at,
                                  what == 2 ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                                  downAt, now, 1, what == 1);
    if (what == 0)
        target.mouseDown (event);
    else if (what == 1)
        target.mouseDrag (event);
    else
        target.mouseUp (event);
}
} // namespace

// The same with the editor open, while on the message thread (between the
// blocks, on this test's thread) the user clicks and drags over the on-screen
// keyboard, turns knobs, steps through presets and resizes the window, and
// the host plays notes: the audio thread still allocates nothing and locks
// nothing but the synthesiser.
TEST (RealTime, withTheEditorOpenTheAudioThreadOnlyLocksTheSynthesiser)
{
    VoroProcessor p;
    const double rate = 48000.0;
    const int blockSize = 128;
    harness::prepare (p, rate, blockSize, 2);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto& voro = dynamic_cast<VoroEditor&> (*editor);
    // Clicks reach only what is in a window on the screen.
    harness::installXErrorHandler();
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);

    const auto events = phrase::varied (rate);
    juce::Random r (11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    long blocks = 0, synthLocks = 0, otherLocks = 0, blocksWithScreenNotes = 0;
    const long allocationsBefore = allocations;
    juce::Point<float> down;

    for (int start = 0; start < (int) (5.0 * rate); start += blockSize, ++blocks)
    {
        midi.clear();
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + blockSize)
                midi.addEvent (e.message, e.sample - start);

        auto& keys = voro.keyboard;
        const juce::Point<float> at { r.nextFloat() * (float) keys.getWidth(), r.nextFloat() * (float) keys.getHeight() };
        switch (r.nextInt (12))
        {
            case 0: down = at; mouse (keys, at, down, 0); break;
            case 1: mouse (keys, at, down, 1); break;
            case 2: mouse (keys, at, down, 2); break;
            case 3: if (auto* knob = dynamic_cast<kelo::ui::LabeledKnob*> (voro.controls[(size_t) r.nextInt (9)].get()))
                        knob->slider.setValue (knob->slider.proportionOfLengthToValue (r.nextDouble()));
                    break;
            case 4: voro.browser.step (r.nextBool() ? 1 : -1); break;
            case 5: editor->setSize (540 + r.nextInt (900), 300 + r.nextInt (500)); break;
            default: break;
        }
        harness::dispatchPendingMessages();
        blocksWithScreenNotes += p.keyboardQueue.hasPending() ? 1 : 0;

        numLockedMutexes = 0;
        counting = true;
        p.processBlock (buffer, midi);
        counting = false;
        for (int i = 0; i < numLockedMutexes; ++i)
            (inside (lockedMutexes[i], p.synth) ? synthLocks : otherLocks) += 1;
    }

    EXPECT_GT (blocks, 1000);
    EXPECT_GT (synthLocks, 100);
    EXPECT_GT (blocksWithScreenNotes, 50);   // the clicks did play
    EXPECT_EQ (otherLocks, 0);
    EXPECT_EQ (allocations.load() - allocationsBefore, 0);
}

// An idle block, with nothing arriving and nothing sounding, takes no lock at
// all; a note from the on-screen keyboard still reaches the next block.
TEST (RealTime, anIdleBlockTakesNoLock)
{
    VoroProcessor p;
    const int blockSize = 256;
    harness::prepare (p, 48000.0, blockSize, 2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (int block = 0; block < 4; ++block)
    {
        numLockedMutexes = 0;
        counting = true;
        p.processBlock (buffer, midi);
        counting = false;
        EXPECT_EQ (numLockedMutexes, 0) << "block " << block;
        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    }

    p.keyboardQueue.noteOn (1, 45, 0.8f);
    numLockedMutexes = 0;
    counting = true;
    p.processBlock (buffer, midi);
    counting = false;
    EXPECT_GE (numLockedMutexes, 1);
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.0f);
}

// The counters do see what they guard against.
TEST (RealTime, theCountersSeeAllocationsAndLocks)
{
    const long before = allocations;
    counting = true;
    void* p = std::malloc (16);
    std::free (p);
    auto* q = new int (3);
    delete q;
    numLockedMutexes = 0;
    {
        juce::CriticalSection lock;
        const juce::ScopedLock sl (lock);
    }
    counting = false;
    EXPECT_EQ (allocations - before, 4);
    EXPECT_EQ (numLockedMutexes, 1);
    allocations = before;
}
