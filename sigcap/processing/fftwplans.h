#pragma once

// Plans of FFTW shared by every transform of the process. Making a plan goes through one lock
// (FFTW's planner is not thread-safe); executing a finished plan on new arrays needs none.

#include <fftw3.h>

// Real-input forward plan of length n, out of place, for arrays aligned as fftw_alloc_* gives.
fftw_plan sharedRealForwardPlan(unsigned n);
