#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// Parks the message thread in a callback of its own for as long as this
// object lives, so that nothing else runs there meanwhile (a timer reading
// what another thread is taking apart). Made on the message thread itself,
// or when there is none, it does nothing; made while holding the message
// manager's lock, it holds at once (the message thread waits for that lock
// and runs nothing else). It waits at most `patience` for
// the message thread to come round, and the message thread waits at most
// `patience` to be let go: a message thread that is not running, or one
// waiting for the caller, costs a delay, never a deadlock.
class MessageThreadPause
{
public:
    explicit MessageThreadPause (int patienceMs = 2000);
    ~MessageThreadPause();

    // Whether the message thread is parked.
    bool holds() const noexcept { return parked; }

private:
    struct Gate
    {
        juce::WaitableEvent entered, released;
    };

    std::shared_ptr<Gate> gate;
    bool parked = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPause)
};
