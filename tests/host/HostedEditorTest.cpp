// The editor as a host sees it: through the framework's VST3 and LV2 hosting
// sides (the LV2 UI embeds the same editor), opened in a real (virtual) X
// window and closed again.
#include "HostTestSupport.h"
#include "XErrors.h"

#include <gtest/gtest.h>


namespace juce::detail
{
// The framework's Linux message pump; it also drives the plug-in's run-loop handlers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
// Runs the host's message loop for a while, so that the plug-in view gets
// attached, painted and its timers run.
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

bool haveDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

struct Format
{
    const char* name;
    juce::File (*bundle)();
};

class HostedEditor : public testing::TestWithParam<Format> {};
} // namespace

TEST_P (HostedEditor, instanceReportsAnEditor)
{
    auto instance = hosttest::create (GetParam().bundle());
    ASSERT_NE (instance, nullptr);

    EXPECT_TRUE (instance->hasEditor());
}

TEST_P (HostedEditor, opensAt720x400AndClosesCleanly)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";

    auto instance = hosttest::create (GetParam().bundle());
    ASSERT_NE (instance, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        harness::installXErrorHandler();

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (instance->getActiveEditor(), editor.get());

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        harness::installXErrorHandler();
        pumpMessages (300);

        ASSERT_NE (editor->getPeer(), nullptr);
        EXPECT_GT (editor->getNumChildComponents(), 0); // the plug-in's view is embedded
        EXPECT_EQ (editor->getWidth(), 720);
        EXPECT_EQ (editor->getHeight(), 400);

        editor->setVisible (false);
        editor->removeFromDesktop();
        editor.reset();
        pumpMessages (100);

        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    instance.reset();
    pumpMessages (50);
}

// A VST3 host resizes the plug-in's view within the limits and proportion
// that the plug-in states (the framework's LV2 host offers no resizing: the
// framework's LV2 UI lists both of LV2's resize extensions).
TEST (HostedEditorSize, vst3HostResizesWithinTheLimitsAndTheProportion)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (scripts/test runs it under Xvfb)";

    auto instance = hosttest::create (hosttest::bundle());
    ASSERT_NE (instance, nullptr);
    harness::installXErrorHandler();

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isResizable());

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    harness::installXErrorHandler();
    pumpMessages (300);

    const struct { int width, height; } requests[] = { { 1000, 1000 }, { 3000, 900 }, { 100, 100 }, { 1080, 600 } };

    for (const auto& r : requests)
    {
        SCOPED_TRACE (testing::Message() << r.width << " x " << r.height);
        editor->setSize (r.width, r.height);
        pumpMessages (100);

        EXPECT_GE (editor->getWidth(), 540);
        EXPECT_LE (editor->getWidth(), 1440);
        EXPECT_GE (editor->getHeight(), 300);
        EXPECT_LE (editor->getHeight(), 800);
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1.8, 0.01);
    }

    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 600);

    // The size the host settled on is kept with the instance's state.
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    editor->setVisible (false);
    editor->removeFromDesktop();
    editor.reset();
    pumpMessages (100);

    auto second = hosttest::create (hosttest::bundle());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    editor.reset (second->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 600);

    editor.reset();
    second.reset();
    instance.reset();
    pumpMessages (50);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor,
                          testing::Values (Format { "VST3", &hosttest::bundle }, Format { "LV2", &hosttest::lv2Bundle }),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });
