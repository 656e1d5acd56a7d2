// Damaged saved states through the framework's VST3 host: the component
// state that the plug-in's client writes (the processor's state followed by
// the client's private-data section, its size and a magic string) is mutated
// and handed back. Nothing may crash, every parameter stays finite and in
// range, and the undamaged state still restores exactly.
#include "HostTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace hosttest;

namespace
{
const char magic[] = "JUCEPrivateData";
constexpr size_t magicSize = sizeof (magic) - 1;
constexpr size_t sizeFieldSize = 8;

juce::uint8* bytesOf (juce::MemoryBlock& b)
{
    return static_cast<juce::uint8*> (b.getData());
}

// The private section's size field, little-endian before the magic.
juce::uint64 sizeField (const juce::MemoryBlock& component)
{
    juce::uint64 size = 0;
    std::memcpy (&size, static_cast<const char*> (component.getData()) + component.getSize() - magicSize - sizeFieldSize, sizeFieldSize);
    return juce::ByteOrder::swapIfBigEndian (size);
}

juce::MemoryBlock withSizeField (juce::MemoryBlock component, juce::uint64 size)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (bytesOf (component) + component.getSize() - magicSize - sizeFieldSize, &le, sizeFieldSize);
    return component;
}

// A component state made of the processor's bytes, the zero field, the given
// private section, its size (as given, or its true size) and the magic.
juce::MemoryBlock assemble (const juce::MemoryBlock& processorState, const juce::MemoryBlock& privateSection)
{
    juce::MemoryOutputStream out;
    out.write (processorState.getData(), processorState.getSize());
    out.writeInt64 (0);
    out.write (privateSection.getData(), privateSection.getSize());
    out.writeInt64 ((juce::int64) privateSection.getSize());
    out.write (magic, magicSize);
    return out.getMemoryBlock();
}

class HostStateFuzz : public testing::Test
{
protected:
    void SetUp() override
    {
        instance = create();
        ASSERT_NE (instance, nullptr);

        // A state away from the defaults.
        instance->getParameters()[numParams + 1]->setValueNotifyingHost (2.0f / 3.0f);
        param (*instance, 8).setValueNotifyingHost (0.25f);
        param (*instance, 2).setValueNotifyingHost (0.7f);

        hostState = save (*instance);
        component = HostedVoro::componentState (hostState);
        ASSERT_GT (component.getSize(), magicSize + 2 * sizeFieldSize);
        ASSERT_EQ (std::memcmp (static_cast<const char*> (component.getData()) + component.getSize() - magicSize, magic, magicSize), 0);

        const auto privateSize = sizeField (component);
        ASSERT_LE (privateSize + magicSize + 2 * sizeFieldSize, component.getSize());
        processorState = juce::MemoryBlock (component.getData(), component.getSize() - (size_t) privateSize - magicSize - 2 * sizeFieldSize);
        privateSection = juce::MemoryBlock (bytesOf (component) + processorState.getSize() + sizeFieldSize, (size_t) privateSize);
        ASSERT_EQ (assemble (processorState, privateSection), component);

        restore (*instance, hostState);
        expectedValues = values (*instance);
        expectedTexts = texts (*instance);
    }

    void feed (const juce::MemoryBlock& damagedComponent)
    {
        restore (*instance, HostedVoro::withComponentState (hostState, damagedComponent));

        for (int i = 0; i < numParams; ++i)
        {
            const auto v = param (*instance, i).getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "parameter " << i << " is " << v;
        }

        ++fed;

        // Now and then the fresh instance the next host session would make,
        // and a look at the values the plug-in itself saves.
        if (fed % 400 == 0)
        {
            expectSavedValuesInRange();
            instance = create();
            ASSERT_NE (instance, nullptr);
        }
    }

