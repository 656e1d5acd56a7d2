// Reads the built module's factory and edit controller with the VST3 SDK's
// interface headers alone, as a host that is not built on the framework does.
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Steinberg::Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IUnitInfo)
} // namespace Steinberg::Vst

using namespace Steinberg;

namespace
{
const std::string modulePath = std::string (KELO_BUILT_BUNDLE) + "/Contents/x86_64-linux/KELO VORO.so";

using Cid = std::array<unsigned char, 16>;
constexpr Cid componentCid  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 0x4B, 0x65, 0x6C, 0x78, 0x4B, 0x76, 0x6F, 0x31 };
constexpr Cid controllerCid { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x4B, 0x65, 0x6C, 0x78, 0x4B, 0x76, 0x6F, 0x31 };
constexpr Cid compatibilityCid { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 0x4B, 0x65, 0x6C, 0x78, 0x4B, 0x76, 0x6F, 0x31 };

Cid toCid (const TUID tuid)
{
    Cid c {};
    std::memcpy (c.data(), tuid, c.size());
    return c;
}

std::string toUtf8 (const Vst::TChar* text)
{
    std::string out;

    for (; *text != 0; ++text)
    {
        const auto c = (unsigned) *text;

        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xC0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3F));
        }
        else
        {
            out += (char) (0xE0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3F));
            out += (char) (0x80 | (c & 0x3F));
        }
    }

    return out;
}

// The smallest host context the module accepts: it names the host and makes
// no objects for it.
class HostContext final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "KELO factory test";

        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = (Vst::TChar) text[i];

        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
        {
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the test's stack for longer than anything the module holds.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;

    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

// The module, loaded the way a Linux host loads it: the entry point first,
// the exit point before unloading.
class FactoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();

        using EntryFn = bool (*) (void*);
        auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (handle));
        entered = true;

        using FactoryFn = IPluginFactory* (*)();
        auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exitFn();

        if (handle != nullptr)
            dlclose (handle);
    }

    template <typename Interface>
    Interface* create (const Cid& cid)
    {
        void* obj = nullptr;
        TUID tuid;
        std::memcpy (tuid, cid.data(), sizeof (tuid));

        if (factory->createInstance (reinterpret_cast<FIDString> (tuid), Interface::iid, &obj) != kResultOk)
            return nullptr;

        return static_cast<Interface*> (obj);
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};
} // namespace

TEST_F (FactoryTest, factoryInfoNamesTheVendorWithoutUrlOrEmail)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "KELO Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (info.flags, 16);
}

TEST_F (FactoryTest, threeClassesInOrderWithTheirIdentity)
{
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

    ASSERT_EQ (factory->countClasses(), 3);

    auto* factory2 = queryFrom<IPluginFactory2> (factory);
    ASSERT_NE (factory2, nullptr);

    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = expected[i];

        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (toCid (info.cid), e.cid);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.category, e.category);
        EXPECT_STREQ (info.name, "KELO VORO");
        EXPECT_EQ (info.classFlags, e.flags);
        EXPECT_STREQ (info.subCategories, e.subCategories);
        EXPECT_STREQ (info.vendor, "KELO Audio");
        EXPECT_STREQ (info.version, "0.1.0");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");

        // The plain class info agrees with the extended one.
        PClassInfo plain {};
        ASSERT_EQ (factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (toCid (plain.cid), e.cid);
        EXPECT_STREQ (plain.category, e.category);
    }

    factory2->release();
}

// A component and its edit controller, made through the factory and
// connected as a host connects them.
TEST_F (FactoryTest, controllerListsParametersUnderTheirIdsAndTheFactoryPrograms)
{
    HostContext host;

    auto* component = create<Vst::IComponent> (componentCid);
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (&host), kResultOk);

    TUID controllerTuid {};
    ASSERT_EQ (component->getControllerClassId (controllerTuid), kResultOk);
    EXPECT_EQ (toCid (controllerTuid), controllerCid);

    auto* controller = create<Vst::IEditController> (toCid (controllerTuid));
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (controller->initialize (&host), kResultOk);

    auto* componentConnection = queryFrom<Vst::IConnectionPoint> (component);
    auto* controllerConnection = queryFrom<Vst::IConnectionPoint> (controller);
    ASSERT_NE (componentConnection, nullptr);
    ASSERT_NE (controllerConnection, nullptr);
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);

    struct Expected
    {
        Vst::ParamID id;
        const char* title;
    };

    const Expected params[] = {
        { 107028782u,  "Punch" },   { 3195124u,    "Harmonic" }, { 740224584u, "Attack" },
        { 95459258u,   "Decay" },   { 295592483u,  "Sustain" },  { 1090594823u, "Release" },
        { 98444197u,   "Glide" },   { 95852938u,   "Drive" },    { 1336600346u, "Volume" },
        { 3357091u,    "Mode" },
        { 0x62797073u, "Bypass" },  { 0x70727374u, "Program" },  { 0x6D636D00u, "MIDI CC 0|0" },
    };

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
        ASSERT_EQ (list.programCount, 4);

        const char* const names[] = { "Clean Sub", "808 Long", "Knock", "Warm Round" };

        for (int32 i = 0; i < 4; ++i)
        {
            Vst::String128 name {};
            ASSERT_EQ (units->getProgramName (list.id, i, name), kResultOk);
            EXPECT_EQ (toUtf8 (name), names[i]);
        }

        units->release();
    }
    else
    {
        ADD_FAILURE() << "the edit controller offers no unit information";
    }

    componentConnection->disconnect (controllerConnection);
    controllerConnection->disconnect (componentConnection);
    componentConnection->release();
    controllerConnection->release();

    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}
