// The parameters as an LV2 host reads them from the bundle through lilv (the
// library most Linux hosts use): one control input port each, with its name,
// range, default and unit from the LV2 units vocabulary, whole-step controls
// as integers, and the mode and the clip as integer choices with their names.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
const std::string uri = KELO_LV2_URI;

std::string folderOf (const std::string& path)
{
    // For "/b/LV2/X.lv2" this gives "/b/LV2". A path without a slash comes back whole, because
    // find_last_of then returns npos and substr takes everything.
    return path.substr (0, path.find_last_of ('/'));
}

// A lilv world over the build's bundle and the system's LV2 vocabularies.
struct World
{
    // The search path must be set before the load, which is when lilv looks for bundles. The
    // plug-in can be looked up only after the load, and stays null if no bundle declares the URI,
    // so each test asserts on it first.
    World()
    {
        // lilv searches the folders named here for bundles, so the path holds the bundle's parent
        // folder, not the bundle itself. A colon separates the two entries.
        auto* path = lilv_new_string (world, (folderOf (KELO_BUILT_LV2_BUNDLE) + "/:/usr/lib/lv2").c_str());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (uri));
    }

    ~World()
    {
        // Nodes belong to the world they were made in, so they go before it. The plug-in is the
        // world's own and is not freed here.
        for (auto* n : nodes)
            lilv_node_free (n);
        lilv_world_free (world);
    }

    // The world keeps each node until its destructor, so callers can nest this in a call and must
    // not free the result. Growth of the vector moves only the stored pointers, and nodes handed
    // out earlier stay valid.
    const LilvNode* node (const std::string& u) { return nodes.emplace_back (lilv_new_uri (world, u.c_str())); }

    // Finds an object for the subject and predicate, the null standing for the part that is asked
    // for. A missing statement gives an empty string, so a comparison with a label fails instead
    // of reading a null pointer.
    std::string get (const LilvNode* subject, const std::string& predicate)
    {
        auto* value = lilv_world_get (world, subject, node (predicate), nullptr);
        std::string text = value == nullptr ? "" : lilv_node_is_uri (value) ? lilv_node_as_uri (value) : lilv_node_as_string (value);
        lilv_node_free (value);
        return text;
    }

    const LilvPort* port (const std::string& symbol)
    {
        // The symbol's node serves only the lookup and is freed at once. The port returned belongs
        // to the plug-in, and is null if no port has that symbol.
        auto* s = lilv_new_string (world, symbol.c_str());
        const auto* p = lilv_plugin_get_port_by_symbol (plugin, s);
        lilv_node_free (s);
        return p;
    }

    // The one value of the port's `predicate`, as text; empty if none.
    std::string portValue (const LilvPort* p, const std::string& predicate)
    {
        auto* values = lilv_port_get_value (plugin, p, node (predicate));
        std::string text;
        // A port with two values for the predicate gives empty text, just as one with none does,
        // so a doubled unit fails the test where a unit is expected.
        if (values != nullptr && lilv_nodes_size (values) == 1)
        {
            const auto* v = lilv_nodes_get_first (values);
            text = lilv_node_is_uri (v) ? lilv_node_as_uri (v) : lilv_node_as_string (v);
        }
        lilv_nodes_free (values);
        return text;
    }

    // Members are initialised in this order before the constructor's body runs, so the body can
    // already call node(), which needs both the world and the vector.
    LilvWorld* world = lilv_world_new();
    std::vector<LilvNode*> nodes;
    const LilvPlugin* plugin = nullptr;
};

const std::string lv2 = "http://lv2plug.in/ns/lv2core#", units = "http://lv2plug.in/ns/extensions/units#",
                  rdfs = "http://www.w3.org/2000/01/rdf-schema#";
} // namespace

