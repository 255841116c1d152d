qz_add_bench(bench_regtable SOURCES bench_regtable.cpp LIBS regmap)
