#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// Short-time spectra of a signal for the spectrogram: a Hann-windowed frame
// centred on a given sample, transformed by a radix-2 FFT, as levels in dBFS
// (a full-scale sine reads 0 dB at its bin).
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
    void transform();

    int size;
    std::vector<double> window;
    std::vector<std::complex<double>> twiddles;
    std::vector<int> bitReversed;
    std::vector<std::complex<double>> data;
    double amplitudeScale = 1.0;
};
