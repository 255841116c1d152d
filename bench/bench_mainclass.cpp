// Start-up of the program: MainClass builds every window, binds every register-bound widget
// of every window, makes the maps and starts its worker. The target is under half a second.
// The baseline is the bare main form (the same form on a plain window, nothing bound), built
// in the same run, so the figure can be read as a ratio whatever the machine.
#include "mainclass.h"
#include "messagesink.h"
#include "serialportcatalog.h"
#include "ui_mainclass.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

class SilentSink : public MessageSink
{
public:
    void showMessage(const QString &) override {}
};

void bareMainForm(benchmark::State &state)
{
    for (auto _ : state) {
        auto window = std::make_unique<QMainWindow>();
        Ui_MainClass ui;
        ui.setupUi(window.get());
        benchmark::DoNotOptimize(ui.centralWidget);
        // Only building counts, not tearing down.
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

void wholeProgram(benchmark::State &state)
{
    for (auto _ : state) {
        auto window = std::make_unique<MainClass>();
        benchmark::DoNotOptimize(window.get());
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(bareMainForm)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeProgram)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No serial port is searched for real and no message box waits: the start-up load of a
    // default.hex that is not there reports to a sink that keeps nothing.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    StaticSerialPortCatalog ports;
    SerialPortCatalog::install(&ports);
    SilentSink sink;
    MessageSink::install(&sink);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    MessageSink::install(nullptr);
    SerialPortCatalog::install(nullptr);
    return 0;
}
