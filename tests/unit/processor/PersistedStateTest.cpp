#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <utility>

namespace
{
const char* const ids[] = { "punch", "harm", "attack", "decay", "sustain", "release", "glide", "drive", "volume", "mode",
                            "transpose", "fine", "bendrange", "velocity", "punchtime", "tone", "clip" };
const float defaults[] = { 0.3f, 0.25f, 0.003f, 0.4f, 0.8f, 0.15f, 0.2f, 0.3f, -6.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.7f,
                           15.0f, 20000.0f, 0.0f };
constexpr int numIds = (int) std::size (ids);

std::map<juce::String, float> allValues (VoroProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* id : ids)
        values[id] = harness::getParam (p, id);
    return values;
}

juce::MemoryBlock save (VoroProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void restore (VoroProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree paramNode (const char* id, juce::var value)
{
    juce::ValueTree node ("PARAM");
    node.setProperty ("id", id, nullptr);
    if (! value.isVoid())
        node.setProperty ("value", value, nullptr);
    return node;
}
} // namespace

TEST (PersistedState, freshBlobIsTheParameterTreeWithTheDefaults)
{
    VoroProcessor p;
    const auto blob = save (p);

    ASSERT_GT (blob.getSize(), 11u);
    EXPECT_EQ (std::memcmp (blob.getData(), "PARAMETERS\0", 11), 0);

    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    ASSERT_TRUE (tree.hasType ("PARAMETERS"));
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), numIds);

    for (const auto& child : tree)
        EXPECT_TRUE (child.hasType ("PARAM"));

    for (int i = 0; i < numIds; ++i)
    {
        SCOPED_TRACE (ids[i]);
        const auto child = tree.getChildWithProperty ("id", ids[i]);
        ASSERT_TRUE (child.isValid());
        EXPECT_TRUE (child["value"].isDouble());
        EXPECT_FLOAT_EQ ((float) child["value"], defaults[i]);
    }
}

TEST (PersistedState, restoreBringsBackTheSavedValues)
{
    VoroProcessor p;
    harness::setParam (p, "drive", 0.7f);
    harness::setParam (p, "attack", 1.25f);
    const auto saved = allValues (p);
    const auto blob = save (p);

    harness::setParam (p, "drive", 0.1f);
    harness::setParam (p, "volume", 3.0f);
    harness::setParam (p, "attack", 0.01f);
    restore (p, blob);

    EXPECT_EQ (allValues (p), saved);

    // And into a fresh processor.
    VoroProcessor q;
    restore (q, blob);
    EXPECT_EQ (allValues (q), saved);
}

TEST (PersistedState, currentProgramIsNeitherSavedNorRestored)
{
    VoroProcessor p;
    p.setCurrentProgram (2);
    const auto knock = allValues (p);
    const auto blob = save (p);

    p.setCurrentProgram (0);
    restore (p, blob);

    EXPECT_EQ (allValues (p), knock);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    VoroProcessor fresh;
    restore (fresh, blob);
    EXPECT_EQ (fresh.getCurrentProgram(), 0);
}

TEST (PersistedState, unreadableBlobsChangeNothing)
{
    VoroProcessor p;
    harness::setParam (p, "glide", 0.6f);
    const auto before = allValues (p);

    p.setStateInformation (nullptr, 0);
    p.setStateInformation ("", 0);
    p.setStateInformation ("PARAMETERS", -5);

    const std::vector<std::string> unreadable = {
        std::string (1, '\0'),                           // the framework's invalid tree
        std::string (64, '\0'),
        "PARAMETERS",                                    // type never terminated
        std::string ("PARAMETERS\0", 11),                // no property count
        "<?xml version=\"1.0\"?><PARAMETERS/>",
    };

    for (const auto& bytes : unreadable)
    {
        p.setStateInformation (bytes.data(), (int) bytes.size());
        EXPECT_EQ (allValues (p), before) << juce::String::toHexString (bytes.data(), (int) bytes.size());
    }
}

TEST (PersistedState, treeOfAnotherTypeIsAccepted)
{
    juce::ValueTree other ("SOMETHING_ELSE");
    other.appendChild (paramNode ("drive", 0.9), nullptr);
    other.appendChild (paramNode ("volume", -20.0), nullptr);

    VoroProcessor p;
    restore (p, blobOf (other));

    EXPECT_FLOAT_EQ (harness::getParam (p, "drive"), 0.9f);
    EXPECT_FLOAT_EQ (harness::getParam (p, "volume"), -20.0f);
    EXPECT_FLOAT_EQ (harness::getParam (p, "punch"), 0.3f);
}

