/*
 * Turns float blocks into a WAV file in stages: open() sets up the writer on a temporary file,
 * append() feeds it, finish() closes it and commit() moves it over the target. Both append() and
 * finish() end up in writeFrames(), which counts the frames the writer has taken. Trailing zeros
 * are kept as a mere count until sound follows or finish() fixes the length. Stream failures
 * gather in streamFailed, which stays set once raised, so commit() then refuses to replace the
 * target.
 */
#include "WavOutput.h"

#include <limits>

// Forwards to the temporary file and remembers whether any write failed, since
// the WAV writer owns its stream and does not report failures when closing.
namespace
{
// Frames per pass. It sizes both the silence buffer and each channel's stretch of `converted`, so
// a pass must not convert more than this.
constexpr int conversionFrames = 8192;
}

class WavOutput::CheckedStream final : public juce::OutputStream
{
public:
    CheckedStream (std::unique_ptr<juce::FileOutputStream> s, bool& failedFlag) : stream (std::move (s)), failed (failedFlag) {}

    ~CheckedStream() override
    {
        // The file stream buffers its output, so a full disk may show only at this last flush. The
        // flag lives in the WavOutput, which must outlive this stream.
        stream->flush();
        if (stream->getStatus().failed())
            failed = true;
    }

    void flush() override
    {
        stream->flush();
        if (stream->getStatus().failed())
            failed = true;
    }

    bool setPosition (juce::int64 pos) override { return note (stream->setPosition (pos)); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool write (const void* data, size_t numBytes) override { return note (stream->write (data, numBytes)); }

private:
    bool note (bool ok)
    {
        if (! ok)
            failed = true;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> stream;
    bool& failed;
};

juce::Result checkWritable (const juce::File& target)
{
    const auto path = target.getFullPathName();
    const auto folder = target.getParentDirectory();

    if (target.isDirectory())
        return juce::Result::fail ("cannot write " + path + ": it is a folder");

    if (! folder.isDirectory())
        return juce::Result::fail ("cannot write " + path + ": the folder " + folder.getFullPathName() + " does not exist");

    // The folder must be writable even when the target exists, because the temporary file is
    // created beside it.
    if (! folder.hasWriteAccess() || (target.exists() && ! target.hasWriteAccess()))
        return juce::Result::fail ("cannot write " + path + ": permission denied");

    return juce::Result::ok();
}

WavOutput::WavOutput (const juce::File& target) : temp (target, juce::TemporaryFile::useHiddenFile) {}

WavOutput::~WavOutput()
{
    // Closing may set streamFailed, so it happens here, while the members are still alive.
    writer.reset();   // closes the stream before the temporary file goes
}

std::unique_ptr<WavOutput> WavOutput::open (const juce::File& target, double sampleRate, int numChannels,
                                            bool floatSamples, juce::String& error)
{
    if (const auto writable = checkWritable (target); writable.failed())
    {
        error = writable.getErrorMessage();
        return {};
    }

    std::unique_ptr<WavOutput> output (new WavOutput (target));
    output->floatSamples = floatSamples;
    output->numChannels = numChannels;

    auto file = std::make_unique<juce::FileOutputStream> (output->temp.getFile(), 1 << 20);
    if (file->failedToOpen())
    {
        error = "cannot write " + target.getFullPathName() + ": " + file->getStatus().getErrorMessage();
        return {};
    }

    auto stream = std::make_unique<CheckedStream> (std::move (file), output->streamFailed);

    juce::WavAudioFormat wav;
    output->writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                               floatSamples ? 32 : 24, {}, 0));
    if (output->writer == nullptr)
    {
        error = "cannot write a WAV file at " + juce::String (sampleRate) + " Hz";
        return {};
    }

    // Released only after the null check: on failure the local pointer still deletes the stream,
    // before `output` and its flag go.
    stream.release();   // the writer owns it now

    output->converted.allocate ((size_t) (numChannels * conversionFrames), true);
    output->silence.setSize (numChannels, conversionFrames);
    output->silence.clear();
    return output;
}

