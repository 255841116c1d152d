// The capture program end to end against the simulated board, with its real threads: the
// board's stream through the window to the processor, and from there to the files, a TCP
// client and the spectrum window.
#include "capturewindowtesting.h"
#include "processingtesting.h"

#include <qcustomplot.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>

namespace {

// The counter pattern's bytes of the stream from `offset` on.
QByteArray streamBytes(qint64 offset, int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    usb::sim::fillCounterPattern(reinterpret_cast<unsigned char *>(bytes.data()), offset, length);
    return bytes;
}

QCustomPlot *plotOf(const CaptureWindow &w)
{
    return w.window->spectrumWindow()->findChild<QCustomPlot *>();
}

} // namespace

class tst_sigcapstream : public QObject
{
    Q_OBJECT
private slots:
    void openReadIdStreamDumpServeSpectraStopAndClose();
    void spectrumWindow_showsTheSimulatedToneAtItsBin();
    void unplugMidStream_endsTheStreamAndTheDump_andTheWindowStaysUsable();
};

void tst_sigcapstream::openReadIdStreamDumpServeSpectraStopAndClose()
{
    constexpr int kDumpMiB = 4;
    constexpr int kMiB = 1 << 20;
    QTemporaryDir dir;
    CaptureWindow w;
    w.bus.sim->chip(w.board)->setReg(0, 0x12);
    w.bus.sim->chip(w.board)->setReg(1, 0x34);
    w.bus.sim->setStreamRate(w.board, 16 * kMiB);
    w.paceStreamByProcessor();

    w.click("buttonOpenDevice");
    QCOMPARE(w.lines(), (QStringList{QString(), "OpenDevice OK"}));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().size(), 2 + 1 + 8, 20000);
    QCOMPARE(w.lines().at(2), QStringLiteral("SuperSpeed USB"));
    w.click("buttonReadID");
    QCOMPARE(w.lines().last(), QStringLiteral("ID: 582, Rev: 4"));

    // Statistics and spectra of CH1 and CH3, every collection.
    w.box("checkFillCalc")->click();
    w.widget<QSpinBox>("spinFrameSkip")->setValue(0);
    w.channel(1)->click();
    w.channel(3)->click();
    w.box("checkFFTCalc")->click();

    // A GNSS-SDR dump of the two channels, set going before the stream so that it holds the
    // stream from its first byte.
    const QString name = dir.filePath(QStringLiteral("capture.bin"));
    w.widget<QLineEdit>("editDumpFileName")->setText(name);
    w.widget<QSpinBox>("spinFileSize")->setValue(kDumpMiB);
    w.widget<QComboBox>("comboBoxFormat")->setCurrentIndex(FORMAT_GNSS_SDR);
    w.click("buttonFileDump");
    QCOMPARE(w.lines().last(), QStringLiteral("Started dumping to %1.[ch#]").arg(name));

    w.click("buttonStartStream");
    QCOMPARE(w.lines().last(), QStringLiteral("Streaming started"));
    QCOMPARE(w.deviceButtons(), QStringLiteral("-++-+"));

    // The dump ends at its size, shared by the two files, and the window returns to idle.
    QTRY_COMPARE_WITH_TIMEOUT(w.button("buttonFileDump")->text(), QStringLiteral("Dump data to file"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(w.said(QStringLiteral("Dumped %1 Mbytes to %2.[ch#]").arg(kDumpMiB).arg(name)), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 30000);
    const QByteArray stream = streamBytes(0, kDumpMiB / 2 * 4 * kMiB);
    for (int c : {0, 2}) {
        QFile file(name + QStringLiteral(".ch%1").arg(c + 1));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray packed = file.readAll();
        QCOMPARE(packed.size(), kDumpMiB / 2 * kMiB);
        QVERIFY(testing::unpackLevels(packed) == testing::channelLevels(stream, c));
    }
    QVERIFY(!QFileInfo::exists(name + QStringLiteral(".ch2")));
    QVERIFY(!QFileInfo::exists(name + QStringLiteral(".ch4")));

    // The raw stream to a client on this machine.
    w.click("buttonFileStream");
    QCOMPARE(w.lines().last(), QStringLiteral("Cannot stream in GNSS-SDR format"));
    w.widget<QComboBox>("comboBoxFormat")->setCurrentIndex(FORMAT_ALL_CHANNELS);
    const quint16 port = freePort();
    w.widget<QSpinBox>("spinBoxPort")->setValue(port);
    w.click("buttonFileStream");
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("Server started at port %1").arg(port), 20000);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QTRY_VERIFY_WITH_TIMEOUT(w.said(QStringLiteral("New TCP client connected")), 20000);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).size() >= 2 * DataProcessor::PROCESS_BLOCK, 30000);
    // Whole collections in stream order from where the client came in; each one's first word
    // says where it began. A client slower than the stream (a loaded machine) may miss whole
    // collections, never a part of one, and what it missed is counted and reported.
    qint64 expected = -1;
    qint64 skipped = 0;
    for (int at = 0; at < received.size(); at += DataProcessor::PROCESS_BLOCK) {
        const int length = std::min<int>(DataProcessor::PROCESS_BLOCK, received.size() - at);
        const qint64 offset = length >= 8 ? qFromLittleEndian<qint64>(received.constData() + at) * 8 : expected;
        QCOMPARE(offset % DataProcessor::PROCESS_BLOCK, 0);
        if (expected >= 0) {
            QVERIFY2(offset >= expected, qPrintable(QString::number(at)));
            skipped += offset - expected;
        }
        QVERIFY2(received.mid(at, length) == streamBytes(offset, length), qPrintable(QString::number(at)));
        expected = offset + DataProcessor::PROCESS_BLOCK;
    }
    if (skipped > 0) {
        QVERIFY(w.window->sampleProcessor()->counters().tcpDroppedBytes >= skipped);
        QVERIFY(w.said(QStringLiteral("TCP client too slow: the oldest data is being dropped")));
    }
    w.click("buttonFileStream");
    QTRY_VERIFY_WITH_TIMEOUT(w.lines().last().startsWith(QStringLiteral("Streaming finished with byte count ")), 20000);

    // The rate, the level statistics and the spectra of the ticked channels only.
    QTRY_VERIFY_WITH_TIMEOUT(!w.widget<QLabel>("labelBW")->text().isEmpty(), 30000);
    const QRegularExpression rate(QStringLiteral("^Bandwidth: ~(\\d+\\.\\d) MSps$"));
    const auto match = rate.match(w.widget<QLabel>("labelBW")->text());
    QVERIFY2(match.hasMatch(), qPrintable(w.widget<QLabel>("labelBW")->text()));
    QVERIFY(match.captured(1).toDouble() > 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.lines().filter(QStringLiteral("Channel1 fill: ")).isEmpty(), 30000);
    QCustomPlot *plot = plotOf(w);
    QTRY_COMPARE_WITH_TIMEOUT(plot->graph(0)->dataCount(), SpectrumForm::kBins, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(plot->graph(2)->dataCount(), SpectrumForm::kBins, 30000);
    QCOMPARE(plot->graph(1)->dataCount(), 0);
    QCOMPARE(plot->graph(3)->dataCount(), 0);
    QVERIFY(!plot->graph(1)->visible());
    QVERIFY(!plot->graph(3)->visible());

    // A level report of the last blocks before the stop may still follow its line.
    w.click("buttonStopStream");
    QTRY_VERIFY_WITH_TIMEOUT(w.said(QStringLiteral("Streaming stopped")), 30000);
    QCOMPARE(w.deviceButtons(), QStringLiteral("-+++-"));
    w.click("buttonCloseDevice");
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("CloseDevice OK"), 30000);
    QCOMPARE(w.deviceButtons(), QStringLiteral("+----"));
    QVERIFY(w.widget<QLabel>("labelBW")->text().isEmpty());

    // Every block the device handed on reached the processor and was counted back.
    QCOMPARE(w.bus.sim->streamStats(w.board).misuse, 0);
    QVERIFY(w.window->sampleProcessor()->counters().bytesTaken > 0);
    QCOMPARE(w.window->boardDevice()->pendingByteCount(), qint64(0));
}

