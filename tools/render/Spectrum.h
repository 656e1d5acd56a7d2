#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// Short-time spectra of a signal for the spectrogram: a Hann-windowed frame
// centred on a given sample, transformed by the framework's FFT, as levels in
// dBFS (a full-scale sine reads 0 dB at its bin).
class Spectrum
{
public:
    explicit Spectrum (int fftSize);   // a power of two

    int getSize() const noexcept { return size; }

    // Levels of bins 0..size/2 into `levelsDb`; samples outside the signal
    // count as silence.
    void analyse (const std::vector<float>& signal, std::int64_t centre, std::vector<float>& levelsDb);

    static constexpr float floorDb = -160.0f;

private:
    int size;
    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    std::vector<float> data;   // the frame, then its magnitudes; twice the size, as the transform works in place
    float amplitudeScale;
};
