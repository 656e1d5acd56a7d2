// What an LV2 host sees of the built bundle, through the framework's LV2
// hosting side: the scan, the parameters with their ranges and defaults, the
// factory presets, and the saved state.
//
// LV2 has no way for a plug-in to turn a value into text for the host, so
// the host shows plain values in the parameters' own units (0.3 for 30 %).
#include "HostTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace hosttest;

namespace
{
struct Declared
{
    const char* name;
    float min, def, max;
};

// The plug-in's parameters in their own units.
const Declared declared[] = {
    { "Punch",    0.0f,   0.3f,   1.0f }, { "Harmonic", 0.0f,   0.25f,  1.0f }, { "Attack",  0.001f, 0.003f, 2.0f },
    { "Decay",    0.001f, 0.4f,   5.0f }, { "Sustain",  0.0f,   0.8f,   1.0f }, { "Release", 0.001f, 0.15f,  5.0f },
    { "Glide",    0.0f,   0.2f,   1.0f }, { "Drive",    0.0f,   0.3f,   1.0f }, { "Volume", -60.0f,  -6.0f,  6.0f },
    { "Transpose", -24.0f, 0.0f, 24.0f }, { "Fine", -100.0f, 0.0f, 100.0f }, { "Bend Range", 0.0f, 2.0f, 24.0f },
    { "Velocity", 0.0f, 0.7f, 1.0f }, { "Punch Time", 1.0f, 15.0f, 300.0f }, { "Tone", 60.0f, 20000.0f, 20000.0f },
};

// The choices, whose texts are their names.
struct Choice
{
    const char* name;
    std::vector<juce::String> names;
};

const Choice choices[] = { { "Mode", { "Poly", "Mono", "Legato" } }, { "Clip", { "Off", "Soft" } } };

float plain (const juce::AudioProcessorParameter& p, float normalised)
{
    return p.getText (normalised, 100).getFloatValue();
}

float currentPlain (const juce::AudioProcessorParameter& p)
{
    return p.getCurrentValueAsText().getFloatValue();
}

// An instance prepared as a host prepares it before it plays (the
// framework's LV2 host makes a new instance when it prepares).
std::unique_ptr<juce::AudioPluginInstance> createLv2()
{
    auto instance = create (lv2Bundle());
    if (instance != nullptr)
        exchangeValues (*instance);
    return instance;
}

// Sets a parameter to a plain value, the way an LV2 host does.
void setPlain (juce::AudioPluginInstance& instance, const char* name, float value)
{
    auto* p = byName (instance, name);
    ASSERT_NE (p, nullptr) << name;
    const auto min = plain (*p, 0.0f), max = plain (*p, 1.0f);
    p->setValueNotifyingHost ((value - min) / (max - min));
}
} // namespace

TEST (HostLv2Scan, oneInstrumentWithItsIdentity)
{
    const auto found = HostedVoro::scan (lv2Bundle());
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "KELO VORO");
    EXPECT_EQ (d.manufacturerName, "KELO Audio");
    // (The framework's LV2 host reads no version; the format tests find it
    // in the bundle's data.)
    EXPECT_EQ (d.pluginFormatName, "LV2");
    EXPECT_EQ (d.fileOrIdentifier, KELO_LV2_URI);
    EXPECT_EQ (d.category, "Instrument Plugin");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostLv2Parameters, everyParameterWithItsNameRangeAndDefault)
{
    auto lv2 = createLv2();
    auto vst3 = create();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    // The same parameters as through the VST3, found by name.
    for (int i = 0; i < numParams; ++i)
        EXPECT_NE (byName (*lv2, param (*vst3, i).getName (100)), nullptr) << param (*vst3, i).getName (100);

    int automatable = 0;
    for (auto* p : lv2->getParameters())
        if (p != lv2->getBypassParameter())
            ++automatable;
    EXPECT_EQ (automatable, numParams);

    for (const auto& d : declared)
    {
        SCOPED_TRACE (d.name);
        auto* p = byName (*lv2, d.name);
        ASSERT_NE (p, nullptr);
        EXPECT_FLOAT_EQ (plain (*p, 0.0f), d.min);
        EXPECT_FLOAT_EQ (plain (*p, 1.0f), d.max);
        EXPECT_NEAR (currentPlain (*p), d.def, 1.0e-6f);
        EXPECT_NEAR (plain (*p, p->getDefaultValue()), d.def, 1.0e-6f);
        EXPECT_TRUE (p->isAutomatable());
    }

    // A choice shows its names, the first by default.
    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.name);
        auto* p = byName (*lv2, c.name);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getCurrentValueAsText(), c.names.front());
        EXPECT_EQ (p->getText (0.0f, 100), c.names.front());
        EXPECT_EQ (p->getText (1.0f, 100), c.names.back());
        EXPECT_TRUE (p->isAutomatable());
    }

    // The host lists them as the plug-in's control ports, in their order,
    // each by its symbol: the parameter's identifier.
    juce::StringArray ids;
    for (auto* p : lv2->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && p != lv2->getBypassParameter())
            ids.add (hosted->getParameterID());
    EXPECT_EQ (ids.joinIntoString (" "), "sym:punch sym:harm sym:attack sym:decay sym:sustain sym:release sym:glide sym:drive "
                                         "sym:volume sym:mode sym:transpose sym:fine sym:bendrange sym:velocity "
                                         "sym:punchtime sym:tone sym:clip");
}

