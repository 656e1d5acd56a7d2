// A small LV2 host that measures what instruments cost to run: it loads each
// plug-in given by URI, plays four scenes at 48 kHz in 512-frame blocks (or
// --block N: 64 for the buffers of live playing, where a block's fixed cost
// shows), and reports the median CPU time of run() per frame over fresh
// instances, with the output's peak and RMS to show that the plug-in made
// sound. The scenes are short enough that a decaying default patch (DX10's)
// still sounds while it is timed: a voice that has died costs next to nothing.
//
//     voro_peers [--repeats N] [--block N] [--markdown] [--host-like [--sleep-us N] [--touch-kb N]]
//                URI[|label] [URI[|label]...]
//
// --host-like times each block's run() alone after the host slept and wrote
// over its caches, as a host's cycle does (see below): the figures a host's
// own per-plug-in statistics give, where the hot loop gives the arithmetic.
//
// Plug-ins and scenes are interleaved within each repeat, so a change in the
// machine's load touches all of them alike.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined (__x86_64__) || defined (__i386__)
 #include <x86intrin.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
int blockSize = 512;                                // --block N: 512, or 64 for live buffers

double nanoseconds (const timespec& start, const timespec& end)
{
    return (double) (end.tv_sec - start.tv_sec) * 1e9 + (double) (end.tv_nsec - start.tv_nsec);
}

// --host-like: conditions closer to a host's between two blocks, untimed. A
// host calls a plug-in once a cycle, between its own work and other tracks'
// plug-ins, and sleeps until the next cycle: the plug-in starts each block with
// cold caches and a cold TLB, which a hot loop never sees. Between blocks the
// host sleeps (--sleep-us, default 1000) and writes over a stretch of memory
// (--touch-kb, default 8192: more than the caches hold), then times run()
// alone with the time-stamp counter.
bool hostLike = false;
long betweenSleepUs = -1;
long betweenTouchKb = -1;
std::vector<char> disturbance;

// Written before every host-like block: a trace of the host's memory accesses
// (valgrind's lackey) is cut into blocks at this address (scripts/block-footprint).
volatile char blockMarker[64];

// --maps: the process's mappings go to stderr at the end, so that the pages a
// block touches can be told apart (heap, stack, which binary's data).
bool printMaps = false;

// The time-stamp counter (on arm64 the virtual counter), read after
// everything before it has finished and before anything after it starts: a
// few nanoseconds, where a clock call costs over a microsecond on some
// virtual machines.
inline unsigned long long ticks()
{
#if defined (__aarch64__)
    unsigned long long t;
    asm volatile ("isb\n\tmrs %0, cntvct_el0\n\tisb" : "=r" (t) : : "memory");
    return t;
#else
    _mm_lfence();
    const auto t = __rdtsc();
    _mm_lfence();
    return t;
#endif
}

// The time-stamp counter's ticks per nanosecond, measured once.
double tscPerNs()
{
    static const double value = []
    {
        timespec a {}, b {};
        clock_gettime (CLOCK_MONOTONIC, &a);
        const auto t0 = ticks();
        timespec wait { 0, 200000000 };
        nanosleep (&wait, nullptr);
        clock_gettime (CLOCK_MONOTONIC, &b);
        const auto t1 = ticks();
        return (double) (t1 - t0) / nanoseconds (a, b);
    }();
    return value;
}

void disturb()
{
    blockMarker[0] = (char) (blockMarker[0] + 1);
    if (betweenTouchKb > 0)
    {
        for (size_t i = 0; i < disturbance.size(); i += 64)
            disturbance[i] = (char) (disturbance[i] + 1);
    }
    if (betweenSleepUs > 0)
    {
        timespec t { 0, betweenSleepUs * 1000 };
        nanosleep (&t, nullptr);
    }
}
// Times in frames, whole multiples of every block size a run may use (powers
// of two up to 2048), so that events fall on a block's start.
constexpr long restrikeFrames = 12288;              // 0.256 s at 48 kHz
constexpr long noteOffFrame = restrikeFrames - 2048; // restruck notes end 43 ms before they start again
constexpr long warmUpFrames = 2 * restrikeFrames;
constexpr long timedFrames = 10 * restrikeFrames;   // 2.56 s of audio
constexpr std::uint32_t atomCapacity = 8192;

enum Scene { idle, oneNote, eightNotes, eightRestruck, numScenes };
const char* const sceneNames[numScenes] = { "idle", "1 held note", "8 held notes", "8 notes struck every 0.256 s" };

