#include "Lv2Plugin.h"

#include "Lv2Features.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <climits>
#include <cstring>

namespace
{
// The frames a block is prepared for when the host announces none.
constexpr int fallbackMaxBlock = 4096;

// The host's bufs:maxBlockLength, when it gives one as an integer.
int announcedMaxBlock (const LV2_Options_Option* options, const LV2_URID_Map& map)
{
    if (options == nullptr)
        return 0;

    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int), longType = map.map (map.handle, LV2_ATOM__Long);

    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;
        if (o->type == intType && o->size == sizeof (int32_t))
            return (int) *static_cast<const int32_t*> (o->value);
        if (o->type == longType && o->size == sizeof (int64_t))
            return (int) juce::jlimit ((int64_t) 0, (int64_t) INT_MAX, *static_cast<const int64_t*> (o->value));
    }
    return 0;
}
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (lv2FeatureData (features, LV2_URID__map));
    if (map == nullptr || ! (sampleRate > 0.0))
        return nullptr;

    auto maxBlock = announcedMaxBlock (static_cast<const LV2_Options_Option*> (lv2FeatureData (features, LV2_OPTIONS__options)), *map);
    if (maxBlock <= 0 || maxBlock > 65536)
        maxBlock = fallbackMaxBlock;

    return std::unique_ptr<Lv2Plugin> (new Lv2Plugin (sampleRate, maxBlock, *map));
}

Lv2Plugin::Lv2Plugin (double sampleRate, int maxBlockIn, const LV2_URID_Map& map) : maxBlock (maxBlockIn)
{
    const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };
    urids = { urid (LV2_MIDI__MidiEvent), urid (LV2_ATOM__String), urid (LV2_ATOM__Int), urid (LV2_ATOM__Sequence),
              urid (KELO_LV2_URI ":StateString"), urid (KELO_LV2_URI ":Program") };

    voro.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    voro.prepareToPlay (sampleRate, maxBlock);

    // Room for far more MIDI than a block of bass carries; what does not fit
    // is dropped rather than allocated for.
    midi.ensureSize ((size_t) midiRoom);
    turn.unlock();
}

Lv2Plugin::~Lv2Plugin()
{
    turn.lock();
}

void Lv2Plugin::connect (uint32_t port, void* data) noexcept
{
    switch (port)
    {
        case lv2ports::audioLeft:    audio[0] = static_cast<float*> (data); break;
        case lv2ports::audioRight:   audio[1] = static_cast<float*> (data); break;
        case lv2ports::events:       events = static_cast<const LV2_Atom_Sequence*> (data); break;
        case lv2ports::eventsOut:    eventsOut = static_cast<LV2_Atom_Sequence*> (data); break;
        case lv2ports::latency:      latency = static_cast<float*> (data); break;
        case lv2ports::freeWheeling: freeWheeling = static_cast<const float*> (data); break;
        case lv2ports::enabled:      enabled = static_cast<const float*> (data); break;
        default:
            if (lv2ports::isParameter (port))
                controls.connect (lv2ports::parameterOf (port), static_cast<const float*> (data));
            break;
    }
}

void Lv2Plugin::activate()
{
    // Activated again after a pause: it starts from silence.
    voro.synth.silence();
    voro.outputStage.reset();

    if (latency != nullptr)
        *latency = 0.0f;
}