    void expectSavedValuesInRange()
    {
        struct Range { const char* id; float min, max; };
        const Range ranges[] = { { "punch", 0, 1 }, { "harm", 0, 1 }, { "attack", 0.001f, 2 }, { "decay", 0.001f, 5 },
                                 { "sustain", 0, 1 }, { "release", 0.001f, 5 }, { "glide", 0, 1 }, { "drive", 0, 1 },
                                 { "volume", -60, 6 } };

        const auto saved = HostedVoro::componentState (save (*instance));
        const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        ASSERT_TRUE (tree.isValid());

        for (const auto& r : ranges)
        {
            const auto node = tree.getChildWithProperty ("id", r.id);
            ASSERT_TRUE (node.isValid()) << r.id;
            const auto v = (double) node["value"];
            ASSERT_TRUE (std::isfinite (v) && v >= r.min && v <= r.max) << r.id << " is " << v;
        }
    }

    // Every value comes back, to the float step that the parameters' snapping
    // to their interval may leave, and shows the same text; into a fresh
    // instance as well.
    void expectOriginalRestoresExactly()
    {
        expectOriginalRestoresInto (*instance);

        auto fresh = create();
        ASSERT_NE (fresh, nullptr);
        expectOriginalRestoresInto (*fresh);
    }

    void expectOriginalRestoresInto (juce::AudioPluginInstance& target)
    {
        restore (target, hostState);

        const auto restored = values (target);
        for (size_t i = 0; i < restored.size(); ++i)
            EXPECT_FLOAT_EQ (restored[i], expectedValues[i]) << i;
        EXPECT_EQ (texts (target), expectedTexts);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock hostState, component, processorState, privateSection;
    std::vector<float> expectedValues;
    std::vector<juce::String> expectedTexts;
    int fed = 0;
};
} // namespace

// Every size field from zero to past the blob's length, and every one that
// wraps round when the client adds the trailer's length to it.
TEST_F (HostStateFuzz, privateSectionSizeField)
{
    const auto length = (juce::uint64) component.getSize();
    std::vector<juce::uint64> sizes;

    for (juce::uint64 k = 0; k <= length + 40; ++k)
    {
        sizes.push_back (k);
        sizes.push_back (0 - k);   // 2^64 - k
    }

    for (int bit = 31; bit < 64; ++bit)
        sizes.push_back ((juce::uint64) 1 << bit);

    for (auto size : sizes)
    {
        feed (withSizeField (component, size));
        ASSERT_FALSE (HasFatalFailure()) << "size field " << size;
    }

    expectOriginalRestoresExactly();
}

