/*
 * Decides which preset name a sound should be shown under by comparing parameter values, not by
 * remembering clicks. Preset values are laid over the defaults through one snapping helper, so
 * factory and user presets are compared on equal terms. The constructor prepares the factory
 * sounds once, user sounds are replaced as a whole, and the final lookup only reads these lists.
 */
#include "PresetMatch.h"

#include "FactoryBank.h"

#include <algorithm>
#include <cmath>

namespace
{
// Where a value lands in its parameter: within the range, on the grid from
// the minimum, as the parameter's own snapping puts it.
float legalValue (int index, float value)
{
    const auto& entry = parameters::table[index];
    const auto clamped = std::clamp (value, entry.minimum, entry.maximum);
    // Rounds to the nearest step: with minimum -12 and step 0.5, 0.3 gives 24.6 steps, so 25, and
    // lands on 0.5.
    const auto snapped = entry.minimum + entry.step * std::floor ((clamped - entry.minimum) / entry.step + 0.5f);
    // Rounding up can pass the maximum when the range is not a whole number of steps: 1 in 0 to 1
    // by 0.6 becomes 1.2.
    return std::clamp (snapped, entry.minimum, entry.maximum);
}

void put (PresetMatch::Sound& sound, const char* id, float value)
{
    const auto index = parameters::indexOf (id);
    if (index >= 0 && std::isfinite (value))
        sound[(size_t) index] = legalValue (index, value);
}
} // namespace

PresetMatch::Sound PresetMatch::defaults()
{
    Sound sound {};
    for (int i = 0; i < parameters::count; ++i)
        sound[(size_t) i] = parameters::table[i].defaultValue;
    return sound;
}

PresetMatch::Sound PresetMatch::soundOf (const std::vector<std::pair<juce::String, float>>& values)
{
    auto sound = defaults();
    for (const auto& [id, value] : values)
        put (sound, id.toRawUTF8(), value);
    return sound;
}

PresetMatch::Sound PresetMatch::soundOf (const std::map<juce::String, float>& values)
{
    auto sound = defaults();
    for (const auto& [id, value] : values)
        put (sound, id.toRawUTF8(), value);
    return sound;
}

bool PresetMatch::same (const Sound& a, const Sound& b) noexcept
{
    // Written as a negated "less than" so that a NaN on either side counts as different.
    for (size_t i = 0; i < a.size(); ++i)
        if (! (std::abs (a[i] - b[i]) < 0.5f * parameters::table[i].step))
            return false;
    return true;
}

PresetMatch::PresetMatch() : init { {}, defaults() }
{
    for (int program = 0; program < factory::size; ++program)
    {
        const auto& bank = factory::bank[program];
        auto sound = defaults();
        for (int i = 0; i < bank.count; ++i)
            put (sound, bank.settings[i].id, bank.settings[i].value);
        factoryPresets.push_back ({ { Kind::factory, bank.name, program }, sound });
    }
}

const PresetMatch& PresetMatch::factory()
{
    static const PresetMatch bank;
    return bank;
}

void PresetMatch::setUserPresets (const std::vector<std::pair<juce::String, std::map<juce::String, float>>>& presets)
{
    // show() walks this list without a lock, so the two calls must not overlap on one object.
    userPresets.clear();
    for (const auto& [name, values] : presets)
        userPresets.push_back ({ { Kind::user, name, -1 }, soundOf (values) });
}

PresetMatch::Shown PresetMatch::show (const Sound& now, const Origin& origin) const
{
    if (! origin.changed && same (now, origin.left))
        return { origin.preset, false };

    // The one it comes from, if the sound is that one's; else the first in
    // order. Notes the first match, and says whether this match is the origin.
    const Candidate* first = nullptr;
    // Returning false for a match that is not the origin keeps the search going: if A and B sound
    // alike and the origin is B, A is noted but B is returned.
    const auto isOrigin = [&] (const Candidate& candidate)
    {
        if (! same (now, candidate.sound))
            return false;
        if (first == nullptr)
            first = &candidate;
        return candidate.preset == origin.preset;
    };

    for (const auto* list : { &factoryPresets, &userPresets })
        for (const auto& candidate : *list)
            if (isOrigin (candidate))
                return { candidate.preset, false };

    // Tested last, so a preset that equals the defaults wins over Init unless Init is the origin.
    if (isOrigin (init))
        return { init.preset, false };

    if (first != nullptr)
        return { first->preset, false };

    return { origin.preset, true };
}
