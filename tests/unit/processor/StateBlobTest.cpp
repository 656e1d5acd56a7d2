/*
 * Checks that StateBlob reads the framework's binary tree format as the framework does while
 * refusing damaged or oversized input, and that the processor survives whatever it is fed. Helpers
 * turn trees, or bytes written by hand, into memory blocks. The reader tests pass these to
 * StateBlob::read and compare the result with juce::ValueTree::readFromData. The restore tests
 * follow a tree from reading through clean-up into the parameter state. The fuzz tests send
 * mutated, random and hand-built blobs to one processor again and again, then require that an
 * undamaged saved state still restores on it.
 */
#include "processor/PluginProcessor.h"
#include "ProcessorHarness.h"
#include "processor/StateBlob.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock saveOf (VoroProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// A tree with every kind of value the framework can write, nested a little.
juce::ValueTree everyKindOfValue()
{
    // Only the first byte of each int is appended, so on a little-endian machine the block holds
    // the bytes 0 to 39.
    juce::MemoryBlock binary;
    for (int i = 0; i < 40; ++i)
        binary.append (&i, 1);

    juce::ValueTree root ("ROOT");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("negative", -70000, nullptr);
    // 2^40 does not fit in 32 bits, so this value has to travel as an int64; the cast comes before
    // the shift so that the shift itself does not overflow.
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("double", 0.125, nullptr);
    root.setProperty ("true", true, nullptr);
    root.setProperty ("false", false, nullptr);
    // The literal is split before the last b because a hex escape takes every hex digit that
    // follows, and \xbcb would be a single escape too large for a char.
    root.setProperty ("string", juce::String::fromUTF8 ("s\xc3\xbc" "b"), nullptr);
    root.setProperty ("empty", "", nullptr);
    root.setProperty ("binary", binary, nullptr);
    root.setProperty ("void", juce::var(), nullptr);
    root.setProperty ("undefined", juce::var::undefined(), nullptr);
    root.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, juce::var() } }, nullptr);

    juce::ValueTree child ("CHILD");
    child.setProperty ("id", "x", nullptr);
    child.appendChild (juce::ValueTree ("GRANDCHILD"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("EMPTY"), nullptr);
    return root;
}

// Builds a chain of single children with the root counted as depth 1: a depth of 3 runs the loop
// twice and gives N, N, N. A ValueTree is a shared handle, so appending through `node` grows the
// tree that `root` refers to.
juce::ValueTree nestedTrees (int depth)
{
    juce::ValueTree root ("N");
    auto node = root;
    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree child ("N");
        node.appendChild (child, nullptr);
        node = child;
    }
    return root;
}

// A root whose property holds arrays nested so that the innermost one sits at
// `depth` (the root is 1, its property 2).
juce::ValueTree nestedArrays (int depth)
{
    // The empty array is the innermost one and each round wraps it once more. For a depth of 4 the
    // loop runs for i = 2 and 3, which gives arrays at depths 2, 3 and 4. A depth below 2 still
    // gives one array.
    juce::var v = juce::Array<juce::var>();
    for (int i = 2; i < depth; ++i)
        v = juce::Array<juce::var> { v };

    juce::ValueTree root ("A");
    root.setProperty ("a", v, nullptr);
    return root;
}

// An invalid tree is how StateBlob::read reports refusal, so validity alone decides here.
bool accepted (const juce::MemoryBlock& blob)
{
    return StateBlob::read (blob.getData(), (int) blob.getSize()).isValid();
}

// Hand-written bytes in the framework's format.
struct Bytes
{
    // The writers append to this stream and return the object, so that a whole blob can be chained
    // in one expression; block() hands out a copy, which outlives a temporary Bytes.
    juce::MemoryOutputStream out;

