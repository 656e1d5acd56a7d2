// What an LV2 host learns of the parameters through the control ports: every
// value after instantiation, after a state restore or program, and when it
// asks with a patch:Get; what does not fit into its output buffer comes on
// the next run(), and nothing is written past it. The runs that announce
// allocate nothing.
#include "BareLv2.h"
#include "Counting.h"

#include <gtest/gtest.h>

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <cmath>
#include <map>
#include <string>
#include <variant>

using namespace rtcount;

namespace
{
using barelv2::Host;
using barelv2::Value;
using barelv2::asFloat;

// A state as hosts keep it: key, type and bytes of each stored property.
struct StoredState
{
    struct Entry { uint32_t type; std::string bytes; };
    std::map<uint32_t, Entry> entries;

    static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        static_cast<StoredState*> (h)->entries[key] = { type, std::string (static_cast<const char*> (value), size) };
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& entries = static_cast<StoredState*> (h)->entries;
        const auto it = entries.find (key);
        if (it == entries.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.bytes.data();
    }
};

} // namespace

TEST (Lv2Announce, everyValueOnTheFirstRunAndOnPatchGet)
{
    Host host;
    ASSERT_NE (host.descriptor, nullptr);
    ASSERT_NE (host.instance->handle, nullptr);

    const auto first = host.run();
    ASSERT_EQ (first.size(), 14u);
    const std::map<std::string, float> defaults { { "punch", 0.3f }, { "harm", 0.25f },  { "attack", 0.003f },
                                                  { "decay", 0.4f }, { "sustain", 0.8f }, { "release", 0.15f },
                                                  { "glide", 0.2f }, { "drive", 0.3f },   { "volume", -6.0f } };
    for (const auto& [id, value] : defaults)
    {
        ASSERT_TRUE (std::holds_alternative<float> (first.at (id))) << id;
        EXPECT_NEAR (std::get<float> (first.at (id)), value, 1.0e-4f) << id;
    }
    ASSERT_TRUE (std::holds_alternative<int32_t> (first.at ("mode")));
    EXPECT_EQ (std::get<int32_t> (first.at ("mode")), 0);

    EXPECT_TRUE (host.run().empty()) << "nothing changed, nothing is sent again";

    // A host's own change is not echoed; a patch:Get is answered.
    EXPECT_TRUE (host.run ([&] (LV2_Atom_Forge& f) { host.patchSet (f, "volume", -3.0f); }).empty());
    const auto all = host.run ([&] (LV2_Atom_Forge& f) { host.patchGet (f); });
    ASSERT_EQ (all.size(), 14u);
    EXPECT_NEAR (asFloat (all.at ("volume")), -3.0f, 1.0e-4f);

    const auto one = host.run ([&] (LV2_Atom_Forge& f) { host.patchGet (f, "mode"); });
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (std::get<int32_t> (one.at ("mode")), 0);

    EXPECT_EQ (host.allocated, 0);
    EXPECT_FALSE (host.overran);
}

// After a state restore and after a factory program every value goes out,
// those the restore did not change too (a host may hold stale ones).
TEST (Lv2Announce, everyValueAfterAStateRestoreAndAProgram)
{
    Host host;
    ASSERT_NE (host.instance->handle, nullptr);
    host.run();
    host.run ([&] (LV2_Atom_Forge& f) { host.patchSet (f, "volume", -3.0f); host.patchSet (f, "mode", 2.0f); });

    StoredState saved;
    auto* state = host.state();
    ASSERT_NE (state, nullptr);
    ASSERT_EQ (state->save (host.instance->handle, &StoredState::store, &saved, 0, nullptr), LV2_STATE_SUCCESS);

    host.run ([&] (LV2_Atom_Forge& f) { host.patchSet (f, "volume", -20.0f); host.patchSet (f, "punch", 0.9f); });
    ASSERT_EQ (state->restore (host.instance->handle, &StoredState::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    const auto restored = host.run();
    ASSERT_EQ (restored.size(), 14u);
    EXPECT_NEAR (asFloat (restored.at ("volume")), -3.0f, 1.0e-4f);
    EXPECT_NEAR (asFloat (restored.at ("punch")), 0.3f, 1.0e-4f);
    EXPECT_EQ (std::get<int32_t> (restored.at ("mode")), 2);

    // "808 Long", the second program: Sustain 0, Decay 1.5 s.
    StoredState program;
    const int32_t index = 1;
    program.entries[host.instance->urids (std::string (KELO_LV2_URI) + ":Program")] =
        { host.instance->urids (LV2_ATOM__Int), std::string (reinterpret_cast<const char*> (&index), sizeof index) };
    ASSERT_EQ (state->restore (host.instance->handle, &StoredState::retrieve, &program, 0, nullptr), LV2_STATE_SUCCESS);
    const auto programmed = host.run();
    ASSERT_EQ (programmed.size(), 14u);
    EXPECT_NEAR (asFloat (programmed.at ("sustain")), 0.0f, 1.0e-4f);
    EXPECT_NEAR (asFloat (programmed.at ("decay")), 1.5f, 1.0e-4f);
    EXPECT_FALSE (host.overran);
}

// A host whose output buffer holds the sequence's header and three patch:Sets
// (72 bytes each) gets three per run, each parameter once, and nothing is
// written beyond what it offered.
TEST (Lv2Announce, aSmallOutputBufferGetsWhatFitsAndTheRestOnLaterRuns)
{
    Host host (16 + 3 * 72 + 8);
    ASSERT_NE (host.instance->handle, nullptr);

    std::map<std::string, Value> seen;
    std::vector<int> perRun;
    for (int i = 0; i < 6; ++i)
    {
        int count = 0;
        for (const auto& [id, value] : host.run ([] (LV2_Atom_Forge&) {}, &count))
        {
            EXPECT_EQ (seen.count (id), 0u) << id << " sent twice";
            seen[id] = value;
        }
        perRun.push_back (count);
    }

    EXPECT_EQ (seen.size(), 14u);
    EXPECT_EQ (perRun, (std::vector<int> { 3, 3, 3, 3, 2, 0 }));
    EXPECT_NEAR (asFloat (seen.at ("volume")), -6.0f, 1.0e-4f);
    EXPECT_FALSE (host.overran);
    EXPECT_EQ (host.allocated, 0);
}
