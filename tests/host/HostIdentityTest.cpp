// What a VST3 host sees of the built bundle: the scan, the parameter list and
// its texts, the bus layouts.
#include "HostTestSupport.h"

#include <iterator>

using namespace hosttest;

TEST (HostScan, oneInstrumentWithItsIdentity)
{
    const auto found = HostedVoro::scan (bundle());
    // Exactly one is required, and the test stops here otherwise, because the next statement
    // dereferences the first entry.
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "KELO VORO");
    EXPECT_EQ (d.manufacturerName, "KELO Audio");
    EXPECT_EQ (d.version, KELO_PROJECT_VERSION);
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);

    // The host's identifier is made from the component's class identifier,
    // AB CD EF 01 91 82 FA EB 4B 65 6C 78 4B 76 6F 31, word by word.
    juce::uint32 hash = 0;
    // The arithmetic is unsigned so that it wraps modulo 2^32. The first pass gives 0xABCDEF01
    // itself, the second 0xABCDEF01 * 31 + 0x9182FAEB, which wraps to 0x5F72EC0A. The order of the
    // words matters, since each earlier one is multiplied again.
    for (juce::uint32 word : { 0xABCDEF01u, 0x9182FAEBu, 0x4B656C78u, 0x4B766F31u })
        hash = hash * 31 + word;
    // The host keeps the identifier as a signed int, so the hash is cast only once it is complete.
    EXPECT_EQ (d.uniqueId, (int) hash);
}

TEST (HostParameters, theParametersInTableOrderThenBypassAndProgram)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    const char* const names[] = { "Punch", "Harmonic", "Attack", "Decay", "Sustain", "Release", "Glide", "Drive", "Volume", "Mode",
                                  "Transpose", "Fine", "Bend Range", "Velocity", "Punch Time", "Tone", "Clip" };
    // The degree of each literal split matters: a hex escape takes in every hex digit that
    // follows, so "\xb1" and "2 st" must be separate literals to keep the 2 out of the escape.
    const char* const defaults[] = { "30 %", "25 %", "3 ms", "400 ms", "80 %", "150 ms", "20 %", "30 %", "-6.0 dB", "Poly",
                                     "0 st", "0 ct", "\xc2\xb1" "2 st", "70 %", "15 ms", "Open", "Off" };
    // Both tables are indexed by parameter number, so a parameter added without its name and
    // default stops the build instead of being read past the end.
    static_assert (std::size (names) == numParams && std::size (defaults) == numParams);

    const auto& params = instance->getParameters();
    // A lower bound, as further parameters may follow Bypass and Program; it also covers the two
    // indices past the table that are read below.
    ASSERT_GE (params.size(), numParams + 2);

    for (int i = 0; i < numParams; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (params[i]->getName (100), names[i]);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (defaults[i])));
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    EXPECT_EQ (params[numParams]->getName (100), "Bypass");
    EXPECT_EQ (params[numParams + 1]->getName (100), "Program");
    // Compares pointers: the host must take the very parameter at this position for its bypass,
    // not merely one of the same name.
    EXPECT_EQ (instance->getBypassParameter(), params[numParams]);
}