void tst_sigcapstream::spectrumWindow_showsTheSimulatedToneAtItsBin()
{
    constexpr int kBin = 5000;
    CaptureWindow w;
    w.bus.sim->setStreamRate(w.board, 16 << 20);
    w.paceStreamByProcessor();
    w.bus.sim->setStreamTone(w.board, 1, kBin);
    w.widget<QSpinBox>("spinFrameSkip")->setValue(0);
    w.widget<QSpinBox>("spinAverageFactor")->setValue(1);
    w.box("checkFFTCalc")->click();
    w.click("buttonOpenDevice");
    w.click("buttonStartStream");

    QCustomPlot *plot = plotOf(w);
    QTRY_COMPARE_WITH_TIMEOUT(plot->graph(1)->dataCount(), SpectrumForm::kBins, 30000);
    w.click("buttonStopStream");
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("Streaming stopped"), 30000);

    for (int channel = 0; channel < 4; ++channel) {
        QVector<double> levels;
        for (auto it = plot->graph(channel)->data()->constBegin(); it != plot->graph(channel)->data()->constEnd(); ++it)
            levels << it->value;
        QCOMPARE(levels.size(), SpectrumForm::kBins);
        const int peak = int(std::max_element(levels.begin() + 1, levels.end()) - levels.begin());
        QVector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // A sine of amplitude 2 stands some 40 dB above the noise of the quantised levels.
        if (channel == 1) {
            QCOMPARE(peak, kBin);
            QVERIFY2(levels[kBin] > median + 30.0, qPrintable(QStringLiteral("%1 over %2").arg(levels[kBin]).arg(median)));
        } else {
            QVERIFY2(levels[kBin] < median + 20.0, qPrintable(QStringLiteral("%1 over %2").arg(levels[kBin]).arg(median)));
        }
    }
}

