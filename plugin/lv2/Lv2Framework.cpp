#include "Lv2Framework.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <optional>

namespace
{
// The framework and its message thread, which stops first when they go: a
// message thread left running would meet the window system's shutdown (an X
// display closed under it) or a message manager deleted under it.
struct Running
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::optional<juce::SharedResourcePointer<juce::detail::MessageThread>> messageThread;

    Running()
    {
        if (Lv2Framework::ownsMessageLoop())
            messageThread.emplace();
    }
};

// Read and written within a turn.
std::weak_ptr<Running> running;
} // namespace

std::mutex& Lv2Framework::turns()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<void> Lv2Framework::use()
{
    // Asked before the first start makes a message manager.
    ownsMessageLoop();

    if (auto shared = running.lock())
        return shared;

    auto shared = std::make_shared<Running>();
    running = shared;
    return shared;
}

bool Lv2Framework::ownsMessageLoop()
{
    static const bool owns = juce::MessageManager::getInstanceWithoutCreating() == nullptr;
    return owns;
}
