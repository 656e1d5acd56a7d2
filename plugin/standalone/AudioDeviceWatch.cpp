#include "AudioDeviceWatch.h"

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& manager, std::function<void (bool)> onStopped)
    : deviceManager (manager), onStoppedChanged (std::move (onStopped))
{
    deviceManager.addChangeListener (this);
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopTimer();
    deviceManager.removeChangeListener (this);
}

void AudioDeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (waiting)
    {
        // The user opened a device of their own meanwhile.
        if (device != nullptr)
            setWaiting (false);
        return;
    }

    // The manager's message follows the device's stop, so the device has
    // written its state by now. A device the manager still holds but that no
    // longer plays stopped by itself: the manager starts every device it opens
    // with a channel on (one with none, as the user may choose, it never
    // starts).
    if (device == nullptr || device->isPlaying())
        return;

    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputChannels.isZero() && setup.inputChannels.isZero())
        return;

    lostSetup = setup;
    lostType = deviceManager.getCurrentAudioDeviceType();
    deviceManager.closeAudioDevice();
    setWaiting (true);
}

void AudioDeviceWatch::timerCallback()
{
    if (deviceManager.getCurrentAudioDevice() != nullptr || deviceManager.getCurrentAudioDeviceType() != lostType)
    {
        setWaiting (false);
        return;
    }

    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;

    // Back once the type lists the device again (for JACK: a server is up
    // and the client the outputs were connected to is in its graph).
    type->scanForDevices();
    const auto listed = [type] (const juce::String& name, bool input)
    { return name.isEmpty() || type->getDeviceNames (input).contains (name); };
    if (! listed (lostSetup.outputDeviceName, false) || ! listed (lostSetup.inputDeviceName, true))
        return;

    // Not as a new choice: the settings keep the setup the user chose.
    if (deviceManager.setAudioDeviceSetup (lostSetup, false).isEmpty())
        if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->isPlaying())
            setWaiting (false);
}

void AudioDeviceWatch::setWaiting (bool shouldWait)
{
    if (shouldWait == waiting)
        return;

    waiting = shouldWait;
    if (waiting)
        startTimer (retryMilliseconds);
    else
        stopTimer();

    if (onStoppedChanged)
        onStoppedChanged (waiting);
}
