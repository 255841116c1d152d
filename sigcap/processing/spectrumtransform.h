#pragma once

#include "fft.h"

#include <array>
#include <cstdint>

// The power spectrum of one channel: the first FFT_SIZE sample instants of a collection, each
// taken at its level and weighted by a symmetric Hann window, transformed, and the first
// FFT_SIZE / 2 bins given as 10 * log10(re^2 + im^2). The input is real, so a real-input
// transform gives the same bins for half the work. Not thread-safe: one object per thread.
class SpectrumTransform
{
public:
    static constexpr int kBins = FFT_SIZE / 2;
    // A bin of zero power would be minus infinity and stay so in the spectrum window's running
    // average for ever; it is given this floor instead (far below any bin a sample can reach).
    static constexpr double kFloorDb = -300.0;

    SpectrumTransform();
    ~SpectrumTransform();
    SpectrumTransform(const SpectrumTransform &) = delete;
    SpectrumTransform &operator=(const SpectrumTransform &) = delete;

    // `bytes` holds at least FFT_SIZE instants; `levels` gives each byte's level of the channel.
    void powerSpectrum(const uint8_t *bytes, const std::array<double, 256> &levels, double *outDb);

    // w[i] = 0.5 - 0.5 * cos(2 * pi * i / (FFT_SIZE - 1)).
    const double *window() const { return windowWeights; }

private:
    double *windowWeights;
    double *input;
    void *output; // FFT_SIZE / 2 + 1 complex bins
};
