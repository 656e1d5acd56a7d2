// The app's audio device across its sound server, on a device type of the
// test's own whose "server" the test takes away and brings back: a device that
// stops by itself is closed and said to have stopped, and the same setup comes
// back once the device is listed again; what the user does meanwhile (no
// channel chosen, another device opened) is left as they did it.
#include "standalone/AudioDeviceWatch.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using harness::dispatchPendingMessages;

namespace
{
// A server that lists its output device, "system", while it is up; the
// machine's own card, "card", is there throughout.
struct Server
{
    bool up = true;
    int devicesMade = 0;
};

class ServerDevice final : public juce::AudioIODevice
{
public:
    ServerDevice (const juce::String& deviceName, Server& s, juce::AudioIODevice*& liveDevice)
        : AudioIODevice (deviceName, "Server"), server (s), live (liveDevice) { live = this; }
    ~ServerDevice() override
    {
        close();
        if (live == this)
            live = nullptr;
    }

    juce::StringArray getOutputChannelNames() override { return { "playback_1", "playback_2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (getName() == "system" && ! server.up)
            return "no server";
        active = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (opened && newCallback != nullptr && callback == nullptr)
        {
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }
    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // What a JACK device does when its server goes: it stops and closes.
    void serverWentAway()
    {
        stop();
        opened = false;
    }

private:
    Server& server;
    juce::AudioIODevice*& live;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger active;
    bool opened = false;
};

class ServerType final : public juce::AudioIODeviceType
{
public:
    ServerType (Server& s, juce::AudioIODevice*& liveDevice) : AudioIODeviceType ("Server"), server (s), live (liveDevice) {}

    void scanForDevices() override { names = server.up ? juce::StringArray { "system", "card" } : juce::StringArray { "card" }; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray {} : names; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d != nullptr && ! asInput ? names.indexOf (d->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        if (outputName != "card" && (outputName != "system" || ! server.up))
            return nullptr;
        ++server.devicesMade;
        return new ServerDevice (outputName, server, live);
    }

private:
    Server& server;
    juce::AudioIODevice*& live;
    juce::StringArray names;
};

// Pumps the message loop until `condition` holds, or `patience` has passed.
template <typename Condition>
bool pumpUntil (Condition condition, std::chrono::milliseconds patience = std::chrono::milliseconds (5000))
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        dispatchPendingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

void pumpFor (std::chrono::milliseconds time)
{
    pumpUntil ([] { return false; }, time);
}

struct AudioDeviceWatchTest : testing::Test
{
    Server server;
    juce::AudioIODevice* live = nullptr;
    juce::AudioDeviceManager manager;
    std::vector<bool> told;   // what the watch said, in order
    std::unique_ptr<AudioDeviceWatch> watch;

    void SetUp() override
    {
        manager.addAudioDeviceType (std::make_unique<ServerType> (server, live));
        manager.setCurrentAudioDeviceType ("Server", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "system";
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_NE (live, nullptr);
        ASSERT_TRUE (live->isPlaying());
        watch = std::make_unique<AudioDeviceWatch> (manager, [this] (bool stopped) { told.push_back (stopped); });
        dispatchPendingMessages();
    }

    void TearDown() override { watch = nullptr; }

    void serverGoes()
    {
        server.up = false;
        static_cast<ServerDevice*> (live)->serverWentAway();
    }
};
} // namespace

TEST_F (AudioDeviceWatchTest, aDeviceThatStopsByItselfIsClosedAndTheSameSetupReopensWhenItIsListedAgain)
{
    const auto chosen = manager.createStateXml();
    serverGoes();
    ASSERT_TRUE (pumpUntil ([&] { return watch->isWaitingForDevice(); }));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (told, std::vector<bool> { true });

    // Without the server it keeps waiting, and makes no device.
    const auto made = server.devicesMade;
    pumpFor (std::chrono::milliseconds (2 * AudioDeviceWatch::retryMilliseconds + 200));
    EXPECT_TRUE (watch->isWaitingForDevice());
    EXPECT_EQ (server.devicesMade, made);

    server.up = true;
    ASSERT_TRUE (pumpUntil ([&] { return ! watch->isWaitingForDevice(); }));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isPlaying());
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "system");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (told, (std::vector<bool> { true, false }));

    // The setup the user chose is what the manager keeps for the next start.
    ASSERT_NE (chosen, nullptr);
    const auto kept = manager.createStateXml();
    ASSERT_NE (kept, nullptr);
    EXPECT_TRUE (kept->isEquivalentTo (chosen.get(), false)) << kept->toString();

    // And it watches the new device as it did the first.
    serverGoes();
    ASSERT_TRUE (pumpUntil ([&] { return watch->isWaitingForDevice(); }));
    server.up = true;
    ASSERT_TRUE (pumpUntil ([&] { return ! watch->isWaitingForDevice(); }));
    EXPECT_EQ (told, (std::vector<bool> { true, false, true, false }));
}

TEST_F (AudioDeviceWatchTest, whatTheUserChoosesIsLeftAsItIs)
{
    // A device with no channel on, or closed, is the user's choice: no loss.
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (manager.getCurrentAudioDevice()->isPlaying());
    pumpFor (std::chrono::milliseconds (200));
    EXPECT_FALSE (watch->isWaitingForDevice());
    EXPECT_NE (manager.getCurrentAudioDevice(), nullptr);

    manager.closeAudioDevice();
    pumpFor (std::chrono::milliseconds (200));
    EXPECT_FALSE (watch->isWaitingForDevice());
    EXPECT_TRUE (told.empty());

    // While it waits, the machine's own card chosen under Options ends the
    // wait, and stays chosen when the server returns.
    setup.outputChannels.setRange (0, 2, true);
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_NE (live, nullptr);
    ASSERT_TRUE (live->isPlaying());
    serverGoes();
    ASSERT_TRUE (pumpUntil ([&] { return watch->isWaitingForDevice(); }));

    manager.getCurrentDeviceTypeObject()->scanForDevices();
    auto card = setup;
    card.outputDeviceName = "card";
    ASSERT_TRUE (manager.setAudioDeviceSetup (card, true).isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return ! watch->isWaitingForDevice(); }));
    server.up = true;
    pumpFor (std::chrono::milliseconds (AudioDeviceWatch::retryMilliseconds + 300));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "card");
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isPlaying());
    EXPECT_EQ (told, (std::vector<bool> { true, false }));
}
