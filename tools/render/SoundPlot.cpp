/*
 * Draws a signal as a picture with the waveform above and a spectrogram on a logarithmic frequency
 * axis below, and writes such a picture as a PNG. One layout gives every panel its rectangle, so
 * both panels share the same time axis. The spectrogram writes pixels straight into the image, and
 * grids, labels and frames are then drawn over it. The spectrogram and its axis each work out the
 * frequency range from the same constants and must agree, as must the colour bar and the level
 * colours.
 */
#include "SoundPlot.h"

#include "Spectrum.h"
#include "editor/ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
// The editor's colours.
const kelo::ui::Theme& colours()
{
    return kelo::ui::mutableTheme();
}

// The right margin has to hold the colour bar and its labels: a gap of 20, the bar's 14, a gap of
// 6 and 40 for the text make 80 of the 96 pixels.
constexpr int marginLeft = 72, marginRight = 96, marginTop = 48, marginBottom = 48;
constexpr int waveHeight = 210, panelGap = 28;

constexpr double lowestFrequency = 20.0, highestFrequency = 20000.0;
// The range of the colour bar. It matches the first and last stops in levelColour, so change them
// together.
constexpr float topDb = 0.0f, bottomDb = -100.0f;

juce::Font labelFont() { return juce::Font (juce::FontOptions (13.0f)); }
juce::Font titleFont() { return juce::Font (juce::FontOptions (17.0f, juce::Font::bold)); }

// Level to colour: silence is the background, then the track colour, teal,
// amber, hot and finally the text colour at full scale.
juce::Colour levelColour (float db)
{
    struct Stop { float db; juce::Colour colour; };
    // Levels must rise from stop to stop, since the search takes the first one at or above db. The
    // table is built on the first call and keeps the colours the theme had then.
    static const Stop stops[] = { { -100.0f, colours().background }, { -78.0f, colours().track },
                                  { -54.0f, colours().teal },         { -30.0f, colours().accent },
                                  { -10.0f, colours().hot },          { 0.0f, colours().text } };

    if (db <= stops[0].db)
        return stops[0].colour;

    // Blends linearly between neighbours: -42 dB is halfway from -54 to -30, so it gives an equal
    // mix of teal and accent.
    for (size_t i = 1; i < std::size (stops); ++i)
        if (db <= stops[i].db)
            return stops[i - 1].colour.interpolatedWith (stops[i].colour,
                                                         (db - stops[i - 1].db) / (stops[i].db - stops[i - 1].db));

    return stops[std::size (stops) - 1].colour;
}

double niceTimeStep (double duration)
{
    for (double step : { 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
        if (duration / step <= 12.0)
            return step;
    return 1200.0;
}

juce::String timeLabel (double seconds, double step)
{
    const int decimals = step >= 1.0 ? 0 : (step >= 0.1 ? 1 : 2);
    return juce::String (seconds, decimals);
}

juce::String frequencyLabel (double hz)
{
    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz));

    const double k = hz / 1000.0;
    // Whole thousands lose their decimals: 5000 gives "5k" and 5512.5 gives "5.5k".
    return (juce::exactlyEqual (k, std::floor (k)) ? juce::String ((int) k) : juce::String (k, 1)) + "k";
}

int fftSizeFor (double sampleRate)
{
    // About 150 ms per frame: fine enough in frequency to tell sub-bass notes
    // apart on a logarithmic axis.
    int size = 1024;
    // Doubles up to the first power of two that covers the time: 48000 Hz needs 7200 samples and
    // gets 8192. At 384000 Hz the cap of 32768 applies, so a frame there is only about 85 ms long.
    while (size < 0.15 * sampleRate && size < 32768)
        size *= 2;
    return size;
}

struct Layout
{
    juce::Rectangle<int> wave, spectrum, colourBar;
};

Layout makeLayout()
{
    Layout l;
    const int plotWidth = SoundPlot::width - marginLeft - marginRight;
    l.wave = { marginLeft, marginTop, plotWidth, waveHeight };
    const int spectrumTop = l.wave.getBottom() + panelGap;
    // The spectrogram takes whatever height the waveform, the gap and the margins leave.
    l.spectrum = { marginLeft, spectrumTop, plotWidth, SoundPlot::height - marginBottom - spectrumTop };
    l.colourBar = { l.spectrum.getRight() + 20, l.spectrum.getY(), 14, l.spectrum.getHeight() };
    return l;
}

