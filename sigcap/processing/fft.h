#pragma once

// Forward Fourier transform of the spectrum window. FftForward is the one the program uses
// (FFTW underneath); FftBitReverse and FftButterflies are the plain radix-2 form that defines
// the expected results, kept for the tests and for any reader who wants to follow the maths.

#include <cstdint>

struct FftComplex
{
    double re;
    double im;
};

constexpr unsigned FFT_SIZE = 65536;

// X[k] = sum over m of in[m] * exp(-2*pi*i*m*k/n), no normalisation. Returns false, with out
// untouched, for a null array, n = 0 or an n that is not a power of two. `in` is not changed;
// in == out transforms in place. Safe to call from any thread.
bool FftForward(const FftComplex *in, FftComplex *out, unsigned n);

// Copies in[0..n) into out in bit-reversed index order (n a power of two).
void FftBitReverse(const FftComplex *in, FftComplex *out, unsigned n);

// Radix-2 decimation-in-time butterflies over data already in bit-reversed order, in place,
// with the twiddle factors advanced by the trigonometric recurrence (two sines per stage).
void FftButterflies(FftComplex *data, unsigned n);
