// Start-up of the capture window to its first paint: construction (form, spectrum window,
// device and processor with their threads), show, and the event loop until the window's
// first paint event, against a bare QMainWindow of the same size in the same run. Tearing
// each window down is not timed. Runs on the platform it is given (xvfb-run for a real X
// server), offscreen when there is no display.
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Notes the first paint event of any widget of one window.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *watched) : window(watched) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType()
            && static_cast<QWidget *>(object)->window() == window)
            painted = true;
        return false;
    }

private:
    QWidget *window;
};

template <typename Window>
void firstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<Window>();
        FirstPaint watch(window.get());
        window->resize(860, 450);
        window->show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void bareMainWindow(benchmark::State &state)
{
    firstPaint<QMainWindow>(state);
}

void captureWindow(benchmark::State &state)
{
    firstPaint<MainWindow>(state);
}

} // namespace

BENCHMARK(bareMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(captureWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows' developer lines would only fill the report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    // The platform's own first-time costs (fonts, the connection to the display) belong to
    // neither window: one warm-up window pays them.
    {
        QMainWindow warmUp;
        FirstPaint watch(&warmUp);
        warmUp.show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
