// The LV2 bundle loaded, instantiated and played through lilv, the library
// most Linux LV2 hosts load plug-ins with: the binary its data names loads on
// this machine's architecture, its ports are what the data says, and a note
// sounds at its pitch and ends.
#include "MeanFrequency.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
// Gives each URI a number, and the same one when asked again. The feature holds this object's
// address, so the object must not move while a plug-in instance uses it.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, &UridMap::map };

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto found = ids.find (uri);
        // C++17 evaluates the right side first, so size() is the count before the insertion: the
        // first URI gets 1, the second 2. Zero, which LV2 reserves, is not handed out.
        return found != ids.end() ? found->second : (ids[uri] = (LV2_URID) ids.size() + 1);
    }
};

// Frees its nodes when destroyed, which must happen before the world goes. Pass it by reference: a
// copy would free the same nodes twice.
struct Nodes
{
    explicit Nodes (LilvWorld* w) : world (w) {}
    ~Nodes() { for (auto* n : owned) lilv_node_free (n); }

    LilvNode* uri (const char* text) { return owned.emplace_back (lilv_new_uri (world, text)); }

    LilvWorld* world;
    std::vector<LilvNode*> owned;
};

// Plays `note` at velocity 100 for `holdSeconds`, then lets it go.
struct Played
{
    std::vector<float> left, right;
    // Tells a plug-in that failed to instantiate from one that did; a wrong set of ports leaves
    // this true with no samples.
    bool instantiated = false;
};

Played play (const LilvPlugin* plugin, Nodes& nodes, double rate, int note, double holdSeconds, double totalSeconds)
{
    constexpr int block = 256;
    UridMap urids;
    int32_t maxBlock = block;
    // A zeroed entry ends the list. The option points at maxBlock, which must live as long as the
    // instance.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
          UridMap::map (&urids, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // boundedBlockLength is a promise without data: no run() is longer than the maximum given,
    // here 256 frames.
    const LV2_Feature mapF { LV2_URID__map, &urids.feature }, optionsF { LV2_OPTIONS__options, (void*) options },
                      boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapF, &optionsF, &boundedF, nullptr };

    Played result;
    LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
    if (instance == nullptr)
        return result;
    result.instantiated = true;

    // Every port by its class: audio outputs in order, the atom input for
    // MIDI, any other atom port a buffer of its own, controls at their defaults.
    const uint32_t count = lilv_plugin_get_num_ports (plugin);
    // Sized once and not grown afterwards, because the control ports keep the addresses of
    // elements in controls.
    std::vector<float> mins (count), maxs (count), defaults (count), controls (count);
    lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defaults.data());

    auto* audioClass = nodes.uri (LV2_CORE__AudioPort);
    auto* atomClass = nodes.uri (LV2_ATOM__AtomPort);
    auto* controlClass = nodes.uri (LV2_CORE__ControlPort);
    auto* inputClass = nodes.uri (LV2_CORE__InputPort);

    std::vector<std::vector<float>> audio;
    std::vector<std::vector<uint64_t>> atoms;
    LV2_Atom_Sequence* midiIn = nullptr;
    std::vector<LV2_Atom_Sequence*> atomOutputs;
    audio.reserve (count);
    atoms.reserve (count);

    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            lilv_instance_connect_port (instance, i, audio.emplace_back (block, 0.0f).data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            // 64-bit elements give the 8-byte alignment atoms need; 8192 of them make 65536 bytes.
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms.emplace_back (8192, 0).data());
            lilv_instance_connect_port (instance, i, sequence);
            if (lilv_port_is_a (plugin, port, inputClass))
                midiIn = sequence;
            else
                atomOutputs.push_back (sequence);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // lilv reports NaN for a port without a default.
            controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }

    // ASSERT cannot be used in a function that returns a value, so these report and the branch
    // below frees the instance and leaves. The loop relies on both conditions.
    EXPECT_EQ (audio.size(), 2u);
    EXPECT_NE (midiIn, nullptr);
    if (audio.size() != 2 || midiIn == nullptr)
    {
        lilv_instance_free (instance);
        return result;
    }

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.feature);
    const LV2_URID midiEvent = UridMap::map (&urids, LV2_MIDI__MidiEvent);
    const int total = (int) (totalSeconds * rate), release = (int) (holdSeconds * rate);

    lilv_instance_activate (instance);
    for (int start = 0; start < total; start += block)
    {
        LV2_Atom_Forge_Frame frame;
        // Starts the sequence afresh for each block, so the last block's events are not played
        // again.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (midiIn), 8192 * 8);
        lv2_atom_forge_sequence_head (&forge, &frame, 0);

        auto send = [&] (int at, uint8_t status, uint8_t velocity)
        {
            // Both events are offered to every block, and only the one holding the frame writes
            // it. A release at frame 24000 falls in the block from 23808, at offset 192.
            if (at < start || at >= start + block)
                return;
            const uint8_t message[3] = { status, (uint8_t) note, velocity };
            // An event is its time, the atom's header and its body, in that order; the write pads
            // the three bytes to eight.
            lv2_atom_forge_frame_time (&forge, at - start);
            lv2_atom_forge_atom (&forge, 3, midiEvent);
            lv2_atom_forge_write (&forge, message, 3);
        };
        send (0, 0x90, 100);
        send (release, 0x80, 0);
        lv2_atom_forge_pop (&forge, &frame);

        // Before run(), an output's size tells the plug-in how much room the body has: 65536 - 8 =
        // 65528 bytes. The plug-in replaces it with the size it wrote, so it is set anew for each
        // block.
        for (auto* out : atomOutputs)
            out->atom.size = 8192 * 8 - sizeof (LV2_Atom);

        lilv_instance_run (instance, block);
        // The last block runs in full, but only frames within the total are kept: of 72000 frames,
        // block 282 starts at 71936 and gives 64.
        const int n = std::min (block, total - start);
        result.left.insert (result.left.end(), audio[0].begin(), audio[0].begin() + n);
        result.right.insert (result.right.end(), audio[1].begin(), audio[1].begin() + n);
    }
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    return result;
}
} // namespace

