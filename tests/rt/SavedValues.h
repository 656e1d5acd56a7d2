#pragma once

// The parameter values an LV2 instance saves in its state, read with the
// plug-in's own state reader: what a restored session would play.
#include "BareLv2.h"
#include "processor/StateBlob.h"

#include <cstring>
#include <map>
#include <string>

namespace barelv2
{
inline std::map<std::string, float> valuesIn (const std::string& stateString)
{
    juce::MemoryBlock block;
    block.fromBase64Encoding (juce::String::fromUTF8 (stateString.c_str(), (int) std::strlen (stateString.c_str())));
    const auto tree = StateBlob::read (block.getData(), (int) block.getSize());

    std::map<std::string, float> values;
    for (const auto& child : tree)
        if (child.hasProperty ("id"))
            values[child.getProperty ("id").toString().toStdString()] = (float) child.getProperty ("value");
    return values;
}

inline std::map<std::string, float> savedValues (Host& host)
{
    auto saved = host.save();
    const auto found = saved.entries.find (host.urid (KELO_LV2_URI ":StateString"));
    return found == saved.entries.end() ? std::map<std::string, float>() : valuesIn (found->second.bytes);
}
} // namespace barelv2
