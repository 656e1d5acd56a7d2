#pragma once

// Runs the framework's pending messages (timers, async updates) on the test's
// thread, which is the message thread of the test programs.
namespace juce::detail
{
// The framework's Linux message pump.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace harness
{
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace harness