    // The text is followed by its terminating zero, so "T" takes two bytes.
    Bytes& str (const char* s)     { out.writeString (s); return *this; }
    // A compressed int is a size byte followed by that many value bytes, with the size byte's top
    // bit marking a negative number: 0 is the single byte 0, 3 is 1 3, and -5 is 0x81 5.
    Bytes& num (int n)             { out.writeCompressedInt (n); return *this; }
    Bytes& byte (int b)            { out.writeByte ((char) b); return *this; }
    Bytes& raw (std::initializer_list<int> bytes) { for (auto b : bytes) byte (b); return *this; }
    Bytes& dbl (double d)          { out.writeDouble (d); return *this; }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

// A failed ASSERT leaves only this function, not the test that called it, so callers must look at
// HasFatalFailure() to stop.
void expectEveryParameterFiniteAndInRange (VoroProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* f = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (f, nullptr);
        const auto& range = f->getNormalisableRange();
        // getValue() is normalised to 0..1, so it is converted to the parameter's own units before
        // it is compared with the range.
        const float v = f->convertFrom0to1 (f->getValue());
        ASSERT_TRUE (std::isfinite (v)) << f->getParameterID();
        ASSERT_GE (v, range.start) << f->getParameterID();
        ASSERT_LE (v, range.end) << f->getParameterID();
        ASSERT_TRUE (std::isfinite (param->getValue())) << f->getParameterID();

        // The value the voices, the synthesiser and the output stage read.
        const float raw = p.apvts.getRawParameterValue (f->getParameterID())->load();
        ASSERT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end) << f->getParameterID() << " reads " << raw;
    }
}

// The values follow the order of getParameters(), so lists taken from two processors can be
// compared index by index.
std::vector<float> valuesOf (VoroProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (p.apvts.getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID())->load());
    return values;
}
} // namespace

// Blobs the framework writes read exactly as the framework itself reads them.
TEST (StateBlobRead, frameworkBlobsReadAsTheFrameworkReadsThem)
{
    VoroProcessor p;
    harness::setParam (p, "volume", 2.5f);
    const auto saved = saveOf (p);

    // The last two trees sit exactly at maxDepth, so the limit itself must still be accepted;
    // nestingIsLimited covers one level more.
    const juce::ValueTree trees[] = {
        juce::ValueTree::readFromData (saved.getData(), saved.getSize()),
        everyKindOfValue(),
        juce::ValueTree ("LONE"),
        nestedTrees (StateBlob::maxDepth),
        nestedArrays (StateBlob::maxDepth),
    };

    for (const auto& tree : trees)
    {
        SCOPED_TRACE (tree.getType().toString());
        auto blob = blobOf (tree);
        EXPECT_TRUE (StateBlob::isWellFormed (blob.getData(), blob.getSize()));

        const auto read = StateBlob::read (blob.getData(), (int) blob.getSize());
        EXPECT_TRUE (read.isEquivalentTo (tree));
        EXPECT_TRUE (read.isEquivalentTo (juce::ValueTree::readFromData (blob.getData(), blob.getSize())));

        // Bytes after the tree are not looked at, as by the framework.
        blob.append ("\xff\x05junk", 6);
        EXPECT_TRUE (StateBlob::read (blob.getData(), (int) blob.getSize()).isEquivalentTo (tree));
    }
}

TEST (StateBlobRead, nestingIsLimited)
{
    EXPECT_FALSE (accepted (blobOf (nestedTrees (StateBlob::maxDepth + 1))));
    EXPECT_FALSE (accepted (blobOf (nestedArrays (StateBlob::maxDepth + 1))));

    // Far deeper than any stack would survive in the framework's recursive
    // reader; written by hand, since writing it recurses as well.
    Bytes deepTrees;
    // Each round opens a node with no properties and one child, which takes five bytes: two for
    // the name, one for the 0 and two for the 1. The 200000 rounds make about a megabyte, so the
    // child counts are honest and depth is the reason to refuse.
    for (int i = 0; i < 200000; ++i)
        deepTrees.str ("N").num (0).num (1);
    deepTrees.str ("N").num (0).num (0);
    EXPECT_FALSE (accepted (deepTrees.block()));

    Bytes deepArrays;
    deepArrays.str ("A").num (1).str ("a");
    // The size 3 covers the marker 7 and the two bytes of the count 1; the nested array that
    // follows is not included in it.
    for (int i = 0; i < 200000; ++i)
        deepArrays.num (3).byte (7).num (1);
    // The first 0 is a value of size zero, a void, as the innermost element; the second is the
    // child count of the root.
    deepArrays.num (0).num (0);
    EXPECT_FALSE (accepted (deepArrays.block()));
}

