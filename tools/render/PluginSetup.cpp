#include "PluginSetup.h"

#include "HostedVoro.h"
#include "ParameterTable.h"
#include "presets/PresetLibrary.h"
#include "processor/Params.h"
#include "presets/Presets.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace
{
constexpr const char* pluginName = "KELO VORO";
constexpr const char* manufacturerName = "KELO Audio";

juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& instance, const ParameterInfo& info)
{
    // The VST3 side identifies parameters by number; the names are what the
    // plug-in reports for them.
    for (auto* param : instance.getParameters())
        if (param->getName (64) == info.name)
            return param;

    return nullptr;
}

juce::StringArray programNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        names.add (instance.getProgramName (i));
    return names;
}

juce::String quotedList (const juce::StringArray& names)
{
    juce::StringArray quoted;
    for (const auto& n : names)
        quoted.add ("\"" + n + "\"");
    return quoted.joinIntoString (", ");
}

// A user preset by the path of its file, or by its name in the presets
// folder, or why it cannot be read; nothing when there is no such preset.
std::optional<PresetFile::Read> readUserPresetAsSaved (const juce::String& nameOrPath)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath);
    if (nameOrPath.endsWithIgnoreCase (PresetFile::extension) || file.existsAsFile())
    {
        auto read = PresetFile::fromFile (file);
        if (! read.ok())
            read.error = "the preset file \"" + file.getFullPathName() + "\" cannot be read: " + read.error;
        return read;
    }

    for (const auto& entry : PresetLibrary().scan())
    {
        if (entry.name != nameOrPath)
            continue;
        if (! entry.readable())
            return PresetFile::Read { {}, "the preset \"" + nameOrPath + "\" cannot be read: " + entry.error };
        return PresetFile::fromFile (entry.file);
    }

    return std::nullopt;
}

// The same, with the parameters an earlier version's file lacks at their
// values before, as the plug-in loads it.
std::optional<PresetFile::Read> readUserPreset (const juce::String& nameOrPath)
{
    auto read = readUserPresetAsSaved (nameOrPath);
    if (read && read->ok())
        Params::completeWithAdditions (read->contents.values);
    return read;
}

juce::StringArray userPresetNames()
{
    juce::StringArray names;
    for (const auto& entry : PresetLibrary().scan())
        if (entry.readable())
            names.add (entry.name);
    return names;
}

// The plug-in's own reading of a plain value, as a typed value is read.
juce::String plainText (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}
} // namespace

juce::File PluginSetup::chooseBundle (const RenderOptions& options)
{
    if (options.bundle != juce::File())
        return options.bundle;

    // An installed renderer plays the plug-in installed with it, whatever a
    // build tree or the home folder holds: /usr/bin/voro-render takes
    // /usr/lib/vst3/KELO VORO.vst3 (also when unpacked under another root).
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto installed = programFolder.getSiblingFile ("lib").getChildFile ("vst3/KELO VORO.vst3");
    if (installed.isDirectory())
        return installed;

    const juce::File built (KELO_BUILT_BUNDLE);
    if (built.exists())
        return built;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/KELO VORO.vst3");
}

