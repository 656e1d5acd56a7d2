// Which preset the processor finds its sound to be, however a host set the
// values: the tolerance holds a host's round trips and nothing more.
#include "processor/PluginProcessor.h"
#include "presets/Presets.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using Values = std::vector<std::pair<juce::String, float>>;

// The normalised value a host hands back after keeping it as six
// significant digits of text.
float sixDigits (float normalised)
{
    return juce::String ((double) normalised, 6, false).getFloatValue();
}
} // namespace

TEST (PresetMatch, everyFactoryPresetIsNamedHoweverAHostSetsItsValues)
{
    struct Path
    {
        const char* what;
        std::function<void (VoroProcessor&, int program, const Values&)> set;
    };

    const Path paths[] = {
        { "a program", [] (VoroProcessor& p, int program, const Values&) { p.setCurrentProgram (program); } },
        { "parameter changes", [] (VoroProcessor& p, int, const Values& values)
          {
              for (const auto& [id, value] : values)
                  harness::setParam (p, id, value);
          } },
        { "normalised values kept as six digits", [] (VoroProcessor& p, int, const Values& values)
          {
              for (const auto& [id, value] : values)
              {
                  auto* param = p.apvts.getParameter (id);
                  param->setValueNotifyingHost (sixDigits (param->convertTo0to1 (value)));
              }
          } },
        // As the LV2 control ports set them: no listener hears of it.
        { "port values", [] (VoroProcessor& p, int, const Values& values)
          {
              for (const auto& [id, value] : values)
              {
                  auto* param = p.apvts.getParameter (id);
                  param->setValue (param->convertTo0to1 (param->getNormalisableRange().snapToLegalValue (value)));
              }
          } },
    };

    const auto& presets = Presets::getFactoryPresets();
    for (const auto& path : paths)
    {
        for (int program = 0; program < (int) presets.size(); ++program)
        {
            SCOPED_TRACE (juce::String (path.what) + ", " + presets[(size_t) program].name);
            VoroProcessor p;
            path.set (p, program, presets[(size_t) program].values);
            EXPECT_EQ (p.recognisePreset().text(), presets[(size_t) program].name);
        }
    }
}

// One step of any parameter's grid away, the sound is no longer the preset.
TEST (PresetMatch, aValueOneStepOffIsMarked)
{
    for (const auto& entry : parameters::table)
    {
        SCOPED_TRACE (entry.id);
        VoroProcessor p;
        p.setCurrentProgram (13);
        const auto value = harness::getParam (p, entry.id);
        const auto off = value + entry.step <= entry.maximum ? value + entry.step : value - entry.step;

        harness::setParam (p, entry.id, off);
        EXPECT_EQ (p.recognisePreset().text(), "Growl *");
        harness::setParam (p, entry.id, value);
        EXPECT_EQ (p.recognisePreset().text(), "Growl");
    }
}
