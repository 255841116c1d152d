// The bitwise table caches nothing: every repaint recomputes each visible cell from the map
// buffers. A full pass over the largest map (text, colour and alignment of every cell) must
// stay well inside one frame (16 ms) so that scrolling and live refreshes stay smooth.
#include "regmapclass.h"
#include "regtablemodel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

static void fullTablePass(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);
    RegMapClass map(QStringLiteral("QZ7324v2"), 0, 8, 128);
    for (int i = 0; i < map.size; ++i) {
        map.rd[i] = static_cast<unsigned char>(i * 37);
        map.wr[i] = static_cast<unsigned char>(i * 41);
    }
    RegTableModel model(&map, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c) {
                const QModelIndex index = model.index(r, c);
                benchmark::DoNotOptimize(model.data(index, Qt::DisplayRole));
                benchmark::DoNotOptimize(model.data(index, Qt::BackgroundRole));
                benchmark::DoNotOptimize(model.data(index, Qt::TextAlignmentRole));
            }
    }
    state.counters["cells"] = model.rowCount() * model.columnCount();
}
BENCHMARK(fullTablePass)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
