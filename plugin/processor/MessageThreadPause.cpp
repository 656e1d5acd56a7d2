/*
 * Posts a callback that blocks the message thread until the destructor signals it or patience runs
 * out.
 */
#include "MessageThreadPause.h"

MessageThreadPause::MessageThreadPause (int patienceMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return;

    // Shared with the callback, which may run after this object is gone.
    gate = std::make_shared<Gate>();
    const bool posted = juce::MessageManager::callAsync ([g = gate, patienceMs]
    {
        g->entered.signal();
        g->released.wait (patienceMs);
    });
    parked = posted && gate->entered.wait (patienceMs);
}

MessageThreadPause::~MessageThreadPause()
{
    if (gate != nullptr)
        gate->released.signal();
}