// A value set through the host reaches the plug-in, which keeps it on its
// own 0.0001 grid and reports it back.
TEST (HostLv2Parameters, plainValuesSetThroughTheHostComeBack)
{
    auto lv2 = createLv2();
    ASSERT_NE (lv2, nullptr);

    struct Case { const char* name; float value; };
    const Case cases[] = { { "Punch", 0.5f }, { "Attack", 0.25f }, { "Decay", 0.001f }, { "Volume", -3.0f },
                           { "Volume", 6.0f }, { "Glide", 0.75f } };

    for (const auto& c : cases)
    {
        setPlain (*lv2, c.name, c.value);
        exchangeValues (*lv2);
        EXPECT_NEAR (currentPlain (*byName (*lv2, c.name)), c.value, 1.0e-5f) << c.name;
    }

    // The plug-in's own saved state holds them too.
    auto fresh = createLv2();
    ASSERT_NE (fresh, nullptr);
    restore (*fresh, save (*lv2));
    exchangeValues (*fresh);
    EXPECT_NEAR (currentPlain (*byName (*fresh, "Attack")), 0.25f, 1.0e-5f);
    EXPECT_NEAR (currentPlain (*byName (*fresh, "Volume")), 6.0f, 1.0e-5f);
}

// The presets by name (a host lists them in an order of its own), each
// setting the plug-in's values for it.
TEST (HostLv2Presets, presetsByNameThatSetTheirValues)
{
    auto lv2 = createLv2();
    ASSERT_NE (lv2, nullptr);

    ASSERT_EQ (lv2->getNumPrograms(), 20);
    const auto indexOf = [&] (const juce::String& name)
    {
        for (int i = 0; i < lv2->getNumPrograms(); ++i)
            if (lv2->getProgramName (i) == name)
                return i;
        return -1;
    };

    struct Step
    {
        const char* preset;
        float values[std::size (declared)];   // in the order of `declared`
        const char* clip;
    };

    // The first four set only what they always set; "Hard 808" sets Volume
    // too, and Clip.
    //                          punch harm  attack  decay sustain release glide drive  volume transpose fine bend velocity punch time tone
    const Step steps[] = {
        { "Knock",      { 0.9f, 0.4f, 0.003f, 0.3f, 0.3f, 0.15f, 0.2f, 0.5f,  -6.0f, 0.0f, 0.0f, 2.0f, 0.7f, 15.0f, 20000.0f }, "Off" },
        { "808 Long",   { 0.5f, 0.3f, 0.003f, 1.5f, 0.0f, 0.15f, 0.2f, 0.4f,  -6.0f, 0.0f, 0.0f, 2.0f, 0.7f, 15.0f, 20000.0f }, "Off" },
        { "Clean Sub",  { 0.1f, 0.1f, 0.003f, 1.5f, 0.0f, 0.15f, 0.2f, 0.15f, -6.0f, 0.0f, 0.0f, 2.0f, 0.7f, 15.0f, 20000.0f }, "Off" },
        { "Warm Round", { 0.2f, 0.5f, 0.003f, 1.5f, 0.0f, 0.15f, 0.3f, 0.35f, -6.0f, 0.0f, 0.0f, 2.0f, 0.7f, 15.0f, 20000.0f }, "Off" },
        { "Drill Knock", { 0.75f, 0.0f, 0.003f, 0.4f, 0.0f, 0.08f, 0.25f, 0.3f, -6.0f, 0.0f, 0.0f, 12.0f, 0.3f, 15.0f, 20000.0f }, "Off" },
        { "Hard 808",   { 0.5f, 0.5f, 0.002f, 1.6f, 0.0f, 0.2f, 0.25f, 0.9f,  0.0f, 0.0f, 0.0f, 12.0f, 0.4f, 20.0f, 20000.0f }, "Soft" },
        { "Knock",      { 0.9f, 0.4f, 0.002f, 0.3f, 0.3f, 0.2f, 0.25f, 0.5f,  0.0f, 0.0f, 0.0f, 12.0f, 0.4f, 20.0f, 20000.0f }, "Soft" },
        { "Dark Sub",   { 0.2f, 0.6f, 0.005f, 0.8f, 0.8f, 0.2f, 0.15f, 0.6f,  0.0f, 0.0f, 0.0f, 2.0f, 0.5f, 15.0f, 150.0f }, "Off" },
        { "Click Knock", { 1.0f, 0.2f, 0.003f, 0.25f, 0.0f, 0.05f, 0.0f, 0.55f, 0.0f, 0.0f, 0.0f, 2.0f, 0.6f, 5.0f, 20000.0f }, "Off" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.preset);
        const auto index = indexOf (step.preset);
        ASSERT_GE (index, 0);

        lv2->setCurrentProgram (index);
        exchangeValues (*lv2);

        EXPECT_EQ (lv2->getCurrentProgram(), index);
        for (size_t i = 0; i < std::size (declared); ++i)
            EXPECT_NEAR (currentPlain (*byName (*lv2, declared[i].name)), step.values[i],
                         1.0e-5f * std::max (1.0f, std::abs (step.values[i]))) << declared[i].name;
        EXPECT_EQ (byName (*lv2, "Clip")->getCurrentValueAsText(), step.clip);
    }
}

