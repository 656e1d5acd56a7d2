// Damaged saved states through the framework's LV2 host. The host's state is
// a Turtle document in which the plug-in's client keeps the processor's
// state as one base-64 string; the string, the bytes it encodes and the
// document itself are damaged and handed back. Nothing may crash, every
// parameter stays finite and in range, and the undamaged state still
// restores exactly.
#include "HostTestSupport.h"

#include <cmath>
#include <functional>

using namespace hosttest;

namespace
{
juce::String randomText (juce::Random& r, int length)
{
    juce::String s;
    for (int i = 0; i < length; ++i)
        s << juce::String::charToString ((juce::juce_wchar) (1 + r.nextInt (0x2ff)));
    return s;
}

// One random edit: bits flipped, a byte replaced, the end cut off, or random
// bytes appended.
void damage (juce::MemoryBlock& b, juce::Random& r)
{
    auto* bytes = static_cast<juce::uint8*> (b.getData());
    const auto size = (int) b.getSize();

    switch (r.nextInt (4))
    {
        case 0:
            for (int n = 1 + r.nextInt (6); --n >= 0;)
                bytes[r.nextInt (size)] ^= (juce::uint8) (1 << r.nextInt (8));
            break;

        case 1:
            b.setSize ((size_t) r.nextInt (size + 1));
            break;

        case 2:
            for (int n = 1 + r.nextInt (40); --n >= 0;)
            {
                const auto c = (char) r.nextInt (256);
                b.append (&c, 1);
            }
            break;

        default:
            bytes[r.nextInt (size)] = (juce::uint8) r.nextInt (256);
            break;
    }
}

class HostLv2StateFuzz : public testing::Test
{
protected:
    void SetUp() override
    {
        instance = create (lv2Bundle());
        ASSERT_NE (instance, nullptr);

        // A state away from the defaults.
        instance->setCurrentProgram (2);
        byName (*instance, "Volume")->setValueNotifyingHost (0.25f);
        byName (*instance, "Attack")->setValueNotifyingHost (0.7f);
        exchangeValues (*instance);

        hostState = save (*instance);
        stateText = HostedVoro::lv2StateText (hostState);
        ASSERT_TRUE (stateText.isNotEmpty());
        ASSERT_TRUE (processorState.fromBase64Encoding (stateText));
        ASSERT_EQ (HostedVoro::withLv2StateText (hostState, stateText), hostState);

        expectedValues = values (*instance);
        expectedTexts = allTexts (*instance);
    }

    static std::vector<juce::String> allTexts (juce::AudioPluginInstance& target)
    {
        std::vector<juce::String> t;
        for (auto* p : target.getParameters())
            t.push_back (p->getCurrentValueAsText());
        return t;
    }

    void feedDocument (const juce::MemoryBlock& document)
    {
        restore (*instance, document);
        exchangeValues (*instance);

        for (auto* p : instance->getParameters())
        {
            const auto v = p->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << p->getName (100) << " is " << v;

            const auto plainValue = p->getCurrentValueAsText().getFloatValue();
            const auto min = p->getText (0.0f, 100).getFloatValue(), max = p->getText (1.0f, 100).getFloatValue();
            ASSERT_TRUE (std::isfinite (plainValue) && plainValue >= min && plainValue <= max)
                << p->getName (100) << " is " << plainValue;
        }

        // Now and then a look at the values the plug-in itself saves, and the
        // fresh instance the next host session would make.
        if (++fed % 200 == 0)
        {
            expectSavedValuesInRange();
            instance = create (lv2Bundle());
            ASSERT_NE (instance, nullptr);
        }
    }

    void feedText (const juce::String& text) { feedDocument (HostedVoro::withLv2StateText (hostState, text)); }
    void feedBytes (const juce::MemoryBlock& bytes) { feedText (bytes.toBase64Encoding()); }

    // Each value in the processor's own saved state is finite and inside the
    // range the plug-in declares for it.
    void expectSavedValuesInRange()
    {
        juce::MemoryBlock saved;
        ASSERT_TRUE (saved.fromBase64Encoding (HostedVoro::lv2StateText (save (*instance))));
        const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        ASSERT_TRUE (tree.isValid());

        int checked = 0;
        for (auto* p : instance->getParameters())
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            if (hosted == nullptr || p == instance->getBypassParameter())
                continue;

            const auto id = hosted->getParameterID().fromLastOccurrenceOf (":", false, false);
            const auto node = tree.getChildWithProperty ("id", id);
            ASSERT_TRUE (node.isValid()) << id;

            // A number's range from the texts at its ends; a choice's (whose
            // texts are names) from its count of choices.
            const auto v = (double) node["value"];
            const auto isNumber = [] (const juce::String& t) { return t.trim().isNotEmpty() && t.trim().containsOnly ("0123456789.-+eE"); };
            const auto numeric = isNumber (p->getText (0.0f, 100));
            const auto min = numeric ? p->getText (0.0f, 100).getDoubleValue() : 0.0;
            const auto max = numeric ? p->getText (1.0f, 100).getDoubleValue() : (double) (p->getNumSteps() - 1);
            ASSERT_TRUE (std::isfinite (v) && v >= min - 1.0e-6 && v <= max + 1.0e-6) << id << " is " << v;
            ++checked;
        }
        EXPECT_EQ (checked, numParams);
    }

