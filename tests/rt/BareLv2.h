#pragma once

// The built LV2 binary driven through the bare LV2 C interface, as a host
// does: URIDs, the descriptor, and an instance with its ports connected.
#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace barelv2
{
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        return ids[uri] = (LV2_URID) ids.size() + 1;
    }

    LV2_URID operator() (const char* uri) { return map (this, uri); }
    LV2_URID operator() (const std::string& uri) { return map (this, uri.c_str()); }
};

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

// An instance at `rate` with `blockSize` frames at most, its ports as the
// bundle's data lists them: audio out left and right, atom in and out,
// latency, free-wheeling, enabled. The atom buffers are whole 64-bit words.
struct Instance
{
    Instance (const LV2_Descriptor& d, double rate, int blockSize, uint32_t sequenceBytes = 16384)
        : descriptor (d), left ((size_t) blockSize), right ((size_t) blockSize),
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
    int32_t maxBlock;
    LV2_Options_Option options[2];
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequence;
};
} // namespace barelv2
