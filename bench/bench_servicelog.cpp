// The transfer log gets one line per packet for as long as the program runs. Appending must
// cost the same for the 100 000th record as for the first (and beyond, once the oldest lines
// are dropped), whether the log is hidden, as it is at start-up, or on screen. The patterns
// that read adapter replies and file requests must cost time linear in the text: a megabyte
// line built against backtracking costs per byte what a kilobyte line does.
#include "macro_reader.h"
#include "service_block.h"
#include "textpatterns.h"
#include "ui_service_block.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// A received status reply and a sent packet of eight bytes, alternately, as the adapters log.
// Each record arrives as a queued event, so the window's own events (layout, repaint) are
// handled between records, as in the program.
void appendRecords(service_block &window, int from, int count)
{
    static const QString packet = QString::fromLatin1("\x15\x02\x03\x5A\x00\x01\x7F\xFF", 8);
    for (int i = from; i < from + count; ++i) {
        if (i % 2)
            window.Write_log(QString::number(i) + QLatin1String(":OK\nOK\n"), QString(), 1, false);
        else
            window.Write_log(packet, QStringLiteral("QZ7324v2"), 0, false);
        QCoreApplication::processEvents();
    }
}

double secondsFor(service_block &window, int from, int count)
{
    QElapsedTimer timer;
    timer.start();
    appendRecords(window, from, count);
    return timer.nsecsElapsed() * 1e-9;
}

// Time per record of 2000 records at the start, before the 100 000th and before the 200 000th
// (by then the limit has dropped a tenth of the lines every 10 000 records), in one run; and
// the one record that makes the log drop its oldest tenth, which a shown log pays for with a
// layout of the whole text.
void logAppendIsFlat(benchmark::State &state)
{
    application();
    const bool onScreen = state.range(0) != 0;
    const int batch = 2000;
    const int limit = service_block::logLineLimit;
    double first = 0, near100k = 0, near200k = 0, drop = 0;
    for (auto _ : state) {
        service_block window;
        if (onScreen) {
            window.ui->tabWidget_2->addTab(window.ui->tab_6, QStringLiteral("Log"));
            window.ui->tabWidget_2->setCurrentWidget(window.ui->tab_6);
            window.show();
            QCoreApplication::processEvents();
        }
        first = secondsFor(window, 0, batch);
        appendRecords(window, batch, limit - 2 * batch - batch);
        near100k = secondsFor(window, limit - 2 * batch, batch);
        appendRecords(window, limit - batch, batch);
        drop = secondsFor(window, limit, 1);
        appendRecords(window, limit + 1, 2 * limit - 2 * batch - limit - 1);
        near200k = secondsFor(window, 2 * limit - 2 * batch, batch);
        state.SetIterationTime(first + near100k + near200k);
    }
    state.counters["first_us"] = first / batch * 1e6;
    state.counters["near100k_us"] = near100k / batch * 1e6;
    state.counters["near200k_us"] = near200k / batch * 1e6;
    state.counters["ratio_100k_to_first"] = near100k / first;
    state.counters["ratio_200k_to_first"] = near200k / first;
    state.counters["ratio_200k_to_100k"] = near200k / near100k;
    state.counters["drop_ms"] = drop * 1e3;
}
BENCHMARK(logAppendIsFlat)
    ->ArgName("onScreen")
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(logAppendIsFlat)
    ->ArgName("onScreen")
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

enum Pattern { TextReply, FilePath, IndexList, PauseValue };

QString adversarialLine(Pattern pattern, int length)
{
    QString unit;
    switch (pattern) {
    case TextReply:
        unit = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:");
        break; // runs of \w before ":"
    case FilePath:
        unit = QStringLiteral("a/");
        break; // folders, no name
    case IndexList:
        unit = QStringLiteral("[1111111111111111");
        break; // lists never closed
    case PauseValue:
        unit = QStringLiteral("pause(1111111111");
        break; // pauses never closed
    }
    QString line;
    while (line.size() < length)
        line += unit;
    if (pattern == TextReply)
        line = QString(length, QLatin1Char('a')) + QLatin1Char(':'); // one run as long as the line
    return line;
}

// Cost per byte of one adversarial line of `range(1)` bytes against one pattern.
void patternOnLongLine(benchmark::State &state)
{
    const auto pattern = static_cast<Pattern>(state.range(0));
    const QString line = adversarialLine(pattern, static_cast<int>(state.range(1)));
    const QByteArray tmf = line.toUtf8() + "\n01\n";
    for (auto _ : state) {
        switch (pattern) {
        case TextReply:
            benchmark::DoNotOptimize(textpatterns::looksLikeTextReply(line));
            break;
        case FilePath:
            benchmark::DoNotOptimize(textpatterns::isFilePath(line));
            break;
        case IndexList:
        case PauseValue: {
            QBuffer buffer;
            buffer.setData(tmf);
            buffer.open(QIODevice::ReadOnly);
            macro_reader reader;
            reader.parseTmf(buffer);
            benchmark::DoNotOptimize(reader.itemList());
            break;
        }
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(patternOnLongLine)
    ->ArgNames({"pattern", "bytes"})
    ->ArgsProduct({{TextReply, FilePath, IndexList, PauseValue}, {1 << 10, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
