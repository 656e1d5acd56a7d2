#include "MessageThreadPause.h"

MessageThreadPause::MessageThreadPause (int patienceMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return;

    // A caller holding the message manager's lock (the framework's VST3
    // client releases its processor so on Linux) has the message thread
    // parked already, waiting for that lock: a callback posted now would only
    // run after the wait.
    if (mm->currentThreadHasLockedMessageManager())
    {
        parked = true;
        return;
    }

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
