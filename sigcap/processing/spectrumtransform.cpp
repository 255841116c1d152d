#include "spectrumtransform.h"
#include "fftwplans.h"

#include <cmath>

namespace {

// 10 * log10(p) as a multiple of the natural logarithm, which the C library computes about twice
// as fast as log10 and to the same accuracy.
constexpr double kDbPerNeper = 4.3429448190325182765; // 10 / ln 10
// Power of kFloorDb: 10^-30.
constexpr double kFloorPower = 1e-30;

} // namespace

SpectrumTransform::SpectrumTransform()
    : windowWeights(fftw_alloc_real(FFT_SIZE)),
      input(fftw_alloc_real(FFT_SIZE)),
      output(fftw_alloc_complex(FFT_SIZE / 2 + 1))
{
    for (unsigned i = 0; i < FFT_SIZE; ++i)
        windowWeights[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (FFT_SIZE - 1));
    for (unsigned i = 0; i < FFT_SIZE; ++i)
        input[i] = 0.0;
}

SpectrumTransform::~SpectrumTransform()
{
    fftw_free(output);
    fftw_free(input);
    fftw_free(windowWeights);
}

void SpectrumTransform::powerSpectrum(const uint8_t *bytes, const std::array<double, 256> &levels,
                                      double *outDb)
{
    const double *lv = levels.data();
    for (unsigned i = 0; i < FFT_SIZE; ++i)
        input[i] = lv[bytes[i]] * windowWeights[i];
    auto *bins = static_cast<fftw_complex *>(output);
    fftw_execute_dft_r2c(sharedRealForwardPlan(FFT_SIZE), input, bins);
    for (int k = 0; k < kBins; ++k) {
        const double power = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
        outDb[k] = power >= kFloorPower ? kDbPerNeper * std::log(power) : kFloorDb;
    }
}
