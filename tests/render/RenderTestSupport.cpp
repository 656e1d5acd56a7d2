/*
 * Runs the renderer as a child process with its output sent to files, and gives tests the means to
 * prepare its input and inspect what it wrote. Each test gets a folder named after it, and the
 * process captures go into a sibling folder. WAV files are loaded whole into memory, where sound
 * is located by comparing samples with a fixed threshold. Failures to start the program or write a
 * MIDI file are recorded as test failures without ending the test.
 */
#include "RenderTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rendertest
{
// Blocks until the child ends. If it cannot be started, the result keeps its defaults, exit status
// -1 and signal 0.
RunResult run (const juce::StringArray& args)
{
    // Beside the test's own folder, so that it holds only what the renderer
    // wrote.
    const auto folder = testFolder().getSiblingFile (testFolder().getFileName() + ".process");
    folder.createDirectory();
    const auto outFile = folder.getNonexistentChildFile ("stdout", ".txt");
    const auto errFile = folder.getNonexistentChildFile ("stderr", ".txt");

    std::vector<std::string> argStrings { VORO_RENDER_BINARY };
    for (const auto& a : args)
        argStrings.push_back (a.toStdString());

    // These pointers refer to the text inside argStrings, which must therefore be complete before
    // this point and outlive the spawn; argv ends with a null pointer.
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // With files instead of pipes, the child cannot stall on a full pipe while the parent is only
    // waiting for it.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);

    RunResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
    {
        ADD_FAILURE() << "cannot start " << VORO_RENDER_BINARY;
        return result;
    }

    int status = 0;
    // A signal arriving in the parent can interrupt the wait, so it is repeated until the child is
    // collected.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (WIFEXITED (status))
        result.exitStatus = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);

    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

juce::File testFolder()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    auto name = juce::String (info->test_suite_name()) + "." + info->name();
    name = name.replaceCharacters ("/", "_");

    const auto folder = juce::File (KELO_TEST_OUTPUT_DIR).getChildFile ("render").getChildFile (name);
    // Only the first call in a test empties the folder; later calls find the same name here and
    // keep what has been written since.
    static juce::String preparedFor;
    if (preparedFor != name)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        preparedFor = name;
    }
    return folder;
}

float Wav::peakBetween (double fromSeconds, double toSeconds) const
{
    const auto from = juce::jlimit (0, samples.getNumSamples(), (int) (fromSeconds * sampleRate));
    // The lower limit is `from`, so reversed times give an empty range. At 48000 Hz, 0.5 to 1.0
    // seconds covers frames 24000 to 47999.
    const auto to = juce::jlimit (from, samples.getNumSamples(), (int) (toSeconds * sampleRate));
    return samples.getMagnitude (from, to - from);
}

juce::int64 Wav::firstSoundFrom (juce::int64 fromFrame) const
{
    for (auto i = fromFrame; i < numFrames(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            if (std::abs (samples.getSample (ch, (int) i)) > silence)
                return i;
    return -1;
}

juce::int64 Wav::lastSound() const
{
    // The decrement comes before the test, so the scan starts at the last frame and an empty
    // buffer goes straight to -1.
    for (auto i = numFrames(); --i >= 0;)
        for (int ch = 0; ch < numChannels; ++ch)
            if (std::abs (samples.getSample (ch, (int) i)) > silence)
                return i;
    return -1;
}

std::optional<Wav> readWav (const juce::File& file)
{
    juce::WavAudioFormat format;
    // The reader takes over the stream; `true` has it deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};

    Wav wav;
    wav.sampleRate = reader->sampleRate;
    wav.numChannels = (int) reader->numChannels;
    wav.bitsPerSample = (int) reader->bitsPerSample;
    wav.floatingPoint = reader->usesFloatingPointData;
    wav.samples.setSize (wav.numChannels, (int) reader->lengthInSamples);
    reader->read (&wav.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return wav;
}

juce::File writeMidiFile (const juce::File& file, const std::vector<std::vector<TimedMessage>>& tracks)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);

    for (const auto& track : tracks)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& [tick, message] : track)
            sequence.addEvent (message, tick);
        sequence.updateMatchedPairs();
        midi.addTrack (sequence);
    }

    // FileOutputStream appends to an existing file, so an old one must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk());
    EXPECT_TRUE (midi.writeTo (out, 1));
    return file;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Directory order is unspecified; sorting lets tests compare the list directly.
    names.sort (false);
    return names;
}
} // namespace rendertest
