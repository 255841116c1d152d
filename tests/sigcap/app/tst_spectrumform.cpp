// The spectrum window: its four graphs, the running average of the spectra it is sent, and
// the frequency axis that follows the main window's sample rate.
#include "spectrumform.h"

#include <qcustomplot.h>

#include <QFile>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Bins are keyed at i times half the sample rate over kBins, so the expected key of 53/65536 at
// bin 1 for the default 53 MHz rate (26.5/32768) means kBins is 32768.
constexpr int kBins = SpectrumForm::kBins;

// Looks the plot up by object name, so it returns null if the plot is renamed; the construction
// test checks it is found before the other tests rely on it.
QCustomPlot *plotOf(SpectrumForm &form)
{
    return form.findChild<QCustomPlot *>(QStringLiteral("plotSpectrum"));
}

// A spectrum that is exactly the full length ProcessData accepts, with every bin at the same
// level.
QVector<double> constant(double level)
{
    return QVector<double>(kBins, level);
}

// The value graph `channel` shows at bin i.
double shown(SpectrumForm &form, int channel, int i)
{
    // Steps i points into the graph's key-sorted data with no bounds check, so the graph must
    // already hold at least i+1 points, which means a full spectrum has been processed for that
    // channel.
    return (plotOf(form)->graph(channel)->data()->constBegin() + i)->value;
}

double shownKey(SpectrumForm &form, int channel, int i)
{
    return (plotOf(form)->graph(channel)->data()->constBegin() + i)->key;
}

// Stands in for the processor: its spectrum signal, as the main window connects it.
class SpectrumSource : public QObject
{
    Q_OBJECT
signals:
    // Same argument list as SpectrumForm::ProcessData, so both the SIGNAL/SLOT text form and the
    // member-function form of connect can join the two.
    void FFTData(QVector<double> *data, int channel);
};

} // namespace

// Each slot builds its own SpectrumForm, so averages, factors and axis ranges never carry over
// between tests; every _data slot supplies the rows for the slot of the same name without the
// suffix.
class tst_spectrumform : public QObject
{
    Q_OBJECT
private slots:
    void linkedPlotLibrary_isTheQt5Build();
    void construction_fourEmptyGraphsAxesAndDefaults();
    void processData_averagesWithTheFactor_data();
    void processData_averagesWithTheFactor();
    void processData_eachChannelKeepsItsOwnAverage();
    void processData_reachedThroughAQueuedSpectrumSignal_data();
    void processData_reachedThroughAQueuedSpectrumSignal();
    void processData_givesTheVectorBackOnceItHasBeenRead();
    void processData_ignoresShortSpectraBadChannelsAndNull_data();
    void processData_ignoresShortSpectraBadChannelsAndNull();
    void processData_keepsAverageFiniteWhateverItIsSent_data();
    void processData_keepsAverageFiniteWhateverItIsSent();
    void processData_factorBelowOneShowsTheLatestSpectrum();
    void setupChannels_showsTickedGraphsAndSpansHalfTheRate_data();
    void setupChannels_showsTickedGraphsAndSpansHalfTheRate();
    void setupChannels_keepsAveragesAndTheNextSpectrumTakesTheNewKeys();
    void dragAndWheel_moveAndScaleTheFrequencyAxisOnly();
};

// Reads the process's memory map, which exists only on Linux. It passes when the plain
// libQCustomPlot.so is mapped and no Qt 6 library or Qt 6 build of the plot library is.
void tst_spectrumform::linkedPlotLibrary_isTheQt5Build()
{
    SpectrumForm form;
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQCustomPlot.so"));
    QVERIFY(!mapped.contains("libQCustomPlotQt6"));
    QVERIFY(!mapped.contains("libQt6"));
}

