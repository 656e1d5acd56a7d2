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

namespace
{
// The element under which the framework's VST3 host keeps the component's
// state, base-64 encoded, in the state it saves.
const char* const componentElement = "IComponent";
} // namespace

juce::MemoryBlock HostedVoro::componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock result;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName (componentElement))
            if (! result.fromBase64Encoding (element->getAllSubText()))
                result.reset();

    return result;
}

juce::MemoryBlock HostedVoro::withComponentState (const juce::MemoryBlock& hostState,
                                                  const juce::MemoryBlock& componentState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("VST3PluginState");

    auto* element = xml->getChildByName (componentElement);

    if (element == nullptr)
        element = xml->createNewChildElement (componentElement);

    element->deleteAllTextElements();
    element->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}
