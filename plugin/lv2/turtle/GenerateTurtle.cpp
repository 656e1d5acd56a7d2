// Writes the LV2 bundle's Turtle from the parameter table and the factory
// bank: manifest.ttl, the plug-in's dsp.ttl, the editor's ui.ttl and one
// preset file per factory sound. Built for and run on the build machine, it
// needs no framework (an arm64 build needs no emulator for it).
//
//   lv2-turtle <bundle folder> <binary file name> <version major.minor.patch>
#include "lv2/Lv2Ports.h"
#include "presets/FactoryBank.h"
#include "processor/ParameterTable.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// The subjects these files describe are this IRI plus a suffix, such as :UI, :preset1 or
// :output_group_1. The manifest and the file it points to must build the same suffix, or a host
// cannot join their statements.
const std::string uri = KELO_LV2_URI;

// A number as Turtle reads it back to the same float: shortest round trip.
// A value in plain decimal notation, the shortest that reads back as the
// same float: an xsd:decimal, which hosts read as an atom:Float ("2e+04"
// would be an xsd:double, handed over as a double; "300" an integer).
std::string number (float value)
{
    for (int digits = 1; digits <= 12; ++digits)
    {
        char text[64];
        std::snprintf (text, sizeof text, "%.*f", digits, (double) value);
        if (std::strtof (text, nullptr) == value)
            return text;
    }
    return std::to_string (value);
}

// Makes a text fit between the double quotes of a Turtle literal. Only quotes and backslashes are
// handled; a line break would pass through and is not allowed in such a literal, so names must
// stay on one line.
std::string escaped (const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '"' || c == '\\' ? std::string ("\\") + c : std::string (1, c);
    return out;
}

