// Reads the built module's factory and edit controller with the VST3 SDK's
// interface headers alone, as a host that is not built on the framework does.
#include "RawVst3.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Steinberg::Vst
{
// Loads nothing itself: the tests take a factory, component and controller from their fixtures and
// talk to them through raw interface pointers. Further interfaces come from queryFrom, and the
// tests give each one back with release(). Expected values sit in tables whose row number is often
// the index passed to the plug-in, so order is checked along with content. The later tests turn to
// refusals, feeding indices, counts and values outside the valid range. The definitions here
// supply the interface ids that the SDK headers only declare; without them the queries would not
// link.
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IMidiMapping)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IUnitInfo)
} // namespace Steinberg::Vst

using namespace Steinberg;

TEST_F (FactoryTest, factoryInfoNamesTheVendorWithoutUrlOrEmail)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "KELO Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Compared whole, so an extra flag fails as surely as a missing kUnicode.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

TEST_F (FactoryTest, threeClassesInOrderWithTheirIdentity)
{
    // One row per class; the row number is the index given to the factory, so swapping two classes
    // fails even if both are otherwise right.
    struct Expected
    {
        const char* category;
        uint32 flags;
        const char* subCategories;
        Cid cid;
    };

    const Expected expected[] = {
        { "Audio Module Class",         2, "Instrument|Synth", componentCid },
        { "Component Controller Class", 2, "Instrument|Synth", controllerCid },
        { "Plugin Compatibility Class", 0, "",                 compatibilityCid },
    };

    // Fatal, because the loop below relies on exactly three entries on both sides.
    ASSERT_EQ (factory->countClasses(), 3);

    // Class flags, subcategories and versions are only reachable through the extended interface;
    // the reference obtained here is released at the end of the test.
    auto* factory2 = queryFrom<IPluginFactory2> (factory);
    ASSERT_NE (factory2, nullptr);

    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = expected[i];

        // Fresh and zeroed on each pass, so a field the factory leaves unwritten can't pass on the
        // previous class's value.
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (toCid (info.cid), e.cid);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.category, e.category);
        EXPECT_STREQ (info.name, "KELO VORO");
        EXPECT_EQ (info.classFlags, e.flags);
        EXPECT_STREQ (info.subCategories, e.subCategories);
        EXPECT_STREQ (info.vendor, "KELO Audio");
        EXPECT_STREQ (info.version, KELO_PROJECT_VERSION);
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");

        // The plain class info agrees with the extended one.
        PClassInfo plain {};
        // A host that knows only the base factory interface must find the same class at the same
        // index.
        ASSERT_EQ (factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (toCid (plain.cid), e.cid);
        EXPECT_STREQ (plain.category, e.category);
    }

    factory2->release();
}