void tst_spectrumform::construction_fourEmptyGraphsAxesAndDefaults()
{
    SpectrumForm form;
    QCOMPARE(form.objectName(), QStringLiteral("SpectrumForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form.size(), QSize(641, 447));
    QVERIFY(form.isWindow());
    QVERIFY(form.isHidden());
    // The factor is a public field that the tests set directly between spectra; the form reads it
    // on each ProcessData call.
    QCOMPARE(form.averageFactor, 10);
    QCOMPARE(form.layout()->contentsMargins(), QMargins(3, 3, 3, 3));

    QCustomPlot *plot = plotOf(form);
    QVERIFY(plot);
    QCOMPARE(form.layout()->indexOf(plot), 0);
    QCOMPARE(plot->graphCount(), 4);
    const QColor pens[] = {Qt::blue, Qt::red, Qt::black, Qt::green};
    for (int c = 0; c < 4; ++c) {
        QCPGraph *graph = plot->graph(c);
        QCOMPARE(graph->pen().color(), pens[c]);
        QVERIFY(graph->visible());
        QVERIFY(graph->data()->isEmpty());
        QCOMPARE(graph->keyAxis(), plot->xAxis);
        QCOMPARE(graph->valueAxis(), plot->yAxis);
    }
    // The 26.5 MHz upper bound is half of the default 53 MHz rate, the same span
    // SetupChannels(53.0, ...) restores in the drag test.
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 26.5));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 100));
    QCOMPARE(plot->xAxis->label(), QStringLiteral("Frequency, MHz"));
    QCOMPARE(plot->yAxis->label(), QStringLiteral("Amplitude"));
    QVERIFY(plot->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(plot->interactions().testFlag(QCP::iRangeZoom));
    // Drag and zoom act on the frequency axis only, which is why the drag test expects the
    // amplitude range to stay at 0..100.
    QCOMPARE(plot->axisRect()->rangeDrag(), Qt::Horizontal);
    QCOMPARE(plot->axisRect()->rangeZoom(), Qt::Horizontal);
}

void tst_spectrumform::processData_averagesWithTheFactor_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<QVector<double>>("levels");
    QTest::addColumn<QVector<double>>("averages");

    QTest::newRow("factor 1 shows each spectrum")
        << 1 << QVector<double>{50, -20, 73.25} << QVector<double>{50, -20, 73.25};
    // The average starts at 0 and moves 1/factor of the way toward each spectrum. For factor 10:
    // 50/10 = 5, then 5 + 45/10 = 9.5, then 9.5 + 40.5/10 = 13.55.
    QTest::newRow("factor 10 climbs a tenth of the way")
        << 10 << QVector<double>{50, 50, 50} << QVector<double>{5, 9.5, 13.55};
    // Factor 4: 80/4 = 20, then 20 + 60/4 = 35, then the step to 0 gives 35 - 35/4 = 26.25.
    QTest::newRow("factor 4 follows a step down")
        << 4 << QVector<double>{80, 80, 0} << QVector<double>{20, 35, 26.25};
}

void tst_spectrumform::processData_averagesWithTheFactor()
{
    QFETCH(int, factor);
    QFETCH(QVector<double>, levels);
    QFETCH(QVector<double>, averages);

    SpectrumForm form;
    form.averageFactor = factor;
    // One accepted spectrum must cause exactly one replot, so the count is compared against the
    // number of spectra sent so far.
    QSignalSpy replots(plotOf(form), &QCustomPlot::afterReplot);
    QVERIFY(replots.isValid());
    for (int n = 0; n < levels.size(); ++n) {
        QVector<double> spectrum = constant(levels[n]);
        form.ProcessData(&spectrum, 1);
        QCOMPARE(replots.count(), n + 1);
        QCOMPARE(plotOf(form)->graph(1)->data()->size(), kBins);
        // Samples both ends and an interior bin, so a partial or shifted average would show up
        // without checking all 32768 values.
        for (int i : {0, 1, 12345, kBins - 1})
            QVERIFY2(
                qAbs(shown(form, 1, i) - averages[n]) < 1e-9,
                qPrintable(QStringLiteral("spectrum %1, bin %2: %3").arg(n).arg(i).arg(shown(form, 1, i))));
        // The processor's vector is only read.
        QCOMPARE(spectrum, constant(levels[n]));
    }
    // Keys come from the default rate: bin i sits at i * 26.5 / kBins MHz.
    QCOMPARE(shownKey(form, 1, 0), 0.0);
    QCOMPARE(shownKey(form, 1, 1), 53.0 / 65536);
    QCOMPARE(shownKey(form, 1, kBins - 1), 32767 * 53.0 / 65536);
    for (int c : {0, 2, 3})
        QVERIFY(plotOf(form)->graph(c)->data()->isEmpty());
}