TEST (StateBlobRead, everyProperPrefixOfAFrameworkBlobIsRefused)
{
    const auto blob = blobOf (everyKindOfValue());

    // The loop stops short of the full size, since the whole blob is valid; n = 0 covers the empty
    // blob.
    for (size_t n = 0; n < blob.getSize(); ++n)
        EXPECT_FALSE (accepted (juce::MemoryBlock (blob.getData(), n))) << n;
}

// Counts and sizes that the remaining bytes cannot hold, and what the framework
// itself calls corrupt, are refused before anything is allocated for them.
TEST (StateBlobRead, untrustworthyCountsAndSizesAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void (Bytes&)> write;
        bool accepted;
    };

    // Each blob is a type name, a property count, the properties, a child count and the children.
    // A property is a name, a size and that many bytes, of which the first is the type marker. In
    // the first case the size 9 is the marker 4 plus the eight bytes of a double. 0x84 with the
    // value 0x80000000 asks for the negation of the lowest int, which an int cannot hold.
    const Case cases[] = {
        { "well formed",               [] (Bytes& b) { b.str ("T").num (1).str ("p").num (9).byte (4).dbl (0.5).num (0); }, true },
        { "child count 2^31-1",        [] (Bytes& b) { b.str ("T").num (0).num (0x7fffffff); }, false },
        { "child count above bytes",   [] (Bytes& b) { b.str ("T").num (0).num (3).str ("C").num (0).num (0); }, false },
        { "negative child count",      [] (Bytes& b) { b.str ("T").num (0).num (-5); }, true },
        { "property count 2^31-1",     [] (Bytes& b) { b.str ("T").num (0x7fffffff).num (0); }, false },
        { "negative property count",   [] (Bytes& b) { b.str ("T").num (-1).num (0); }, false },
        { "empty property name",       [] (Bytes& b) { b.str ("T").num (1).str ("").num (1).byte (2).num (0); }, false },
        { "string size past the end",  [] (Bytes& b) { b.str ("T").num (1).str ("p").num (1000000).byte (5).raw ({ 'a', 0 }).num (0); }, false },
        { "binary size past the end",  [] (Bytes& b) { b.str ("T").num (1).str ("p").num (0x7fffffff).byte (8).raw ({ 1, 2, 3 }).num (0); }, false },
        { "unknown type past the end", [] (Bytes& b) { b.str ("T").num (1).str ("p").num (500).byte (42).num (0); }, false },
        { "unknown type within",       [] (Bytes& b) { b.str ("T").num (1).str ("p").num (3).byte (42).raw ({ 1, 2 }).num (0); }, true },
        { "array count 2^31-1",        [] (Bytes& b) { b.str ("T").num (1).str ("p").num (5).byte (7).num (0x7fffffff).num (0); }, false },
        { "negative array count",      [] (Bytes& b) { b.str ("T").num (1).str ("p").num (2).byte (7).num (-3).num (0); }, true },
        { "int cut short",             [] (Bytes& b) { b.str ("T").num (1).str ("p").num (5).byte (1).raw ({ 1, 2 }); }, false },
        { "five-byte count",           [] (Bytes& b) { b.str ("T").num (0).raw ({ 5, 1, 0, 0, 0, 0 }); }, false },
        { "negated lowest int",        [] (Bytes& b) { b.str ("T").num (0).raw ({ 0x84, 0, 0, 0, 0x80 }); }, false },
        { "empty child ends children", [] (Bytes& b) { b.str ("T").num (0).num (2).str ("C").num (0).num (0).str ("").raw ({ 'x', 'y', 'z' }); }, true },
        { "empty type",                [] (Bytes& b) { b.str ("").num (0).num (0); }, false },
    };

    for (const auto& c : cases)
    {
        Bytes b;
        c.write (b);
        const auto blob = b.block();
        EXPECT_EQ (accepted (blob), c.accepted) << c.what;

        // Whatever is accepted is what the framework reads.
        if (c.accepted)
        {
            EXPECT_TRUE (StateBlob::read (blob.getData(), (int) blob.getSize())
                             .isEquivalentTo (juce::ValueTree::readFromData (blob.getData(), blob.getSize())))
                << c.what;
        }
    }
}

