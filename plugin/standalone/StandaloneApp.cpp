// The Standalone app: answers --version and --help on the terminal before
// anything opens a display, and otherwise runs the framework's Standalone
// window and plug-in holder, as the framework's own application does, with an
// AudioDeviceWatch beside them: when the sound server goes away, the window's
// title says that the audio device stopped, and the app reconnects by itself
// when the server returns. Built into the Standalone program only (see
// CMakeLists.txt).
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "AudioDeviceWatch.h"

#include <cstdio>
#include <cstring>

namespace
{
// After initialise, one of mainWindow and pluginHolder is set, never both: the window owns its own
// holder, while pluginHolder stands alone when there is no display. Either way the watch refers to
// the device manager inside that holder, and the holder uses settings owned by appProperties, so
// these must outlive their users.
class VoroStandaloneApp final : public juce::JUCEApplication
{
public:
    // What the window's title says while the device is away.
    static constexpr const char* stoppedTitleSuffix = " - audio device stopped, reconnecting when it returns";

    VoroStandaloneApp()
    {
        // Set before createPluginHolder asks for the user settings, since the file's place is
        // worked out from these options: folder, then application name plus suffix.
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // A second launch runs as a program of its own instead of handing its command line to the
    // first, which leaves anotherInstanceStarted nothing to do.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Without a display no window can be made, so the holder alone keeps the plug-in and its
        // audio device running; the watch still reconnects, with no title to change.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = createPluginHolder();
            watch = std::make_unique<AudioDeviceWatch> (pluginHolder->deviceManager, [] (bool) {});
            return;
        }

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            createPluginHolder());
        mainWindow->setVisible (true);

        // The callback reaches through `this` to mainWindow, so the watch must not outlive the
        // window.
        watch = std::make_unique<AudioDeviceWatch> (mainWindow->getDeviceManager(), [this] (bool stopped)
        {
            mainWindow->setName (stopped ? getApplicationName() + stoppedTitleSuffix : getApplicationName());
        });
    }

    void shutdown() override
    {
        // The watch goes first because its destructor unregisters from the device manager owned by
        // the holder or window. The settings are written last, to include what a closing holder
        // stores in them.
        watch = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // True when a modal component was open: cancelling takes effect through later messages, so
        // quitting is tried again after 100 ms, until none is left.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                // Looked up afresh, as the application may have gone before the delay is over.
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        // The first `false` leaves the settings owned by appProperties; the holder only borrows
        // them.
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String {}, nullptr,
                                                               juce::Array<juce::StandalonePluginHolder::PluginInOuts> {}, false);
    }

    // Declared first, so destroyed last: members go in reverse order, which matches shutdown.
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;   // without a display only
    std::unique_ptr<AudioDeviceWatch> watch;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VoroStandaloneApp();
}

int main (int argc, char* argv[])
{
    // The first known option wins, wherever it stands: `foo --help --version` prints the help
    // only. Unknown arguments pass on to the framework.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("kelo-voro " KELO_VERSION "\n");
            return 0;
        }

        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::printf ("Usage: kelo-voro [--version | --help]\n"
                         "KELO VORO " KELO_VERSION ", the polyphonic sub-bass synthesiser as a program of its own:\n"
                         "it plays from its on-screen keyboard and any MIDI input (ALSA, or JACK when\n"
                         "chosen under Options) and keeps its settings in ~/.config/KELO VORO.settings.\n"
                         "Should the JACK server (jackd or PipeWire) go away, it reconnects when it returns.\n");
            return 0;
        }
    }

    // Must be set before the framework's main, which calls it to make the application object.
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
