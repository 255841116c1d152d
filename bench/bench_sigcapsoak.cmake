# A soak run rather than a Google Benchmark: a plain program run by hand with
# scripts/soak-sigcap.sh. Needs the simulated board, which is built with the tests.
if(TARGET usbsim)
  add_executable(bench_sigcapsoak bench_sigcapsoak.cpp)
  target_link_libraries(bench_sigcapsoak PRIVATE sigcapui usbsim)
endif()
