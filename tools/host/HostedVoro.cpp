#include "HostedVoro.h"

namespace
{
std::unique_ptr<juce::AudioPluginFormat> formatFor (HostedVoro::Format format)
{
    if (format == HostedVoro::Format::lv2)
        return std::make_unique<juce::LV2PluginFormat>();

    return std::make_unique<juce::VST3PluginFormat>();
}
} // namespace

HostedVoro::Format HostedVoro::formatOf (const juce::File& bundle)
{
    return bundle.getFileExtension().equalsIgnoreCase (".lv2") ? Format::lv2 : Format::vst3;
}

juce::String HostedVoro::nameOf (Format format)
{
    return format == Format::lv2 ? "LV2" : "VST3";
}

juce::OwnedArray<juce::PluginDescription> HostedVoro::scan (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    formatFor (formatOf (bundle))->findAllTypesForFile (found, bundle.getFullPathName());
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

    // The LV2 side finds plug-ins by URI in the world that the scan loaded
    // the bundle into, so one format object serves both steps.
    const auto format = formatFor (formatOf (bundle));
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no " + nameOf (formatOf (bundle)) + " plug-in";
        return {};
    }

    return format->createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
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

namespace
{
// The property under which the LV2 plug-in stores the processor's
// state, as its URI ends; its value is the string literal that follows.
const char* const lv2StateProperty = "StateString>";

// Where the string literal after the state property starts and ends (the
// positions of its quotes), or -1 when there is none.
juce::Range<int> lv2StateLiteral (const juce::String& turtle)
{
    const auto property = turtle.indexOf (lv2StateProperty);
    if (property < 0)
        return { -1, -1 };

    const auto open = turtle.indexOfChar (property, '"');
    if (open < 0)
        return { -1, -1 };

    for (auto i = open + 1; i < turtle.length(); ++i)
    {
        if (turtle[i] == '\\')
            ++i;
        else if (turtle[i] == '"')
            return { open, i };
    }

    return { -1, -1 };
}

// The text as the inside of a Turtle string literal (bytes of UTF-8 from
// 0x80 up stand for themselves).
juce::String turtleEscaped (const juce::String& text)
{
    juce::MemoryOutputStream escaped;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (c == '"' || c == '\\')
            escaped << "\\" << juce::String::charToString (c);
        else if (c < 0x20 || c == 0x7f)
            escaped << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            escaped.writeByte ((char) c);
    }
    return escaped.toUTF8();
}
} // namespace

juce::String HostedVoro::lv2StateText (const juce::MemoryBlock& hostState)
{
    const auto turtle = hostState.toString();
    const auto literal = lv2StateLiteral (turtle);
    return literal.getStart() < 0 ? juce::String() : turtle.substring (literal.getStart() + 1, literal.getEnd());
}

juce::MemoryBlock HostedVoro::withLv2StateText (const juce::MemoryBlock& hostState, const juce::String& text)
{
    const auto turtle = hostState.toString();
    const auto literal = lv2StateLiteral (turtle);
    if (literal.getStart() < 0)
        return hostState;

    const auto replaced = turtle.substring (0, literal.getStart() + 1) + turtleEscaped (text)
                        + turtle.substring (literal.getEnd());
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
}