std::unique_ptr<juce::AudioPluginInstance> PluginSetup::load (const juce::File& bundle, const RenderOptions& options,
                                                              juce::String& error)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
    {
        error = "there is no plug-in bundle at " + path + " (build the plug-in, or give --bundle)";
        return {};
    }

    const auto found = HostedVoro::scan (bundle);
    if (found.isEmpty())
    {
        const auto format = HostedVoro::formatOf (bundle);
        error = path + (format == HostedVoro::Format::lv2 ? " is not an " : " is not a ") + HostedVoro::nameOf (format)
              + " plug-in that can be loaded";
        return {};
    }

    const bool isVoro = std::any_of (found.begin(), found.end(), [] (const auto* d)
                                     { return d->name == pluginName && d->manufacturerName == manufacturerName; });
    if (! isVoro)
    {
        error = path + " is not " + juce::String (pluginName) + ": it holds \"" + found[0]->name + "\" by \""
              + found[0]->manufacturerName + "\"";
        return {};
    }

    auto instance = HostedVoro::create (bundle, options.sampleRate, options.blockSize, error);
    if (instance == nullptr)
    {
        error = "cannot load " + path + ": " + error;
        return {};
    }

    if (instance->getPluginDescription().name != pluginName)
    {
        error = path + " is not " + juce::String (pluginName) + ": it loads as \"" + instance->getPluginDescription().name + "\"";
        return {};
    }

    instance->releaseResources();

    auto layout = instance->getBusesLayout();
    if (layout.outputBuses.isEmpty())
    {
        error = path + " has no audio output";
        return {};
    }

    layout.getChannelSet (false, 0) = options.channels == 1 ? juce::AudioChannelSet::mono()
                                                            : juce::AudioChannelSet::stereo();

    // The LV2 plug-in declares a fixed stereo output. Both of its channels
    // carry the instrument's one signal, so a mono render keeps the first of
    // them.
    const bool monoFromStereo = options.channels == 1 && HostedVoro::formatOf (bundle) == HostedVoro::Format::lv2
                             && instance->getMainBusNumOutputChannels() == 2;

    if (! monoFromStereo && ! instance->setBusesLayout (layout))
    {
        error = "the plug-in does not accept a " + juce::String (options.channels == 1 ? "mono" : "stereo") + " output";
        return {};
    }

    instance->setNonRealtime (true);
    instance->prepareToPlay (options.sampleRate, options.blockSize);

    if (instance->getTotalNumOutputChannels() != (monoFromStereo ? 2 : options.channels))
    {
        error = "the plug-in did not take " + juce::String (options.channels) + " output channels";
        return {};
    }

    return instance;
}

juce::Result PluginSetup::applyPreset (juce::AudioPluginInstance& instance, const juce::String& presetName)
{
    const auto names = programNames (instance);
    const int index = [&]
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].equalsIgnoreCase (presetName))
                return i;
        return -1;
    }();

    if (index < 0)
    {
        const auto user = readUserPreset (presetName);
        if (user && user->ok())
        {
            for (const auto& [id, value] : user->contents.values)
                if (const auto* info = ParameterTable::find (id))
                    if (auto* param = findHostedParameter (instance, *info))
                        param->setValueNotifyingHost (param->getValueForText (plainText (value)));
            return juce::Result::ok();
        }

        if (user)
            return juce::Result::fail (user->error);

        const auto users = userPresetNames();
        return juce::Result::fail ("unknown preset \"" + presetName + "\"; the presets are " + quotedList (names)
                                   + (users.isEmpty() ? juce::String() : ", and the user's " + quotedList (users)));
    }

    // The plug-in framework's VST3 controller ignores a change to the program
    // it reports as current, which a fresh instance does for the first one.
    // So step to another program first and put every parameter back to its
    // default, which leaves the instance as fresh, then select the preset.
    // (The LV2 side always applies a preset, at once, while parameter values
    // from the host wait for the next block: there the defaults would land on
    // top of the preset.)
    const bool isVst3 = instance.getPluginDescription().pluginFormatName == "VST3";
    if (isVst3 && names.size() > 1 && instance.getCurrentProgram() == index)
    {
        instance.setCurrentProgram ((index + 1) % names.size());

        for (const auto& info : ParameterTable::all())
            if (auto* param = findHostedParameter (instance, info))
                param->setValueNotifyingHost (param->getDefaultValue());
    }

    instance.setCurrentProgram (index);

    if (instance.getCurrentProgram() != index)
        return juce::Result::fail ("the plug-in did not switch to the preset \"" + names[index] + "\"");

    return juce::Result::ok();
}