// The processor's restore: read, drop non-finite values, keep what the blob
// does not name, replace the parameter tree's state.
// The editor's scale as a saved state holds it: what is not a number gives
// 100 %, a number out of range the nearer end of 75 %..200 %; the property is
// taken out of the tree.
TEST (StateBlobEditorScale, readsSettlesAndRemovesTheStoredScale)
{
    // A void entry stands for a tree without the property. NaN falls back to 1.0, whereas the
    // infinities have a direction and go to the nearer end of the range; text counts if it reads
    // as a number.
    const struct { juce::var stored; float scale; } cases[] = {
        { juce::var(), 1.0f },
        { 1.5, 1.5f },
        { 0.75, 0.75f },
        { 2, 2.0f },
        { "1.25", 1.25f },
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { 0, 0.75f },
        { 10.0, 2.0f },
        { -std::numeric_limits<double>::infinity(), 0.75f },
        { std::numeric_limits<double>::infinity(), 2.0f },
        { "wide", 1.0f },
        { juce::var (juce::Array<juce::var> { 1.5 }), 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        juce::ValueTree tree ("PARAMETERS");
        if (! c.stored.isVoid())
            tree.setProperty ("editorScale", c.stored, nullptr);

        EXPECT_FLOAT_EQ (StateBlob::takeEditorScale (tree), c.scale);
        EXPECT_FALSE (tree.hasProperty ("editorScale"));
    }

    // Written only when it is not 100 %.
    juce::ValueTree tree ("PARAMETERS");
    StateBlob::putEditorScale (tree, 1.0f);
    EXPECT_FALSE (tree.hasProperty ("editorScale"));
    StateBlob::putEditorScale (tree, 0.8f);
    EXPECT_FLOAT_EQ ((float) tree["editorScale"], 0.8f);
    // The tree still holds 0.8 here, so putting 1.0 has to remove the property; merely skipping
    // the write would bring the old scale back at the next load.
    StateBlob::putEditorScale (tree, 1.0f);
    EXPECT_FALSE (tree.hasProperty ("editorScale"));
}

TEST (StateBlobRestore, parametersTheBlobDoesNotNameKeepTheirValues)
{
    // The values set here differ from what the checks expect of a default, so that a kept value
    // and a reset one can be told apart: harm is moved to 0.7 and must come back as 0.25.
    VoroProcessor p;
    harness::setParam (p, "glide", 0.6f);
    harness::setParam (p, "drive", 0.9f);
    harness::setParam (p, "harm", 0.7f);

    juce::ValueTree state ("PARAMETERS");
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "punch" }, { "value", 0.5 } }), nullptr);
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "harm" } }), nullptr);
    state.appendChild (juce::ValueTree ("OTHER", { { "id", "volume" }, { "value", -20.0 } }), nullptr);
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "sustain" }, { "value", std::numeric_limits<double>::quiet_NaN() } }), nullptr);
    const auto blob = blobOf (state);

    auto tree = StateBlob::read (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (tree.isValid());
    StateBlob::dropNonFiniteValues (tree);
    // This has to come before replaceState, while p.apvts still holds the current values that
    // glide and drive are to keep.
    StateBlob::keepMissingParameters (tree, p.apvts);
    p.apvts.replaceState (tree);

    EXPECT_FLOAT_EQ (harness::getParam (p, "punch"), 0.5f);      // named
    EXPECT_FLOAT_EQ (harness::getParam (p, "volume"), -20.0f);   // named by a node of another type
    EXPECT_FLOAT_EQ (harness::getParam (p, "harm"), 0.25f);      // named without a value: default
    EXPECT_FLOAT_EQ (harness::getParam (p, "sustain"), 0.8f);    // not a number: default
    EXPECT_FLOAT_EQ (harness::getParam (p, "glide"), 0.6f);      // not named: kept
    EXPECT_FLOAT_EQ (harness::getParam (p, "drive"), 0.9f);
    EXPECT_FLOAT_EQ (harness::getParam (p, "attack"), 0.003f);
}