// Needs an open writer. Works in passes: 20000 frames go out as 8192, 8192 and 3616. After a
// failure, framesWritten covers just the passes that succeeded.
bool WavOutput::writeFrames (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    const int* channels[3] = {};

    while (numFrames > 0)
    {
        const int n = juce::jmin (numFrames, conversionFrames);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* source = block.getReadPointer (ch, start);

            if (floatSamples)
            {
                // The float writer takes the samples' bits as they are.
                channels[ch] = reinterpret_cast<const int*> (source);
                continue;
            }

            // Full scale is the whole int range, as the framework converts it;
            // the 24-bit writer keeps the top 24 bits.
            int* dest = converted.get() + ch * conversionFrames;
            for (int i = 0; i < n; ++i)
            {
                // A double holds the largest int exactly, which a float cannot. 0.5 becomes
                // 1073741824; exactly 1.0 becomes the maximum without counting as clipped, while
                // 1.2 is limited and counted.
                const double s = source[i];
                if (std::abs (s) > 1.0)
                    ++clippedSamples;

                dest[i] = s <= -1.0 ? std::numeric_limits<int>::min()
                        : s >= 1.0  ? std::numeric_limits<int>::max()
                                    : juce::roundToInt (std::numeric_limits<int>::max() * s);
            }
            channels[ch] = dest;
        }

        if (! writer->write (channels, n) || streamFailed)
            return false;

        framesWritten += n;
        start += n;
        numFrames -= n;
    }

    return true;
}

bool WavOutput::writeSilence (juce::int64 numFrames)
{
    while (numFrames > 0)
    {
        const auto n = (int) juce::jmin<juce::int64> (numFrames, silence.getNumSamples());
        if (! writeFrames (silence, 0, n))
            return false;
        numFrames -= n;
    }
    return true;
}

// Scans backwards for the last frame with a non-zero sample in the file's channels. If a block of
// 1000 frames ends its sound at index 599, 600 frames are written and 400 become pending; a silent
// block of 1000 after it raises that to 1400. The next sound first writes those 1400 zeros,
// keeping its place in time.
bool WavOutput::append (const juce::AudioBuffer<float>& block)
{
    const int numFrames = block.getNumSamples();

    int lastNonZero = -1;
    for (int i = numFrames; --i >= 0 && lastNonZero < 0;)
        for (int ch = 0; ch < numChannels; ++ch)
            if (! juce::exactlyEqual (block.getSample (ch, i), 0.0f))
                lastNonZero = i;

    if (lastNonZero < 0)
    {
        pendingSilence += numFrames;
        return true;
    }

    if (! writeSilence (pendingSilence) || ! writeFrames (block, 0, lastNonZero + 1))
        return false;

    pendingSilence = numFrames - (lastNonZero + 1);
    return true;
}

// Pending zeros are not in framesWritten, so with 600 written and 400 pending, 700 adds 100 zeros
// and 500 is refused. The writer is gone afterwards, so append() must not follow.
juce::Result WavOutput::finish (juce::int64 totalFrames)
{
    const auto target = temp.getTargetFile().getFullPathName();

    if (totalFrames < framesWritten)
        return juce::Result::fail ("cannot shorten " + target + " after writing it");

    if (! writeSilence (totalFrames - framesWritten))
        return juce::Result::fail ("cannot write " + target + " (is the disk full?)");

    writer.reset();   // writes the header's final sizes and closes the file

    // Closing seeks back to the header and flushes, either of which can fail, so the flag is read
    // again.
    if (streamFailed)
        return juce::Result::fail ("cannot write " + target + " (is the disk full?)");

    return juce::Result::ok();
}

juce::Result WavOutput::commit()
{
    const auto target = temp.getTargetFile().getFullPathName();

    // A writer still set means finish() was not called or gave up early. These tests come first so
    // that the target is not replaced in that case.
    if (writer != nullptr || streamFailed || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the finished file into place at " + target);

    return juce::Result::ok();
}
