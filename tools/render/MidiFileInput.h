#pragma once

#include "Performance.h"

// Reads a Standard MIDI File into a Performance: all tracks merged, tick
// times converted to seconds through the file's tempo map, meta and system
// exclusive events left out.
namespace MidiFileInput
{
juce::Result load (const juce::File& file, Performance& result);
}