TEST_F (ConnectedPluginTest, controllerListsParametersUnderTheirIdsAndTheFactoryPrograms)
{
    // Ties an id to its title; the parameter index is the row number.
    struct Expected
    {
        Vst::ParamID id;
        const char* title;
    };

    // Hosts keep automation under the id, not the title or position, so a changed id breaks saved
    // projects even when the list looks the same. Add a row here only where the controller really
    // lists the parameter: an insertion shifts every later index.
    const Expected params[] = {
        { 107028782u,  "Punch" },   { 3195124u,    "Harmonic" }, { 740224584u, "Attack" },
        { 95459258u,   "Decay" },   { 295592483u,  "Sustain" },  { 1090594823u, "Release" },
        { 98444197u,   "Glide" },   { 95852938u,   "Drive" },    { 1336600346u, "Volume" },
        { 3357091u,    "Mode" },
        { 1052964665u, "Transpose" }, { 3143098u, "Fine" },  { 705658788u, "Bend Range" }, { 2134260957u, "Velocity" },
        { 1101475067u, "Punch Time" }, { 3565938u, "Tone" }, { 3056464u, "Clip" },
        { 0x62797073u, "Bypass" },  { 0x70727374u, "Program" },  { 0x6D636D00u, "MIDI CC 0|0" },
    };

    // At least, not exactly: the last row, index 19, is just the first of the MIDI CC parameters,
    // and the mapping test below expects others up to "MIDI CC 15|129".
    ASSERT_GE (controller->getParameterCount(), (int32) std::size (params));

    for (int32 i = 0; i < (int32) std::size (params); ++i)
    {
        SCOPED_TRACE (params[i].title);
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, params[i].id);
        EXPECT_EQ (toUtf8 (info.title), params[i].title);
    }

    if (auto* units = queryFrom<Vst::IUnitInfo> (controller))
    {
        ASSERT_EQ (units->getProgramListCount(), 1);
        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
        EXPECT_EQ (toUtf8 (list.name), "Factory Presets");
        // By number, as hosts keep them: the first four as they always were.
        const char* const names[] = { "Clean Sub",   "808 Long",  "Knock",      "Warm Round", "808 Slide",
                                      "Drill Knock", "House Sub", "Driven 808", "Swell Sub",  "Legato Slide",
                                      "Dub Sub",     "Short 808", "Kick Bass",  "Growl",      "Pluck Bass",
                                      "Zap Bass",    "808 Boing", "Hard 808",   "Dark Sub",   "Click Knock" };
        // Fatal, since the loop runs to the plug-in's own count and would otherwise index past the
        // end of names.
        ASSERT_EQ (list.programCount, (int32) std::size (names));

        for (int32 i = 0; i < list.programCount; ++i)
        {
            SCOPED_TRACE (i);
            Vst::String128 name {};
            // Programs are addressed by the list's id, which need not equal its index 0, hence the
            // id read from getProgramListInfo.
            ASSERT_EQ (units->getProgramName (list.id, i, name), kResultOk);
            EXPECT_EQ (toUtf8 (name), names[i]);
        }

        units->release();
    }
    else
    {
        ADD_FAILURE() << "the edit controller offers no unit information";
    }
}

// The client maps every controller of every channel of its one event bus to a
// parameter of its own ("MIDI CC channel|controller"), controller numbers 0 to
// 129 (128 is channel pressure, 129 pitch bend). Anything else has no mapping.
TEST_F (ConnectedPluginTest, midiMappingAnswersOnlyForTheEventBusChannelsAndControllers)
{
    auto* mapping = queryFrom<Vst::IMidiMapping> (controller);
    ASSERT_NE (mapping, nullptr);

    // Looking titles up by id lets the table name the expected parameter in words, and proves that
    // the id returned belongs to a parameter the controller really lists.
    const auto titles = parameterTitles();
    constexpr auto lowest = std::numeric_limits<int16>::min(), highest = std::numeric_limits<int16>::max();

    struct Case
    {
        int32 bus;
        int16 channel;
        Vst::CtrlNumber controller;
        const char* parameter;   // the mapped parameter's title; null: no mapping
    };

    // Channel and controller need separate limits. Laid out flat, 16 channels of 130 controllers
    // make 2080 entries: channel 15 with controller 130 gives 15 * 130 + 130 = 2080, just outside,
    // but channel 0 with controller 130 gives 130, which is the place of channel 1, controller 0.
    // A check on the combined index alone would accept the second.
    const Case cases[] = {
        { 0,   0,   0,       "MIDI CC 0|0" },      // first
        { 0,   0,   7,       "MIDI CC 0|7" },
        { 0,   9,   1,       "MIDI CC 9|1" },
        { 0,   0,   129,     "MIDI CC 0|129" },    // pitch bend
        { 0,   15,  0,       "MIDI CC 15|0" },
        { 0,   15,  128,     "MIDI CC 15|128" },   // channel pressure
        { 0,   15,  129,     "MIDI CC 15|129" },   // last
        { 0,   15,  130,     nullptr },            // one past the last controller, and past the table
        { 0,   0,   130,     nullptr },
        { 0,   15,  131,     nullptr },
        { 0,   0,   highest, nullptr },
        { 0,   16,  0,       nullptr },            // one past the last channel
        { 0,   highest, 0,   nullptr },
        { 0,   -1,  0,       nullptr },
        { 0,   0,   -1,      nullptr },
        { 0,   lowest, lowest, nullptr },
        { 1,   0,   0,       nullptr },            // no second event bus
        { -1,  0,   0,       nullptr },
        { std::numeric_limits<int32>::min(), 15, 129, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bus " + std::to_string (c.bus) + ", channel " + std::to_string (c.channel)
                      + ", controller " + std::to_string (c.controller));

        // A marker value: if it survives the call, a refusal has left the caller's id alone.
        constexpr Vst::ParamID untouched = 0xDEADBEEF;
        Vst::ParamID id = untouched;
        const auto result = mapping->getMidiControllerAssignment (c.bus, c.channel, c.controller, id);

        if (c.parameter == nullptr)
        {
            // Result codes are not booleans: kResultTrue is 0 and kResultFalse is 1, so compare by
            // name and never by truth.
            EXPECT_EQ (result, kResultFalse);
            EXPECT_EQ (id, untouched);
        }
        else
        {
            ASSERT_EQ (result, kResultTrue);
            const auto title = titles.find (id);
            // Fatal, because the next line dereferences the iterator.
            ASSERT_NE (title, titles.end()) << "no parameter has id " << id;
            EXPECT_EQ (title->second, c.parameter);
        }
    }

    mapping->release();
}