void tst_spectrumform::processData_eachChannelKeepsItsOwnAverage()
{
    SpectrumForm form;
    form.averageFactor = 2;
    // Only channel 2 gets the peaked vector; the other channels get a fresh flat vector at 20, 40
    // or 80 on every round.
    QVector<double> peak = constant(10);
    peak[4000] = 90;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 4; ++c) {
            QVector<double> flat = constant(20 * (c + 1));
            form.ProcessData(c == 2 ? &peak : &flat, c);
        }
    // Three spectra at weight 1/2: 7/8 of the way from 0.
    QCOMPARE(shown(form, 0, 4000), 17.5);
    QCOMPARE(shown(form, 1, 4000), 35.0);
    QCOMPARE(shown(form, 2, 4000), 78.75);
    QCOMPARE(shown(form, 2, 3999), 8.75);
    QCOMPARE(shown(form, 3, 4000), 70.0);
}

void tst_spectrumform::processData_reachedThroughAQueuedSpectrumSignal_data()
{
    QTest::addColumn<bool>("bySignature");
    QTest::newRow("by signature text") << true;
    QTest::newRow("by member function") << false;
}

void tst_spectrumform::processData_reachedThroughAQueuedSpectrumSignal()
{
    QFETCH(bool, bySignature);

    SpectrumForm form;
    form.averageFactor = 1;
    SpectrumSource source;
    // Queued in both cases, so ProcessData runs only when the event loop delivers the call, not
    // inside emit.
    const QMetaObject::Connection connection =
        bySignature ? connect(&source, SIGNAL(FFTData(QVector<double> *, int)), &form,
                              SLOT(ProcessData(QVector<double> *, int)), Qt::QueuedConnection)
                    : connect(&source, &SpectrumSource::FFTData, &form, &SpectrumForm::ProcessData,
                              Qt::QueuedConnection);
    QVERIFY(connection);

    // The pointer crosses as it is: the window reads the sender's vector when the event runs.
    QVector<double> spectrum = constant(12);
    emit source.FFTData(&spectrum, 3);
    // Still empty straight after emit, which proves delivery is deferred.
    QVERIFY(plotOf(form)->graph(3)->data()->isEmpty());
    // Overwritten before delivery: if the window reads 34 rather than 12, the pointer reached it
    // uncopied.
    spectrum = constant(34);
    // Spins the event loop for up to 5 s until the queued call has filled graph 3.
    QTRY_COMPARE_WITH_TIMEOUT(plotOf(form)->graph(3)->data()->size(), kBins, 5000);
    QCOMPARE(shown(form, 3, 0), 34.0);
}

void tst_spectrumform::processData_givesTheVectorBackOnceItHasBeenRead()
{
    SpectrumForm form;
    form.averageFactor = 1;
    QVector<double> spectrum = constant(60);
    // What the graph shows when the vector is given back, and whether the vector may then be
    // written again without the graph changing.
    QVector<int> channels;
    QVector<double> shownAtTake;
    // Same-thread connection, so the lambda runs inside ProcessData. It records what the graph
    // already shows, then scribbles over the vector to prove the graph no longer depends on it.
    connect(&form, &SpectrumForm::SpectrumTaken, this, [&](int channel) {
        channels << channel;
        shownAtTake << shown(form, channel, 0);
        spectrum.fill(-50);
    });
    form.ProcessData(&spectrum, 2);
    QCOMPARE(channels, QVector<int>{2});
    QCOMPARE(shownAtTake, QVector<double>{60});
    // The last bin still reads 60 after the vector was filled with -50, so the values were copied
    // into the graph before SpectrumTaken fired.
    QCOMPARE(shown(form, 2, kBins - 1), 60.0);
}

void tst_spectrumform::processData_ignoresShortSpectraBadChannelsAndNull_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("null");

    QTest::newRow("one value short") << kBins - 1 << 0 << false;
    QTest::newRow("empty") << 0 << 3 << false;
    QTest::newRow("channel -1") << kBins << -1 << false;
    QTest::newRow("channel 4") << kBins << 4 << false;
    QTest::newRow("no vector") << kBins << 0 << true;
}

