#pragma once

#include "processor/ParameterTable.h"

#include <cstdint>

// The LV2 plug-in's ports by index. The first seven are those of every
// version so far (hosts keep connections and values by index and symbol);
// one control input per parameter follows, in the table's order, its symbol
// the parameter's identifier.
namespace lv2ports
{
enum : uint32_t
{
    audioLeft = 0,   // "audio_out_1"
    audioRight,      // "audio_out_2"
    events,          // "in": MIDI
    eventsOut,       // "out": an empty sequence (nothing to say)
    latency,         // "latency"
    freeWheeling,    // "freeWheeling"
    enabled,         // "enabled"
    firstParameter
};

constexpr uint32_t count = firstParameter + (uint32_t) parameters::count;

constexpr bool isParameter (uint32_t port) { return port >= firstParameter && port < count; }
constexpr int parameterOf (uint32_t port) { return (int) (port - firstParameter); }
} // namespace lv2ports