//==============================================================================
// Damaged blobs through the processor: nothing crashes, nothing allocates
// without bound, and every parameter is finite and in range afterwards.
namespace
{
// GoogleTest builds a new fixture for each test, so damage builds up in `target` across the blobs
// of one test but does not carry over to the next. `source` is not fed anything and stays the
// reference.
class StateFuzz : public testing::Test
{
protected:
    void SetUp() override
    {
        // A saved state with values away from the defaults.
        harness::setParam (source, "punch", 0.77f);
        harness::setParam (source, "attack", 0.5f);
        harness::setParam (source, "sustain", 0.1f);
        harness::setParam (source, "volume", -33.0f);
        original = saveOf (source);
        // Taken from the live parameters rather than from the blob, so the later comparison covers
        // saving as well as restoring.
        originalValues = valuesOf (source);
    }

    void feed (const juce::MemoryBlock& blob)
    {
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        expectEveryParameterFiniteAndInRange (target);
    }

    // Every value comes back, to the float step that the parameters' snapping
    // to their 0.0001 interval may leave, and shows the same text.
    void expectOriginalStillRestores()
    {
        target.setStateInformation (original.getData(), (int) original.getSize());
        const auto restored = valuesOf (target);

        for (size_t i = 0; i < restored.size(); ++i)
        {
            // EXPECT_FLOAT_EQ allows four units in the last place, which leaves room for the
            // snapping step.
            EXPECT_FLOAT_EQ (restored[i], originalValues[i]) << i;
            EXPECT_EQ (target.getParameters()[(int) i]->getCurrentValueAsText(),
                       source.getParameters()[(int) i]->getCurrentValueAsText()) << i;
        }
    }

   #if defined (__SANITIZE_ADDRESS__)
    // Divides the iteration counts, because the sanitizer slows every round: 20000 mutations
    // become 5000.
    static constexpr int scale = 4;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer)
    static constexpr int scale = 4;
    #else
    static constexpr int scale = 1;
    #endif
   #else
    static constexpr int scale = 1;
   #endif

    VoroProcessor source, target;
    juce::MemoryBlock original;
    std::vector<float> originalValues;
};

// Works on a copy and applies one to four edits, each to the result of the one before. All choices
// come from `r`, so the same seed and input give the same blob.
juce::MemoryBlock mutate (const juce::MemoryBlock& in, juce::Random& r)
{
    juce::MemoryBlock b (in);
    // A lambda rather than a stored number, since the edits change the size as they go.
    const auto size = [&] { return (int) b.getSize(); };
    const int edits = 1 + r.nextInt (4);

    for (int e = 0; e < edits; ++e)
    {
        // Fetched again for every edit, because resizing or inserting may move the block's memory.
        auto* bytes = static_cast<juce::uint8*> (b.getData());

        switch (r.nextInt (7))
        {
            case 0: // bit flips
                // Truncation may have emptied the block, and nextInt needs a limit above zero.
                if (size() > 0)
                    for (int i = 1 + r.nextInt (8); --i >= 0;)
                        bytes[r.nextInt (size())] ^= (juce::uint8) (1 << r.nextInt (8));
                break;

            case 1: // a byte set to a value that counts and markers make much of
                if (size() > 0)
                {
                    // 0x04 and 0x84 are the size bytes of a positive and a negative four-byte
                    // count; 0x05, 0x07 and 0x08 are also the markers for string, array and
                    // binary.
                    const juce::uint8 telling[] = { 0x00, 0x01, 0x04, 0x05, 0x07, 0x08, 0x7f, 0x80, 0x84, 0xff };
                    bytes[r.nextInt (size())] = telling[r.nextInt ((int) std::size (telling))];
                }
                break;

            case 2: // truncation
                // The + 1 lets the new size be anything from 0 to the present size.
                b.setSize ((size_t) r.nextInt (size() + 1));
                break;

            case 3: // extension with random bytes
                for (int i = 1 + r.nextInt (32); --i >= 0;)
                {
                    const auto c = (char) r.nextInt (256);
                    b.append (&c, 1);
                }
                break;

            case 4: // a run of bytes removed
                if (size() > 1)
                    b.removeSection ((size_t) r.nextInt (size()), (size_t) (1 + r.nextInt (8)));
                break;

            case 5: // random bytes inserted
                if (size() > 0)
                {
                    char junk[8];
                    const int n = 1 + r.nextInt (8);
                    for (int i = 0; i < n; ++i)
                        junk[i] = (char) r.nextInt (256);
                    // The position is always before an existing byte; adding at the end is left to
                    // the extension case.
                    b.insert (junk, (size_t) n, (size_t) r.nextInt (size()));
                }
                break;

            default: // a four-byte count spliced in
            {
                const auto n = r.nextInt();
                // A size byte announcing four value bytes, negative half of the time; the four
                // random bytes of `n` follow it.
                juce::uint8 count[5] = { (juce::uint8) (r.nextBool() ? 0x84 : 0x04) };
                std::memcpy (count + 1, &n, 4);
                // With the + 1 the count may also land at the very end, and an empty block needs
                // no guard.
                b.insert (count, 5, (size_t) r.nextInt (size() + 1));
                break;
            }
        }
    }

    return b;
}
} // namespace