TEST (Lv2Parameters, eachIsAControlPortWithItsRangeUnitAndKind)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);

    // One row per parameter. The unit is the last part of its URI in the units vocabulary, and an
    // empty one means that the port must state no unit at all.
    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, defaultValue, maximum;
        const char* unit;
        bool integer;
    };
    const Expected expected[] = {
        { "punch", "Punch", 0.0f, 0.3f, 1.0f, "coef", false },       { "harm", "Harmonic", 0.0f, 0.25f, 1.0f, "coef", false },
        { "attack", "Attack", 0.001f, 0.003f, 2.0f, "s", false },    { "decay", "Decay", 0.001f, 0.4f, 5.0f, "s", false },
        { "sustain", "Sustain", 0.0f, 0.8f, 1.0f, "coef", false },   { "release", "Release", 0.001f, 0.15f, 5.0f, "s", false },
        { "glide", "Glide", 0.0f, 0.2f, 1.0f, "coef", false },       { "drive", "Drive", 0.0f, 0.3f, 1.0f, "coef", false },
        { "volume", "Volume", -60.0f, -6.0f, 6.0f, "db", false },    { "mode", "Mode", 0.0f, 0.0f, 2.0f, "", true },
        { "transpose", "Transpose", -24.0f, 0.0f, 24.0f, "semitone12TET", true },
        { "fine", "Fine", -100.0f, 0.0f, 100.0f, "cent", false },
        { "bendrange", "Bend Range", 0.0f, 2.0f, 24.0f, "semitone12TET", true },
        { "velocity", "Velocity", 0.0f, 0.7f, 1.0f, "coef", false },
        { "punchtime", "Punch Time", 1.0f, 15.0f, 300.0f, "ms", false },
        { "tone", "Tone", 60.0f, 20000.0f, 20000.0f, "hz", false },
        { "clip", "Clip", 0.0f, 0.0f, 1.0f, "", true },
    };

    const auto* integer = w.node (lv2 + "integer");
    const auto* enumeration = w.node (lv2 + "enumeration");
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.symbol);
        const auto* port = w.port (e.symbol);
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (lilv_port_is_a (w.plugin, port, w.node (lv2 + "ControlPort")));
        EXPECT_TRUE (lilv_port_is_a (w.plugin, port, w.node (lv2 + "InputPort")));

        auto* name = lilv_port_get_name (w.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), e.name);
        lilv_node_free (name);

        // lilv hands out a new node for each of the three, which the test must free. One that the
        // port does not state stays null, so all three are checked before they are read as
        // numbers.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (w.plugin, port, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        // The comparison is exact: the bundle's decimal, read as a float, must be the very float
        // of the table, so a default of 0.3 passes as 0.3f but 0.30001 does not.
        EXPECT_EQ (lilv_node_as_float (min), e.minimum);
        EXPECT_EQ (lilv_node_as_float (def), e.defaultValue);
        EXPECT_EQ (lilv_node_as_float (max), e.maximum);
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        // For "db" the port must name the units vocabulary's URI ending in "#db". For the empty
        // unit of "mode" and "clip" the expected text is empty, which is what portValue gives when
        // there is no value.
        EXPECT_EQ (w.portValue (port, units + "unit"), *e.unit == 0 ? "" : units + e.unit);
        EXPECT_EQ (lilv_port_has_property (w.plugin, port, integer), e.integer);
        // Checked for every port, so a plain control wrongly marked as a list of choices fails as
        // well as a choice that lacks the mark.
        EXPECT_EQ (lilv_port_has_property (w.plugin, port, enumeration),
                   std::string (e.symbol) == "mode" || std::string (e.symbol) == "clip");
    }

    // The units' own names come from the LV2 vocabulary, as a host shows them.
    EXPECT_EQ (w.get (w.node (units + "db"), rdfs + "label"), "decibels");
    EXPECT_EQ (w.get (w.node (units + "s"), rdfs + "label"), "seconds");
    EXPECT_EQ (w.get (w.node (units + "semitone12TET"), rdfs + "label"), "semitones");
    EXPECT_EQ (w.get (w.node (units + "cent"), rdfs + "label"), "cents");
    EXPECT_EQ (w.get (w.node (units + "ms"), rdfs + "label"), "milliseconds");
    EXPECT_EQ (w.get (w.node (units + "hz"), rdfs + "label"), "hertz");

    // The choices' names, by their values.
    const auto scalePoints = [&] (const char* symbol)
    {
        // Keyed by value, so the order of the points in the bundle does not matter. The whole map
        // is compared below, so a missing, extra or renamed choice fails.
        std::map<int, std::string> points;
        auto* found = lilv_port_get_scale_points (w.plugin, w.port (symbol));
        LILV_FOREACH (scale_points, i, found)
        {
            const auto* point = lilv_scale_points_get (found, i);
            const auto* value = lilv_scale_point_get_value (point);
            EXPECT_TRUE (lilv_node_is_int (value) || lilv_node_is_float (value)) << symbol;
            // The label is copied into the map, since its node belongs to the collection that is
            // freed after the loop.
            points[(int) lilv_node_as_float (value)] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (found);
        return points;
    };
    EXPECT_EQ (scalePoints ("mode"), (std::map<int, std::string> { { 0, "Poly" }, { 1, "Mono" }, { 2, "Legato" } }));
    EXPECT_EQ (scalePoints ("clip"), (std::map<int, std::string> { { 0, "Off" }, { 1, "Soft" } }));
}

