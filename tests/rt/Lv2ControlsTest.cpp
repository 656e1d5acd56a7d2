// The parameters' control ports, through the bare LV2 interface: every port
// moves the sound, a restored state holds until a port moves, the first
// version's saved state and programs restore their sound, nothing comes out
// of "out", and bypass gives silence with a clean start after it.
#include "BareLv2.h"
#include "SavedValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using barelv2::Host;

namespace
{
constexpr int blocks = 48;

// Two overlapping notes with a bend up between them, then both let go; the
// left channel of the whole phrase.
std::vector<float> playPhrase (Host& host)
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        host.run ([&] (LV2_Atom_Forge& f)
        {
            if (b == 0)
                host.noteOn (f, 0, 40, 100);
            if (b == 3)
            {
                const uint8_t bend[] { 0xe0, 0x7f, 0x7f };
                host.midi (f, 100, bend, 3);
            }
            if (b == 6)
                host.noteOn (f, 0, 47, 90);
            if (b == 16)
            {
                host.noteOff (f, 0, 40);
                host.noteOff (f, 1, 47);
            }
        });
        out.insert (out.end(), host.instance->left.begin(), host.instance->left.begin() + Host::announced);
    }
    return out;
}

double difference (const std::vector<float>& a, const std::vector<float>& b)
{
    double most = 0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        most = std::max (most, (double) std::abs (a[i] - b[i]));
    return most;
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string fixtures = std::string (KELO_SOURCE_DIR) + "/tests/fixtures/lv2/";

// The values of the first version's saved state (tests/fixtures/lv2/README.md).
const std::map<std::string, float> fixtureValues { { "punch", 0.8f }, { "harm", 0.6f }, { "attack", 0.01f }, { "decay", 0.9f },
                                                   { "sustain", 0.4f }, { "release", 0.3f }, { "glide", 0.4f },
                                                   { "drive", 0.7f }, { "volume", -3.0f }, { "mode", 1.0f },
                                                   { "transpose", -12.0f }, { "fine", 10.0f }, { "bendrange", 7.0f },
                                                   { "velocity", 0.5f } };
} // namespace

// Each port moved from its default before the phrase plays changes what it
// plays (with Mono for the reference, so that Glide slides; Mode is moved
// to Poly), and the saved state holds the moved value.
TEST (Lv2Controls, everyPortMovesTheSound)
{
    const std::map<std::string, float> moved { { "punch", 0.9f }, { "harm", 0.9f }, { "attack", 0.2f }, { "decay", 0.05f },
                                               { "sustain", 0.2f }, { "release", 1.5f }, { "glide", 0.9f },
                                               { "drive", 0.9f }, { "volume", 0.0f }, { "mode", 0.0f },
                                               { "transpose", 5.0f }, { "fine", 50.0f }, { "bendrange", 12.0f },
                                               { "velocity", 0.0f } };
    ASSERT_EQ (moved.size(), (size_t) barelv2::numControls);

    Host reference;
    ASSERT_NE (reference.instance->handle, nullptr);
    reference.control ("mode") = 1.0f;
    const auto expected = playPhrase (reference);
    ASSERT_GT (*std::max_element (expected.begin(), expected.end()), 0.05f);

    for (const auto& [id, value] : moved)
    {
        SCOPED_TRACE (id);
        Host host;
        host.control ("mode") = 1.0f;
        host.control (id.c_str()) = value;
        EXPECT_GT (difference (playPhrase (host), expected), 1.0e-3);
        EXPECT_NEAR (barelv2::savedValues (host).at (id), value, 1.0e-4f);
        EXPECT_EQ (host.allocated, 0);
        EXPECT_EQ (host.outputEvents(), 0) << "\"out\" says nothing";
    }
}

// The three modes: Poly plays both notes of the phrase, Mono and Legato one
// at a time (Legato without restarting the envelope): three different sounds.
TEST (Lv2Controls, modesPolyMonoAndLegato)
{
    std::vector<std::vector<float>> played;
    for (float mode : { 0.0f, 1.0f, 2.0f })
    {
        Host host;
        host.control ("mode") = mode;
        played.push_back (playPhrase (host));
        EXPECT_EQ (barelv2::savedValues (host).at ("mode"), mode);
    }
    EXPECT_GT (difference (played[0], played[1]), 1.0e-3);
    EXPECT_GT (difference (played[1], played[2]), 1.0e-3);
    EXPECT_GT (difference (played[0], played[2]), 1.0e-3);
}

