# The benchmark reaches the log page through the header that the service library generates.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/bench_servicelog.cpp PROPERTY SKIP_AUTOUIC ON)
qz_add_bench(bench_servicelog SOURCES bench_servicelog.cpp LIBS service)
