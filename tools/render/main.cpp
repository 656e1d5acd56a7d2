// voro-render: an offline host for the KELO VORO plug-in. See --help.
#include "DemoPhrase.h"
#include "MidiFileInput.h"
#include "OfflineRenderer.h"
#include "PluginSetup.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "SoundPlot.h"
#include "WavOutput.h"

#include <atomic>
#include <csignal>
#include <new>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace
{
// 130 follows the shell convention of 128 plus the signal number, 2 for SIGINT; SIGTERM ends with
// the same status here.
enum ExitStatus { done = 0, failed = 1, badCommandLine = 2, interrupted = 130 };

// Set by the signal handler, handed to the renderer and read again by run(). It is not cleared, so
// a signal during setup still counts later.
std::atomic<bool> cancelRequested { false };

extern "C" void onSignal (int)
{
    // Just an atomic store: a handler can interrupt an allocation or a print, so the message and
    // the cleanup are left to run().
    cancelRequested.store (true);
}

// CPU time of this thread: the render's own work, whatever else the machine
// is doing.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

int fail (const juce::String& message, int status = failed)
{
    std::fprintf (stderr, "voro-render: %s\n", message.toRawUTF8());
    return status;
}

void warn (const juce::String& message)
{
    std::fprintf (stderr, "voro-render: warning: %s\n", message.toRawUTF8());
}

const juce::String separator = juce::String::fromUTF8 ("  \xc2\xb7  ");   // a middle dot

juce::String describeSound (const RenderOptions& options)
{
    juce::StringArray parts;
    parts.add (options.demo ? juce::String ("demo") : options.midiFile.getFileName());
    if (options.preset.isNotEmpty())
        parts.add (options.preset);
    for (const auto& [name, value] : options.settings)
        parts.add (name + " " + value);
    return "KELO VORO" + separator + parts.joinIntoString (separator);
}

// For 2.5 seconds at 44100 Hz in stereo with a peak of 0.5, the parts read "2.50 s", "44100 Hz",
// "stereo" and "peak -6.0 dBFS". A peak of 0 has no level in decibels and reads "silent".
juce::String describeFormat (const RenderOptions& options, double seconds, float peak)
{
    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS" : "silent";
    return juce::String (seconds, 2) + " s" + separator + juce::String ((int) options.sampleRate) + " Hz" + separator
         + (options.channels == 1 ? "mono" : "stereo") + separator + "peak " + peakText;
}

// Goes from the cheap checks to the costly work, then moves the results into place at the end.
// Until then both outputs are temporary files owned by local objects, so an early return removes
// them and leaves existing targets as they were.
int run (const RenderOptions& options)
{
    // Outputs first: a bad path should not wait for a render.
    if (const auto r = checkWritable (options.out); r.failed())
        return fail (r.getErrorMessage());
    if (options.plot != juce::File())
        if (const auto r = checkWritable (options.plot); r.failed())
            return fail (r.getErrorMessage());

    Performance performance;
    if (options.demo)
        performance = DemoPhrase::create();
    else if (const auto r = MidiFileInput::load (options.midiFile, performance); r.failed())
        return fail (r.getErrorMessage());

    const auto bundle = PluginSetup::chooseBundle (options);
    juce::String error;
    auto instance = PluginSetup::load (bundle, options, error);
    if (instance == nullptr)
        return fail (error);

    // The preset is applied before the individual settings, so that these come on top of it.
    if (options.preset.isNotEmpty())
        if (const auto r = PluginSetup::applyPreset (*instance, options.preset); r.failed())
            return fail (r.getErrorMessage());

    if (const auto r = PluginSetup::applySettings (*instance, options); r.failed())
        return fail (r.getErrorMessage());

    auto wav = WavOutput::open (options.out, options.sampleRate, options.channels, options.floatSamples, error);
    if (wav == nullptr)
        return fail (error);

    OfflineRenderer::Settings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    // The instance's own channels; the file keeps as many as were asked for.
    settings.channels = instance->getTotalNumOutputChannels();
    // Rounds to the nearest frame: 1.5 seconds at 44100 Hz gives 66150. Without a requested
    // length, fixedFrames keeps its default.
    if (options.lengthSeconds)
        settings.fixedFrames = (juce::int64) std::llround (*options.lengthSeconds * options.sampleRate);

    // The plot needs the whole sound, mixed to one channel.
    const bool wantPlot = options.plot != juce::File();
    // Grows by one float per frame when a plot is wanted: a minute at 48000 Hz takes 2,880,000
    // values, about 11.5 MB, before any spare capacity.
    std::vector<float> mix;
    float peak = 0.0f;

    // Receives the rendered blocks in order. The peak is taken over all channels of the block,
    // even if the file keeps fewer, and a failed write is passed back to the renderer as false.
    auto sink = [&] (const juce::AudioBuffer<float>& block)
    {
        peak = juce::jmax (peak, block.getMagnitude (0, block.getNumSamples()));

        if (wantPlot)
        {
            // The old size is where this block starts. The new part must be zeroed because the
            // channels are added into it, and mix.data() is read after the resize, which may move
            // the storage. Two channels weigh 0.5 each, so 0.8 and 0.4 mix to 0.6.
            const auto first = mix.size();
            mix.resize (first + (size_t) block.getNumSamples(), 0.0f);
            const float scale = 1.0f / (float) block.getNumChannels();
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                juce::FloatVectorOperations::addWithMultiply (mix.data() + first, block.getReadPointer (ch), scale,
                                                              block.getNumSamples());
        }

        return wav->append (block);
    };

    ProgressBar progressBar (! options.quiet);
    auto progress = [&] (double fraction, bool inTail) { progressBar.update (fraction, inTail); };

    OfflineRenderer renderer (*instance, settings);
    OfflineRenderer::Outcome outcome;

    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    const auto startCpu = threadCpuSeconds();
    const auto rendered = renderer.render (performance, sink, progress, cancelRequested, outcome);
    progressBar.finish();

    if (rendered.failed())
    {
        // The flag tells a cancelled render from a real error, so that it gets its own message and
        // exit status.
        if (cancelRequested.load())
            return fail ("interrupted; nothing was written", interrupted);
        return fail (rendered.getErrorMessage());
    }

    if (const auto r = wav->finish (outcome.lengthFrames); r.failed())
        return fail (r.getErrorMessage());

    // Read after finish(), so both times include writing and closing the WAV file, but not drawing
    // the plot.
    const auto renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) * 0.001;
    const auto renderCpuSeconds = threadCpuSeconds() - startCpu;
    const double lengthSeconds = (double) outcome.lengthFrames / options.sampleRate;

    // Declared outside the block below because the temporary file has to survive until the move at
    // the end; destroying it deletes the file.
    std::unique_ptr<juce::TemporaryFile> plotFile;
    if (wantPlot)
    {
        // Cuts or zero-pads the mix to the length given to the WAV file, so that the picture and
        // the file cover the same time.
        mix.resize ((size_t) outcome.lengthFrames, 0.0f);
        const auto image = SoundPlot::draw (mix, options.sampleRate, describeSound (options),
                                            describeFormat (options, lengthSeconds, peak));

        plotFile = std::make_unique<juce::TemporaryFile> (options.plot, juce::TemporaryFile::useHiddenFile);
        if (const auto r = SoundPlot::writePng (image, *plotFile); r.failed())
            return fail (r.getErrorMessage());
    }

    // Last point at which a signal is honoured; from here on the targets are replaced.
    if (cancelRequested.load())
        return fail ("interrupted; nothing was written", interrupted);

    if (const auto r = wav->commit(); r.failed())
        return fail (r.getErrorMessage());

    // The WAV file is already in place by now and stays there if this move fails.
    if (plotFile != nullptr && ! plotFile->overwriteTargetFileWithTemporary())
        return fail ("cannot move the finished plot into place at " + options.plot.getFullPathName());

    if (outcome.nonFiniteSamples > 0)
        warn ("the plug-in produced " + juce::String (outcome.nonFiniteSamples)
              + " samples that were not finite numbers; they were written as 0");

    // Counts single samples, not frames, and stays at 0 for float files, whose samples are not
    // converted.
    if (wav->getClippedSamples() > 0)
        warn (juce::String (wav->getClippedSamples()) + " samples went beyond full scale and were clipped; "
              "lower the volume or write --float to keep them");

    // With standard output redirected, the summary appears only if the stats option asks for it.
    if (options.stats || isatty (STDOUT_FILENO))
    {
        // The speed factors divide sound length by time spent: 10 seconds rendered in 0.25 read as
        // 40x. The lower bound of 1.0e-9 prevents a division by zero.
        juce::String line;
        line << options.out.getFileName() << ": " << juce::String (lengthSeconds, 2) << " s, "
             << (int) options.sampleRate << " Hz, " << (options.channels == 1 ? "mono" : "stereo") << ", "
             << (options.floatSamples ? "32-bit float" : "24-bit") << ", peak "
             << (peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS" : "silent")
             << (wantPlot ? "; plot " + options.plot.getFileName() : juce::String())
             << "; rendered in " << juce::String (renderSeconds, 4) << " s ("
             << juce::String (juce::roundToInt (lengthSeconds / juce::jmax (1.0e-9, renderSeconds))) << "x real time), "
             << "CPU " << juce::String (renderCpuSeconds, 4) << " s ("
             << juce::String (juce::roundToInt (lengthSeconds / juce::jmax (1.0e-9, renderCpuSeconds))) << "x)";
        std::printf ("%s\n", line.toRawUTF8());
    }

    return done;
}

int list (const RenderOptions& options)
{
    juce::String error;
    auto instance = PluginSetup::load (PluginSetup::chooseBundle (options), options, error);
    if (instance == nullptr)
        return fail (error);

    // Passed as an argument, not as the format, so a percent sign in the description is printed as
    // it is.
    std::printf ("%s", PluginSetup::describe (*instance).toRawUTF8());
    return done;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::printf ("%s", RenderOptions::helpText().toRawUTF8());
        return badCommandLine;
    }

    RenderOptions options;
    // Parsing comes before the help and version switches are looked at, so a bad argument beside
    // them still ends with status 2.
    if (const auto parsed = RenderOptions::parse (args, options); parsed.failed())
        return fail (parsed.getErrorMessage(), badCommandLine);

    if (options.help)
    {
        std::printf ("%s", RenderOptions::helpText().toRawUTF8());
        return done;
    }

    if (options.version)
    {
        std::printf ("voro-render " KELO_VERSION "\n");
        return done;
    }

    // Installed before any preset is saved or render begun; the help and version paths have
    // returned by now and keep the default handling.
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    // The hosted plug-in expects a message thread: this one.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    try
    {
        // A preset that cannot be saved stops the command before anything is written.
        if (options.savePreset.isNotEmpty())
        {
            if (const auto r = PluginSetup::savePreset (options); r.failed())
                return fail (r.getErrorMessage());

            if (! options.quiet)
                std::fprintf (stderr, "saved the preset \"%s\"\n", options.savePreset.toRawUTF8());

            // Saving a preset needs no sound source, so without a demo or a MIDI file the command
            // is complete here.
            if (! options.demo && options.midiFile == juce::File())
                return done;
        }

        return options.list ? list (options) : run (options);
    }
    catch (const std::bad_alloc&)
    {
        // By the time this runs, unwinding has destroyed the objects in run(), including its
        // temporary files. The plot is named because its mix holds the whole sound in memory.
        return fail ("out of memory; render a shorter piece or leave out --plot");
    }
}
