// The parameters as an LV2 host reads them from the bundle through lilv (the
// library most Linux hosts use): each one's unit, named by the LV2 units
// vocabulary, and the mode as an integer choice with its three names.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <map>
#include <string>

namespace
{
const std::string uri = KELO_LV2_URI;

std::string folderOf (const std::string& path)
{
    return path.substr (0, path.find_last_of ('/'));
}

// A lilv world over the build's bundle and the system's LV2 vocabularies.
struct World
{
    World()
    {
        auto* path = lilv_new_string (world, (folderOf (KELO_BUILT_LV2_BUNDLE) + "/:/usr/lib/lv2").c_str());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);

        // A plug-in's data is read when a host first asks for it.
        lilv_world_load_resource (world, node (uri));
    }

    ~World()
    {
        for (auto* n : nodes)
            lilv_node_free (n);
        lilv_world_free (world);
    }

    const LilvNode* node (const std::string& u) { return nodes.emplace_back (lilv_new_uri (world, u.c_str())); }

    // The one value of `subject`'s `predicate`, as text (a URI or a literal); empty if none.
    std::string get (const LilvNode* subject, const std::string& predicate)
    {
        auto* value = lilv_world_get (world, subject, node (predicate), nullptr);
        std::string text = value == nullptr ? "" : lilv_node_is_uri (value) ? lilv_node_as_uri (value) : lilv_node_as_string (value);
        lilv_node_free (value);
        return text;
    }

    bool ask (const LilvNode* subject, const std::string& predicate, const std::string& object)
    {
        return lilv_world_ask (world, subject, node (predicate), node (object));
    }

    LilvWorld* world = lilv_world_new();
    std::vector<LilvNode*> nodes;
};

const std::string lv2 = "http://lv2plug.in/ns/lv2core#", units = "http://lv2plug.in/ns/extensions/units#",
                  rdfs = "http://www.w3.org/2000/01/rdf-schema#", atom = "http://lv2plug.in/ns/ext/atom#";
} // namespace

TEST (Lv2Parameters, eachHasItsUnitAndTheModeIsAnIntegerChoice)
{
    World w;
    const std::map<std::string, std::string> expected {
        { "punch", "coef" }, { "harm", "coef" },    { "attack", "s" }, { "decay", "s" },     { "sustain", "coef" },
        { "release", "s" },  { "glide", "coef" },   { "drive", "coef" }, { "volume", "db" },
        { "transpose", "semitone12TET" }, { "fine", "cent" }, { "bendrange", "semitone12TET" }, { "velocity", "coef" },
    };

    for (const auto& [id, unit] : expected)
    {
        SCOPED_TRACE (id);
        const auto* parameter = w.node (uri + ":" + id);
        EXPECT_EQ (w.get (parameter, units + "unit"), units + unit);
        EXPECT_EQ (w.get (parameter, rdfs + "range"), atom + "Float");
        EXPECT_FALSE (w.ask (parameter, lv2 + "portProperty", lv2 + "enumeration"));
    }

    // The units' own names come from the LV2 vocabulary, as a host shows them.
    EXPECT_EQ (w.get (w.node (units + "db"), rdfs + "label"), "decibels");
    EXPECT_EQ (w.get (w.node (units + "s"), rdfs + "label"), "seconds");
    EXPECT_EQ (w.get (w.node (units + "semitone12TET"), rdfs + "label"), "semitones");
    EXPECT_EQ (w.get (w.node (units + "cent"), rdfs + "label"), "cents");

    const auto* mode = w.node (uri + ":mode");
    EXPECT_EQ (w.get (mode, rdfs + "label"), "Mode");
    EXPECT_EQ (w.get (mode, rdfs + "range"), atom + "Int");
    EXPECT_TRUE (w.ask (mode, lv2 + "portProperty", lv2 + "integer"));
    EXPECT_TRUE (w.ask (mode, lv2 + "portProperty", lv2 + "enumeration"));
    EXPECT_EQ (w.get (mode, lv2 + "minimum"), "0");
    EXPECT_EQ (w.get (mode, lv2 + "maximum"), "2");
    EXPECT_EQ (w.get (mode, units + "unit"), "");

    std::map<int, std::string> points;
    auto* found = lilv_world_find_nodes (w.world, mode, w.node (lv2 + "scalePoint"), nullptr);
    LILV_FOREACH (nodes, i, found)
    {
        const auto* point = lilv_nodes_get (found, i);
        auto* value = lilv_world_get (w.world, point, w.node ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value"), nullptr);
        ASSERT_NE (value, nullptr);
        EXPECT_TRUE (lilv_node_is_int (value));
        points[lilv_node_as_int (value)] = w.get (point, rdfs + "label");
        lilv_node_free (value);
    }
    lilv_nodes_free (found);
    EXPECT_EQ (points, (std::map<int, std::string> { { 0, "Poly" }, { 1, "Mono" }, { 2, "Legato" } }));
}