juce::Result PluginSetup::applySettings (juce::AudioPluginInstance& instance, const RenderOptions& options)
{
    for (const auto& [name, valueText] : options.settings)
    {
        const auto* info = ParameterTable::find (name);
        if (info == nullptr)
            return juce::Result::fail ("unknown parameter \"" + name + "\"; the parameters are "
                                       + ParameterTable::listOfIds());

        juce::String error;
        const auto text = ParameterTable::readValue (*info, valueText, error);
        if (! text)
            return juce::Result::fail ("--set " + name + "=" + valueText + ": " + error);

        auto* param = findHostedParameter (instance, *info);
        if (param == nullptr)
            return juce::Result::fail ("the plug-in has no parameter called \"" + info->name + "\"");

        // The plug-in maps the value onto the parameter's range itself, as
        // when a value is typed into a host's field.
        param->setValueNotifyingHost (param->getValueForText (*text));
    }

    return juce::Result::ok();
}

juce::Result PluginSetup::savePreset (const RenderOptions& options)
{
    // The sound as the render plays it: the defaults, then the preset, then
    // each setting, each value as the plug-in holds it.
    std::map<juce::String, float> values;
    for (const auto& info : ParameterTable::all())
        values[info.id] = info.parameter->convertFrom0to1 (info.parameter->getDefaultValue());

    if (options.preset.isNotEmpty())
    {
        bool found = false;
        for (const auto& preset : Presets::getFactoryPresets())
        {
            if (preset.name.equalsIgnoreCase (options.preset))
            {
                found = true;
                for (const auto& [id, value] : preset.values)
                    values[id] = value;
            }
        }

        if (! found)
        {
            const auto user = readUserPreset (options.preset);
            if (! user)
                return juce::Result::fail ("unknown preset \"" + options.preset + "\"");
            if (! user->ok())
                return juce::Result::fail (user->error);
            for (const auto& [id, value] : user->contents.values)
                if (values.count (id) != 0)
                    values[id] = value;
        }
    }

    for (const auto& [name, valueText] : options.settings)
    {
        const auto* info = ParameterTable::find (name);
        juce::String error;
        const auto text = info != nullptr ? ParameterTable::readValue (*info, valueText, error) : std::nullopt;
        if (! text)
            return juce::Result::fail ("--set " + name + "=" + valueText + ": " + (error.isNotEmpty() ? error : "unknown parameter"));
        values[info->id] = text->getFloatValue();
    }

    for (const auto& info : ParameterTable::all())
        values[info.id] = info.parameter->convertFrom0to1 (info.parameter->convertTo0to1 (values[info.id]));

    return PresetLibrary().save ({ options.savePreset, values });
}

juce::String PluginSetup::describe (juce::AudioPluginInstance& instance)
{
    juce::String text;
    text << "Presets:\n";
    for (const auto& name : programNames (instance))
        text << "  " << name << "\n";

    const PresetLibrary library;
    text << "\nUser presets (" << library.getFolder().getFullPathName() << "):\n";
    const auto entries = library.scan();
    if (entries.empty())
        text << "  (none)\n";
    for (const auto& entry : entries)
        text << "  " << entry.name << (entry.readable() ? juce::String() : "  (unreadable: " + entry.error + ")") << "\n";

    // Columns as wide as their longest entry, and two spaces between.
    int idWidth = 0, nameWidth = 0, rangeWidth = 0;
    for (const auto& info : ParameterTable::all())
    {
        idWidth = juce::jmax (idWidth, info.id.length() + 2);
        nameWidth = juce::jmax (nameWidth, info.name.length() + 2);
        rangeWidth = juce::jmax (rangeWidth, info.rangeText().length() + 2);
    }

    text << "\nParameters (name, range, default):\n";
    for (const auto& info : ParameterTable::all())
    {
        const auto* param = findHostedParameter (instance, info);
        text << "  " << info.id.paddedRight (' ', idWidth) << info.name.paddedRight (' ', nameWidth)
             << info.rangeText().paddedRight (' ', rangeWidth)
             << (param != nullptr ? param->getText (param->getDefaultValue(), 32) : juce::String ("(missing)")) << "\n";
    }
    return text;
}
