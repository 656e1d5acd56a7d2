// Keeps the Standalone app's audio device running across its sound server.
// A device that stops by itself (a JACK server, jackd2's or PipeWire's, that
// went away while the app played) is closed, the app is told, and the same
// setup is opened again, once a second, as soon as its type lists the device
// once more: the app's ports come back, connected as they were chosen, and
// the processor with every setting it had. A device the user closes or
// replaces under Options is theirs: the watch lets it be.
//
// Everything here runs on the message thread: the manager's change message
// says that its device stopped; the device's own threads are not touched.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

class AudioDeviceWatch final : private juce::ChangeListener,
                               private juce::Timer
{
public:
    // onStoppedChanged (true) once the device stopped by itself, (false)
    // once it runs again (or the user chose another one).
    AudioDeviceWatch (juce::AudioDeviceManager& manager, std::function<void (bool stopped)> onStoppedChanged);
    ~AudioDeviceWatch() override;

    bool isWaitingForDevice() const noexcept { return waiting; }

    // How often a stopped device is looked for.
    static constexpr int retryMilliseconds = 1000;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void setWaiting (bool shouldWait);

    juce::AudioDeviceManager& deviceManager;
    std::function<void (bool)> onStoppedChanged;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    juce::String lostType;
    bool waiting = false;
};
