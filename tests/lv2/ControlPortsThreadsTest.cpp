// The threads that meet in the LV2 plug-in: the audio thread applying moved
// control ports, the message thread telling the parameters' listeners, and a
// host's thread saving the state, all at once. Run under ThreadSanitizer
// (scripts/test), where any data race fails it; in the normal build it holds
// the saved values to what the ports set.
#include "Lv2TestHost.h"
#include "lv2/Lv2Plugin.h"

#include <gtest/gtest.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using lv2host::UridMap;

LV2_State_Status store (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
{
    static_cast<std::string*> (h)->assign (static_cast<const char*> (value), size);
    return LV2_STATE_SUCCESS;
}
} // namespace

TEST (ControlPortsThreads, audioMessageAndHostThreadsMeetWithoutARace)
{
    UridMap urids;
    const LV2_Feature mapF { LV2_URID__map, &urids.feature };
    const LV2_Feature* features[] = { &mapF, nullptr };
    auto plugin = Lv2Plugin::create (48000.0, features);
    ASSERT_NE (plugin, nullptr);

    std::vector<float> left (512), right (512);
    float controls[parameters::count];
    for (int i = 0; i < parameters::count; ++i)
    {
        controls[i] = parameters::table[i].defaultValue;
        plugin->connect (7 + (uint32_t) i, &controls[i]);
    }
    plugin->connect (0, left.data());
    plugin->connect (1, right.data());
    plugin->activate();

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        for (int block = 0; block < 3000; ++block)
        {
            // Punch and Volume move; the last values are 0.5 and -12 dB.
            controls[0] = (float) (block % 100) / 100.0f;
            controls[8] = -60.0f + (float) (block % 60);
            if (block == 2999)
            {
                controls[0] = 0.5f;
                controls[8] = -12.0f;
            }
            plugin->run (256);
        }
        done = true;
    });

    std::thread hostThread ([&]
    {
        std::string state;
        while (! done)
            plugin->save (store, &state);
    });

    while (! done)
        plugin->controlPorts().notifyListeners();

    audio.join();
    hostThread.join();
    plugin->controlPorts().notifyListeners();

    EXPECT_FLOAT_EQ (plugin->processor().apvts.getRawParameterValue ("punch")->load(), 0.5f);
    EXPECT_FLOAT_EQ (plugin->processor().apvts.getRawParameterValue ("volume")->load(), -12.0f);
    EXPECT_FLOAT_EQ (plugin->processor().apvts.getParameter ("volume")->convertFrom0to1 (
                         plugin->processor().apvts.getParameter ("volume")->getValue()), -12.0f);
}
