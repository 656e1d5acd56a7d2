// Reads a trace of memory accesses from valgrind's lackey (--trace-mem=yes)
// on stdin and tells how many distinct 64-byte lines and 4 KiB pages of code
// and of data each block touches: what a block costs a host whose caches and
// TLB went cold since the last one. Blocks are cut where the host writes its
// block marker (voro_peers --host-like --marker prints its address).
//
//     voro_footprint MARKER_ADDRESS [MAPS] < trace
//
// Prints the median over the blocks after the first two (the first ones
// carry start-up work). With MAPS, the process's mappings as voro_peers
// --maps prints them, it also tells where the data pages of the median block
// lie: the heap, the stack, or which binary's data.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
struct Mapping
{
    unsigned long start, end, offset;
    std::string name;
};

std::vector<Mapping> readMaps (const char* path)
{
    std::vector<Mapping> maps;
    FILE* f = std::fopen (path, "r");
    if (f == nullptr)
        return maps;
    char line[1024];
    while (std::fgets (line, sizeof line, f) != nullptr)
    {
        const char* p = std::strncmp (line, "maps ", 5) == 0 ? line + 5 : line;
        unsigned long start = 0, end = 0;
        char perms[8] {};
        int consumed = 0;
        unsigned long offset = 0;
        if (std::sscanf (p, "%lx-%lx %7s %lx %*s %*s%n", &start, &end, perms, &offset, &consumed) < 4)
            continue;
        std::string name (p + consumed);
        name.erase (0, name.find_first_not_of (" \t"));
        name.erase (name.find_last_not_of ("\r\n") + 1);
        if (const auto slash = name.rfind ('/'); slash != std::string::npos && name[0] == '/')
            name = name.substr (slash + 1);
        if (name.empty())
        {
            // Anonymous mappings (the heap under valgrind, stacks) by their range.
            char range[64];
            std::snprintf (range, sizeof range, "[anonymous %lx-%lx]", start, end);
            name = range;
        }
        maps.push_back ({ start, end, offset, name });
    }
    std::fclose (f);
    return maps;
}

std::string regionOf (const std::vector<Mapping>& maps, unsigned long page)
{
    const unsigned long address = page << 12;
    for (const auto& m : maps)
    {
        if (address >= m.start && address < m.end)
        {
            // KELO_FOOTPRINT_LIST=1: every page, with its offset in a binary's file.
            if (std::getenv ("KELO_FOOTPRINT_LIST") != nullptr)
                std::printf ("      page %lx: %s +%lx\n", address, m.name.c_str(), address - m.start + m.offset);
            return m.name;
        }
    }
    return "[unmapped]";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf (stderr, "usage: %s MARKER_ADDRESS [MAPS] < lackey-trace\n", argv[0]);
        return 2;
    }

    const unsigned long marker = std::strtoul (argv[1], nullptr, 16);
    std::unordered_set<unsigned long> codeLines, dataLines, codePages, dataPages;
    std::vector<long> counts[4];
    std::vector<std::set<unsigned long>> dataPagesOfBlock;
    long block = -1;
    char line[256];

    const auto endBlock = [&]
    {
        if (block >= 2)
        {
            counts[0].push_back ((long) codeLines.size());
            counts[1].push_back ((long) dataLines.size());
            counts[2].push_back ((long) codePages.size());
            counts[3].push_back ((long) dataPages.size());
            dataPagesOfBlock.emplace_back (dataPages.begin(), dataPages.end());
        }
        codeLines.clear(), dataLines.clear(), codePages.clear(), dataPages.clear();
        ++block;
    };

    while (std::fgets (line, sizeof line, stdin) != nullptr)
    {
        const char* p = line;
        while (*p == ' ')
            ++p;

        char kind = 0;
        unsigned long address = 0;
        unsigned size = 0;
        if (std::sscanf (p, "%c %lx,%u", &kind, &address, &size) != 3)
            continue;

        if (kind == 'S' && address == marker)
        {
            endBlock();
            continue;
        }

        if (block < 0)
            continue;

        if (kind == 'I')
            codeLines.insert (address >> 6), codePages.insert (address >> 12);
        else
            dataLines.insert (address >> 6), dataPages.insert (address >> 12);
    }

    if (counts[0].empty())
    {
        std::fprintf (stderr, "no blocks found at marker %lx\n", marker);
        return 1;
    }

    const auto median = [] (std::vector<long> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };

    std::printf ("%zu blocks; a block touches %ld code lines in %ld pages, %ld data lines in %ld pages (medians)\n",
                 counts[0].size(), median (counts[0]), median (counts[2]), median (counts[1]), median (counts[3]));

    if (argc == 3)
    {
        const auto maps = readMaps (argv[2]);
        const long wanted = median (counts[3]);
        const auto block = std::find_if (dataPagesOfBlock.begin(), dataPagesOfBlock.end(),
                                         [wanted] (const auto& pages) { return (long) pages.size() == wanted; });
        std::map<std::string, int> regions;
        for (const auto page : *block)
            ++regions[regionOf (maps, page)];
        for (const auto& [name, pages] : regions)
            std::printf ("    %3d data pages in %s\n", pages, name.c_str());
    }
    return 0;
}
