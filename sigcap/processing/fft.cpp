/*
 * Computes forward complex transforms of a power-of-two length through FFTW, reusing one plan per
 * length and layout from a process-wide cache whose planner calls are serialised by a mutex, while
 * the transforms themselves run on the caller's arrays without the lock. It also hands out cached
 * real-input plans to other code, and keeps a plain radix-2 bit-reversal and butterfly pair that
 * compute the same transform step by step.
 */
#include "fft.h"
#include "fftwplans.h"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

static_assert(sizeof(FftComplex) == sizeof(fftw_complex), "FftComplex must match FFTW's layout");

namespace {

// FFTW's planner is not thread-safe; executing a finished plan on new arrays is. Plans are made
// once per length and layout and kept for the life of the process.
class PlanCache
{
public:
    // The cache lives in a function-local static, so its plans are destroyed only when the process
    // exits.
    ~PlanCache()
    {
        for (auto &entry : plans)
            fftw_destroy_plan(entry.second);
        for (auto &entry : realPlans)
            fftw_destroy_plan(entry.second);
    }

    fftw_plan forward(unsigned n, bool inPlace, bool aligned)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto key = std::make_tuple(n, inPlace, aligned);
        auto it = plans.find(key);
        if (it != plans.end())
            return it->second;
        // The plan is made on scratch arrays that are freed at once; FFTW_ESTIMATE leaves them
        // untouched, and fftw_execute_dft later applies the plan to the caller's arrays of the
        // same layout.
        fftw_complex *a = fftw_alloc_complex(n);
        fftw_complex *b = inPlace ? a : fftw_alloc_complex(n);
        // Plans made without FFTW_UNALIGNED expect arrays aligned as fftw_alloc gives them, so the
        // key keeps the two kinds apart.
        const unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : unsigned(FFTW_UNALIGNED));
        fftw_plan plan = fftw_plan_dft_1d(int(n), a, b, FFTW_FORWARD, flags);
        if (b != a)
            fftw_free(b);
        fftw_free(a);
        plans.emplace(key, plan);
        return plan;
    }

    fftw_plan realForward(unsigned n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = realPlans.find(n);
        if (it != realPlans.end())
            return it->second;
        double *a = fftw_alloc_real(n);
        // A real-to-complex transform of length n has n / 2 + 1 outputs.
        fftw_complex *b = fftw_alloc_complex(n / 2 + 1);
        fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), a, b, FFTW_ESTIMATE);
        fftw_free(b);
        fftw_free(a);
        realPlans.emplace(n, plan);
        return plan;
    }

private:
    std::mutex mutex;
    std::map<std::tuple<unsigned, bool, bool>, fftw_plan> plans;
    std::map<unsigned, fftw_plan> realPlans;
};

PlanCache &planCache()
{
    static PlanCache cache;
    return cache;
}

bool isPowerOfTwo(unsigned n)
{
    // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, 12 & 11 is 8.
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

fftw_plan sharedRealForwardPlan(unsigned n)
{
    return planCache().realForward(n);
}

bool FftForward(const FftComplex *in, FftComplex *out, unsigned n)
{
    // The 1 << 30 bound keeps int(n) positive for FFTW's planner.
    if (!in || !out || !isPowerOfTwo(n) || n > (1u << 30))
        return false;
    // An out-of-place complex plan leaves its input as it was, so dropping const is sound.
    auto *src = reinterpret_cast<fftw_complex *>(const_cast<FftComplex *>(in));
    auto *dst = reinterpret_cast<fftw_complex *>(out);
    const bool inPlace = src == dst;
    const bool aligned = fftw_alignment_of(reinterpret_cast<double *>(src)) == 0
                         && fftw_alignment_of(reinterpret_cast<double *>(dst)) == 0;
    fftw_execute_dft(planCache().forward(n, inPlace, aligned), src, dst);
    return true;
}

void FftBitReverse(const FftComplex *in, FftComplex *out, unsigned n)
{
    unsigned j = 0;
    // j counts in reversed bit order, adding one at the top bit and carrying downward; for n = 8,
    // i = 1, 2, 3 give j = 4, 2, 6.
    for (unsigned i = 0; i < n; ++i) {
        out[j] = in[i];
        unsigned m = n / 2;
        while ((j & m) != 0) {
            j &= ~m;
            m /= 2;
        }
        j |= m;
    }
}

void FftButterflies(FftComplex *data, unsigned n)
{
    for (unsigned c = 1; c < n; c *= 2) {
        const double theta = -M_PI / c;
        const double s = std::sin(theta / 2);
        // wpr is cos(theta) - 1, written as -2 sin^2(theta / 2) to keep precision for small
        // angles; each step multiplies w by exp(i * theta).
        const double wpr = -2.0 * s * s;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned m = 0; m < c; ++m) {
            for (unsigned i = m; i < n; i += 2 * c) {
                const unsigned j = i + c;
                const double tr = wr * data[j].re - wi * data[j].im;
                const double ti = wr * data[j].im + wi * data[j].re;
                data[j].re = data[i].re - tr;
                data[j].im = data[i].im - ti;
                data[i].re += tr;
                data[i].im += ti;
            }
            // The old real part is kept because wr is replaced before wi uses it.
            const double oldR = wr;
            wr = wr + wr * wpr - wi * wpi;
            wi = wi + wi * wpr + oldR * wpi;
        }
    }
}
