/*
 * Loads a built plug-in module with dlopen, fetches its factory and makes plug-in objects from it
 * for tests. FactoryTest holds the module and the factory; ConnectedPluginTest adds a component
 * and a controller on top, so its set-up runs the base's first and its teardown the base's last.
 * The fixtures hold raw counted references and release them by hand, before the module is left and
 * closed, because the objects' code lives in it.
 */
#pragma once

// The built VST3 module as a host that is not built on the framework loads
// it: the SDK's interface headers alone, the module's entry points, its
// factory, and a component connected to its edit controller.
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
#include <cstring>
#include <map>
#include <string>

using namespace Steinberg;

namespace
{
// The bundle keeps its module in a folder named after the target
// architecture, as the framework's build names it ("x86_64-linux").
const std::string modulePath = std::string (KELO_BUILT_BUNDLE) + "/Contents/" + KELO_VST3_ARCHITECTURE + "-linux/KELO VORO.so";

using Cid = std::array<unsigned char, 16>;
constexpr Cid componentCid  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 0x4B, 0x65, 0x6C, 0x78, 0x4B, 0x76, 0x6F, 0x31 };
constexpr Cid controllerCid { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x4B, 0x65, 0x6C, 0x78, 0x4B, 0x76, 0x6F, 0x31 };
constexpr Cid compatibilityCid { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 0x4B, 0x65, 0x6C, 0x78, 0x4B, 0x76, 0x6F, 0x31 };

// A TUID parameter is really a pointer, so the length comes from the array, not from the argument.
Cid toCid (const TUID tuid)
{
    Cid c {};
    std::memcpy (c.data(), tuid, c.size());
    return c;
}

// Encodes each 16-bit unit by itself and stops at the first zero, so the text must be
// zero-terminated.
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
            // Two bytes hold 11 bits: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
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

        // sizeof counts the terminating zero, so the copy ends the name too: 18 units, within the
        // 128 of a String128.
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

// A null object and a refused query both come back as null, so a caller needs one check. On
// success the caller holds a new reference and must release it.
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
        // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not in
        // the middle of a test.
        handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();

        using EntryFn = bool (*) (void*);
        auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (handle));
        // Set only after the entry point has returned true, so that teardown calls ModuleExit only
        // for an entry that succeeded.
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

    // Null means the factory refused; otherwise the caller owns the reference and must release it
    // while the module is loaded.
    template <typename Interface>
    Interface* create (const Cid& cid)
    {
        void* obj = nullptr;
        TUID tuid;
        std::memcpy (tuid, cid.data(), sizeof (tuid));

        // The id passes through a string type, but it is 16 raw bytes with no terminating zero.
        if (factory->createInstance (reinterpret_cast<FIDString> (tuid), Interface::iid, &obj) != kResultOk)
            return nullptr;

        return static_cast<Interface*> (obj);
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};
// A component and its edit controller, made through the factory and
// connected as a host connects them.
class ConnectedPluginTest : public FactoryTest
{
protected:
    void SetUp() override
    {
        FactoryTest::SetUp();
        // A failed ASSERT in the base returns from the base's function alone; without this check
        // the code below could go on with a null factory.
        ASSERT_FALSE (HasFatalFailure());

        component = create<Vst::IComponent> (componentCid);
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (&host), kResultOk);

        TUID controllerTuid {};
        ASSERT_EQ (component->getControllerClassId (controllerTuid), kResultOk);
        // Only an EXPECT: a wrong id is reported, and the set-up goes on with the class the
        // component named.
        EXPECT_EQ (toCid (controllerTuid), controllerCid);

        controller = create<Vst::IEditController> (toCid (controllerTuid));
        ASSERT_NE (controller, nullptr);
        ASSERT_EQ (controller->initialize (&host), kResultOk);

        componentConnection = queryFrom<Vst::IConnectionPoint> (component);
        controllerConnection = queryFrom<Vst::IConnectionPoint> (controller);
        ASSERT_NE (componentConnection, nullptr);
        ASSERT_NE (controllerConnection, nullptr);
        // Each side is told of its peer separately, so both calls are needed for messages to pass
        // both ways.
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    void TearDown() override
    {
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }

        for (auto* connection : { componentConnection, controllerConnection })
            if (connection != nullptr)
                connection->release();

        if (controller != nullptr)
        {
            // Terminated after disconnecting and before the fixture's reference goes; the
            // controller, made second, goes first.
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        FactoryTest::TearDown();
    }

    // The controller's parameter titles by id.
    std::map<Vst::ParamID, std::string> parameterTitles() const
    {
        std::map<Vst::ParamID, std::string> titles;

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            // A parameter whose info cannot be read is left out; if two share an id, the later
            // title stands.
            if (controller->getParameterInfo (i, info) == kResultOk)
                titles[info.id] = toUtf8 (info.title);
        }

        return titles;
    }

    // Both initialize() calls get its address, so it must outlive the component and the
    // controller.
    HostContext host;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
};
} // namespace