// Each case restores a tree holding one "glide" node (or none) after Glide
// was moved to 60 %.
TEST (PersistedState, valueOfAParameterNodeTable)
{
    struct Case
    {
        const char* what;
        bool hasNode;
        juce::var value;   // void: the node has no "value"
        float expected;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    const Case cases[] = {
        { "no node",              false, {},          0.6f },
        { "node without value",   true,  {},          0.2f },
        { "plain value",          true,  0.45,        0.45f },
        { "integer",              true,  1,           1.0f },
        { "numeric string",       true,  " 0.35 ",    0.35f },
        { "NaN",                  true,  nan,         0.2f },
        { "+inf",                 true,  inf,         0.2f },
        { "-inf",                 true,  -inf,        0.2f },
        { "text",                 true,  "loud",      0.2f },
        { "number with a unit",   true,  "40 %",      0.2f },
        { "text NaN",             true,  "nan",       0.2f },
        { "empty text",           true,  "",          0.2f },
        { "array",                true,  juce::Array<juce::var> { 0.5 }, 0.2f },
        { "binary",               true,  juce::MemoryBlock (8, true), 0.2f },
        { "above range",          true,  7.5,         1.0f },
        { "below range",          true,  -3.0,        0.0f },
        { "beyond float range",   true,  1.0e300,     1.0f },
        { "text beyond float",    true,  "-1e300",    0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree tree ("PARAMETERS");
        tree.appendChild (paramNode ("drive", 0.5), nullptr);
        if (c.hasNode)
            tree.appendChild (paramNode ("glide", c.value), nullptr);

        VoroProcessor p;
        harness::setParam (p, "glide", 0.6f);
        restore (p, blobOf (tree));

        EXPECT_FLOAT_EQ (harness::getParam (p, "glide"), c.expected);
        EXPECT_FLOAT_EQ (harness::getParam (p, "drive"), 0.5f);
        EXPECT_FLOAT_EQ (harness::getParam (p, "volume"), -6.0f);
    }
}

// Projects saved by earlier builds, byte for byte as they wrote them: the
// build with ten parameters (before Transpose, Fine, Bend Range and
// Velocity) and 1.0.0 with fourteen (before Punch Time, Tone and Clip). Their
// values come back, and the parameters added since play as that build did,
// whatever they were.
TEST (PersistedState, anOlderStateRestoresTheParametersAddedSinceAtTheirDefaults)
{
    const std::pair<const char*, double> saved[] = { { "punch", 0.5 }, { "harm", 0.3 }, { "attack", 0.003 },
                                                     { "decay", 1.5 }, { "sustain", 0.0 }, { "release", 0.15 },
                                                     { "glide", 0.2 }, { "drive", 0.4 }, { "volume", -3.0 },
                                                     { "mode", 1.0 }, { "transpose", -5.0 }, { "fine", 12.5 },
                                                     { "bendrange", 7.0 }, { "velocity", 0.4 } };
    const std::pair<const char*, float> elsewhere[] = { { "transpose", -7.0f }, { "fine", 33.0f }, { "bendrange", 12.0f },
                                                        { "velocity", 0.2f }, { "punchtime", 150.0f }, { "tone", 200.0f },
                                                        { "clip", 1.0f } };

    for (int count : { 10, 14 })
    {
        SCOPED_TRACE (juce::String (count) + " parameters");
        juce::ValueTree tree ("PARAMETERS");
        tree.setProperty ("editorScale", 1.25, nullptr);
        for (int i = 0; i < count; ++i)
            tree.appendChild (paramNode (saved[i].first, saved[i].second), nullptr);

        const auto blob = blobOf (tree);

        VoroProcessor p;
        for (auto [id, value] : elsewhere)
            harness::setParam (p, id, value);

        restore (p, blob);

        for (int i = 0; i < count; ++i)
            EXPECT_FLOAT_EQ (harness::getParam (p, saved[i].first), (float) saved[i].second) << saved[i].first;

        for (int i = count; i < numIds; ++i)
            EXPECT_FLOAT_EQ (harness::getParam (p, ids[i]), defaults[i]) << ids[i];

        EXPECT_FLOAT_EQ (p.editorScale.load(), 1.25f);
    }
}

// A project saved before the play modes existed was played polyphonically:
// it comes back as Poly whatever mode the instance is in, while the other
// parameters a blob lacks keep their values as before.
TEST (PersistedState, aStateWithoutModeRestoresAsPoly)
{
    VoroProcessor older;
    harness::setParam (older, "drive", 0.6f);
    const auto blob = save (older);
    auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    tree.removeChild (tree.getChildWithProperty ("id", "mode"), nullptr);
    tree.removeChild (tree.getChildWithProperty ("id", "glide"), nullptr);
    ASSERT_EQ (tree.getNumChildren(), numIds - 2);

    for (float mode : { 1.0f, 2.0f, 0.0f })
    {
        VoroProcessor p;
        harness::setParam (p, "mode", mode);
        harness::setParam (p, "glide", 0.7f);
        restore (p, blobOf (tree));

        EXPECT_EQ (harness::getParam (p, "mode"), 0.0f) << mode;
        EXPECT_FLOAT_EQ (harness::getParam (p, "glide"), 0.7f);
        EXPECT_FLOAT_EQ (harness::getParam (p, "drive"), 0.6f);
    }

    // A state that names the mode restores it.
    VoroProcessor mono;
    harness::setParam (mono, "mode", 2.0f);
    VoroProcessor q;
    restore (q, save (mono));
    EXPECT_EQ (harness::getParam (q, "mode"), 2.0f);
}

TEST (PersistedState, unknownIdsAreIgnoredAndTheLastDuplicateWins)
{
    juce::ValueTree tree ("PARAMETERS");
    tree.appendChild (paramNode ("wobble", 0.9), nullptr);
    tree.appendChild (paramNode ("harm", 0.1), nullptr);
    tree.appendChild (paramNode ("harm", 0.7), nullptr);

    VoroProcessor p;
    restore (p, blobOf (tree));

    EXPECT_FLOAT_EQ (harness::getParam (p, "harm"), 0.7f);
    EXPECT_EQ (p.apvts.getParameter ("wobble"), nullptr);

    // The next save keeps the nodes as they came, and reads back the same.
    VoroProcessor q;
    restore (q, save (p));
    EXPECT_EQ (allValues (q), allValues (p));
}

TEST (PersistedState, saveReplacesTheWholeDestinationBlock)
{
    VoroProcessor p;
    const auto fresh = save (p);

    juce::MemoryBlock dest (fresh.getSize() * 4, false);
    dest.fillWith (0xAB);
    p.getStateInformation (dest);

    EXPECT_EQ (dest, fresh);
}

// A value beyond a range that leaves its parameter where it already was (at
// that end), or a node without a value for a parameter already at its
// default, must not stay in the tree as it came and go out in the next save.
TEST (PersistedState, restoredValuesAreSavedAsThePluginHoldsThem)
{
    VoroProcessor p;
    harness::setParam (p, "decay", 0.001f);
    harness::setParam (p, "volume", 6.0f);
    save (p);   // the parameter tree now holds these values: nothing is pending

    juce::ValueTree tree ("PARAMETERS");
    tree.appendChild (paramNode ("decay", 0.0), nullptr);
    tree.appendChild (paramNode ("volume", 100.0), nullptr);
    tree.appendChild (paramNode ("glide", 0.123456789), nullptr);
    tree.appendChild (paramNode ("harm", {}), nullptr);
    restore (p, blobOf (tree));

    const auto blob = save (p);
    const auto saved = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    EXPECT_FLOAT_EQ ((float) (double) saved.getChildWithProperty ("id", "decay")["value"], 0.001f);
    EXPECT_FLOAT_EQ ((float) (double) saved.getChildWithProperty ("id", "volume")["value"], 6.0f);
    EXPECT_FLOAT_EQ ((float) (double) saved.getChildWithProperty ("id", "glide")["value"], harness::getParam (p, "glide"));
    EXPECT_TRUE (saved.getChildWithProperty ("id", "harm").hasProperty ("value"));
    EXPECT_FLOAT_EQ ((float) (double) saved.getChildWithProperty ("id", "harm")["value"], 0.25f);
}

// The editor's size rides along as a property of the root that readers which
// do not know it pass over: the parameters and their nodes stay as they were.
TEST (PersistedState, editorScaleIsKeptBesideTheParameters)
{
    VoroProcessor p;
    harness::setParam (p, "drive", 0.7f);
    const auto without = save (p);

    p.editorScale = 1.5f;
    const auto with = save (p);

    const auto tree = juce::ValueTree::readFromData (with.getData(), with.getSize());
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_DOUBLE_EQ ((double) tree["editorScale"], 1.5);

    auto stripped = tree.createCopy();
    stripped.removeProperty ("editorScale", nullptr);
    EXPECT_TRUE (stripped.isEquivalentTo (juce::ValueTree::readFromData (without.getData(), without.getSize())));

    // Restored here, the scale comes back and stays out of the parameter tree.
    VoroProcessor q;
    restore (q, with);
    EXPECT_FLOAT_EQ (q.editorScale.load(), 1.5f);
    EXPECT_EQ (allValues (q), allValues (p));
    EXPECT_FALSE (q.apvts.state.hasProperty ("editorScale"));

    // Read as an older version reads it: the parameter tree takes the blob as it is.
    VoroProcessor older;
    older.apvts.replaceState (tree);
    EXPECT_EQ (allValues (older), allValues (p));

    // And a state without it sets the window back to 100 %.
    restore (q, without);
    EXPECT_FLOAT_EQ (q.editorScale.load(), 1.0f);
}

// The user preset the sound comes from, and whether it was changed since,
// ride with the state (beside the parameters, as the editor's size does): a
// project reopens showing them. A state without them comes from no preset.
TEST (PersistedState, theUserPresetsNameAndMarkAreKeptBesideTheParameters)
{
    for (const bool changed : { false, true })
    {
        VoroProcessor p;
        harness::setParam (p, "drive", 0.6f);
        p.loadUserPreset (p.currentSound ("Night 808"));
        if (changed)
            harness::setParam (p, "punch", 0.9f);

        const auto blob = save (p);
        const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        EXPECT_EQ (tree["userPreset"].toString(), "Night 808");
        EXPECT_EQ (tree.hasProperty ("userPresetModified"), changed);

        VoroProcessor q;
        restore (q, blob);
        EXPECT_EQ (q.getUserPresetName(), "Night 808");
        EXPECT_EQ (q.isUserPresetModified(), changed);
        const auto near = [] (std::map<juce::String, float> a, std::map<juce::String, float> b)
        {
            for (const auto& [id, value] : a)
                if (std::abs (b[id] - value) > 1.0e-6f * std::max (1.0f, std::abs (value)))
                    return false;
            return a.size() == b.size();
        };
        EXPECT_TRUE (near (allValues (q), allValues (p)));
        EXPECT_FALSE (q.apvts.state.hasProperty ("userPreset"));

        // Read as an older version reads it: the parameters as they were.
        VoroProcessor older;
        older.apvts.replaceState (tree);
        EXPECT_TRUE (near (allValues (older), allValues (p)));

        // And a state from before user presets comes from none.
        restore (q, blobOf (juce::ValueTree ("PARAMETERS")));
        EXPECT_EQ (q.getUserPresetName(), "");
        EXPECT_FALSE (q.isUserPresetModified());
    }
}

// So does a factory preset's name and mark, without the program: a host's
// program 0 stays where it was, and an older reader takes the parameters.
TEST (PersistedState, theFactoryPresetsNameAndMarkAreKeptButNotTheProgram)
{
    for (const bool changed : { false, true })
    {
        SCOPED_TRACE (changed);
        VoroProcessor p;
        p.setCurrentProgram (0);
        p.setCurrentProgram (13);
        if (changed)
            harness::setParam (p, "punch", 0.9f);

        const auto blob = save (p);
        const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        EXPECT_EQ (tree["factoryPreset"].toString(), "Growl");
        EXPECT_EQ (tree.hasProperty ("factoryPresetModified"), changed);
        EXPECT_FALSE (tree.hasProperty ("userPreset"));

        VoroProcessor q;
        restore (q, blob);
        EXPECT_EQ (q.recognisePreset().text(), changed ? "Growl *" : "Growl");
        EXPECT_EQ (q.getCurrentProgram(), 0);
        EXPECT_EQ (q.getUserPresetName(), "");

        // The framework's own restore passes over a change to within a
        // float step of the value it holds: a fresh Punch Time holds its
        // 15 ms as 14.999999 and keeps it when the tree says 15.
        VoroProcessor older;
        older.apvts.replaceState (tree);
        const auto restored = allValues (older);
        for (const auto& [id, value] : allValues (p))
            EXPECT_FLOAT_EQ (restored.at (id), value) << id;
    }
}