TEST (HostLv2State, restoredIntoAFreshInstanceGivesTheSameValuesAndSound)
{
    auto a = createLv2();
    ASSERT_NE (a, nullptr);
    a->setCurrentProgram (1);
    setPlain (*a, "Attack", 0.012f);
    setPlain (*a, "Glide", 0.65f);
    setPlain (*a, "Volume", -3.0f);
    exchangeValues (*a);
    const auto state = save (*a);
    EXPECT_TRUE (HostedVoro::lv2StateText (state).isNotEmpty());

    auto b = createLv2();
    ASSERT_NE (b, nullptr);
    ASSERT_NE (texts (*b), texts (*a));
    restore (*b, state);
    exchangeValues (*b);

    EXPECT_EQ (values (*b), values (*a));
    EXPECT_EQ (texts (*b), texts (*a));
    EXPECT_NEAR (currentPlain (*byName (*b, "Attack")), 0.012f, 1.0e-6f);

    const auto soundA = renderPhrase (*a);
    const auto soundB = renderPhrase (*b);
    ASSERT_EQ (soundA.size(), soundB.size());
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (soundA.data(), (int) soundA.size()), 0.01f);
    EXPECT_TRUE (soundA == soundB);

    // The saved state is the plug-in's own, the same bytes the VST3 saves:
    // it restores through the other format as well.
    auto vst3 = create();
    ASSERT_NE (vst3, nullptr);
    juce::MemoryBlock processorState;
    ASSERT_TRUE (processorState.fromBase64Encoding (HostedVoro::lv2StateText (state)));
    restore (*vst3, HostedVoro::withComponentState (save (*vst3), processorState));
    EXPECT_EQ (param (*vst3, 2).getCurrentValueAsText(), "12 ms");
    EXPECT_EQ (param (*vst3, 8).getCurrentValueAsText(), "-3.0 dB");
}