const std::vector<int>& sceneNotes (Scene scene)
{
    static const std::vector<int> none, one { 36 }, eight { 24, 31, 36, 40, 43, 48, 52, 55 };
    return scene == idle ? none : scene == oneNote ? one : eight;
}

// ---- URIDs, shared by every instance -------------------------------------
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    static LV2_URID mapThunk (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapThunk (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* self = static_cast<UridMap*> (h);
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }
};

int logPrintf (LV2_Log_Handle, LV2_URID, const char* fmt, ...)
{
    va_list args;
    va_start (args, fmt);
    const int n = std::vfprintf (stderr, fmt, args);
    va_end (args);
    return n;
}

int logVPrintf (LV2_Log_Handle, LV2_URID, const char* fmt, va_list args) { return std::vfprintf (stderr, fmt, args); }

// ---- Worker: requests are queued during run() and done after it, as a
// host's worker thread would, outside the timed call ------------------------
struct Worker
{
    std::vector<std::vector<char>> requests, responses;
    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;

    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Worker*> (h);
        self->requests.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Worker*> (h);
        self->responses.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }

    // After run(): the work, then its responses, then the end of the cycle.
    void serviceAfterRun()
    {
        if (iface == nullptr)
            return;
        auto pending = std::move (requests);
        requests.clear();
        for (auto& r : pending)
            iface->work (handle, respond, this, (uint32_t) r.size(), r.data());
        auto answers = std::move (responses);
        responses.clear();
        if (iface->work_response != nullptr)
            for (auto& r : answers)
                iface->work_response (handle, (uint32_t) r.size(), r.data());
        if (iface->end_run != nullptr)
            iface->end_run (handle);
    }
};

// ---- One instrument's ports and buffers ------------------------------------
struct Nodes
{
    explicit Nodes (LilvWorld* w)
        : audio (lilv_new_uri (w, LV2_CORE__AudioPort)), control (lilv_new_uri (w, LV2_CORE__ControlPort)),
          cv (lilv_new_uri (w, LV2_CORE__CVPort)), atom (lilv_new_uri (w, LV2_ATOM__AtomPort)),
          input (lilv_new_uri (w, LV2_CORE__InputPort)), output (lilv_new_uri (w, LV2_CORE__OutputPort)),
          midiEvent (lilv_new_uri (w, LV2_MIDI__MidiEvent)), supports (lilv_new_uri (w, LV2_ATOM__supports)),
          minimumSize (lilv_new_uri (w, LV2_RESIZE_PORT__minimumSize))
    {}

    LilvNode *audio, *control, *cv, *atom, *input, *output, *midiEvent, *supports, *minimumSize;
};

struct Measurement
{
    double nsPerFrame = 0.0;
    float peak = 0.0f;
    double sumSquares = 0.0;
    long samples = 0;
};

class Instrument
{
public:
    Instrument (LilvWorld* world, const LilvPlugin* plugin, const Nodes& nodes, UridMap& urids)
        : plugin (plugin), urids (urids)
    {
        midiEventType = urids.map (LV2_MIDI__MidiEvent);
        sequenceType = urids.map (LV2_ATOM__Sequence);
        chunkType = urids.map (LV2_ATOM__Chunk);
        frameTimeUnit = urids.map (LV2_ATOM__frameTime);

        const uint32_t n = lilv_plugin_get_num_ports (plugin);
        std::vector<float> mins (n), maxs (n), defaults (n);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defaults.data());
        controls.assign (n, 0.0f);
        buffers.resize (n);
        (void) world;

