// What a raw VST3 host may send, sent through the SDK's interfaces alone:
// parameter values that are not finite numbers or lie outside 0..1, through
// process() and through the edit controller, and a block longer than the
// host announced. A note sounds throughout; the output stays finite, a value
// that is not a number changes nothing, and the sound carries on.
#include "RawVst3.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
// COM objects that live on the test's stack for longer than the calls that use them.
template <typename Interface>
struct OnStack : Interface
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct Events final : OnStack<Vst::IEventList>
{
    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kResultFalse;
        e = events[(size_t) index];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event& e) override { events.push_back (e); return kResultOk; }

    void noteOn (int32 offset, int16 pitch)
    {
        Vst::Event e {};
        e.type = Vst::Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = 1.0f;
        e.noteOn.noteId = -1;
        events.push_back (e);
    }

    std::vector<Vst::Event> events;
};

struct Queue final : OnStack<Vst::IParamValueQueue>
{
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        offset = 0;
        v = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    Vst::ParamID id = 0;
    double value = 0.0;
};

struct Changes final : OnStack<Vst::IParameterChanges>
{
    int32 PLUGIN_API getParameterCount() override { return queue.has_value() ? 1 : 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 && queue ? &*queue : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::optional<Queue> queue;
};

const double notANumber = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();

// A connected plug-in set up for 48 kHz stereo, at most 512 frames a block,
// processing.
class Vst3DoorTest : public ConnectedPluginTest
{
protected:
    static constexpr int32 announced = 512;

    void SetUp() override
    {
        ConnectedPluginTest::SetUp();
        ASSERT_FALSE (HasFatalFailure());

        processor = queryFrom<Vst::IAudioProcessor> (component);
        ASSERT_NE (processor, nullptr);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->activateBus (Vst::kEvent, Vst::kInput, 0, true);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, announced, 48000.0 };
        ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
        ASSERT_EQ (component->setActive (true), kResultOk);
        processor->setProcessing (true);

        for (const auto& [id, title] : parameterTitles())
            ids[title] = id;

        out.clear();
        guardIntact = true;
    }

    void TearDown() override
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }

        ConnectedPluginTest::TearDown();
    }

    // One process() call of `frames` frames; the rendered left channel is
    // appended to `out`. Past the frames, the buffers hold a guard value that
    // must survive.
    void process (int32 frames, Events* events = nullptr, Changes* changes = nullptr)
    {
        constexpr float guard = 12345.0f;
        std::vector<float> left ((size_t) frames + 64, guard), right ((size_t) frames + 64, guard);
        float* channels[] { left.data(), right.data() };
        Vst::AudioBusBuffers bus {};
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputEvents = events;
        data.inputParameterChanges = changes;
        ASSERT_EQ (processor->process (data), kResultTrue);

        out.insert (out.end(), left.begin(), left.begin() + frames);
        for (size_t i = (size_t) frames; i < left.size(); ++i)
            guardIntact = guardIntact && left[i] == guard && right[i] == guard;
    }

    float peakOfLast (int32 frames) const
    {
        float m = 0.0f;
        for (size_t i = out.size() - (size_t) frames; i < out.size(); ++i)
            m = std::max (m, std::abs (out[i]));
        return m;
    }

    bool allFinite() const
    {
        return std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x); });
    }

    Vst::IAudioProcessor* processor = nullptr;
    std::map<std::string, Vst::ParamID> ids;
    std::vector<float> out;
    bool guardIntact = true;
};
} // namespace