// A host restores the state, then sets the ports it saved; a session saved
// before the ports existed has none, so they stay at their defaults. Either
// way the restored sound holds until a port moves.
TEST (Lv2Controls, aRestoredStateHoldsUntilAPortMoves)
{
    Host first;
    ASSERT_NE (first.instance->handle, nullptr);
    first.control ("volume") = -20.0f;
    first.control ("mode") = 2.0f;
    first.run();
    auto saved = first.save();

    Host second;
    second.run();
    ASSERT_EQ (second.restore (saved), LV2_STATE_SUCCESS);
    for (int i = 0; i < 4; ++i)
        second.run();
    auto values = barelv2::savedValues (second);
    EXPECT_NEAR (values.at ("volume"), -20.0f, 1.0e-4f) << "the default in the port does not undo the restore";
    EXPECT_EQ (values.at ("mode"), 2.0f);

    second.control ("volume") = -10.0f;
    second.run();
    values = barelv2::savedValues (second);
    EXPECT_NEAR (values.at ("volume"), -10.0f, 1.0e-4f);
    EXPECT_EQ (values.at ("mode"), 2.0f) << "a port that did not move leaves its parameter alone";
}

// What version 1.0.0 saved (its StateString, with and without the NUL, and
// its program presets) restores the same values, and plays as the same
// values set through the ports.
TEST (Lv2Controls, theFirstVersionsStateAndProgramsRestore)
{
    const auto stateString = readFile (fixtures + "state-1.0.0.StateString");
    ASSERT_FALSE (stateString.empty());
    ASSERT_EQ (stateString.back(), '\0');

    Host byPorts;
    for (const auto& [id, value] : fixtureValues)
        byPorts.control (id.c_str()) = value;
    const auto expected = playPhrase (byPorts);

    for (bool withNul : { true, false })
    {
        SCOPED_TRACE (withNul ? "with the NUL" : "without it");
        Host host;
        ASSERT_NE (host.instance->handle, nullptr);
        barelv2::StoredState saved;
        saved.entries[host.urid (KELO_LV2_URI ":StateString")] = {
            host.urid (LV2_ATOM__String), withNul ? stateString : stateString.substr (0, stateString.size() - 1) };
        ASSERT_EQ (host.restore (saved), LV2_STATE_SUCCESS);

        const auto values = barelv2::savedValues (host);
        for (const auto& [id, value] : fixtureValues)
            EXPECT_NEAR (values.at (id), value, 1.0e-4f) << id;
        EXPECT_EQ (difference (playPhrase (host), expected), 0.0);
    }

    // Program 2, "Knock": Punch 0.9, Harmonic 0.4, Decay 0.3 s, Sustain 0.3, Drive 0.5.
    Host host;
    const int32_t program = std::stoi (readFile (fixtures + "program-1.0.0.Program"));
    barelv2::StoredState saved;
    saved.entries[host.urid (KELO_LV2_URI ":Program")] = { host.urid (LV2_ATOM__Int),
                                                            std::string (reinterpret_cast<const char*> (&program), sizeof program) };
    ASSERT_EQ (host.restore (saved), LV2_STATE_SUCCESS);
    host.run();
    const auto values = barelv2::savedValues (host);
    EXPECT_NEAR (values.at ("punch"), 0.9f, 1.0e-4f);
    EXPECT_NEAR (values.at ("decay"), 0.3f, 1.0e-4f);
    EXPECT_NEAR (values.at ("drive"), 0.5f, 1.0e-4f);
}

// Disabled: exact silence at once. Enabled again: no note from before
// resumes; a new one sounds.
TEST (Lv2Controls, bypassIsSilenceAndTheNextNoteStartsClean)
{
    Host host;
    ASSERT_NE (host.instance->handle, nullptr);
    host.control ("sustain") = 1.0f;
    host.run ([&] (LV2_Atom_Forge& f) { host.noteOn (f, 0, 40); });
    for (int i = 0; i < 4; ++i)
        host.run();
    const auto& left = host.instance->left;
    const auto peakOf = [&] { return std::abs (*std::max_element (left.begin(), left.begin() + Host::announced,
                                                                  [] (float a, float b) { return std::abs (a) < std::abs (b); })); };
    ASSERT_GT (peakOf(), 0.05f);

    host.instance->enabled = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        host.run();
        EXPECT_EQ (peakOf(), 0.0f);
    }

    host.instance->enabled = 1.0f;
    for (int i = 0; i < 4; ++i)
    {
        host.run();
        EXPECT_EQ (peakOf(), 0.0f) << "the held note does not come back";
    }

    host.run ([&] (LV2_Atom_Forge& f) { host.noteOn (f, 0, 45); });
    host.run();
    EXPECT_GT (peakOf(), 0.05f);
    EXPECT_EQ (host.allocated, 0);
}