// An IRI's path with the characters a file name may hold and an IRI may not.
std::string iriPath (const std::string& name)
{
    std::string out;
    // Unsigned, because a negative char is undefined for isalnum and would print as more than two
    // hex digits.
    for (unsigned char c : name)
    {
        if (std::isalnum (c) || c == '.' || c == '-' || c == '_')
            out += (char) c;
        else
        {
            // Room for the percent sign, two hex digits and the terminator: a space becomes %20. A
            // slash is encoded too, so the argument must be a bare file name and not a path.
            char hex[4];
            std::snprintf (hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The file name of a factory sound's preset: its number and name.
std::string presetFile (int index, const char* name)
{
    // Index 0, Clean Sub, gives presets/01-clean-sub.ttl. The number keeps two files apart even
    // when their names reduce to the same letters. manifest() links to this path and main() writes
    // to it, so both must go through here. The name part holds only letters, digits and hyphens,
    // which is why the manifest can use it without iriPath().
    std::string file = "presets/" + std::string (index + 1 < 10 ? "0" : "") + std::to_string (index + 1) + "-";
    for (const char* c = name; *c != 0; ++c)
        file += std::isalnum ((unsigned char) *c) ? (char) std::tolower ((unsigned char) *c) : '-';
    return file + ".ttl";
}

const char* unitOf (parameters::Unit unit)
{
    switch (unit)
    {
        case parameters::Unit::time:      return "s";
        case parameters::Unit::percent:   return "coef";   // a fraction 0..1 (units:pc would read 0.3 as 0.3 %)
        case parameters::Unit::decibel:   return "db";
        case parameters::Unit::semitone:
        case parameters::Unit::bendRange: return "semitone12TET";
        case parameters::Unit::cent:      return "cent";
        case parameters::Unit::millisecond: return "ms";
        case parameters::Unit::frequency: return "hz";
        case parameters::Unit::choice:    break;
    }
    return nullptr;
}

// Turtle prefixes hold only within one file, so each generated file starts with the whole list. A
// prefix that a file does not use has no effect there.
const char* prefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "\n";

// A host reads the manifest of every bundle to find out what exists, so it holds only types, the
// binary and links to the fuller files. The plug-in and its editor name the same binary.
std::string manifest (const std::string& binary)
{
    std::ostringstream o;
    o << prefixes
      << "<" << uri << ">\n\ta lv2:Plugin , lv2:InstrumentPlugin ;\n\tlv2:binary <" << iriPath (binary) << "> ;\n"
      << "\trdfs:seeAlso <dsp.ttl> .\n\n"
      << "<" << uri << ":UI>\n\ta ui:X11UI ;\n\tlv2:binary <" << iriPath (binary) << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";

    // Presets are numbered from 1 here and in preset(), and the two must agree. The label is
    // repeated here so that a host can list the presets without opening their files.
    for (int i = 0; i < factory::size; ++i)
        o << "\n<" << uri << ":preset" << i + 1 << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n"
          << "\trdfs:label \"" << escaped (factory::bank[i].name) << "\" ;\n"
          << "\trdfs:seeAlso <" << presetFile (i, factory::bank[i].name) << "> .\n";
    return o.str();
}

// LV2 orders two bundles of one plug-in by (minorVersion, microVersion), and
// takes an odd minor version for a development one. The versions before this
// scheme wrote the release's last two numbers (1.0.0 as 0.0, 0.1.0 as 1.0):
// 1000 × major + 2 × minor lies above them all, is even, and orders every
// release after them as their numbers do (for minor versions below 500).
std::pair<int, int> lv2Version (const std::string& version)
{
    // Parts that are missing from the version text stay 0, so 1.2 counts as 1.2.0.
    int major = 0, minor = 0, patch = 0;
    std::sscanf (version.c_str(), "%d.%d.%d", &major, &minor, &patch);
    // 1.2.3 gives (1004, 3) and 0.1.0 gives (2, 0). The limit on the minor version is where two
    // releases meet: 0.500.0 would give 1000, the same as 1.0.0.
    return { 1000 * major + 2 * minor, patch };
}

std::string dsp (const std::string& version)
{
    const auto [minor, micro] = lv2Version (version);
    std::ostringstream o;
    o << prefixes
      << "<" << uri << ":output_group_1>\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:name \"Output\" ;\n\tlv2:symbol \"output_group_1\" .\n\n"
      << "<" << uri << ">\n"
      << "\ta lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n"
      << "\tdoap:name \"KELO VORO\" ;\n"
      << "\tdoap:description \"Polyphonic sub-bass synthesiser\" ;\n"
      << "\tdoap:license <https://www.gnu.org/licenses/agpl-3.0> ;\n"
      << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"KELO Audio\" ;\n\t] ;\n"
      << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision \"" << version << "\" ;\n\t] ;\n"
      << "\tlv2:minorVersion " << minor << " ;\n"
      << "\tlv2:microVersion " << micro << " ;\n"
      << "\tui:ui <" << uri << ":UI> ;\n"
      << "\tlv2:requiredFeature urid:map ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , bufs:boundedBlockLength ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\topts:supportedOption bufs:maxBlockLength ;\n"
      << "\tpg:mainOutput <" << uri << ":output_group_1> ;\n"
      << "\tlv2:port [\n"
      << "\t\ta lv2:OutputPort , lv2:AudioPort ;\n\t\tlv2:index " << lv2ports::audioLeft << " ;\n"
      << "\t\tlv2:symbol \"audio_out_1\" ;\n\t\tlv2:name \"Audio Out 1\" ;\n"
      << "\t\tpg:group <" << uri << ":output_group_1> ;\n\t\tlv2:designation pg:left ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:AudioPort ;\n\t\tlv2:index " << lv2ports::audioRight << " ;\n"
      << "\t\tlv2:symbol \"audio_out_2\" ;\n\t\tlv2:name \"Audio Out 2\" ;\n"
      << "\t\tpg:group <" << uri << ":output_group_1> ;\n\t\tlv2:designation pg:right ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tlv2:index " << lv2ports::events << " ;\n"
      << "\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"In\" ;\n"
      << "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports midi:MidiEvent ;\n\t\tlv2:designation lv2:control ;\n"
      << "\t] , [\n"
      // Kept at its index for the sessions that hold it; it says nothing.
      << "\t\ta lv2:OutputPort , atom:AtomPort ;\n\t\tlv2:index " << lv2ports::eventsOut << " ;\n"
      << "\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Out\" ;\n"
      << "\t\tatom:bufferType atom:Sequence ;\n\t\tlv2:designation lv2:control ;\n"
      << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2ports::latency << " ;\n"
      << "\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
      << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "\t\tunits:unit units:frame ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2ports::freeWheeling << " ;\n"
      << "\t\tlv2:symbol \"freeWheeling\" ;\n\t\tlv2:name \"Free Wheeling\" ;\n\t\tlv2:designation lv2:freeWheeling ;\n"
      << "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
      << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2ports::enabled << " ;\n"
      << "\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n\t\tlv2:designation lv2:enabled ;\n"
      << "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
      << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";

    for (int i = 0; i < parameters::count; ++i)
    {
        const auto& p = parameters::table[i];
        o << "\t] , [\n"
          << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
          << "\t\tlv2:index " << lv2ports::firstParameter + (uint32_t) i << " ;\n"
          << "\t\tlv2:symbol \"" << p.id << "\" ;\n"
          << "\t\tlv2:name \"" << escaped (p.name) << "\" ;\n"
          << "\t\tlv2:default " << number (p.defaultValue) << " ;\n"
          << "\t\tlv2:minimum " << number (p.minimum) << " ;\n"
          << "\t\tlv2:maximum " << number (p.maximum) << " ;\n";

        if (const auto* unit = unitOf (p.unit))
            o << "\t\tunits:unit units:" << unit << " ;\n";

        if (p.unit == parameters::Unit::choice)
        {
            o << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
            for (int n = 0; n < p.choiceCount; ++n)
                o << "\t\tlv2:scalePoint [ rdfs:label \"" << p.choices[n] << "\" ; rdf:value " << n << " ] ;\n";
        }
        else if (p.step == 1.0f)
        {
            o << "\t\tlv2:portProperty lv2:integer ;\n";
        }
    }

    o << "\t] .\n";
    return o.str();
}

// The required features are those the editor cannot open without: it works on the plug-in object
// itself, which needs instance access and so the same process, and it runs from the host's idle
// calls. Resize and touch are optional, matching the pointers in Lv2Ui::Host that may stay null.
std::string ui()
{
    std::ostringstream o;
    o << prefixes
      << "<" << uri << ":UI>\n"
      << "\ta ui:X11UI ;\n"
      << "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "\tlv2:optionalFeature ui:resize , ui:touch , opts:options ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
      << "\topts:supportedOption ui:scaleFactor .\n";
    return o.str();
}

// A factory sound as port values: the parameters it sets, the others as
// they are (the first four set only what they always set).
std::string preset (int index)
{
    const auto& sound = factory::bank[index];
    std::ostringstream o;
    o << prefixes
      << "<" << uri << ":preset" << index + 1 << ">\n"
      << "\ta pset:Preset ;\n"
      << "\tlv2:appliesTo <" << uri << "> ;\n"
      << "\trdfs:label \"" << escaped (sound.name) << "\" ;\n"
      << "\tlv2:port ";
    // The first port opens the list and later ones put a comma before their bracket. A sound needs
    // at least one setting, or lv2:port would have no object.
    for (int i = 0; i < sound.count; ++i)
    {
        const auto& setting = sound.settings[i];
        // indexOf() gives a negative number for an unknown identifier; the static_assert below
        // rules that out before this can index the table.
        const auto& entry = parameters::table[parameters::indexOf (setting.id)];
        // Parameters with whole steps are rounded and written in plain form, so 20 comes out as
        // 20.0 and not as the 2e+01 that number() gives.
        o << (i == 0 ? "[\n" : " , [\n") << "\t\tlv2:symbol \"" << setting.id << "\" ;\n\t\tpset:value "
          << (entry.step == 1.0f ? std::to_string ((int) std::lround (setting.value)) + ".0" : number (setting.value))
          << "\n\t]";
    }
    o << " .\n";
    return o.str();
}

bool write (const std::string& path, const std::string& text)
{
    // Creates or empties the file but makes no folder: the bundle folder and its presets subfolder
    // must exist beforehand.
    std::ofstream out (path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the stream's state before it is tested.
    // A failed open leaves the same mark.
    out.close();
    if (! out)
        std::cerr << "lv2-turtle: cannot write " << path << "\n";
    return (bool) out;
}

// Every sound names parameters of the table, and every preset file a
// different name.
static_assert ([] {
    // Runs in the compiler, so a misspelt identifier in the bank stops the build. It looks only at
    // the first count settings; the unused ones behind them have a null identifier.
    for (const auto& sound : factory::bank)
        for (int i = 0; i < sound.count; ++i)
            if (parameters::indexOf (sound.settings[i].id) < 0)
                return false;
    return true;
}(), "a factory sound names a parameter the table lacks");
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: lv2-turtle <bundle folder> <binary file name> <version>\n";
        return 2;
    }

    const std::string folder = argv[1], binary = argv[2], version = argv[3];
    // The chain stops at the first file that fails, and the presets are then skipped as well.
    bool ok = write (folder + "/manifest.ttl", manifest (binary)) && write (folder + "/dsp.ttl", dsp (version))
           && write (folder + "/ui.ttl", ui());

    for (int i = 0; ok && i < factory::size; ++i)
        ok = write (folder + "/" + presetFile (i, factory::bank[i].name), preset (i));

    // Any failed write gives 1 and wrong usage gives 2, so a build step that checks the exit code
    // stops in both cases.
    return ok ? 0 : 1;
}