// Each hostile value at the start of the second block, as a parameter change
// in process() and through setParamNormalized: a value that is not a finite
// number is ignored (the controller keeps its value, the level stays), a
// finite one outside 0..1 is clamped to the range's end.
TEST_F (Vst3DoorTest, parameterValuesAreFiniteAndWithinTheRange)
{
    struct Case
    {
        const char* parameter;
        double value;
        bool viaController;
        double expected;    // normalised value after; NaN: unchanged
        double levelDb;     // level change of the volume after, in dB; NaN: not measured
    };

    const Case cases[] {
        { "Drive", notANumber, false, notANumber, 0.0 },   { "Drive", notANumber, true, notANumber, 0.0 },
        { "Volume", notANumber, false, notANumber, 0.0 },  { "Volume", notANumber, true, notANumber, 0.0 },
        { "Volume", infinity, false, notANumber, 0.0 },  { "Volume", -infinity, true, notANumber, 0.0 },
        { "Volume", 1.5, false, 1.0, 12.0 }, { "Volume", 1.5, true, 1.0, 12.0 },
        { "Volume", -0.5, true, 0.0, notANumber },  { "Drive", 1.0e-40, false, 0.0, notANumber },
        { "Drive", -infinity, false, notANumber, 0.0 },  { "Drive", 1.5, true, 1.0, notANumber },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.parameter) + " = " + std::to_string (c.value) + (c.viaController ? " via the controller" : " in process()"));
        TearDown();
        SetUp();
        ASSERT_FALSE (HasFatalFailure());
        const auto id = ids.at (c.parameter);

        Events note;
        note.noteOn (0, 40);
        process (announced, &note);
        for (int i = 0; i < 60; ++i)   // past the attack and decay
            process (announced);
        const float before = peakOfLast (4 * announced);
        const double valueBefore = controller->getParamNormalized (id);

        Changes changes;
        if (c.viaController)
            controller->setParamNormalized (id, c.value);
        else
            changes.queue = Queue {};
        if (changes.queue)
        {
            changes.queue->id = id;
            changes.queue->value = c.value;
        }
        process (announced, nullptr, &changes);
        for (int i = 0; i < 30; ++i)   // past the volume's ramp
            process (announced);

        EXPECT_TRUE (allFinite());
        EXPECT_GT (peakOfLast (announced), 1.0e-4f) << "the note carries on";
        if (c.viaController)
        {
            const double after = controller->getParamNormalized (id);
            if (std::isnan (c.expected))
                EXPECT_EQ (after, valueBefore);
            else
                EXPECT_NEAR (after, c.expected, 1.0e-9);
        }
        if (! std::isnan (c.levelDb))
            EXPECT_NEAR (20.0 * std::log10 (peakOfLast (4 * announced) / before), c.levelDb, 0.5);
    }
}

// The pitch wheel and a controller as parameters (the framework's MIDI
// emulation): values that are not numbers, or far outside 0..1, change
// nothing or clamp, and never reach an integer cast.
TEST_F (Vst3DoorTest, midiControllerParametersTakeOnlyFiniteValues)
{
    auto* mapping = queryFrom<Vst::IMidiMapping> (controller);
    ASSERT_NE (mapping, nullptr);
    Vst::ParamID wheel = 0, modWheel = 0;
    ASSERT_EQ (mapping->getMidiControllerAssignment (0, 0, Vst::kPitchBend, wheel), kResultTrue);
    ASSERT_EQ (mapping->getMidiControllerAssignment (0, 0, Vst::kCtrlModWheel, modWheel), kResultTrue);
    mapping->release();

    Events note;
    note.noteOn (0, 40);
    process (announced, &note);

    for (const auto& [id, value] : { std::pair { wheel, notANumber }, { wheel, 2.0 }, { wheel, 1.0e300 }, { modWheel, -infinity }, { wheel, -1.0e300 } })
    {
        Changes changes;
        changes.queue = Queue {};
        changes.queue->id = id;
        changes.queue->value = value;
        process (announced, nullptr, &changes);
        EXPECT_EQ (controller->setParamNormalized (id, value), std::isfinite (value) ? kResultOk : kResultFalse);
        process (announced);
    }

    EXPECT_TRUE (allFinite());
    EXPECT_GT (peakOfLast (announced), 1.0e-4f);
}

// Blocks of two and eight times the announced maximum render the same sound
// as the same frames in announced blocks, with a note that starts inside the
// long block, and write nothing past the host's buffers.
TEST_F (Vst3DoorTest, aBlockLongerThanAnnouncedIsProcessedInPieces)
{
    for (int32 factor : { 2, 8 })
    {
        SCOPED_TRACE (factor);
        TearDown();
        SetUp();
        ASSERT_FALSE (HasFatalFailure());

        Events late;
        late.noteOn (announced + 100, 45);
        process (announced * factor, &late);
        const auto longBlock = out;

        TearDown();
        SetUp();
        ASSERT_FALSE (HasFatalFailure());
        Events none, inSecond;
        inSecond.noteOn (100, 45);
        for (int32 i = 0; i < factor; ++i)
            process (announced, i == 1 ? &inSecond : &none);

        ASSERT_EQ (longBlock.size(), out.size());
        EXPECT_TRUE (guardIntact);
        EXPECT_TRUE (std::all_of (longBlock.begin(), longBlock.begin() + announced + 100, [] (float x) { return x == 0.0f; }));
        EXPECT_GT (*std::max_element (longBlock.begin(), longBlock.end()), 0.05f);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (longBlock[i], out[i], 1.0e-6f) << "frame " << i;
    }
}