TEST (LilvInstance, loadsPlaysInTuneAndEnds)
{
    LilvWorld* world = lilv_world_new();
    {
        // The inner scope destroys the nodes before the world they came from is freed.
        Nodes nodes (world);
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (KELO_BUILT_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), nodes.uri (KELO_LV2_URI));
        ASSERT_NE (plugin, nullptr) << "lilv finds no plug-in " << KELO_LV2_URI << " in " << KELO_BUILT_LV2_BUNDLE;
        EXPECT_TRUE (lilv_plugin_verify (plugin));

        // A1 (55 Hz) held for half a second at 48 kHz, then released.
        const double rate = 48000.0;
        const auto played = play (plugin, nodes, rate, 33, 0.5, 1.5);
        ASSERT_TRUE (played.instantiated) << "lilv could not instantiate the plug-in's binary";

        float peak = 0.0f, tail = 0.0f;
        bool finite = true;
        int unequal = 0;
        for (size_t i = 0; i < played.left.size(); ++i)
        {
            finite = finite && std::isfinite (played.left[i]) && std::isfinite (played.right[i]);
            unequal += played.left[i] != played.right[i] ? 1 : 0;
            // The peak comes from the 24000 held frames, the tail from frame 57600 on, 0.7 s after
            // the release; what lies between counts for neither.
            if (i < (size_t) (0.5 * rate))
                peak = std::max (peak, std::abs (played.left[i]));
            else if (i >= (size_t) (1.2 * rate))
                tail = std::max (tail, std::abs (played.left[i]));
        }
        EXPECT_TRUE (finite);
        EXPECT_EQ (unequal, 0) << "frames where the two channels differ";
        EXPECT_GT (peak, 0.1f);
        // Exactly zero: the note must have ended, not just become quiet.
        EXPECT_EQ (tail, 0.0f) << "the note still sounds after its release";
        // Measured from 0.2 s up to the release, past the note's start; the tolerance is 0.055 Hz.
        EXPECT_NEAR (harness::meanFrequency (played.left, (size_t) (0.2 * rate), (size_t) (0.5 * rate), rate), 55.0, 55.0 * 0.001);
    }
    lilv_world_free (world);
}