void tst_spectrumform::processData_ignoresShortSpectraBadChannelsAndNull()
{
    QFETCH(int, size);
    QFETCH(int, channel);
    QFETCH(bool, null);

    SpectrumForm form;
    form.averageFactor = 1;
    QVector<double> earlier = constant(40);
    // Factor 1 puts every graph at exactly 40, a known state that the refused call must leave
    // untouched.
    for (int c = 0; c < 4; ++c)
        form.ProcessData(&earlier, c);

    QSignalSpy replots(plotOf(form), &QCustomPlot::afterReplot);
    QSignalSpy taken(&form, &SpectrumForm::SpectrumTaken);
    QVector<double> spectrum(size, 90);
    // Each row breaks one rule: length below kBins, channel outside 0..3, or a null pointer.
    form.ProcessData(null ? nullptr : &spectrum, channel);
    // A refused spectrum is not drawn, so no replot happens.
    QCOMPARE(replots.count(), 0);
    // Refused, and given back all the same.
    QCOMPARE(taken.count(), 1);
    // The channel is handed back as given, even -1 or 4, so the sender can match the return to its
    // request.
    QCOMPARE(taken.at(0).at(0).toInt(), channel);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(plotOf(form)->graph(c)->data()->size(), kBins);
        QCOMPARE(shown(form, c, 0), 40.0);
    }
    // A full spectrum for the same channel afterwards still counts.
    if (channel >= 0 && channel < 4) {
        QVector<double> full = constant(90);
        form.ProcessData(&full, channel);
        QCOMPARE(shown(form, channel, 0), 90.0);
    }
}

void tst_spectrumform::processData_keepsAverageFiniteWhateverItIsSent_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("held");

    const double inf = std::numeric_limits<double>::infinity();
    // A bin of zero power comes as 10 log10(0), minus infinity.
    QTest::newRow("zero power") << -inf << SpectrumForm::kFloorDb;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << SpectrumForm::kFloorDb;
    QTest::newRow("far below the floor") << -1e6 << SpectrumForm::kFloorDb;
    QTest::newRow("infinite power") << inf << SpectrumForm::kCeilingDb;
    QTest::newRow("just above the floor") << -299.5 << -299.5;
}

void tst_spectrumform::processData_keepsAverageFiniteWhateverItIsSent()
{
    QFETCH(double, level);
    QFETCH(double, held);

    SpectrumForm form;
    form.averageFactor = 1;
    QVector<double> spectrum = constant(60);
    spectrum[100] = level;
    form.ProcessData(&spectrum, 2);
    // Only the bad bin is clamped; its neighbour keeps 60.
    QCOMPARE(shown(form, 2, 100), held);
    QCOMPARE(shown(form, 2, 99), 60.0);

    // The next ordinary spectra pull the bin back like any other.
    form.averageFactor = 2;
    QVector<double> ordinary = constant(60);
    form.ProcessData(&ordinary, 2);
    form.ProcessData(&ordinary, 2);
    QVERIFY(std::isfinite(shown(form, 2, 100)));
    // At factor 2 each spectrum halves the distance to 60, so two of them leave a quarter of it.
    // For held = -299.5 this gives 60 - 359.5/4 = -29.875.
    QCOMPARE(shown(form, 2, 100), 60 + (held - 60) / 4);
}

void tst_spectrumform::processData_factorBelowOneShowsTheLatestSpectrum()
{
    SpectrumForm form;
    // Factors of 0 and -3 behave like 1: each spectrum replaces the shown values instead of
    // dividing by zero or flipping sign.
    form.averageFactor = 0;
    QVector<double> spectrum = constant(42);
    form.ProcessData(&spectrum, 0);
    QCOMPARE(shown(form, 0, 0), 42.0);
    form.averageFactor = -3;
    spectrum = constant(24);
    form.ProcessData(&spectrum, 0);
    QCOMPARE(shown(form, 0, kBins - 1), 24.0);
}

void tst_spectrumform::setupChannels_showsTickedGraphsAndSpansHalfTheRate_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QVector<bool>>("ticked");
    QTest::addColumn<double>("half");

    QTest::newRow("53 MHz, all four") << 53.0 << QVector<bool>{true, true, true, true} << 26.5;
    QTest::newRow("100 MHz, CH2 and CH4") << 100.0 << QVector<bool>{false, true, false, true} << 50.0;
    QTest::newRow("1 MHz, none") << 1.0 << QVector<bool>{false, false, false, false} << 0.5;
    QTest::newRow("200 MHz, CH1") << 200.0 << QVector<bool>{true, false, false, false} << 100.0;
    // The span is rate/2: 16.368 MHz gives 8.184.
    QTest::newRow("16.368 MHz, CH3") << 16.368 << QVector<bool>{false, false, true, false} << 8.184;
}

