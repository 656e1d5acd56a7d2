/*
 * Copies the factory bank's constant table into a list of named presets, built on the first call
 * and shared afterwards.
 */
#include "Presets.h"

#include "FactoryBank.h"

const std::vector<Presets::Preset>& Presets::getFactoryPresets()
{
    static const std::vector<Preset> presets = []
    {
        std::vector<Preset> list;
        for (const auto& sound : factory::bank)
        {
            Preset preset { sound.name, {} };
            // Keeps the bank's order, which is the order of application.
            for (int i = 0; i < sound.count; ++i)
                preset.values.emplace_back (sound.settings[i].id, sound.settings[i].value);
            list.push_back (std::move (preset));
        }
        return list;
    }();
    return presets;
}
