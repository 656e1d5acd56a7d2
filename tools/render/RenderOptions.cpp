/*
 * Turns the command-line arguments into a filled set of render options, or into a failure that
 * names the offending argument, and builds the help text. Parsing runs in two stages: a loop reads
 * one option at a time and checks each numeric value on its own, then a few tests after the loop
 * check that the options make sense together. Numbers pass through one strict parser and paths
 * through one resolver, so options of a kind behave alike. The help text takes the parameter
 * identifiers from the plug-in's table, while its limits and defaults are typed in by hand.
 */
#include "RenderOptions.h"

#include "ParameterTable.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Accepts the text only if all of it, apart from surrounding blanks, is one finite number: "48000"
// and "48e3" both give 48000, while "48k" gives an empty result. Callers test for the empty result
// first and word their own error.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // This points into the storage of `trimmed`, which therefore has to be a named variable that
    // outlives the strtod call and the check of `end`.
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);

    // The three tests reject, in order, text with no number at its start (empty text included),
    // characters left over after the number, and "inf", "nan" or a value too large for a double.
    if (end == start || *end != 0 || ! std::isfinite (value))
        return {};

    return value;
}

// A relative path is resolved against the working directory and an absolute one is taken as it is,
// so the options hold full paths.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

// Later arguments overwrite earlier ones, except that each --set adds an entry. On failure
// `options` keeps whatever was stored before the bad argument, so use it only when the result is
// ok.
juce::Result RenderOptions::parse (const juce::StringArray& args, RenderOptions& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String inlineValue;
        bool hasInlineValue = false;

        // Only the first "=" separates option from value, so "--set=drive=0.4" becomes "--set"
        // with the value "drive=0.4". Short options are not split: "-o=x.wav" stays whole and ends
        // as an unknown option.
        if (arg.startsWith ("--") && arg.contains ("="))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        juce::String value;
        // Fetches the option's value from the inline part or from the next argument. In the second
        // case it advances the loop's own index, so that the value is not read as an option on the
        // next pass. It must be called at most once per option.
        auto takeValue = [&]() -> bool
        {
            if (hasInlineValue)
            {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        // `arg` has already lost any inline part, so the message shows the bare option name.
        auto missing = [&] { return juce::Result::fail (arg + " needs a value (see --help)"); };

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--stats")
            options.stats = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--demo")
            options.demo = true;
        else if (arg == "--float")
            options.floatSamples = true;
        else if (arg == "--bundle")
        {
            if (! takeValue()) return missing();
            options.bundle = fileFromArgument (value);
        }
        else if (arg == "--preset")
        {
            if (! takeValue()) return missing();
            options.preset = value.trim();
        }
        else if (arg == "--save-preset")
        {
            if (! takeValue()) return missing();
            options.savePreset = value.trim();
            // An empty name must fail here, because an empty `savePreset` means further down that
            // no saving was asked for.
            if (options.savePreset.isEmpty())
                return juce::Result::fail ("--save-preset needs a name");
        }
        else if (arg == "--set")
        {
            if (! takeValue()) return missing();
            if (! value.contains ("="))
                return juce::Result::fail ("--set " + value + ": write it as name=value, for example --set drive=0.8");
            // Splitting at the first "=" leaves any later ones in the value. Entries keep
            // command-line order, and a repeated name is stored again rather than replaced.
            options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--midi")
        {
            if (! takeValue()) return missing();
            options.midiFile = fileFromArgument (value);
        }
        else if (arg == "--out" || arg == "-o")
        {
            if (! takeValue()) return missing();
            options.out = fileFromArgument (value);
        }
        else if (arg == "--plot")
        {
            if (! takeValue()) return missing();
            options.plot = fileFromArgument (value);
        }
        else if (arg == "--sample-rate")
        {
            if (! takeValue()) return missing();
            const auto rate = parseNumber (value);
            if (! rate)
                return juce::Result::fail ("--sample-rate " + value + ": not a number");
            // Both limits are allowed. Comparing with the floor refuses fractions, so 44100.5
            // fails although it lies in the range.
            if (*rate < minSampleRate || *rate > maxSampleRate || ! juce::exactlyEqual (*rate, std::floor (*rate)))
                return juce::Result::fail ("--sample-rate " + value + " is out of range: give a whole number of Hz from "
                                           + juce::String ((int) minSampleRate) + " to " + juce::String ((int) maxSampleRate));
            options.sampleRate = *rate;
        }
        else if (arg == "--block-size")
        {
            if (! takeValue()) return missing();
            const auto size = parseNumber (value);
            if (! size)
                return juce::Result::fail ("--block-size " + value + ": not a number");
            if (*size < minBlockSize || *size > maxBlockSize || ! juce::exactlyEqual (*size, std::floor (*size)))
                return juce::Result::fail ("--block-size " + value + " is out of range: give a whole number of samples from "
                                           + juce::String (minBlockSize) + " to " + juce::String (maxBlockSize));
            // The cast comes after the range and whole-number checks, so it neither overflows nor
            // drops a fraction.
            options.blockSize = (int) *size;
        }
        else if (arg == "--channels")
        {
            if (! takeValue()) return missing();
            const auto count = parseNumber (value);
            if (! count || (! juce::exactlyEqual (*count, 1.0) && ! juce::exactlyEqual (*count, 2.0)))
                return juce::Result::fail ("--channels " + value + ": give 1 (mono) or 2 (stereo)");
            options.channels = (int) *count;
        }
        else if (arg == "--mono")
            options.channels = 1;
        else if (arg == "--stereo")
            options.channels = 2;
        else if (arg == "--length")
        {
            if (! takeValue()) return missing();
            const auto seconds = parseNumber (value);
            if (! seconds)
                return juce::Result::fail ("--length " + value + ": not a number of seconds");
            // Zero is excluded but the maximum is allowed: 3600 passes and 3600.5 does not.
            if (*seconds <= 0.0 || *seconds > maxLengthSeconds)
                return juce::Result::fail ("--length " + value + " is out of range: give more than 0 and at most "
                                           + juce::String ((int) maxLengthSeconds) + " seconds");
            options.lengthSeconds = *seconds;
        }
        else
        {
            // This quotes `args[i]` rather than `arg` to show the argument as typed, inline value
            // included. Stray words without dashes end here too.
            return juce::Result::fail ("unknown option " + args[i] + " (see --help)");
        }
    }

    // These requests need no source or output file, so they skip the checks below. A bad argument
    // anywhere on the line has already failed in the loop.
    if (options.help || options.version || options.list)
        return juce::Result::ok();

    // Saving a sound needs nothing to play.
    if (options.savePreset.isNotEmpty() && ! options.demo && options.midiFile == juce::File() && options.out == juce::File())
        return juce::Result::ok();

    // The two sides are equal when both sources are given or neither is, and `demo` then tells
    // which message fits.
    if (options.demo == (options.midiFile != juce::File()))
        return juce::Result::fail (options.demo ? "give either --midi or --demo, not both"
                                                : "nothing to play: give --midi <file> or --demo");

    if (options.out == juce::File())
        return juce::Result::fail ("no output file: give --out <file.wav>");

    // Both paths were resolved earlier, so a relative and an absolute spelling of one file are
    // caught as well.
    if (options.plot != juce::File() && options.plot == options.out)
        return juce::Result::fail ("--plot and --out name the same file");

    return juce::Result::ok();
}

// The limits and defaults quoted in the text do not follow the constants in RenderOptions, so
// change both together.
juce::String RenderOptions::helpText()
{
    // The parameters' identifiers, from the plug-in's table, wrapped under the
    // option's description.
    const auto indent = juce::String::repeatedString (" ", 23);
    juce::String parameterLines;
    juce::String line = indent;
    juce::StringArray words;
    words.addTokens (ParameterTable::listOfIds() + " (or the names the plug-in shows, e.g. Harmonic).", " ", {});

    for (const auto& word : words)
    {
        // A line holds at most 86 characters: at 80, a word of 5 still fits with its space, and
        // one of 6 starts a new line. The first test lets an overlong word stand alone instead of
        // leaving an empty line before it.
        if (line.length() > indent.length() && line.length() + 1 + word.length() > 86)
        {
            parameterLines << line << "\n";
            line = indent;
        }
        line << (line.length() > indent.length() ? " " : "") << word;
    }
    // The loop writes a line only when the next word overflows it, so the last one is added here.
    // Its line break matters because the literal that follows continues directly with the VALUE
    // text.
    parameterLines << line << "\n";

    return R"(voro-render: plays MIDI through the KELO VORO plug-in offline and writes a WAV file.

Usage:
  voro-render (--midi FILE | --demo) --out FILE.wav [options]

What to play:
  --midi FILE          a Standard MIDI File; all tracks are merged and the tempo
                       map is honoured; notes still held at the end are released
  --demo               a built-in 8-second phrase: punch, glide, pitch bend, a chord

Sound:
  --preset NAME        a factory preset (--list shows the twenty), e.g. "808 Long", a user
                       preset's name, or the path of a preset file (.voropreset)
  --save-preset NAME   save the sound (after --preset and --set) as a user preset in
                       $XDG_DATA_HOME/KELO VORO/Presets, as the editor's Save As does;
                       without --midi/--demo nothing is rendered
  --set NAME=VALUE     a parameter, after the preset; may be repeated. NAME is one of
)" + parameterLines + R"(                       VALUE is a plain value in the parameter's own unit
                       (fractions 0..1, seconds, dB, semitones, cents, ms, Hz)
                       or the text the plug-in shows: drive=0.4, drive="40 %",
                       attack=0.25, attack="250 ms", decay="1.5 s", volume=-3,
                       volume="-3 dB", transpose=-7, fine="+15 ct",
                       bendrange=12, punchtime=150, tone="150 Hz", tone=Open;
                       a choice takes one of its names, in any case (clip=Soft)
  --list               print the presets (the user's too) and the parameters with their ranges

Output:
  --out FILE           the WAV file (24-bit integer unless --float)
  --float              write 32-bit floating-point samples
  --plot FILE          also write a PNG: waveform above, spectrogram below
  --sample-rate HZ     8000 to 384000 (default 48000)
  --block-size N       samples per processing block, 16 to 8192 (default 512)
  --channels 1|2       mono or stereo (default 2); also --mono, --stereo
  --length SECONDS     render exactly this long; without it the file ends when the
                       release tail has died away (at most 8 s after the last event)

Other:
  --bundle PATH        the plug-in bundle (default: the VST3 installed with this
                       program, /usr/lib/vst3/KELO VORO.vst3 for /usr/bin/voro-render;
                       else the built one; else ~/.vst3/KELO VORO.vst3)
  --stats              print what was written and the render speed
  --quiet, -q          no progress bar
  --version            print the version and exit
  -h, --help           this text

The plug-in runs 50 ms of silence before the render starts, as in a host that is
already playing, so parameter changes have settled by the first sample. The same
command always writes the same file. Files are written under a temporary name
and renamed when complete. Exit status: 0 done, 1 failed, 2 bad command line,
130 interrupted.

Examples:
  voro-render --preset "808 Long" --midi bassline.mid --out bass.wav
  voro-render --demo --set drive=0.8 --set volume=-3 --sample-rate 96000 --out demo.wav --plot demo.png
)";
}
