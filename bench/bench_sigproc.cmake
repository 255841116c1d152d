qz_add_bench(bench_sigproc SOURCES bench_sigproc.cpp LIBS processing)
pkg_check_modules(FFTW3_BENCH REQUIRED IMPORTED_TARGET fftw3)
target_link_libraries(bench_sigproc PRIVATE PkgConfig::FFTW3_BENCH)