TEST_F (StateFuzz, mutatedSavedStates)
{
    // A second seed blob carries every kind of value and a PARAM node, so
    // that mutations reach arrays, binary data and strings too.
    auto rich = everyKindOfValue();
    rich.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "glide", nullptr).setProperty ("value", 0.9, nullptr), nullptr);
    const juce::MemoryBlock seeds[] = { original, blobOf (rich) };

    // The fixed seed repeats the same blobs on every run, so a reported iteration number can be
    // reproduced as long as `scale` is the same.
    juce::Random r (0x5eed0001);
    const int iterations = 20000 / scale;

    for (int i = 0; i < iterations; ++i)
    {
        // Even iterations mutate the saved state, odd ones the tree with every kind of value.
        feed (mutate (seeds[i % 2], r));

        if (HasFatalFailure())
            FAIL() << "iteration " << i;
    }

    expectOriginalStillRestores();
}

TEST_F (StateFuzz, randomBytes)
{
    juce::Random r (0x5eed0002);
    const int iterations = 10000 / scale;

    for (int i = 0; i < iterations; ++i)
    {
        // The optional start is 11 bytes long: the ten letters and the terminating zero that ends
        // the type name. Without it, and with a random length of 0, the block stays empty, which
        // is fed as well.
        juce::MemoryBlock b;

        // Half of them start like a saved state, to get past the type.
        if (r.nextBool())
            b.append ("PARAMETERS", 11);

        for (int n = r.nextInt (200); --n >= 0;)
        {
            const auto c = (char) r.nextInt (256);
            b.append (&c, 1);
        }

        feed (b);

        if (HasFatalFailure())
            FAIL() << "iteration " << i;
    }

    expectOriginalStillRestores();
}