void Lv2Plugin::run (uint32_t frames) noexcept
{
    // Nothing to say: an empty sequence, where it fits in the room the host
    // offers (atom.size, read as LV2's own examples read it: the whole
    // atom's, header included, the strictest of the readings hosts follow).
    // In less room the host's atom stays as it was.
    if (eventsOut != nullptr && eventsOut->atom.size >= sizeof (LV2_Atom_Sequence))
    {
        eventsOut->atom.type = urids.atomSequence;
        eventsOut->atom.size = sizeof (LV2_Atom_Sequence_Body);
        eventsOut->body = { 0, 0 };
    }

    if (latency != nullptr)
        *latency = 0.0f;

    controls.apply();

    const bool nowFreeWheeling = freeWheeling != nullptr && *freeWheeling > 0.5f;
    if (nowFreeWheeling != wasFreeWheeling)
    {
        voro.setNonRealtime (nowFreeWheeling);
        wasFreeWheeling = nowFreeWheeling;
    }

    float* channels[2] = { audio[0] != nullptr ? audio[0] : audio[1], audio[1] };
    if (channels[0] == nullptr || frames == 0)
        return;

    // Two ports on one buffer (or one port connected) take the signal once.
    const int numChannels = channels[1] != nullptr && channels[1] != channels[0] ? 2 : 1;

    // Bypassed: silence, and the voices and the output stage start again
    // from rest when enabled, with no old note resuming mid-way.
    const bool nowEnabled = enabled == nullptr || ! (*enabled <= 0.5f);
    if (! nowEnabled)
    {
        if (wasEnabled)
        {
            voro.synth.silence();
            voro.outputStage.reset();
            wasEnabled = false;
        }
        for (int c = 0; c < numChannels; ++c)
            std::memset (channels[c], 0, sizeof (float) * frames);
        return;
    }
    wasEnabled = true;

    // A block longer than announced goes in pieces of the prepared size.
    for (uint32_t start = 0; start < frames; start += (uint32_t) maxBlock)
        runPiece (channels, numChannels, start, std::min ((uint32_t) maxBlock, frames - start), frames);
}

void Lv2Plugin::runPiece (float* const* channels, int numChannels, uint32_t start, uint32_t frames, uint32_t total) noexcept
{
    float* piece[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
    juce::AudioBuffer<float> buffer (piece, numChannels, (int) frames);

    midi.clear();
    midiBytes = 0;
    readMidi (start, start + frames, total);
    voro.processBlock (buffer, midi);
}

void Lv2Plugin::readMidi (uint32_t start, uint32_t end, uint32_t total) noexcept
{
    if (events == nullptr)
        return;

    LV2_ATOM_SEQUENCE_FOREACH (events, event)
    {
        if (event->body.type != urids.midiEvent || event->body.size == 0 || event->body.size > 3)
            continue;

        // A frame outside the block (a host's error) counts as its nearest end.
        const auto frame = (uint32_t) juce::jlimit ((int64_t) 0, (int64_t) total - 1, event->time.frames);
        if (frame < start || frame >= end)
            continue;

        // The room reserved: an event that would not fit is dropped.
        const int bytes = (int) event->body.size;
        const int needed = (int) (sizeof (int32_t) + sizeof (uint16_t)) + bytes;
        if (midiBytes + needed > midiRoom)
            continue;

        midiBytes += needed;
        midi.addEvent (event + 1, bytes, (int) (frame - start));
    }
}

juce::String Lv2Plugin::encodeState (const juce::MemoryBlock& state)
{
    return state.toBase64Encoding();
}

juce::MemoryBlock Lv2Plugin::decodeState (const char* text, size_t size)
{
    // Up to the NUL the framework's client stored after it, or the whole size
    // without one: a host that claims more than its value holds (a string's
    // NUL inside) is not read past that NUL.
    size = strnlen (text, size);

    juce::MemoryBlock block;
    if (size <= (size_t) INT_MAX && ! block.fromBase64Encoding (juce::String::fromUTF8 (text, (int) size)))
        block.reset();
    return block;
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock state;
    voro.getStateInformation (state);
    const auto text = encodeState (state);

    // The string with its NUL, as every version has stored it: the state
    // stays readable by the versions before this one.
    return (LV2_State_Status) store (handle, urids.stateString, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1,
                                     urids.atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // A factory program (what the presets of the first version held).
    if (const auto* program = retrieve (handle, urids.program, &size, &type, &flags);
        program != nullptr && type == urids.atomInt && size == sizeof (int32_t))
    {
        int32_t index;
        std::memcpy (&index, program, sizeof index);
        if (index < 0 || index >= voro.getNumPrograms())
            return LV2_STATE_ERR_UNKNOWN;

        voro.setCurrentProgram (index);
        controls.restored();
        return LV2_STATE_SUCCESS;
    }

    const auto* text = retrieve (handle, urids.stateString, &size, &type, &flags);
    if (text == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != urids.atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    const auto state = decodeState (static_cast<const char*> (text), size);
    voro.setStateInformation (state.getData(), (int) state.getSize());
    controls.restored();
    return LV2_STATE_SUCCESS;
}