    // Every value comes back, into this instance and into a fresh one.
    void expectOriginalRestoresExactly()
    {
        expectOriginalRestoresInto (*instance);

        auto fresh = create (lv2Bundle());
        ASSERT_NE (fresh, nullptr);
        expectOriginalRestoresInto (*fresh);
    }

    void expectOriginalRestoresInto (juce::AudioPluginInstance& target)
    {
        restore (target, hostState);
        exchangeValues (target);

        EXPECT_EQ (values (target), expectedValues);
        EXPECT_EQ (allTexts (target), expectedTexts);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock hostState, processorState;
    juce::String stateText;
    std::vector<float> expectedValues;
    std::vector<juce::String> expectedTexts;
    int fed = 0;
};
} // namespace

// Every length of the processor's state, cut short.
TEST_F (HostLv2StateFuzz, truncatedProcessorStates)
{
    for (size_t length = 0; length < processorState.getSize(); length += (size_t) sanitizerScale)
    {
        feedBytes (juce::MemoryBlock (processorState.getData(), length));
        ASSERT_FALSE (HasFatalFailure()) << "length " << length;
    }

    expectOriginalRestoresExactly();
}

TEST_F (HostLv2StateFuzz, mutatedProcessorStates)
{
    juce::Random r (0x1f2e3d4c);
    const int iterations = 3000 / sanitizerScale;

    for (int i = 0; i < iterations; ++i)
    {
        auto b = processorState;
        for (int edits = 1 + r.nextInt (3); --edits >= 0 && b.getSize() > 0;)
            damage (b, r);

        feedBytes (b);
        ASSERT_FALSE (HasFatalFailure()) << "iteration " << i;
    }

    expectOriginalRestoresExactly();
}

// Strings that are not the client's base-64, and sizes far beyond a state's.
TEST_F (HostLv2StateFuzz, garbageAndHugeStrings)
{
    juce::Random r (0x600d5eed);
    std::vector<juce::String> texts {
        {}, "=", "====", "!!!!", "\\\"\"\"", "AAAA", stateText + "!", stateText.substring (1),
        stateText.replaceCharacter ('A', '*'), juce::String::repeatedString ("A", 4 << 20),
        juce::String::repeatedString ("/+", 1 << 20), randomText (r, 20000),
    };

    const auto bytes = [] (const std::function<void (juce::MemoryOutputStream&)>& write)
    {
        juce::MemoryOutputStream out;
        write (out);
        return out.getMemoryBlock();
    };

    // Value trees whose counts and sizes lie.
    const juce::MemoryBlock lying[] = {
        bytes ([] (auto& o) { o.writeString ("PARAMETERS"); o.writeCompressedInt (0x7fffffff); }),
        bytes ([] (auto& o) { o.writeString ("PARAMETERS"); o.writeCompressedInt (0); o.writeCompressedInt (0x7fffffff); }),
        bytes ([] (auto& o) { o.writeString ("PARAMETERS"); o.writeCompressedInt (1); o.writeString ("id");
                              o.writeCompressedInt (0x7fffffff); o.writeByte (5); }),
        bytes ([] (auto& o) { o.writeString ("PARAMETERS"); o.writeByte ((char) 0x84); o.writeInt ((int) 0x80000000); }),
    };
    for (const auto& b : lying)
        texts.push_back (b.toBase64Encoding());

    juce::MemoryBlock noise (1 << 20);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) r.nextInt (256);
    texts.push_back (noise.toBase64Encoding());

    for (const auto& text : texts)
    {
        feedText (text);
        ASSERT_FALSE (HasFatalFailure()) << text.substring (0, 40);
    }

    expectOriginalRestoresExactly();
}

// The host's document itself damaged: what reaches the plug-in then is
// whatever the host's reader makes of it, if anything.
TEST_F (HostLv2StateFuzz, mutatedDocuments)
{
    juce::Random r (0x7d0c);
    const int iterations = 600 / sanitizerScale;

    for (int i = 0; i < iterations; ++i)
    {
        auto b = hostState;
        damage (b, r);
        feedDocument (b);
        ASSERT_FALSE (HasFatalFailure()) << "iteration " << i;
    }

    expectOriginalRestoresExactly();
}