TEST (HostParameters, valuesSetThroughTheHostReadBackAsText)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    struct Case { int index; float normalised; const char* text; };
    // The normalised value runs from 0 to 1 over each range. Transpose spans -24 to 24, so 31/48
    // gives 31 - 24 = +7 st; Fine spans -100 to 100, so 0.575 gives 115 - 100 = +15 ct. Punch Time
    // is not linear: halfway between 1 and 300 ms lies 42 ms.
    const Case cases[] = {
        { 0, 0.5f,  "50 %" },   { 1, 1.0f, "100 %" },    { 2, 1.0f, "2.00 s" },
        { 3, 0.0f,  "1 ms" },   { 4, 0.0f, "0 %" },      { 5, 1.0f, "5.00 s" },
        { 6, 0.75f, "75 %" },   { 7, 0.3f, "30 %" },     { 8, 1.0f, "6.0 dB" },
        { 8, 0.0f,  "-60.0 dB" },
        { 9, 0.5f,  "Mono" },   { 9, 1.0f, "Legato" },   { 9, 0.0f, "Poly" },
        { 10, 0.0f, "\xe2\x88\x92" "24 st" }, { 10, 0.5f, "0 st" }, { 10, 31.0f / 48.0f, "+7 st" },
        { 11, 0.575f, "+15 ct" }, { 11, 0.0f, "\xe2\x88\x92" "100 ct" },
        { 12, 0.5f, "\xc2\xb1" "12 st" }, { 13, 0.7f, "70 %" },
        // Punch Time in tenths of a millisecond below 10 ms; Tone in whole
        // hertz, then tenths of a kilohertz, Open only at the top.
        { 14, 0.0f, "1.0 ms" }, { 14, 0.25f, "6.7 ms" }, { 14, 0.5f, "42 ms" }, { 14, 1.0f, "300 ms" },
        { 15, 0.0f, "60 Hz" },  { 15, 0.25f, "137 Hz" }, { 15, 0.5f, "1.3 kHz" }, { 15, 1.0f, "Open" },
        { 16, 1.0f, "Soft" },   { 16, 0.0f, "Off" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (*instance, c.index);
        const auto text = juce::String (juce::CharPointer_UTF8 (c.text));
        p.setValueNotifyingHost (c.normalised);
        EXPECT_EQ (p.getCurrentValueAsText(), text) << p.getName (100);
        // Formats the value passed in, where the line before reads the value held, so both ways to
        // the text must agree.
        EXPECT_EQ (p.getText (c.normalised, 100), text) << p.getName (100);
    }
}

TEST (HostParameters, typedTextIsReadInTheUnitItShows)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    struct Case { int index; const char* typed; const char* shown; };
    // A number without a unit is taken in the parameter's own unit, so "150" is 150 ms, but for
    // Punch "0.5" is a fraction and shows 50 %. An ASCII hyphen and the Unicode minus are both
    // read; the text shown has the latter.
    const Case cases[] = {
        { 2, "250 ms", "250 ms" },
        { 2, "1.5 s",  "1.50 s" },
        { 0, "40 %",   "40 %" },
        { 0, "0.5",    "50 %" },
        { 8, "-12",    "-12.0 dB" },
        { 3, "900ms",  "900 ms" },
        { 10, "\xe2\x88\x92" "7 st", "\xe2\x88\x92" "7 st" },
        { 10, "5",     "+5 st" },
        { 11, "-20 ct", "\xe2\x88\x92" "20 ct" },
        { 12, "\xc2\xb1" "12 st", "\xc2\xb1" "12 st" },
        { 13, "100 %", "100 %" },
        { 14, "2.5 ms", "2.5 ms" },
        { 14, "0.02 s", "20 ms" },
        { 14, "150",    "150 ms" },
        { 15, "Open",   "Open" },
        { 15, "1.5 kHz", "1.5 kHz" },
        { 15, "200 Hz", "200 Hz" },
        { 15, "2.5 kHz", "2.5 kHz" },
        { 16, "Soft",   "Soft" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (*instance, c.index);
        // The text becomes a normalised value first, then goes in as a host's change would, so the
        // check covers parsing and formatting together.
        p.setValueNotifyingHost (p.getValueForText (juce::String (juce::CharPointer_UTF8 (c.typed))));
        EXPECT_EQ (p.getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (c.shown))) << p.getName (100) << " typed " << c.typed;
    }
}

TEST (HostBuses, monoAndStereoAcceptedSurroundRefused)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelCountOfBus (false, 0), 2);

    // Fills in an output bus only, matching the bus counts asserted above: no input, one output.
    const auto layoutWith = [] (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };

    // These three only ask whether a layout would do; the instance stays in stereo until
    // setBusesLayout below.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));

    // Mono actually applies, and the instrument plays into one channel.
    ASSERT_TRUE (instance->setBusesLayout (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    const auto out = renderPhrase (*instance);
    // The highest sample, not the largest magnitude; silence would give 0 and fail.
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (out.data(), (int) out.size()), 0.01f);
}