        for (uint32_t i = 0; i < n; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, nodes.input);
            if (lilv_port_is_a (plugin, port, nodes.control))
            {
                controls[i] = ! std::isnan (defaults[i]) ? defaults[i] : ! std::isnan (mins[i]) ? mins[i] : 0.0f;
                ports.push_back ({ i, Port::control, isInput });
            }
            else if (lilv_port_is_a (plugin, port, nodes.audio) || lilv_port_is_a (plugin, port, nodes.cv))
            {
                buffers[i].assign (blockSize * sizeof (float), 0);
                ports.push_back ({ i, isInput ? Port::audioIn : Port::audioOut, isInput });
            }
            else if (lilv_port_is_a (plugin, port, nodes.atom))
            {
                std::uint32_t capacity = atomCapacity;
                if (LilvNode* min = lilv_port_get (plugin, port, nodes.minimumSize))
                {
                    capacity = std::max (capacity, (std::uint32_t) lilv_node_as_int (min));
                    lilv_node_free (min);
                }
                buffers[i].assign (capacity, 0);
                const bool takesMidi = lilv_port_supports_event (plugin, port, nodes.midiEvent);
                ports.push_back ({ i, isInput ? (takesMidi && midiPort < 0 ? Port::midiIn : Port::atomIn) : Port::atomOut, isInput });
                if (isInput && takesMidi && midiPort < 0)
                    midiPort = (int) i;
            }
            else
            {
                buffers[i].assign (atomCapacity, 0);          // unknown port type: give it harmless memory
                ports.push_back ({ i, Port::other, isInput });
            }
        }
    }

    bool takesMidi() const { return midiPort >= 0; }

    // A fresh instance plays the scene through warm-up, then the timed blocks.
    // With `levels`, nothing is timed: the output's peak and RMS are taken
    // over the whole scene instead.
    bool measure (Scene scene, Measurement& m, bool levels)
    {
        Worker worker;
        LV2_URID_Map map { &urids, UridMap::mapThunk };
        LV2_URID_Unmap unmap { &urids, UridMap::unmapThunk };
        LV2_Log_Log log { nullptr, logPrintf, logVPrintf };
        LV2_Worker_Schedule schedule { &worker, Worker::schedule };

        const int32_t minBlock = 1, maxBlock = blockSize, nominalBlock = blockSize, sequenceSize = (int32_t) atomCapacity;
        const float rate = (float) sampleRate;
        const LV2_URID intType = urids.map (LV2_ATOM__Int), floatType = urids.map (LV2_ATOM__Float);
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominalBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, urids.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
            logFeature { LV2_LOG__log, &log }, optionsFeature { LV2_OPTIONS__options, (void*) options },
            boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            scheduleFeature { LV2_WORKER__schedule, &schedule };
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &logFeature, &optionsFeature,
                                          &boundedFeature, &scheduleFeature, nullptr };

        LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
            return false;

        worker.handle = lilv_instance_get_handle (instance);
        worker.iface = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        std::vector<float> controlValues = controls;
        for (const auto& p : ports)
            lilv_instance_connect_port (instance, p.index,
                                        p.kind == Port::control ? (void*) &controlValues[p.index] : (void*) buffers[p.index].data());

        lilv_instance_activate (instance);

        timespec start {}, end {};
        double inside = 0.0;
        for (long frame = 0; frame < warmUpFrames + timedFrames; frame += blockSize)
        {
            if (frame == warmUpFrames)
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);

            prepareBlock (scene, frame);
            if (hostLike)
            {
                disturb();
                const auto a = ticks();
                lilv_instance_run (instance, blockSize);
                const auto b = ticks();
                if (frame >= warmUpFrames)
                    inside += (double) (b - a) / tscPerNs();
            }
            else
                lilv_instance_run (instance, blockSize);
            if (worker.iface != nullptr)
                worker.serviceAfterRun();
            if (levels)
                collect (m);
        }
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);

        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);

        m.nsPerFrame = (hostLike ? inside : nanoseconds (start, end)) / (double) timedFrames;
        return true;
    }

    // The host's own per-block work inside the timed loop (filling the MIDI
    // sequence, resetting output atoms), to be taken out of the figures.
    double hostOverheadPerFrame (Scene scene)
    {
        timespec start {}, end {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
        for (long frame = warmUpFrames; frame < warmUpFrames + timedFrames; frame += blockSize)
            prepareBlock (scene, frame);
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
        return nanoseconds (start, end) / (double) timedFrames;
    }

private:
    struct Port
    {
        enum Kind { control, audioIn, audioOut, midiIn, atomIn, atomOut, other };
        uint32_t index;
        Kind kind;
        bool isInput;
    };

    // The block that starts at `frame`.
    void prepareBlock (Scene scene, long frame)
    {
        for (const auto& p : ports)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (buffers[p.index].data());
            if (p.kind == Port::midiIn || p.kind == Port::atomIn)
            {
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atom);
                seq->atom.type = sequenceType;
                seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
                seq->body.unit = frameTimeUnit;
                seq->body.pad = 0;
                if (p.kind == Port::midiIn)
                    addScheduledNotes (seq, scene, frame);
            }
            else if (p.kind == Port::atomOut)
            {
                atom->type = chunkType;
                atom->size = (uint32_t) buffers[p.index].size() - sizeof (LV2_Atom);
            }
        }
    }

    // Held notes start at frame 0; restruck ones end 43 ms before they start again.
    void addScheduledNotes (LV2_Atom_Sequence* seq, Scene scene, long frame)
    {
        const long phase = scene == eightRestruck ? frame % restrikeFrames : frame;
        uint8_t status = 0;
        if (phase == 0)
            status = LV2_MIDI_MSG_NOTE_ON;
        else if (scene == eightRestruck && phase == noteOffFrame)
            status = LV2_MIDI_MSG_NOTE_OFF;
        if (status == 0)
            return;

        for (int note : sceneNotes (scene))
        {
            struct
            {
                LV2_Atom_Event event;
                uint8_t midi[4];
            } ev {};
            ev.event.time.frames = 0;
            ev.event.body.type = midiEventType;
            ev.event.body.size = 3;
            ev.midi[0] = status;
            ev.midi[1] = (uint8_t) note;
            ev.midi[2] = status == LV2_MIDI_MSG_NOTE_ON ? 127 : 0;
            lv2_atom_sequence_append_event (seq, atomCapacity, &ev.event);
        }
    }

    void collect (Measurement& m)
    {
        for (const auto& p : ports)
        {
            if (p.kind != Port::audioOut)
                continue;
            const auto* s = reinterpret_cast<const float*> (buffers[p.index].data());
            for (int i = 0; i < blockSize; ++i)
            {
                m.peak = std::max (m.peak, std::abs (s[i]));
                m.sumSquares += (double) s[i] * s[i];
            }
            m.samples += blockSize;
        }
    }

    const LilvPlugin* plugin;
    UridMap& urids;
    LV2_URID midiEventType = 0, sequenceType = 0, chunkType = 0, frameTimeUnit = 0;
    std::vector<Port> ports;
    std::vector<float> controls;
    std::vector<std::vector<char>> buffers;
    int midiPort = -1;
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? NAN : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string figure (double ns)
{
    char text[32];
    std::snprintf (text, sizeof text, ns < 10.0 ? "%.2f" : ns < 100.0 ? "%.1f" : "%.0f", ns);
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    int repeats = 15;
    bool markdown = false;
    int onlyScene = -1;   // --scene N times that scene alone (for a profiler)
    std::vector<std::string> uris;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--repeats" && i + 1 < argc)
            repeats = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--markdown")
            markdown = true;
        else if (arg == "--block" && i + 1 < argc)
        {
            blockSize = std::atoi (argv[++i]);
            if (blockSize < 1 || blockSize > 2048 || (blockSize & (blockSize - 1)) != 0)
            {
                std::fprintf (stderr, "--block takes a power of two from 1 to 2048\n");
                return 2;
            }
        }
        else if (arg == "--host-like")
            hostLike = true;
        else if (arg == "--marker")
            std::fprintf (stderr, "block marker %p\n", (void*) blockMarker);
        else if (arg == "--maps")
            printMaps = true;
        else if (arg == "--sleep-us" && i + 1 < argc)
            betweenSleepUs = std::atol (argv[++i]);
        else if (arg == "--touch-kb" && i + 1 < argc)
            betweenTouchKb = std::atol (argv[++i]);
        else if (arg == "--scene" && i + 1 < argc)
            onlyScene = std::clamp (std::atoi (argv[++i]), 0, numScenes - 1);
        else
            uris.push_back (arg);
    }
    if (uris.empty())
    {
        std::fprintf (stderr, "usage: %s [--repeats N] [--block N] [--markdown] [--host-like [--sleep-us N] [--touch-kb N]] [--scene 0-3] URI[|label] [URI[|label]...]\n", argv[0]);
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* all = lilv_world_get_all_plugins (world);
    Nodes nodes (world);
    UridMap urids;

    struct Entry
    {
        std::string uri, name;
        std::unique_ptr<Instrument> instrument;
        std::vector<double> ns[numScenes];
        Measurement levels[numScenes];
        double overhead[numScenes] {};
    };
    std::vector<Entry> entries;
    if (hostLike && betweenSleepUs < 0)
        betweenSleepUs = 1000;
    if (hostLike && betweenTouchKb < 0)
        betweenTouchKb = 8192;
    if (betweenTouchKb > 0)
        disturbance.assign ((size_t) betweenTouchKb * 1024, 0);

    for (const auto& argument : uris)
    {
        const auto bar = argument.find ('|');
        const std::string uri = argument.substr (0, bar);
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (all, node);
        lilv_node_free (node);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "not found: %s (check LV2_PATH)\n", uri.c_str());
            continue;
        }
        LilvNode* name = lilv_plugin_get_name (plugin);
        const std::string label = bar != std::string::npos ? argument.substr (bar + 1)
                                : name != nullptr ? lilv_node_as_string (name) : uri;
        Entry e { uri, label, std::make_unique<Instrument> (world, plugin, nodes, urids), {}, {}, {} };
        lilv_node_free (name);
        if (! e.instrument->takesMidi())
        {
            std::fprintf (stderr, "no MIDI input: %s\n", uri.c_str());
            continue;
        }
        bool ok = true;
        for (int s = 0; s < numScenes; ++s)
        {
            if (onlyScene >= 0 && s != onlyScene)
                continue;
            // The least of several: a measurement can only be inflated (by
            // preemption, a cold cache), never shortened. Host-like runs time
            // run() alone: they have nothing to take out.
            if (! hostLike)
            {
                e.overhead[s] = e.instrument->hostOverheadPerFrame ((Scene) s);
                for (int r = 1; r < 15; ++r)
                    e.overhead[s] = std::min (e.overhead[s], e.instrument->hostOverheadPerFrame ((Scene) s));
            }
            ok = ok && e.instrument->measure ((Scene) s, e.levels[s], true);
        }
        if (! ok)
        {
            std::fprintf (stderr, "cannot instantiate: %s\n", uri.c_str());
            continue;
        }
        entries.push_back (std::move (e));
    }

    for (int r = 0; r < repeats; ++r)
        for (auto& e : entries)
            for (int s = 0; s < numScenes; ++s)
            {
                if (onlyScene >= 0 && s != onlyScene)
                    continue;
                Measurement m;
                if (! e.instrument->measure ((Scene) s, m, false))
                {
                    std::fprintf (stderr, "cannot instantiate: %s\n", e.uri.c_str());
                    return 1;
                }
                e.ns[s].push_back (std::max (0.0, m.nsPerFrame - e.overhead[s]));
            }

    if (markdown)
    {
        std::printf ("| plug-in | idle | 1 held note | 8 held notes | 8 notes struck every 0.256 s |\n");
        std::printf ("|---|---|---|---|---|\n");
        for (auto& e : entries)
        {
            std::printf ("| %s |", e.name.c_str());
            for (int s = 0; s < numScenes; ++s)
                std::printf (" %s |", figure (median (e.ns[s])).c_str());
            std::printf ("\n");
        }
        if (hostLike)
            std::printf ("\nHost-like: median ns per frame of run() alone, each block after the host slept %ld us and "
                         "wrote %ld KB, over %d fresh instances each; 48 kHz, %d-frame blocks.\n",
                         betweenSleepUs, betweenTouchKb, repeats, blockSize);
        else
            std::printf ("\nMedian CPU ns per frame of run() over %d fresh instances each; 48 kHz, %d-frame blocks.\n",
                         repeats, blockSize);
        std::printf ("\n| plug-in | scene | peak | RMS |\n|---|---|---|---|\n");
    }

    for (auto& e : entries)
        for (int s = 0; s < numScenes; ++s)
        {
            if (e.ns[s].empty())
                continue;   // a scene left out by --scene
            const auto& m = e.levels[s];
            const double rms = m.samples > 0 ? std::sqrt (m.sumSquares / (double) m.samples) : 0.0;
            if (markdown)
                std::printf ("| %s | %s | %.3f | %.4f |\n", e.name.c_str(), sceneNames[s], m.peak, rms);
            else
                std::printf ("%-40s %-30s median %8s ns/frame  min %8s  peak %.3f  rms %.4f\n", e.name.c_str(), sceneNames[s],
                             figure (median (e.ns[s])).c_str(),
                             figure (*std::min_element (e.ns[s].begin(), e.ns[s].end())).c_str(), m.peak, rms);
        }

    if (printMaps)
        if (FILE* maps = std::fopen ("/proc/self/maps", "r"))
        {
            char line[512];
            while (std::fgets (line, sizeof line, maps) != nullptr)
                std::fprintf (stderr, "maps %s", line);
            std::fclose (maps);
        }

    entries.clear();
    lilv_node_free (nodes.audio);
    lilv_node_free (nodes.control);
    lilv_node_free (nodes.cv);
    lilv_node_free (nodes.atom);
    lilv_node_free (nodes.input);
    lilv_node_free (nodes.output);
    lilv_node_free (nodes.midiEvent);
    lilv_node_free (nodes.supports);
    lilv_node_free (nodes.minimumSize);
    lilv_world_free (world);
    return 0;
}