void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<float>& signal)
{
    const auto numSamples = (juce::int64) signal.size();
    // The empty case is tested first because max_element would return the end iterator, which must
    // not be dereferenced.
    const float peak = signal.empty() ? 0.0f : juce::jmax (std::abs (*std::max_element (signal.begin(), signal.end())),
                                                            std::abs (*std::min_element (signal.begin(), signal.end())));
    // The scale never drops below full scale, so quiet files look quiet. A peak of 1.5 gives a
    // range of 1.56, which moves the full-scale lines in to about 64 % of the half height.
    const float range = juce::jmax (1.0f, peak * 1.04f);   // room for overs beyond full scale

    const float centreY = (float) area.getCentreY();
    const float halfHeight = (float) area.getHeight() * 0.5f;
    auto toY = [&] (float amplitude) { return centreY - amplitude / range * halfHeight; };

    // Grid: full scale, -6 and -12 dBFS either side of the centre line.
    g.setFont (labelFont());
    for (float amplitude : { 1.0f, 0.5f, 0.25f })
    {
        const auto db = juce::String ((int) std::lround (20.0 * std::log10 (amplitude)));
        for (float sign : { 1.0f, -1.0f })
        {
            const float y = toY (sign * amplitude);
            g.setColour (colours().track);
            g.drawHorizontalLine ((int) std::lround (y), (float) area.getX(), (float) area.getRight());
            g.setColour (colours().textDim);
            g.drawText (db, area.getX() - 44, (int) y - 8, 38, 16, juce::Justification::centredRight);
        }
    }
    g.setColour (colours().track.brighter (0.3f));
    g.drawHorizontalLine ((int) centreY, (float) area.getX(), (float) area.getRight());

    // An empty signal still gets its grid, but there are no samples to read.
    if (numSamples == 0)
        return;

    // One column per pixel: the range between minimum and maximum, and the
    // RMS level brighter inside it.
    for (int x = 0; x < area.getWidth(); ++x)
    {
        // A column ends where the next one starts, so no sample is skipped. With fewer samples
        // than pixels, the minimum length of one makes neighbours share a sample: for 100 samples
        // on 400 pixels, columns 0 to 3 all read sample 0. It also keeps the RMS divisor above
        // zero.
        const auto start = (juce::int64) ((double) x * numSamples / area.getWidth());
        const auto end = juce::jmax (start + 1, (juce::int64) ((double) (x + 1) * numSamples / area.getWidth()));

        // Starting both at zero ties each column to the centre line, even where all its samples
        // have one sign.
        float lo = 0.0f, hi = 0.0f;
        double sumSquares = 0.0;
        for (auto i = start; i < end && i < numSamples; ++i)
        {
            const float s = signal[(size_t) i];
            lo = juce::jmin (lo, s);
            hi = juce::jmax (hi, s);
            sumSquares += (double) s * s;
        }
        const auto rms = (float) std::sqrt (sumSquares / (double) (end - start));

        const float px = (float) (area.getX() + x);
        g.setColour (colours().accent.withAlpha (0.55f));
        // This part stops at full scale, and what lies beyond is drawn in the hot colour below.
        // The extra pixel keeps silence visible as a thin line.
        g.drawVerticalLine ((int) px, toY (juce::jmin (hi, 1.0f)), toY (juce::jmax (lo, -1.0f)) + 1.0f);
        g.setColour (colours().accent);
        // The RMS is symmetrical but the samples may not be, so it is limited to lo and hi and
        // stays inside the column's range.
        g.drawVerticalLine ((int) px, toY (juce::jmin (rms, hi)), toY (juce::jmax (-rms, lo)) + 1.0f);

        g.setColour (colours().hot);
        if (hi > 1.0f)
            g.drawVerticalLine ((int) px, toY (hi), toY (1.0f));
        if (lo < -1.0f)
            g.drawVerticalLine ((int) px, toY (-1.0f), toY (lo));
    }
}

