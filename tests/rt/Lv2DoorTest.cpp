// What a raw LV2 host may send, through the bare LV2 interface: patch:Set
// values that are not finite numbers, lie outside the range or come in an atom
// of the wrong type, and a run() longer than bufs:maxBlockLength announced.
#include "BareLv2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using barelv2::Host;
using barelv2::asFloat;

namespace
{
void noteOn (Host& host, LV2_Atom_Forge& forge, int64_t frame, uint8_t note)
{
    const uint8_t bytes[] { 0x90, note, 100 };
    host.midi (forge, frame, bytes, 3);
}

bool finite (const std::vector<float>& x, size_t n)
{
    return std::all_of (x.begin(), x.begin() + (long) n, [] (float v) { return std::isfinite (v); });
}
} // namespace

// Volume set by a patch:Set of each kind, a note sounding: what the plug-in
// then reports for it (patch:Get), and finite sound throughout.
TEST (Lv2Door, patchSetValuesAreFiniteWithinTheRangeAndOfANumericType)
{
    struct Case
    {
        const char* what;
        std::function<void (Host&, LV2_Atom_Forge&)> write;
        float expected;
    };
    const auto setFloat = [] (float value)
    {
        return [value] (Host& host, LV2_Atom_Forge& f) { host.patchSet (f, "volume", value); };
    };
    const auto setAtom = [] (const char* type, const void* body, uint32_t size)
    {
        return [=] (Host& host, LV2_Atom_Forge& f) { host.patchSet (f, "volume", type, body, size); };
    };
    static const double minusThree = -3.0;
    static const int16_t shortInt = -3;

    const Case cases[] {
        { "NaN", setFloat (std::numeric_limits<float>::quiet_NaN()), -6.0f },
        { "+inf", setFloat (std::numeric_limits<float>::infinity()), -6.0f },
        { "-inf", setFloat (-std::numeric_limits<float>::infinity()), -6.0f },
        { "above the range", setFloat (100.0f), 6.0f },
        { "below the range", setFloat (-1000.0f), -60.0f },
        { "a string", setAtom (LV2_ATOM__String, "-3", 3), -6.0f },
        { "an int of two bytes", setAtom (LV2_ATOM__Int, &shortInt, 2), -6.0f },
        { "a double", setAtom (LV2_ATOM__Double, &minusThree, 8), -3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host host;
        ASSERT_NE (host.instance->handle, nullptr);
        host.run ([&] (LV2_Atom_Forge& f) { noteOn (host, f, 0, 40); });
        host.run ([&] (LV2_Atom_Forge& f) { c.write (host, f); });
        for (int i = 0; i < 10; ++i)
            host.run();
        EXPECT_TRUE (finite (host.instance->left, Host::announced));
        EXPECT_GT (*std::max_element (host.instance->left.begin(), host.instance->left.end()), 1.0e-4f);

        const auto reported = host.run ([&] (LV2_Atom_Forge& f) { host.patchGet (f, "volume"); });
        ASSERT_EQ (reported.count ("volume"), 1u);
        EXPECT_NEAR (asFloat (reported.at ("volume")), c.expected, 1.0e-4f);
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
        whole.run ([&] (LV2_Atom_Forge& f) { noteOn (whole, f, Host::announced + 44, 45); }, nullptr, frames);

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
