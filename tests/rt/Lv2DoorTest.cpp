// What a raw LV2 host may send, through the bare LV2 interface: control port
// values that are not finite numbers or lie outside the range, a run()
// longer than bufs:maxBlockLength announced, an output atom with little room;
// and beyond what a host may send, what is refused without a crash.
#include "BareLv2.h"
#include "SavedValues.h"

#include <gtest/gtest.h>

#include <lv2/ui/ui.h>

#include <cmath>
#include <cstdint>
#include <limits>

using barelv2::Host;

namespace
{
void noteOn (Host& host, LV2_Atom_Forge& forge, int64_t frame, uint8_t note)
{
    host.noteOn (forge, frame, note);
}

bool finite (const std::vector<float>& x, size_t n)
{
    return std::all_of (x.begin(), x.begin() + (long) n, [] (float v) { return std::isfinite (v); });
}
} // namespace

// Volume's port set to each kind of value while a note sounds: the value the
// plug-in then holds (and saves), and finite sound throughout. A value that
// is no number changes nothing; one outside the range is clamped; Mode and
// Transpose take whole numbers.
TEST (Lv2Door, controlValuesAreFiniteWithinTheRangeAndOnTheGrid)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        const char* id;
        float value, expected;
    };
    const Case cases[] {
        { "NaN", "volume", nan, -6.0f },
        { "+inf", "volume", inf, -6.0f },
        { "-inf", "volume", -inf, -6.0f },
        { "above the range", "volume", 100.0f, 6.0f },
        { "below the range", "volume", -1000.0f, -60.0f },
        { "within the range", "volume", -3.0f, -3.0f },
        { "a mode between two", "mode", 1.4f, 1.0f },
        { "a mode above the last", "mode", 7.0f, 2.0f },
        { "a transposition between two", "transpose", -6.6f, -7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host host;
        ASSERT_NE (host.instance->handle, nullptr);
        host.run ([&] (LV2_Atom_Forge& f) { noteOn (host, f, 0, 40); });
        host.control (c.id) = c.value;
        for (int i = 0; i < 10; ++i)
            host.run();
        EXPECT_TRUE (finite (host.instance->left, Host::announced));
        const auto [low, high] = std::minmax_element (host.instance->left.begin(), host.instance->left.end());
        EXPECT_GT (std::max (-*low, *high), 1.0e-4f);

        const auto saved = barelv2::savedValues (host);
        ASSERT_EQ (saved.count (c.id), 1u);
        EXPECT_NEAR (saved.at (c.id), c.expected, 1.0e-4f);
        EXPECT_EQ (host.allocated, 0);
    }
}

// Runs of two and eight times the announced maximum render what the same
// frames render in announced runs, with a note inside the long run, and
// write nothing past the frames they were given.
TEST (Lv2Door, aRunLongerThanAnnouncedIsProcessedInPieces)
{
    for (uint32_t factor : { 2u, 8u })
    {
        SCOPED_TRACE (factor);
        const uint32_t frames = Host::announced * factor;
        constexpr float guard = 12345.0f;

        Host whole (16384, (int) frames + 64);
        ASSERT_NE (whole.instance->handle, nullptr);
        std::fill (whole.instance->left.begin(), whole.instance->left.end(), guard);
        whole.run ([&] (LV2_Atom_Forge& f) { noteOn (whole, f, Host::announced + 44, 45); }, frames);

        Host pieces;
        std::vector<float> expected;
        for (uint32_t i = 0; i < factor; ++i)
        {
            pieces.run ([&] (LV2_Atom_Forge& f) { if (i == 1) noteOn (pieces, f, 44, 45); });
            expected.insert (expected.end(), pieces.instance->left.begin(), pieces.instance->left.begin() + Host::announced);
        }

        const auto& got = whole.instance->left;
        EXPECT_TRUE (std::all_of (got.begin() + frames, got.end(), [] (float v) { return v == guard; }));
        EXPECT_GT (*std::max_element (expected.begin(), expected.end()), 0.05f);
        for (size_t i = 0; i < frames; ++i)
            ASSERT_EQ (got[i], expected[i]) << "frame " << i;
        EXPECT_FALSE (whole.overran);
        EXPECT_EQ (whole.allocated, 0);
    }
}

