// The plug-in's two formats as Ardour loads them, and its controls' values
// in Ardour's units for each: LV2 control ports carry plain values, VST3
// parameters the plug-in's normalised ones.
#pragma once

#include "processor/ParameterTable.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

namespace ardour
{
struct Format
{
    const char* name; // as Ardour names the type: "LV2", "VST3"
    const char* kind; // voro-session.lua's add:<kind>:<id>
    const char* id;   // the URI, or the name Ardour's VST3 scan gives
    const char* bundle;
    bool normalised;
};

inline const Format lv2 { "LV2", "lv2", KELO_LV2_URI, KELO_BUILT_LV2_BUNDLE, false };
inline const Format vst3 { "VST3", "vst3", "KELO VORO", KELO_BUILT_BUNDLE, true };

inline void PrintTo (const Format& f, std::ostream* os) { *os << f.name; }

inline const parameters::Entry& entry (const char* id)
{
    return parameters::table[parameters::indexOf (id)];
}

// A control's plain value as Ardour shows and sets it in this format.
inline double inArdour (const Format& format, const parameters::Entry& e, double plain)
{
    if (! format.normalised)
        return plain;
    const double proportion = (plain - e.minimum) / (e.maximum - e.minimum);
    return std::pow (proportion, (double) e.skew);
}

// voro-session.lua's step setting a control (by its name in Ardour) to a
// plain value.
inline std::string setStep (const Format& format, const char* id, double plain)
{
    const auto& e = entry (id);
    char value[64];
    std::snprintf (value, sizeof (value), "%.9g", inArdour (format, e, plain));
    return std::string ("set:") + e.name + "=" + value;
}
} // namespace ardour
