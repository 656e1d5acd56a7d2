// GoogleTest entry point for test programs that use the framework: the
// message manager and its GUI services exist for the whole run.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // User presets live under $XDG_DATA_HOME: each test program gets a data
    // folder of its own, never the user's, and nothing is left behind.
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kelo-tests-" + juce::String ((int) ::getpid()));
    data.deleteRecursively();
    data.createDirectory();
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);

    const auto result = RUN_ALL_TESTS();
    data.deleteRecursively();
    return result;
}