// The host's output buffers, however it connects them: each block overwrites
// them whole (silence as exact zeros, over whatever they held), a note sounds
// the same in both, and two output ports connected to one buffer still get
// the note, not a sum or a smear of it.
TEST (Lv2Door, outputBuffersHoldTheBlockWhateverTheHostConnected)
{
    constexpr float garbage = 12345.0f;
    constexpr auto n = (size_t) Host::announced;

    Host separate, shared;
    ASSERT_NE (separate.instance->handle, nullptr);
    ASSERT_NE (shared.instance->handle, nullptr);
    auto& sharedBuffer = shared.instance->left;
    shared.instance->descriptor.connect_port (shared.instance->handle, 1, sharedBuffer.data());

    for (auto* host : { &separate, &shared })
    {
        std::fill (host->instance->left.begin(), host->instance->left.end(), garbage);
        std::fill (host->instance->right.begin(), host->instance->right.end(), garbage);
        host->run();
    }

    const auto zero = [n] (const std::vector<float>& x) { return std::all_of (x.begin(), x.begin() + (long) n, [] (float v) { return v == 0.0f; }); };
    EXPECT_TRUE (zero (separate.instance->left));
    EXPECT_TRUE (zero (separate.instance->right));
    EXPECT_TRUE (zero (sharedBuffer));

    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE (block);
        for (auto* host : { &separate, &shared })
            host->run ([&] (LV2_Atom_Forge& f) { if (block == 0) noteOn (*host, f, 17, 40); });

        EXPECT_GT (*std::max_element (separate.instance->left.begin(), separate.instance->left.begin() + (long) n), 0.01f);
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_EQ (separate.instance->right[i], separate.instance->left[i]) << "frame " << i;
            ASSERT_EQ (sharedBuffer[i], separate.instance->left[i]) << "frame " << i;
        }
    }

    EXPECT_EQ (separate.allocated, 0);
    EXPECT_EQ (shared.allocated, 0);
}

// The output port's room as the host offers it (the size of the Chunk it puts
// there before each block), with guard bytes after it: the empty sequence is
// written where it fits in that room, a smaller offer keeps the host's atom
// as it was, and nothing past the room changes.
TEST (Lv2Door, theOutputSequenceStaysWithinTheRoomOffered)
{
    for (const uint32_t offer : { 0u, 4u, 8u, 16u, 8192u })
    {
        SCOPED_TRACE (offer);
        Host host;
        ASSERT_NE (host.instance->handle, nullptr);
        auto& instance = *host.instance;
        instance.beginInput();
        instance.endInput();

        auto* bytes = reinterpret_cast<uint8_t*> (instance.out.data());
        const auto end = bytes + instance.out.size() * 8;
        std::fill (bytes, end, (uint8_t) 0xa5);
        auto* atom = reinterpret_cast<LV2_Atom*> (bytes);
        const auto chunk = host.urid (LV2_ATOM__Chunk);
        *atom = { offer, chunk };

        instance.descriptor.run (instance.handle, Host::announced);

        const auto room = bytes + std::max (offer, (uint32_t) sizeof (LV2_Atom));
        EXPECT_TRUE (std::all_of (room, end, [] (uint8_t b) { return b == 0xa5; })) << "written past the room";
        if (offer < sizeof (LV2_Atom_Sequence))
        {
            EXPECT_EQ (atom->size, offer);
            EXPECT_EQ (atom->type, chunk);
        }
        else
        {
            EXPECT_EQ (host.outputEvents(), 0);
            EXPECT_EQ (atom->size, sizeof (LV2_Atom_Sequence_Body));
        }
    }
}

// Beyond what a host may do, refused without a crash: extension_data with no
// URI (the plug-in's and the editor's), and a restore whose retrieve claims
// SIZE_MAX / 2 bytes of a string that holds 16 (nothing restored) or a whole
// saved state (restored, read up to its NUL).
TEST (Lv2Door, aNullExtensionAndAStateClaimingMoreThanItHoldsAreRefused)
{
    Host host;
    ASSERT_NE (host.instance->handle, nullptr);
    EXPECT_EQ (host.descriptor->extension_data (nullptr), nullptr);
    void* library = dlopen ((std::string (KELO_BUILT_LV2_BUNDLE) + "/libKELO VORO.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (uiEntry, nullptr);
    EXPECT_EQ (uiEntry (0)->extension_data (nullptr), nullptr);

    host.control ("volume") = -20.0f;
    host.run();
    const auto key = host.urid (KELO_LV2_URI ":StateString");
    const auto whole = host.save().entries.at (key).bytes;

    struct Claim
    {
        const char* what;
        std::string value;
        float volume;
    };
    const Claim claims[] {
        { "16 bytes", std::string ("QUJDREVGR0hJSks") + '\0', -6.0f },
        { "a whole state", whole, -20.0f },
    };
    for (const auto& c : claims)
    {
        SCOPED_TRACE (c.what);
        Host restored;
        struct Retrieved { LV2_URID key, type; const std::string* value; } retrieved { key, restored.urid (LV2_ATOM__String), &c.value };
        const LV2_State_Retrieve_Function claimingTooMuch = [] (LV2_State_Handle h, uint32_t k, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& r = *static_cast<Retrieved*> (h);
            if (k != r.key)
                return nullptr;
            *size = SIZE_MAX / 2;
            *type = r.type;
            *flags = LV2_STATE_IS_POD;
            return r.value->data();
        };
        restored.state()->restore (restored.instance->handle, claimingTooMuch, &retrieved, 0, nullptr);
        EXPECT_NEAR (barelv2::savedValues (restored).at ("volume"), c.volume, 1.0e-4f);
    }
}
