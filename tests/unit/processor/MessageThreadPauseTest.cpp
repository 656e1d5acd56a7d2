// The message thread parked while another thread takes something apart: no
// timer runs meanwhile; made on the message thread it does nothing; under
// the message manager's lock it holds at once; and a message thread that
// never comes round costs a bounded wait, not a hang.
#include "processor/MessageThreadPause.h"
#include "MessagePump.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using harness::dispatchPendingMessages;

namespace
{
struct Ticker final : juce::Timer
{
    std::atomic<int> ticks { 0 };
    void timerCallback() override { ++ticks; }
};

// Runs `work` on a thread of its own while this (the message) thread pumps
// messages, until it is done.
template <typename Work>
void onAnotherThreadWhilePumping (Work&& work)
{
    std::atomic<bool> done { false };
    std::thread other ([&] { work(); done = true; });
    while (! done)
    {
        dispatchPendingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    other.join();
}
} // namespace

TEST (MessageThreadPause, onTheMessageThreadItDoesNothing)
{
    const MessageThreadPause pause;
    EXPECT_FALSE (pause.holds());
}

TEST (MessageThreadPause, noTimerRunsWhileItHolds)
{
    Ticker ticker;
    ticker.startTimer (5);
    int during = -1;
    bool held = false;

    onAnotherThreadWhilePumping ([&]
    {
        const MessageThreadPause pause;
        held = pause.holds();
        const int before = ticker.ticks;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        during = ticker.ticks - before;
    });
    ticker.stopTimer();

    EXPECT_TRUE (held);
    EXPECT_EQ (during, 0);
}

TEST (MessageThreadPause, aMessageThreadThatNeverComesRoundCostsABoundedWait)
{
    const auto start = std::chrono::steady_clock::now();
    bool held = true;
    std::thread other ([&] { const MessageThreadPause pause (50); held = pause.holds(); });
    other.join();   // the message thread is busy here, as a host's can be
    dispatchPendingMessages();

    EXPECT_FALSE (held);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
}

// The framework's VST3 client releases its processor on a host's thread
// holding the message manager's lock: the message thread, waiting for that
// lock, is held already, and the processor goes at once.
TEST (MessageThreadPause, underTheMessageManagersLockItHoldsAtOnce)
{
    bool held = false;
    std::chrono::steady_clock::duration pauseTook {}, destructionTook {};
    onAnotherThreadWhilePumping ([&]
    {
        auto p = std::make_unique<VoroProcessor>();
        const juce::MessageManagerLock lock;
        ASSERT_TRUE (lock.lockWasGained());
        auto start = std::chrono::steady_clock::now();
        {
            const MessageThreadPause pause;
            held = pause.holds();
        }
        pauseTook = std::chrono::steady_clock::now() - start;
        start = std::chrono::steady_clock::now();
        p.reset();
        destructionTook = std::chrono::steady_clock::now() - start;
    });

    EXPECT_TRUE (held);
    EXPECT_LT (pauseTook, std::chrono::milliseconds (100));
    EXPECT_LT (destructionTook, std::chrono::milliseconds (100));
}

// A host that destroys the processor on a thread of its own (LV2 hosts may)
// while the message thread runs the parameter tree's timer.
TEST (MessageThreadPause, processorsDestroyedOnAHostThreadWhileTimersRun)
{
    onAnotherThreadWhilePumping ([]
    {
        for (int i = 0; i < 20; ++i)
        {
            VoroProcessor p;
            p.apvts.getParameter ("drive")->setValueNotifyingHost ((float) (i % 10) / 10.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (i % 4 == 0 ? 105 : 3));
        }
    });
    SUCCEED();
}

// An editor's event loop may take the message thread over on a host's GUI
// thread while another thread destroys a processor (LV2 hosts do both): the
// pause asks which thread that is while it moves. The framework reads it
// under the message manager's own lock (patch 0018), which ThreadSanitizer
// holds this test to.
TEST (MessageThreadPause, whileTheMessageThreadMovesToAnotherThread)
{
    auto* mm = juce::MessageManager::getInstance();
    std::atomic<bool> stop { false };
    std::thread takingOver ([&]
    {
        while (! stop)
        {
            mm->setCurrentThreadAsMessageThread();
            std::this_thread::yield();
        }
    });

    std::thread destroying ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            const MessageThreadPause pause (0);
            EXPECT_FALSE (pause.holds());   // nothing runs the queue meanwhile
        }
    });
    destroying.join();
    stop = true;
    takingOver.join();

    // Back on this thread, the callbacks the pauses posted run and end.
    mm->setCurrentThreadAsMessageThread();
    dispatchPendingMessages();
}
