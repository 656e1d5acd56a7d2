#include "HostedVoro.h"

juce::OwnedArray<juce::PluginDescription> HostedVoro::scan (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> HostedVoro::create (const juce::File& bundle, double sampleRate,
                                                               int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return {};
    }

    const auto found = scan (bundle);
    if (found.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no VST3 plug-in";
        return {};
    }

    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}