// The factory bank as LV2 presets under the URIs the bank has always had,
// each with the port values of its sound: the first four set only what they
// always set, the later ones every port but the volume ("Hard 808", made to
// drive the Clip, the volume too).
TEST (Lv2Parameters, factoryPresetsCarryTheirPortValues)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);

    auto* presets = lilv_plugin_get_related (w.plugin, w.node ("http://lv2plug.in/ns/ext/presets#Preset"));
    EXPECT_EQ (lilv_nodes_size (presets), 20u);
    lilv_nodes_free (presets);

    // The number ends the preset's URI, so 10 stands for ":preset10". The values are the full set
    // the preset may carry: 3 for "Clean Sub", 16 for "Legato Slide" and 17 for "Hard 808", which
    // adds the volume.
    struct Case { int number; const char* label; std::map<std::string, float> values; };
    const Case cases[] {
        { 1, "Clean Sub", { { "punch", 0.1f }, { "harm", 0.1f }, { "drive", 0.15f } } },
        { 2, "808 Long", { { "punch", 0.5f }, { "harm", 0.3f }, { "decay", 1.5f }, { "sustain", 0.0f }, { "drive", 0.4f } } },
        { 10, "Legato Slide", { { "punch", 0.25f }, { "harm", 0.35f }, { "attack", 0.004f }, { "decay", 0.6f }, { "sustain", 0.85f },
                                { "release", 0.15f }, { "glide", 0.5f }, { "drive", 0.25f }, { "mode", 2.0f }, { "transpose", 0.0f },
                                { "fine", 0.0f }, { "bendrange", 2.0f }, { "velocity", 0.7f }, { "punchtime", 15.0f },
                                { "tone", 20000.0f }, { "clip", 0.0f } } },
        { 18, "Hard 808", { { "punch", 0.5f }, { "harm", 0.5f }, { "attack", 0.002f }, { "decay", 1.6f }, { "sustain", 0.0f },
                            { "release", 0.2f }, { "glide", 0.25f }, { "drive", 0.9f }, { "mode", 1.0f }, { "transpose", 0.0f },
                            { "fine", 0.0f }, { "bendrange", 12.0f }, { "velocity", 0.4f }, { "punchtime", 20.0f },
                            { "tone", 20000.0f }, { "clip", 1.0f }, { "volume", 0.0f } } },
        { 19, "Dark Sub", { { "punch", 0.2f }, { "harm", 0.6f }, { "attack", 0.005f }, { "decay", 0.8f }, { "sustain", 0.8f },
                            { "release", 0.2f }, { "glide", 0.15f }, { "drive", 0.6f }, { "mode", 1.0f }, { "transpose", 0.0f },
                            { "fine", 0.0f }, { "bendrange", 2.0f }, { "velocity", 0.5f }, { "punchtime", 15.0f },
                            { "tone", 150.0f }, { "clip", 0.0f } } },
    };

    // A port's value as lilv emits it: the number and its atom type.
    struct Emitted
    {
        double value = 0.0;
        LV2_URID type = 0;
    };
    std::map<std::string, LV2_URID> urids;
    // lilv gets its type numbers from this map. The lambda captures nothing, as it must become a
    // plain C function pointer, and reaches the table through the handle, so the table has to
    // outlive the map's use.
    LV2_URID_Map map { &urids, [] (LV2_URID_Map_Handle handle, const char* u) -> LV2_URID
    {
        auto& ids = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        // A known URI keeps its number, because emplace leaves an existing entry alone. A new one
        // gets the old size plus one: the Float type mapped first is 1 and Double is 2. Zero is
        // never given, as LV2 reserves it for no URID.
        return ids.emplace (u, (LV2_URID) ids.size() + 1).first->second;
    } };
    const auto atomFloat = map.map (map.handle, "http://lv2plug.in/ns/ext/atom#Float");
    const auto atomDouble = map.map (map.handle, "http://lv2plug.in/ns/ext/atom#Double");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto presetUri = uri + ":preset" + std::to_string (c.number);
        // The preset's own data has to be loaded into the world before its label and its state are
        // read from there.
        lilv_world_load_resource (w.world, w.node (presetUri));
        EXPECT_EQ (w.get (w.node (presetUri), rdfs + "label"), c.label);

        auto* state = lilv_state_new_from_world (w.world, &map, w.node (presetUri));
        ASSERT_NE (state, nullptr);
        // The callback below is a C function pointer too and can capture nothing, so the table it
        // fills and the number of the Double type travel through its data pointer.
        struct Emission
        {
            std::map<std::string, Emitted> values;
            LV2_URID atomDouble;
        } emission { {}, atomDouble };
        lilv_state_emit_port_values (state, [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
        {
            auto& e = *static_cast<Emission*> (data);
            // The bytes are read as a double only if both type and size say so, and as a float if
            // they are of a float's size. Other sizes become NaN, which no tolerance accepts. The
            // type is kept with the number, so four bytes of another type still fail the type
            // check below.
            e.values[symbol] = { type == e.atomDouble && size == sizeof (double) ? *static_cast<const double*> (value)
                                 : size == sizeof (float)                        ? (double) *static_cast<const float*> (value)
                                                                                 : std::nan (""),
                                 type };
        }, &emission);
        lilv_state_free (state);

        // Equal sizes, together with each expected symbol being found below, mean that the preset
        // sets exactly these ports and no others.
        EXPECT_EQ (emission.values.size(), c.values.size());
        for (const auto& [id, value] : c.values)
        {
            // Stops the test before the lookup below, where operator[] would quietly add an empty
            // entry for a missing symbol.
            ASSERT_EQ (emission.values.count (id), 1u) << id;
            const auto& emitted = emission.values[id];
            // The tolerance covers the step from float to double: 0.1f widened is about 1.5e-9
            // away from 0.1, far below 1.0e-6.
            EXPECT_NEAR (emitted.value, value, 1.0e-6) << id;
            // A control port holds a float, and hosts may take nothing else
            // for it: the preset writes each as a decimal (a number in
            // exponent form, "2e+04", is an xsd:double).
            EXPECT_EQ (emitted.type, atomFloat) << id << " is not a float: " << (emitted.type == atomDouble ? "a double" : "another type");
        }
    }
}