void tst_spectrumform::setupChannels_showsTickedGraphsAndSpansHalfTheRate()
{
    QFETCH(double, rate);
    QFETCH(QVector<bool>, ticked);
    QFETCH(double, half);

    SpectrumForm form;
    QCustomPlot *plot = plotOf(form);
    QSignalSpy replots(plot, &QCustomPlot::afterReplot);
    form.SetupChannels(rate, ticked[0], ticked[1], ticked[2], ticked[3]);
    // One SetupChannels call gives exactly one replot, whatever the rate and boxes.
    QCOMPARE(replots.count(), 1);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(plot->graph(c)->visible(), ticked[c]);
    QCOMPARE(plot->xAxis->range().lower, 0.0);
    QCOMPARE(plot->xAxis->range().upper, half);
    // Setup resets only the frequency axis; the amplitude range keeps its 0..100 default.
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 100));

    form.averageFactor = 1;
    QVector<double> spectrum = constant(30);
    form.ProcessData(&spectrum, 0);
    // Keys for the next spectrum use the new rate: the last bin lands at (kBins - 1) * half /
    // kBins, just short of the axis end.
    QCOMPARE(shownKey(form, 0, kBins - 1), (kBins - 1) * half / kBins);
}

void tst_spectrumform::setupChannels_keepsAveragesAndTheNextSpectrumTakesTheNewKeys()
{
    SpectrumForm form;
    form.averageFactor = 2;
    QVector<double> spectrum = constant(80);
    form.ProcessData(&spectrum, 0);
    // Factor 2 from 0: 80/2 = 40.
    QCOMPARE(shown(form, 0, 7), 40.0);

    form.SetupChannels(100.0, false, true, true, true);
    QVERIFY(!plotOf(form)->graph(0)->visible());
    // Hidden, the graph keeps its average and its old keys until its next spectrum.
    QCOMPARE(shown(form, 0, 7), 40.0);
    // SetupChannels does not rewrite existing data, so the hidden graph keeps both its 40 and the
    // old 53 MHz key spacing.
    QCOMPARE(shownKey(form, 0, 1), 53.0 / 65536);

    form.SetupChannels(100.0, true, true, true, true);
    form.ProcessData(&spectrum, 0);
    // Averaging resumes from the kept 40: 40 + (80 - 40)/2 = 60, now keyed at 100/2/kBins per bin.
    QCOMPARE(shown(form, 0, 7), 60.0);
    QCOMPARE(shownKey(form, 0, 1), 50.0 / kBins);
}

// The window must be shown and exposed, and the plot replotted, before the axis rect has a real
// geometry whose centre the synthetic events can hit.
void tst_spectrumform::dragAndWheel_moveAndScaleTheFrequencyAxisOnly()
{
    SpectrumForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCustomPlot *plot = plotOf(form);
    plot->replot();
    const QPoint centre = plot->axisRect()->rect().center();

    // A positive vertical wheel delta of one notch over the axis rect zooms in, so the frequency
    // span shrinks below 26.5.
    QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    QVERIFY(plot->xAxis->range().size() < 26.5);
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 100));

    const QCPRange zoomed = plot->xAxis->range();
    const QPoint to = centre + QPoint(60, 40);
    // A left-button drag from the centre 60 px right and 40 px down. Only the horizontal part
    // moves the view.
    QMouseEvent press(QEvent::MouseButtonPress, centre, plot->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, plot->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(plot, &press);
    QApplication::sendEvent(plot, &move);
    QApplication::sendEvent(plot, &release);
    // Dragging right brings lower frequencies into view, so the lower bound drops while the span
    // stays the zoomed size.
    QVERIFY(plot->xAxis->range().lower < zoomed.lower);
    QVERIFY(qAbs(plot->xAxis->range().size() - zoomed.size()) < 1e-9);
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 100));

    // Any set-up brings the axis back to the whole band.
    form.SetupChannels(53.0, true, true, true, true);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 26.5));
}

// Builds the application object and runs each private slot in order. The moc include below is
// needed because the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(tst_spectrumform)
#include "tst_spectrumform.moc"