// Other calls where the host's number picks an entry of a table: out of range,
// they answer no and read nothing outside the table.
TEST_F (ConnectedPluginTest, hostIndicesOutsideTheTablesAreRefused)
{
    constexpr auto lowest = std::numeric_limits<int32>::min(), highest = std::numeric_limits<int32>::max();

    // The factory's classes.
    auto* factory2 = queryFrom<IPluginFactory2> (factory);
    ASSERT_NE (factory2, nullptr);
    auto* factory3 = queryFrom<IPluginFactory3> (factory);
    ASSERT_NE (factory3, nullptr);

    // Valid indices are 0 to 2. The value 3 catches an off-by-one limit, and the negative ones
    // catch a signed check that tests the upper end only.
    for (const int32 index : { 3, 4, highest, -1, lowest })
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        PClassInfo info {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        // The factory answers kInvalidArgument, whereas the unit and bus calls further down answer
        // kResultFalse.
        EXPECT_EQ (factory->getClassInfo (index, &info), kInvalidArgument);
        EXPECT_EQ (factory2->getClassInfo2 (index, &info2), kInvalidArgument);
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), kInvalidArgument);
    }

    // The last valid index still succeeds, so the refusals above come from the range and not from
    // an interface that refuses everything.
    PClassInfoW lastW {};
    EXPECT_EQ (factory3->getClassInfoUnicode (2, &lastW), kResultOk);
    factory3->release();
    factory2->release();

    // Units: the root unit only.
    auto* units = queryFrom<Vst::IUnitInfo> (controller);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit {};
    EXPECT_EQ (units->getUnitInfo (0, unit), kResultTrue);

    for (const int32 index : { 1, 2, highest, -1, lowest })
    {
        SCOPED_TRACE ("unit " + std::to_string (index));
        EXPECT_EQ (units->getUnitInfo (index, unit), kResultFalse);
    }

    // Program lists and programs.
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);

    for (const int32 index : { 1, -1, lowest })
    {
        Vst::ProgramListInfo other {};
        EXPECT_EQ (units->getProgramListInfo (index, other), kResultFalse) << "list " << index;
    }

    // Just past the twenty programs, far past, before.
    ASSERT_EQ (list.programCount, 20);
    for (const int32 index : { 20, highest, -1, lowest })
    {
        Vst::String128 name {};
        EXPECT_EQ (units->getProgramName (list.id, index, name), kResultFalse) << "program " << index;
    }

    Vst::String128 name {};
    // Program 0 exists, so this refusal can only come from the unknown list id.
    EXPECT_EQ (units->getProgramName (list.id + 1, 0, name), kResultFalse);
    units->release();

    // The program parameter turns a value into a program index: values beyond
    // 0..1 (and NaN) stay at the ends.
    struct ProgramText
    {
        double value;
        const char* text;
    };

    // Twenty programs leave 19 steps, so a value v means index v * 19: 3/19 gives 3, "Warm Round",
    // and 15/19 gives 15, "Zap Bass". Huge values and NaN matter because converting a double that
    // doesn't fit an integer is undefined in C++; the limit has to apply before the conversion.
    const ProgramText programTexts[] = {
        { 0.0, "Clean Sub" }, { 1.0 / 19.0, "808 Long" }, { 3.0 / 19.0, "Warm Round" }, { 15.0 / 19.0, "Zap Bass" },
        { 1.0, "Click Knock" },
        { -1.0, "Clean Sub" }, { -1.0e300, "Clean Sub" }, { std::nan (""), "Clean Sub" },
        { 2.0, "Click Knock" }, { 1.0e300, "Click Knock" }, { std::numeric_limits<double>::infinity(), "Click Knock" },
    };

    // The id listed under "Program" in the parameter table above.
    constexpr Vst::ParamID programId = 0x70727374u;

    for (const auto& p : programTexts)
    {
        SCOPED_TRACE ("program value " + std::to_string (p.value));
        Vst::String128 text {};
        ASSERT_EQ (controller->getParamStringByValue (programId, p.value, text), kResultOk);
        EXPECT_EQ (toUtf8 (text), p.text);
        // A comparison with NaN is false, so these two bounds also fail if NaN comes back as the
        // plain value.
        EXPECT_GE (controller->normalizedParamToPlain (programId, p.value), 0.0);
        EXPECT_LE (controller->normalizedParamToPlain (programId, p.value), 19.0);
    }

    // Bus arrangements: counts beyond the buses or below zero are refused.
    auto* processor = queryFrom<Vst::IAudioProcessor> (component);
    ASSERT_NE (processor, nullptr);
    // A single arrangement stands behind the pointer, so a count of 2 has to be refused before a
    // second element is read.
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;

    struct Arrangement
    {
        int32 numIns, numOuts;
    };

    // The one accepted shape is no inputs and one output; each row breaks it in one of the counts,
    // by too many or by a negative number.
    for (const auto& a : { Arrangement { 0, 2 }, Arrangement { 1, 1 }, Arrangement { 0, -1 },
                           Arrangement { -1, 1 }, Arrangement { lowest, 1 }, Arrangement { 0, lowest } })
    {
        SCOPED_TRACE ("inputs " + std::to_string (a.numIns) + ", outputs " + std::to_string (a.numOuts));
        EXPECT_EQ (processor->setBusArrangements (&stereo, a.numIns, &stereo, a.numOuts), kResultFalse);
    }

    // A null array is fine for a count of zero, as with the inputs here, but not for the one
    // output bus.
    EXPECT_EQ (processor->setBusArrangements (nullptr, 0, nullptr, 1), kResultFalse);
    // The same call with a real output arrangement succeeds, which pins the refusal above on the
    // null pointer.
    EXPECT_EQ (processor->setBusArrangements (nullptr, 0, &stereo, 1), kResultTrue);

    // Only output bus 0 exists, so 1 is the first index past the end.
    for (const int32 index : { 1, -1, lowest })
    {
        Vst::SpeakerArrangement arrangement = 0;
        EXPECT_EQ (processor->getBusArrangement (Vst::kOutput, index, arrangement), kResultFalse) << "bus " << index;
    }

    processor->release();
}