// Each pixel column is one spectrum taken around the middle of its time slice, and each pixel row
// is a band of frequencies. The top is 20 kHz or half the sample rate, whichever is lower, as no
// bins exist above that.
void drawSpectrogram (juce::Image& image, juce::Rectangle<int> area, const std::vector<float>& signal, double sampleRate)
{
    const double top = juce::jmin (highestFrequency, sampleRate * 0.5);
    const double ratio = lowestFrequency / top;
    Spectrum spectrum (fftSizeFor (sampleRate));
    const double binWidth = sampleRate / spectrum.getSize();
    const auto numSamples = (juce::int64) signal.size();
    const int lastBin = spectrum.getSize() / 2;

    // Frequency at the top edge of each pixel row, and one below the last.
    std::vector<double> rowEdges ((size_t) area.getHeight() + 1);
    // Neighbouring edges have a constant ratio, which makes the axis logarithmic: row 0 starts at
    // the top frequency and the last edge is 20 Hz.
    for (int y = 0; y <= area.getHeight(); ++y)
        rowEdges[(size_t) y] = top * std::pow (ratio, (double) y / area.getHeight());

    std::vector<float> levels;
    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::writeOnly);

    for (int x = 0; x < area.getWidth(); ++x)
    {
        const auto centre = (juce::int64) std::llround (((double) x + 0.5) * (double) numSamples / area.getWidth());
        spectrum.analyse (signal, centre, levels);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            const double upper = rowEdges[(size_t) y] / binWidth;
            const double lower = rowEdges[(size_t) y + 1] / binWidth;
            float db;

            // Rows cover few hertz at the bottom and many at the top, so low rows can fall between
            // two bins while high rows span several. Each case needs its own way to get a level.
            if (upper - lower < 1.0)
            {
                // Narrower than a bin: interpolate at the row's centre.
                const double k = juce::jlimit (0.0, (double) lastBin, std::sqrt (upper * lower));
                // Stops one short of the last bin so that k0 + 1 exists. The square root above is
                // the centre on a logarithmic axis: edges at bins 4.5 and 4 give about 4.24, so
                // the level is 24 % of the way from bin 4 to bin 5.
                const int k0 = juce::jmin ((int) k, lastBin - 1);
                const auto frac = (float) (k - k0);
                db = levels[(size_t) k0] + (levels[(size_t) k0 + 1] - levels[(size_t) k0]) * frac;
            }
            else
            {
                db = Spectrum::floorDb;
                // Takes the loudest bin and not the average, so a narrow tone keeps its level in a
                // wide row. Edges at 10.3 and 12.7 cover bins 11 and 12. A row at least one bin
                // wide contains a whole bin number.
                for (int k = (int) std::ceil (lower); k <= juce::jmin ((int) upper, lastBin); ++k)
                    db = juce::jmax (db, levels[(size_t) k]);
            }

            pixels.setPixelColour (x, y, levelColour (db));
        }
    }
}

void drawFrequencyAxis (juce::Graphics& g, juce::Rectangle<int> area, double sampleRate)
{
    // Must be the same top as in drawSpectrogram, or the labels would no longer fit the picture.
    const double top = juce::jmin (highestFrequency, sampleRate * 0.5);
    const double span = std::log (top / lowestFrequency);

    g.setFont (labelFont());
    // At 48000 Hz the top is 20 kHz, already a mark, so none is added. At 8000 Hz the marks end at
    // 2 kHz and the top edge, 4 kHz, lies about 13 % of the axis above, so it gets its own label.
    std::vector<double> marks;
    for (double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        if (hz <= top)
            marks.push_back (hz);

    // The top edge, when it is not one of the marks and not crowded by one.
    if (std::log (top / marks.back()) / span > 0.05)
        marks.push_back (top);

    for (double hz : marks)
    {
        // The inverse of the row edges: 20 Hz lands on the bottom edge and the top frequency on
        // the top edge.
        const auto y = (float) area.getBottom() - (float) (std::log (hz / lowestFrequency) / span) * (float) area.getHeight();
        g.setColour (colours().textDim.withAlpha (0.25f));
        g.drawHorizontalLine ((int) std::lround (y), (float) area.getX(), (float) area.getRight());
        g.setColour (colours().textDim);
        g.drawText (frequencyLabel (hz), area.getX() - 44, (int) y - 8, 38, 16, juce::Justification::centredRight);
    }
}

void drawTimeAxis (juce::Graphics& g, const Layout& layout, double duration)
{
    // An empty signal has no duration to divide by, so it gets no time axis.
    if (duration <= 0.0)
        return;

    const double step = niceTimeStep (duration);
    const auto& spectrum = layout.spectrum;

    g.setFont (labelFont());
    // Multiplying avoids the error that adding steps would build up. The small allowance keeps the
    // final mark: 6 times 0.05 comes out slightly above 0.3 in floating point.
    for (int i = 0; i * step <= duration + 1e-9; ++i)
    {
        const double t = i * step;
        const auto x = (float) spectrum.getX() + (float) (t / duration) * (float) spectrum.getWidth();

        g.setColour (colours().track);
        g.drawVerticalLine ((int) std::lround (x), (float) layout.wave.getY(), (float) layout.wave.getBottom());
        g.setColour (colours().textDim.withAlpha (0.25f));
        g.drawVerticalLine ((int) std::lround (x), (float) spectrum.getY(), (float) spectrum.getBottom());

        g.setColour (colours().textDim);
        g.drawVerticalLine ((int) std::lround (x), (float) spectrum.getBottom(), (float) spectrum.getBottom() + 5.0f);
        g.drawText (timeLabel (t, step), (int) x - 30, spectrum.getBottom() + 7, 60, 16, juce::Justification::centred);
    }

    g.drawText ("time (s)", spectrum.getRight() - 80, spectrum.getBottom() + 24, 80, 16, juce::Justification::centredRight);
}

void drawColourBar (juce::Graphics& g, juce::Rectangle<int> bar)
{
    for (int y = 0; y < bar.getHeight(); ++y)
    {
        // Dividing by the height less one puts the top level exactly on the first row and the
        // bottom level on the last.
        const float db = topDb + (bottomDb - topDb) * (float) y / (float) (bar.getHeight() - 1);
        g.setColour (levelColour (db));
        g.fillRect (bar.getX(), bar.getY() + y, bar.getWidth(), 1);
    }
    g.setColour (colours().track);
    g.drawRect (bar);

    g.setFont (labelFont());
    g.setColour (colours().textDim);
    for (int db = 0; db >= (int) bottomDb; db -= 20)
    {
        // Uses the same scale as the rows above, so -40 sits 40 % of the way down.
        const auto y = bar.getY() + (int) std::lround ((float) db / bottomDb * (float) (bar.getHeight() - 1));
        g.drawText (juce::String (db), bar.getRight() + 6, y - 8, 40, 16, juce::Justification::centredLeft);
    }
    g.drawText ("dBFS", bar.getX() - 8, bar.getY() - 22, 50, 16, juce::Justification::centredLeft);
}
} // namespace

