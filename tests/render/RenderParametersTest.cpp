// The renderer knows the plug-in's parameters from the plug-in's own table:
// a range, default or choice changed there is the renderer's at once.
#include "processor/Params.h"
#include "RenderTestSupport.h"

using namespace rendertest;

namespace
{
juce::String lineOf (const juce::String& listing, const juce::String& id)
{
    for (const auto& line : juce::StringArray::fromLines (listing))
        if (line.trim().startsWith (id + " "))
            return line;
    return {};
}

juce::String plainText (double value)
{
    return juce::String (value, 6);
}
} // namespace

// Each end of each range, in the text the plug-in shows for it, is taken; a
// plain value a hundredth of the range beyond either end is refused. A copy
// of the ranges in the renderer would fail here as soon as one changed.
TEST (RenderParameters, takesTheEndsOfEachRangeAndRefusesValuesBeyond)
{
    const auto out = testFolder().getChildFile ("out.wav");
    int checked = 0;

    for (const auto& param : Params::createParameters())
    {
        if (! Params::unitOf (*param))
            continue;

        const auto id = param->getParameterID();
        SCOPED_TRACE (id);
        const auto low = param->getText (0.0f, 32), high = param->getText (1.0f, 32);

        const auto atEnds = run ({ "--demo", "--length", "0.05", "--quiet", "--set", id + "=" + low, "--set",
                                   id + "=" + high, "--out", out.getFullPathName() });
        EXPECT_EQ (atEnds.exitStatus, 0) << low << ", " << high << ": " << atEnds.err;

        const auto& range = param->getNormalisableRange();
        const double margin = 0.01 * (range.end - range.start);

        for (const double beyond : { range.start - margin, range.end + margin })
        {
            const auto refused = run ({ "--demo", "--quiet", "--set", id + "=" + plainText (beyond), "--out",
                                        out.getFullPathName() });
            EXPECT_NE (refused.exitStatus, 0) << beyond;
            EXPECT_TRUE (refused.err.contains ("out of range")) << beyond << ": " << refused.err;
        }

        ++checked;
    }

    EXPECT_GE (checked, 9);
}

// Choices are taken by name in any case and refused with the list of names.
TEST (RenderParameters, takesChoicesByNameInAnyCase)
{
    const auto out = testFolder().getChildFile ("out.wav");
    int checked = 0;

    for (const auto& param : Params::createParameters())
    {
        if (Params::unitOf (*param) || ! param->isDiscrete())
            continue;

        const auto id = param->getParameterID();
        SCOPED_TRACE (id);
        const auto choices = param->getAllValueStrings();

        juce::StringArray args { "--demo", "--length", "0.05", "--quiet", "--out", out.getFullPathName() };
        for (const auto& choice : choices)
            args.addArray ({ "--set", id + "=" + choice.toLowerCase(), "--set", id.toUpperCase() + "=" + choice.toUpperCase() });

        const auto taken = run (args);
        EXPECT_EQ (taken.exitStatus, 0) << taken.err;

        const auto refused = run ({ "--demo", "--quiet", "--set", id + "=Wobble", "--out", out.getFullPathName() });
        EXPECT_NE (refused.exitStatus, 0);
        EXPECT_TRUE (refused.err.contains (choices.joinIntoString (", "))) << refused.err;

        ++checked;
    }

    if (checked == 0)
        GTEST_SKIP() << "the plug-in has no choice parameter";
}

// --list shows every parameter of the table with its name, its range and the
// plug-in's text for its default.
TEST (RenderParameters, listShowsEveryParameterWithItsDefault)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    for (const auto& param : Params::createParameters())
    {
        const auto id = param->getParameterID();
        SCOPED_TRACE (id);
        const auto line = lineOf (result.out, id);
        ASSERT_TRUE (line.isNotEmpty()) << result.out;
        EXPECT_TRUE (line.contains (" " + param->getName (64) + " ")) << line;
        EXPECT_TRUE (line.trimEnd().endsWith (param->getText (param->getDefaultValue(), 32))) << line;

        if (! Params::unitOf (*param))
        {
            EXPECT_TRUE (line.contains (param->getAllValueStrings().joinIntoString (", "))) << line;
        }
    }
}
