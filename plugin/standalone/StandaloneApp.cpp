// The Standalone app's entry point: answers --version and --help on the
// terminal before anything opens a display, and otherwise starts the
// framework's own Standalone application, as its default entry point does.
// Built into the Standalone program only (see CMakeLists.txt).
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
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
                         "chosen under Options) and keeps its settings in ~/.config/KELO VORO.settings.\n");
            return 0;
        }
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