void tst_sigcapstream::unplugMidStream_endsTheStreamAndTheDump_andTheWindowStaysUsable()
{
    constexpr int kTransfers = 80;  // five 2 MiB collections
    constexpr qint64 kTransfer = cy3device::STREAM_PACKETS_PER_XFER * 1024;
    QTemporaryDir dir;
    CaptureWindow w;
    w.bus.sim->setStreamRate(w.board, 16 << 20);
    w.bus.sim->failStreamAfter(w.board, kTransfers, usb::Status::NoDevice);
    w.click("buttonOpenDevice");
    const QString name = dir.filePath(QStringLiteral("unplugged.bin"));
    w.widget<QLineEdit>("editDumpFileName")->setText(name);
    w.click("buttonFileDump");
    w.click("buttonStartStream");

    // The device's message, then the close it asked for, which ends the dump too.
    QTRY_VERIFY_WITH_TIMEOUT(w.said(QStringLiteral("CloseDevice OK"))
                                 && !w.linesFrom(QStringLiteral("Dumped ")).isEmpty(),
                             30000);
    const QStringList tail = w.linesFrom(QStringLiteral("Streaming error. Please, replug device."));
    QVERIFY2(tail.contains(QStringLiteral("CloseDevice OK")) && !tail.filter(QStringLiteral("Dumped ")).isEmpty(),
             qPrintable(w.lines().join('\n')));
    // Good transfers still in the ring when the board went are lost with it; every block the
    // device handed on before it asked for the close reached the processor first, and the
    // dump holds each whole collection of them: the stream from its first byte.
    const qint64 taken = w.window->sampleProcessor()->counters().bytesTaken;
    QVERIFY2(taken <= kTransfers * kTransfer
                 && taken >= (kTransfers - cy3device::STREAM_QUEUE_DEPTH + 1) * kTransfer,
             qPrintable(QString::number(taken)));
    const qint64 dumpedBytes = taken / DataProcessor::PROCESS_BLOCK * DataProcessor::PROCESS_BLOCK;
    QCOMPARE(w.linesFrom(QStringLiteral("Dumped ")).first(),
             QStringLiteral("Dumped %1 Mbytes to %2").arg(dumpedBytes >> 20).arg(name));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == streamBytes(0, int(dumpedBytes)));
    QCOMPARE(w.deviceButtons(), QStringLiteral("+----"));
    QCOMPARE(w.button("buttonFileDump")->text(), QStringLiteral("Dump data to file"));
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 30000);

    // The window goes on: the board is gone, and it says so.
    w.click("buttonOpenDevice");
    QCOMPARE(w.lines().mid(w.lines().size() - 3, 2), (QStringList{QString(), "OpenDevice error: BAD DEVICE"}));
    w.click("buttonShowSpectrum");
    QVERIFY(w.window->spectrumWindow()->isVisible());
    w.click("buttonFileDump");
    QCOMPARE(w.button("buttonFileDump")->text(), QStringLiteral("Stop dumping"));
}

QTEST_MAIN(tst_sigcapstream)
#include "tst_sigcapstream.moc"
