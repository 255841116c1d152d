# Builds the main form from the header that the mainwindow library generates.
set_property(SOURCE bench_mainclass.cpp PROPERTY SKIP_AUTOUIC ON)
qz_add_bench(bench_mainclass SOURCES bench_mainclass.cpp LIBS mainwindow chipresources)
