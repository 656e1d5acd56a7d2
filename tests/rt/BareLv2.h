#pragma once

// The built LV2 binary driven through the bare LV2 C interface, as a host
// does: URIDs, the descriptor, and an instance with its ports connected.
#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "Counting.h"
#include "Lv2TestHost.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace barelv2
{
using lv2host::UridMap;
using lv2host::StoredState;

inline const LV2_Descriptor* findDescriptor (void* library)
{
    auto* entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    if (entry == nullptr)
        return nullptr;

    for (uint32_t i = 0;; ++i)
    {
        const auto* d = entry (i);
        if (d == nullptr || std::strcmp (d->URI, KELO_LV2_URI) == 0)
            return d;
    }
}

// The library stays loaded: the framework inside it keeps threads and
// statics until the program ends.
inline const LV2_Descriptor* loadDescriptor()
{
    const std::string bundle = std::string (KELO_BUILT_LV2_BUNDLE) + "/";
    void* library = dlopen ((bundle + "libKELO VORO.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? findDescriptor (library) : nullptr;
}

// The parameters' control ports follow the seven fixed ones, in this order.
inline const char* const ids[] = { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume", "mode",
                                   "transpose", "fine", "bendrange", "velocity" };
inline const float defaults[] = { 0.3f, 0.25f, 0.003f, 0.4f, 0.8f, 0.15f, 0.2f, 0.3f, -6.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.7f };
constexpr uint32_t firstControl = 7, numControls = 14;

inline int controlIndex (const std::string& id)
{
    for (uint32_t i = 0; i < numControls; ++i)
        if (id == ids[i])
            return (int) i;
    return -1;
}

// An instance at `rate` with `blockSize` frames announced, its ports as the
// bundle's data lists them: audio out left and right (of `bufferFrames`, at
// least the announced number), atom in and out, latency, free-wheeling,
// enabled, then one control port per parameter at its default. The atom
// buffers are whole 64-bit words.
struct Instance
{
    Instance (const LV2_Descriptor& d, double rate, int blockSize, uint32_t sequenceBytes = 16384, int bufferFrames = 0)
        : descriptor (d), left ((size_t) std::max (blockSize, bufferFrames)), right (left.size()),
          in (sequenceBytes / 8), out (sequenceBytes / 8), maxBlock (blockSize)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature mapF { LV2_URID__map, &mapFeature }, optionsF { LV2_OPTIONS__options, (void*) options },
                          boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapF, &optionsF, &boundedF, nullptr };

        const std::string bundle = std::string (KELO_BUILT_LV2_BUNDLE) + "/";
        handle = descriptor.instantiate (&descriptor, rate, bundle.c_str(), features);
        if (handle == nullptr)
            return;

        void* ports[] = { left.data(), right.data(), in.data(), out.data(), &latency, &freeWheeling, &enabled };
        for (uint32_t i = 0; i < 7; ++i)
            descriptor.connect_port (handle, i, ports[i]);
        std::copy (std::begin (defaults), std::end (defaults), controls);
        for (uint32_t i = 0; i < numControls; ++i)
            descriptor.connect_port (handle, firstControl + i, &controls[i]);

        lv2_atom_forge_init (&forge, &mapFeature);
        descriptor.activate (handle);
    }

    ~Instance()
    {
        if (handle == nullptr)
            return;
        descriptor.deactivate (handle);
        descriptor.cleanup (handle);
    }

    // Starts the input sequence of the next run(); events go in through `forge`.
    void beginInput()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in.data()), in.size() * 8);
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    }

    void endInput() { lv2_atom_forge_pop (&forge, &sequence); }

    // The output sequence's size is its capacity, as hosts hand it over.
    void offerOutput (uint32_t capacity)
    {
        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (out.data());
        outSequence->atom.size = capacity - (uint32_t) sizeof (LV2_Atom);
        outSequence->atom.type = 0;
    }

    const LV2_Descriptor& descriptor;
    UridMap urids;
    LV2_URID_Map mapFeature { &urids, &UridMap::map };
    LV2_Handle handle = nullptr;
    std::vector<float> left, right;
    std::vector<uint64_t> in, out;
    float latency = 0, freeWheeling = 0, enabled = 1;
    float controls[numControls];
    int32_t maxBlock;
    LV2_Options_Option options[2];
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequence;
};
// An instance as a host drives it block by block: its control ports, what it
// puts into the input sequence, the allocations its runs make (counted by the
// real-time tests' allocator), and whether anything was written past the
// output buffer it offered.
struct Host
{
    static constexpr int announced = 256;

