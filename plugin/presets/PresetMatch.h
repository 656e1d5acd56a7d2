#pragma once

#include "processor/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

// Which preset a sound is, for the preset box and the saved state.
//
// A sound is every parameter's plain value, in the table's order. A preset's
// sound is what it plays on a fresh instance: the values it names, each on
// its parameter's grid, and the default of every parameter it does not name.
// Two sounds are the same when every parameter lies on the same point of its
// grid (within half a step): the parameters snap to their steps, so a value
// that went through a host and back (a normalised float, an LV2 port's
// float) lands on the point it left, and two points are a whole step apart.
//
// Used on the message thread and hosts' other threads, never the audio thread.
class PresetMatch
{
public:
    using Sound = std::array<float, (size_t) parameters::count>;

    // A sound comes from a factory preset, a user's, or neither: the defaults
    // a fresh instance plays, shown as "Init". Synths call their blank
    // starting sound that; it claims no preset, and "Init *" reads as a sound
    // built up from nothing.
    enum class Kind { init, factory, user };

    struct Preset
    {
        Kind kind = Kind::init;
        juce::String name { initName };
        int program = -1;   // a factory preset's program number

        bool operator== (const Preset& other) const { return kind == other.kind && name == other.name; }
    };

    // What the sound comes from, and the sound choosing it left. The first
    // four factory presets (and an old user file) set only some parameters
    // and leave the others as they were: until anything moves, the sound is
    // still the chosen one.
    struct Origin
    {
        Preset preset;
        Sound left = defaults();
        bool changed = false;   // a restored state said it had been changed already
    };

    struct Shown
    {
        Preset preset;
        bool modified = false;   // the sound has moved from it and is no other preset

        juce::String text() const { return preset.name + (modified ? modifiedMark : ""); }
        bool operator== (const Shown& other) const { return preset == other.preset && modified == other.modified; }
    };

    static constexpr const char* initName = "Init";
    static constexpr const char* modifiedMark = " *";

    static Sound defaults();
    // (identifier, plain value) pairs as a sound; identifiers the table
    // lacks (a later version's) and values that are not numbers are passed over.
    static Sound soundOf (const std::vector<std::pair<juce::String, float>>& values);
    static Sound soundOf (const std::map<juce::String, float>& values);
    static bool same (const Sound& a, const Sound& b) noexcept;

    // The factory bank and Init.
    PresetMatch();
    // The factory bank and Init alone, for the processor's own use.
    static const PresetMatch& factory();

    // The user's presets by name and values, in place of those given before.
    void setUserPresets (const std::vector<std::pair<juce::String, std::map<juce::String, float>>>& presets);

    // What the sound `now` is: the origin while nothing has moved since it
    // was chosen; otherwise the preset whose sound it is (the origin first,
    // then the factory bank in order, the user's, Init); otherwise the
    // origin, modified.
    Shown show (const Sound& now, const Origin& origin) const;

private:
    struct Candidate
    {
        Preset preset;
        Sound sound;
    };

    std::vector<Candidate> factoryPresets, userPresets;
    Candidate init;
};