// Private sections whose counts and sizes lie, with a size field that fits.
TEST_F (HostStateFuzz, hostilePrivateSections)
{
    std::vector<juce::MemoryBlock> sections;

    const auto bytes = [] (const std::function<void (juce::MemoryOutputStream&)>& write)
    {
        juce::MemoryOutputStream out;
        write (out);
        return out.getMemoryBlock();
    };

    sections.push_back ({});
    sections.push_back (bytes ([] (auto& o) { o.writeString ("JUCEPrivateData"); o.writeCompressedInt (0); o.writeCompressedInt (0x7fffffff); }));
    sections.push_back (bytes ([] (auto& o) { o.writeString ("JUCEPrivateData"); o.writeCompressedInt (0x7fffffff); }));
    sections.push_back (bytes ([] (auto& o) { o.writeString ("JUCEPrivateData"); o.writeCompressedInt (1); o.writeString ("Bypass"); o.writeCompressedInt (0x7fffffff); o.writeByte (8); }));
    sections.push_back (bytes ([] (auto& o) { o.writeString ("JUCEPrivateData"); o.writeCompressedInt (1); o.writeString ("Bypass"); o.writeCompressedInt (5); o.writeByte (7); o.writeCompressedInt (0x7fffffff); }));
    sections.push_back (bytes ([] (auto& o) { o.writeString ("JUCEPrivateData"); o.writeCompressedInt (1); o.writeString ("Bypass"); o.writeCompressedInt (1000); o.writeByte (5); o.writeString ("x"); o.writeCompressedInt (0); }));
    sections.push_back (bytes ([] (auto& o) { o.writeString ("JUCEPrivateData"); o.writeByte ((char) 0x84); o.writeInt ((int) 0x80000000); }));
    sections.push_back (bytes ([] (auto& o) { for (int i = 0; i < 200000; ++i) { o.writeString ("P"); o.writeCompressedInt (0); o.writeCompressedInt (1); } }));
    sections.push_back (bytes ([] (auto& o) { o.writeString ("P"); o.writeCompressedInt (1); o.writeString ("a"); for (int i = 0; i < 200000; ++i) { o.writeCompressedInt (3); o.writeByte (7); o.writeCompressedInt (1); } }));

    // The processor's own state as the private section, and the private
    // section's bytes as the processor's state.
    sections.push_back (processorState);

    for (const auto& section : sections)
    {
        feed (assemble (processorState, section));
        ASSERT_FALSE (HasFatalFailure());
    }

    feed (assemble (privateSection, privateSection));
    ASSERT_FALSE (HasFatalFailure());

    // A readable section that turns bypass on is still honoured.
    juce::ValueTree bypassed ("JUCEPrivateData");
    bypassed.setProperty ("Bypass", true, nullptr);
    juce::MemoryOutputStream on;
    bypassed.writeToStream (on);
    restore (*instance, HostedVoro::withComponentState (hostState, assemble (processorState, on.getMemoryBlock())));
    EXPECT_EQ (instance->getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (values (*instance), expectedValues);

    expectOriginalRestoresExactly();
    EXPECT_EQ (instance->getBypassParameter()->getValue(), 0.0f);
}

TEST_F (HostStateFuzz, mutatedComponentStates)
{
    juce::Random r (0x5eed0008);
    const int iterations = 8000 / sanitizerScale;

    for (int i = 0; i < iterations; ++i)
    {
        auto b = component;
        const auto size = [&] { return (int) b.getSize(); };

        // Most damage lands in the trailer, where the client reads sizes.
        const auto position = [&]
        {
            const int trailer = (int) (privateSection.getSize() + magicSize + 2 * sizeFieldSize);
            return r.nextBool() ? size() - 1 - r.nextInt (juce::jmin (size(), trailer)) : r.nextInt (size());
        };

        for (int edits = 1 + r.nextInt (3); --edits >= 0 && size() > 0;)
        {
            switch (r.nextInt (6))
            {
                case 0:
                    for (int n = 1 + r.nextInt (6); --n >= 0;)
                        bytesOf (b)[position()] ^= (juce::uint8) (1 << r.nextInt (8));
                    break;

                case 1:
                    b.setSize ((size_t) r.nextInt (size() + 1));
                    break;

                case 2: // a random trailer after the magic
                    for (int n = 1 + r.nextInt (40); --n >= 0;)
                    {
                        const auto c = (char) r.nextInt (256);
                        b.append (&c, 1);
                    }
                    break;

                case 3: // the tail replaced by random bytes that end in the magic
                {
                    const int keep = r.nextInt (size() + 1);
                    b.setSize ((size_t) keep);
                    for (int n = r.nextInt (48); --n >= 0;)
                    {
                        const auto c = (char) r.nextInt (256);
                        b.append (&c, 1);
                    }
                    b.append (magic, magicSize);
                    break;
                }

                case 4: // a size field chosen to point somewhere near the blob
                    if ((size_t) size() >= magicSize + sizeFieldSize)
                        b = withSizeField (b, (juce::uint64) (size() - r.nextInt (64) + 32));
                    break;

                default:
                    bytesOf (b)[position()] = (juce::uint8) r.nextInt (256);
                    break;
            }
        }

        feed (b);
        ASSERT_FALSE (HasFatalFailure()) << "iteration " << i;
    }

    expectOriginalRestoresExactly();
}