    explicit Host (uint32_t outputCapacity = 16384, int bufferFrames = announced) : descriptor (barelv2::loadDescriptor())
    {
        if (descriptor != nullptr)
            instance = std::make_unique<barelv2::Instance> (*descriptor, 48000.0, announced, 16384, bufferFrames);
        capacity = outputCapacity;
    }

    float& control (const char* id) { return instance->controls[controlIndex (id)]; }

    // One run() of `frames` with the events `write` puts into the input.
    // Counts the allocations the run made.
    template <typename Write>
    void run (Write&& write, uint32_t frames = announced)
    {
        auto& forge = instance->forge;
        instance->beginInput();
        write (forge);
        instance->endInput();

        // Past the capacity the buffer holds a pattern that must survive.
        instance->offerOutput (capacity);
        auto* bytes = reinterpret_cast<uint8_t*> (instance->out.data());
        std::fill (bytes + capacity, bytes + instance->out.size() * 8, (uint8_t) 0xa5);

        rtcount::counting = true;
        const long before = rtcount::allocations;
        descriptor->run (instance->handle, frames);
        allocated += rtcount::allocations - before;
        rtcount::counting = false;

        overran = overran || std::any_of (bytes + capacity, bytes + instance->out.size() * 8, [] (uint8_t b) { return b != 0xa5; });
    }

    void run() { run ([] (LV2_Atom_Forge&) {}); }

    // The events of the output sequence after the last run (none expected).
    int outputEvents() const
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (instance->out.data());
        if (sequence->atom.type != instance->urids.ids.at (LV2_ATOM__Sequence))
            return -1;
        int n = 0;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
            ++n;
        return n;
    }

    // A MIDI message at `frame` of the block.
    void midi (LV2_Atom_Forge& forge, int64_t frame, const uint8_t* bytes, uint32_t size)
    {
        lv2_atom_forge_frame_time (&forge, frame);
        lv2_atom_forge_atom (&forge, size, instance->urids (LV2_MIDI__MidiEvent));
        lv2_atom_forge_write (&forge, bytes, size);
    }

    void noteOn (LV2_Atom_Forge& forge, int64_t frame, uint8_t note, uint8_t velocity = 100)
    {
        const uint8_t bytes[] { 0x90, note, velocity };
        midi (forge, frame, bytes, 3);
    }

    void noteOff (LV2_Atom_Forge& forge, int64_t frame, uint8_t note)
    {
        const uint8_t bytes[] { 0x80, note, 0 };
        midi (forge, frame, bytes, 3);
    }

    const LV2_State_Interface* state() const
    {
        return static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    }

    StoredState save()
    {
        StoredState saved;
        state()->save (instance->handle, &StoredState::store, &saved, 0, nullptr);
        return saved;
    }

    LV2_State_Status restore (StoredState& saved)
    {
        return state()->restore (instance->handle, &StoredState::retrieve, &saved, 0, nullptr);
    }

    LV2_URID urid (const std::string& uri) { return instance->urids (uri); }

    const LV2_Descriptor* descriptor;
    std::unique_ptr<barelv2::Instance> instance;
    uint32_t capacity;
    long allocated = 0;
    bool overran = false;
};
} // namespace barelv2