juce::Image SoundPlot::draw (const std::vector<float>& signal, double sampleRate, const juce::String& title,
                             const juce::String& subtitle)
{
    // A software image keeps its pixels in ordinary memory, where the spectrogram can write them
    // directly.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (colours().background);

    const auto layout = makeLayout();
    const double duration = (double) signal.size() / sampleRate;

    g.setColour (colours().text);
    g.setFont (titleFont());
    g.drawText (title, marginLeft, 12, width - marginLeft - marginRight, 24, juce::Justification::centredLeft);
    g.setColour (colours().textDim);
    g.setFont (labelFont());
    g.drawText (subtitle, marginLeft, 12, layout.spectrum.getWidth(), 24, juce::Justification::centredRight);

    // Has to come before the axes, because it replaces every pixel in its area and would wipe out
    // the grid lines.
    drawSpectrogram (image, layout.spectrum, signal, sampleRate);
    drawWaveform (g, layout.wave, signal);
    drawFrequencyAxis (g, layout.spectrum, sampleRate);
    drawTimeAxis (g, layout, duration);
    drawColourBar (g, layout.colourBar);

    g.setColour (colours().textDim);
    g.setFont (labelFont());
    g.drawText ("dBFS", 4, layout.wave.getY() - 22, 60, 16, juce::Justification::centredRight);
    g.drawText ("Hz", 4, layout.spectrum.getY() - 22, 60, 16, juce::Justification::centredRight);

    // Frames go last so that grid lines and waveform columns don't cut through them.
    g.setColour (colours().track);
    g.drawRect (layout.wave);
    g.drawRect (layout.spectrum);

    return image;
}

// Writes only to the temporary file; replacing the target is left to the caller. The stream is
// local and so is closed by the time the caller gets the result. Messages name the target, the
// path the user knows.
juce::Result SoundPlot::writePng (const juce::Image& image, juce::TemporaryFile& target)
{
    const auto path = target.getTargetFile().getFullPathName();

    juce::FileOutputStream out (target.getFile());
    if (out.failedToOpen())
        return juce::Result::fail ("cannot write " + path + ": " + out.getStatus().getErrorMessage());

    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        return juce::Result::fail ("cannot write " + path);

    // The stream buffers its output, so an error such as a full disk may show only once the rest
    // is flushed. The status is therefore read after this.
    out.flush();
    if (out.getStatus().failed())
        return juce::Result::fail ("cannot write " + path + ": " + out.getStatus().getErrorMessage());

    return juce::Result::ok();
}