TEST_F (StateFuzz, handBuiltHostileBlobs)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // The order matters at the start: the NaN blob must be pushed first, because the check of the
    // defaults below uses blobs[0].
    std::vector<juce::MemoryBlock> blobs;

    // Every parameter at once with one kind of bad value.
    const juce::var badValues[] = { nan, inf, -inf, "nan", "-inf", "loud", "", 1.0e300, -1.0e300, "1e39",
                                    std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                    (juce::int64) std::numeric_limits<juce::int64>::min(), juce::var::undefined(),
                                    juce::Array<juce::var> { nan } };
    for (const auto& bad : badValues)
    {
        juce::ValueTree tree ("PARAMETERS");
        for (auto* param : source.getParameters())
            tree.appendChild (juce::ValueTree ("PARAM")
                                  .setProperty ("id", dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID(), nullptr)
                                  .setProperty ("value", bad, nullptr),
                              nullptr);
        blobs.push_back (blobOf (tree));
    }

    // Duplicated and unknown identifiers, numbers for identifiers, nodes of
    // other types.
    {
        juce::ValueTree tree ("PARAMETERS");
        for (int i = 0; i < 50; ++i)
        {
            // The same identifier gets a NaN for odd i and a huge number for even i from 2 on; i =
            // 0 gives a plain 0, and the last node, i = 49, holds NaN.
            tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "drive", nullptr).setProperty ("value", i % 2 ? nan : 1.0e10 * i, nullptr), nullptr);
            tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "drive" + juce::String (i), nullptr).setProperty ("value", inf, nullptr), nullptr);
            tree.appendChild (juce::ValueTree ("X").setProperty ("id", i, nullptr).setProperty ("value", -inf, nullptr), nullptr);
        }
        blobs.push_back (blobOf (tree));
    }

    // Counts claiming far more than the blob holds, and deep nesting.
    blobs.push_back (Bytes().str ("PARAMETERS").num (0).num (0x7fffffff).block());
    blobs.push_back (Bytes().str ("PARAMETERS").num (0x7fffffff).block());
    blobs.push_back (Bytes().str ("PARAMETERS").num (1).str ("value").num (0x7fffffff).byte (8).block());
    blobs.push_back (Bytes().str ("PARAMETERS").num (1).str ("value").num (5).byte (7).num (0x7fffffff).block());
    {
        // Unlike the deep trees in nestingIsLimited, this one has no innermost node: the last
        // count promises a child and the blob ends there.
        Bytes deep;
        for (int i = 0; i < 100000; ++i)
            deep.str ("PARAM").num (0).num (1);
        blobs.push_back (deep.block());
    }

    // Names and texts that are not UTF-8: a lead byte that promises more
    // bytes than come before the terminating zero.
    for (const int lead : { 0xf0, 0xe2, 0xc3, 0xff, 0x80 })
    {
        const auto text = [lead] (Bytes& b, const char* ascii) { for (auto* c = ascii; *c != 0; ++c) b.byte (*c); b.byte (lead).byte (0); };
        const auto stringValue = [lead] (Bytes& b, const char* ascii)
        {
            // The 3 stands for the marker, the lead byte and the terminating zero: "drive" gives 5
            // + 3 = 8.
            b.num ((int) std::strlen (ascii) + 3).byte (5);   // size, string marker
            for (auto* c = ascii; *c != 0; ++c) b.byte (*c);
            b.byte (lead).byte (0);
        };

        Bytes type;
        text (type, "PARAMETERS");
        type.num (0).num (0);
        blobs.push_back (type.block());

        // Here the broken text is in a property name and in the identifier's value, while the
        // counts and sizes around it are correct, so that the text is the only thing wrong.
        Bytes name;
        name.str ("PARAMETERS").num (0).num (1).str ("PARAM").num (2);
        text (name, "id");
        stringValue (name, "drive");
        name.str ("value").num (9).byte (4).dbl (0.5).num (0);
        blobs.push_back (name.block());

        // Here the property names are intact and both values carry the broken text, including the
        // one that is to be read as a number.
        Bytes values;
        values.str ("PARAMETERS").num (0).num (1).str ("PARAM").num (2).str ("id");
        stringValue (values, "drive");
        values.str ("value");
        stringValue (values, "0.5");
        values.num (0);
        blobs.push_back (values.block());
    }

    for (const auto& blob : blobs)
    {
        feed (blob);
        ASSERT_FALSE (HasFatalFailure());
    }

    // NaN in every node: the parameters take their defaults.
    VoroProcessor fresh;
    // Fed again because `target` by now holds whatever the last blob left behind; the untouched
    // `fresh` processor supplies the defaults to compare with.
    target.setStateInformation (blobs[0].getData(), (int) blobs[0].getSize());
    const auto defaults = valuesOf (fresh);
    const auto restored = valuesOf (target);
    for (size_t i = 0; i < defaults.size(); ++i)
        EXPECT_NEAR (restored[i], defaults[i], 1.0e-6f) << i;

    // Run last, so that it follows all the hostile blobs and shows that none of them left `target`
    // unable to take a good state.
    expectOriginalStillRestores();
}
