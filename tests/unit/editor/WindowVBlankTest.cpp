// A window on the screen calls its display-refresh listeners and paints what
// was repainted, also after it sat idle: the refresh timer of an idle window
// sleeps, and a repaint or a new listener must wake it.
#include "MessagePump.h"
#include "XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        harness::dispatchPendingMessages();
        juce::Thread::sleep (2);
    }
}

struct CountingWindow final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }

    int paints = 0;
};
} // namespace

TEST (WindowVBlank, anIdleWindowStillCallsNewListenersAndPaintsRepaints)
{
    const auto* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display";

    harness::installXErrorHandler();
    CountingWindow window;
    window.setBounds (40, 40, 200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    harness::installXErrorHandler();

    // Long enough for the first paint and for the refresh timer to go idle.
    pumpFor (500);
    ASSERT_NE (window.getPeer(), nullptr);

    int calls = 0;
    {
        juce::VBlankAttachment attachment (&window, [&calls] { ++calls; });
        pumpFor (300);
    }
    EXPECT_GT (calls, 3);

    pumpFor (300);
    const int paintsBefore = window.paints;
    window.repaint();
    pumpFor (300);
    EXPECT_GT (window.paints, paintsBefore);

    window.removeFromDesktop();
}
