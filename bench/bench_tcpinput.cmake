qz_add_bench(bench_tcpinput SOURCES bench_tcpinput.cpp LIBS processing)
# The client of the stream that the tests use.
target_include_directories(bench_tcpinput PRIVATE ${PROJECT_SOURCE_DIR}/tests/sigcap/processing)
