// The code a block runs lies together in the built binaries: a host calls the
// plug-in once a cycle with cold caches and a cold TLB, so what a block costs
// there grows with the pages its code spans (the linker script
// plugin/BlockCode.ld). Read from outside, with nm, as the binaries ship.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Symbol
{
    unsigned long address = 0, size = 0;
};

// Demangled name -> address and size of every function defined in `binary`.
std::multimap<std::string, Symbol> functionsOf (const std::string& binary)
{
    std::multimap<std::string, Symbol> result;
    const std::string command = "nm -C -S --defined-only '" + binary + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    if (pipe == nullptr)
        return result;

    char line[8192];
    while (std::fgets (line, sizeof line, pipe.get()) != nullptr)
    {
        char* end = nullptr;
        const auto address = std::strtoul (line, &end, 16);
        const auto size = std::strtoul (end, &end, 16);
        if (end == nullptr || end[0] != ' ' || (end[1] != 't' && end[1] != 'T') || end[2] != ' ')
            continue;
        std::string name (end + 3);
        name.erase (name.find_last_not_of ("\r\n") + 1);
        result.emplace (name, Symbol { address, size });
    }
    return result;
}

struct Binary
{
    const char* format;
    std::string path;
    const char* blockEntry;   // the wrapper's block call
};

// Functions every sounding block runs, with the AVX-512 build of the vector
// code (the builds are laid out one after the other; one runs).
const char* const blockFunctions[] = {
    "VoroProcessor::processBlock(",
    "OutputStageState::apply(",
    "VoroProcessor::finitePeak(",
    "juce::Synthesiser::processNextBlock<float>(",
    "VoroSynth::renderVoices(",
    "VoroVoice::renderVoices(",
    "VoroVoice::beginNote(",
    "VoroVoice::renderNotes(",
    "Envelope::setParameters(",
    "juce::MidiKeyboardState::processNextMidiBuffer(",
    "(anonymous namespace)::stepAvx512(",
    "(anonymous namespace)::addPartialsAvx512(",
    "(anonymous namespace)::shapeAvx512(",
    "(anonymous namespace)::lnCoshAvx512(",
};
} // namespace

TEST (BlockCodeLayoutTest, aBlocksCodeLiesWithinAFewPagesInBothBinaries)
{
    if (! KELO_BLOCK_CODE_ORDERED)
        GTEST_SKIP() << "this build keeps the usual layout (a sanitizer build, or a linker that refused plugin/BlockCode.ld: configure said so)";

    const Binary binaries[] = {
        { "LV2", std::string (KELO_BUILT_LV2_BUNDLE) + "/libKELO VORO.so", "Lv2Plugin::run(" },
        { "VST3", std::string (KELO_BUILT_BUNDLE) + "/Contents/" KELO_VST3_ARCHITECTURE "-linux/KELO VORO.so",
          "juce::JuceVST3Component::process(" },
    };

    for (const auto& binary : binaries)
    {
        SCOPED_TRACE (binary.format);
        const auto functions = functionsOf (binary.path);
        ASSERT_GT (functions.size(), 1000u) << "nm read no functions from " << binary.path;

        std::vector<const char*> wanted (std::begin (blockFunctions), std::end (blockFunctions));
        wanted.push_back (binary.blockEntry);

        unsigned long first = ~0ul, last = 0, codeSize = 0;
        for (const auto* prefix : wanted)
        {
            // (A template's name starts with its return type.)
            const auto found = std::find_if (functions.begin(), functions.end(), [prefix] (const auto& f)
            {
                return f.first.rfind (prefix, 0) == 0 || f.first.find (std::string (" ") + prefix) != std::string::npos;
            });
            ASSERT_NE (found, functions.end()) << prefix;
            first = std::min (first, found->second.address);
            last = std::max (last, found->second.address + found->second.size);
        }

        for (const auto& f : functions)
            codeSize = std::max (codeSize, f.second.address + f.second.size);

        // Unordered, these functions lie megabytes apart; together, within
        // 64 KiB (sixteen pages) with room for what the block calls between.
        EXPECT_LE (last - first, 64ul * 1024) << "of " << codeSize << " bytes of code";
    }
}
