// Reads a trace of memory accesses from valgrind's lackey (--trace-mem=yes)
// on stdin and tells how many distinct 64-byte lines and 4 KiB pages of code
// and of data each block touches: what a block costs a host whose caches and
// TLB went cold since the last one. Blocks are cut where the host writes its
// block marker (voro_peers --host-like --marker prints its address).
//
//     voro_footprint MARKER_ADDRESS < trace
//
// Prints the median over the blocks after the first two (the first ones
// carry start-up work).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s MARKER_ADDRESS < lackey-trace\n", argv[0]);
        return 2;
    }

    const unsigned long marker = std::strtoul (argv[1], nullptr, 16);
    std::unordered_set<unsigned long> codeLines, dataLines, codePages, dataPages;
    std::vector<long> counts[4];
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
    return 0;
}
