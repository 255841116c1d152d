# Needs the simulated board, which is built with the tests.
if(TARGET usbsim)
  qz_add_bench(bench_stream SOURCES bench_stream.cpp LIBS cy3device usbsim)
endif()
