#include "dataprocessor.h"
#include "dumpwriter.h"
#include "racecheck.h"

#include <QMetaType>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>

#include <cstring>

DataProcessor::DataProcessor(PendingBytesCredit addPendingBytes, QObject *parent)
    : QObject(parent), addPendingBytes(std::move(addPendingBytes))
{
    // Blocks and spectra cross threads by pointer in queued calls and signals, as untyped
    // pointers: the toolkit copies them into its events with its own code, as it does an int.
    // (A copy function of ours would be one that the race checker watches writing the event
    // in one thread and reading it in another, under a lock it cannot see.)
    QMetaType::registerTypedef("QVector<unsigned char>*", QMetaType::VoidStar);
    QMetaType::registerTypedef("QVector<double>*", QMetaType::VoidStar);

    dataBuffer.resize(kCollectCapacity);
    for (auto &vector : spectrumOut)
        vector = new QVector<double>(SpectrumTransform::kBins, 0.0);

    tcpServer = new QTcpServer(this);
    tcpServer->setMaxPendingConnections(1);
    connect(tcpServer, &QTcpServer::newConnection, this, &DataProcessor::newConnection);
}

DataProcessor::~DataProcessor()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Whatever is still queued for the disk is written first, here in the processor thread.
        dumpWriter.reset();
        closingDump.reset();
        if (tcpClient)
            tcpClient->disconnect(this);
        tcpQueue.detach();
    }
    for (auto &vector : spectrumOut)
        delete vector;
    // The server, a child, goes with the base class and takes an accepted client with it.
}

DataProcessor::Counters DataProcessor::counters() const
{
    Counters c;
    c.blocksTaken = blocksTaken.load();
    c.bytesTaken = bytesTaken.load();
    c.passesRun = passesRun.load();
    c.tcpPending = tcpPendingNow.load();
    std::lock_guard<std::mutex> lock(mutex);
    c.tcpPendingPeak = tcpQueue.peakPending();
    c.tcpDroppedBytes = tcpQueue.droppedBytes();
    c.tcpDroppedChunks = tcpQueue.droppedChunks();
    c.dumpPendingPeak = dumpPendingPeak;
    c.arraysAllocated = pool.allocatedCount();
    for (const DumpWriter *writer : {dumpWriter.get(), closingDump ? closingDump->writer.get() : nullptr})
        if (writer) {
            c.dumpPending += writer->queued();
            c.dumpPendingPeak = qMax(c.dumpPendingPeak, writer->peakQueued());
        }
    return c;
}

void DataProcessor::setPassSize(int bytes)
{
    passSize = qBound(4, bytes, kCollectCapacity / 2);
    dataSize = 0;
    dataBuffer = QByteArray(collectCapacity(), Qt::Uninitialized);
}

void DataProcessor::setOutputBounds(qint64 tcpQueueLimit, qint64 dumpQueueLimit)
{
    std::lock_guard<std::mutex> lock(mutex);
    tcpQueue.setLimit(tcpQueueLimit);
    this->dumpQueueLimit = dumpQueueLimit;
}

void DataProcessor::setDumpWriteHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex);
    dumpWriteHook = std::move(hook);
}

void DataProcessor::ProcessData(QVector<unsigned char> *qdata)
{
    if (!qdata)
        return;
    // Made in the device thread and passed on through two queued hand-overs.
    racecheck::takeOver(qdata);
    const qint64 length = qdata->size();
    collect(qdata->constData(), length);
    delete qdata;
    blocksTaken.fetch_add(1);
    bytesTaken.fetch_add(length);
    if (addPendingBytes)
        addPendingBytes(-length);
}

void DataProcessor::collect(const unsigned char *data, qint64 length)
{
    // A block that fits is taken whole and the passes see everything collected. A larger one
    // (a transfer may be 4 MiB) is cut at the 2 MiB mark, so the buffer is never overrun.
    while (length > 0) {
        qint64 piece = length;
        if (dataSize + piece > collectCapacity())
            piece = passSize - dataSize;
        std::memcpy(dataBuffer.data() + dataSize, data, size_t(piece));
        dataSize += int(piece);
        data += piece;
        length -= piece;
        if (dataSize >= passSize)
            runPasses();
    }
}

void DataProcessor::runPasses()
{
    // The raw bytes as one shared array, made only when an output sends them unchanged.
    QByteArray raw;
    if (fillCalcEnabled)
        FillCalc();
    if (fileDumpEnabled.load())
        FileDump(raw);
    if (tcpStreamEnabled.load())
        TCPStream(raw);
    if (fftCalcEnabled)
        FFTCalc();
    renewCollection(raw);
    dataSize = 0;
    passesRun.fetch_add(1);
}

void DataProcessor::resetCollection()
{
    dataSize = 0;
    std::lock_guard<std::mutex> lock(mutex);
    dumpTail.clear();
    tcpTail.clear();
}

void DataProcessor::renewCollection(QByteArray &raw)
{
    if (raw.isNull()) {
        dataBuffer.resize(collectCapacity());
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    raw = QByteArray();
    pool.giveBack(std::move(dataBuffer));
    dataBuffer = pool.take(collectCapacity());
}

QByteArray DataProcessor::rawBytes(QByteArray &raw, qint64 size)
{
    if (raw.isNull()) {
        // The collection buffer itself, cut to what was collected, goes to the outputs without a
        // copy; the next collection starts in another buffer (renewCollection). The capacity past
        // the cut stays with it: pages that a steady stream of equal blocks never writes.
        dataBuffer.resize(dataSize);
        raw = dataBuffer;
    }
    return size >= raw.size() ? raw : raw.left(int(size));
}

QList<QByteArray> DataProcessor::packSelected(PackTail &tail, const bool (&channels)[kChannelCount],
                                              qint64 maxOut)
{
    QByteArray chunks[kChannelCount];
    uint8_t *out[kChannelCount] = {};
    const int capacity = int(qMin<qint64>(maxOut, dataSize / 4 + 1));
    for (int c = 0; c < kChannelCount; ++c)
        if (channels[c]) {
            chunks[c] = pool.take(capacity);
            out[c] = reinterpret_cast<uint8_t *>(chunks[c].data());
        }
    const auto *bytes = reinterpret_cast<const uint8_t *>(dataBuffer.constData());
    const qint64 length = packChannels(bytes, dataSize, tail, out, capacity);
    QList<QByteArray> packed;
    for (int c = 0; c < kChannelCount; ++c)
        if (channels[c]) {
            chunks[c].resize(int(length));
            packed << chunks[c];
        }
    return packed;
}

QByteArray DataProcessor::packOne(PackTail &tail, const bool (&channels)[kChannelCount], qint64 maxOut)
{
    // Only the highest-numbered selected channel ends up in a one-channel output.
    bool highest[kChannelCount] = {};
    for (int c = kChannelCount - 1; c >= 0; --c)
        if (channels[c]) {
            highest[c] = true;
            break;
        }
    const QList<QByteArray> packed = packSelected(tail, highest, maxOut);
    return packed.isEmpty() ? QByteArray() : packed.first();
}

void DataProcessor::emitAll(const Messages &messages)
{
    for (const QString &line : messages.lines)
        emit ProcessorMessage(line);
    if (messages.abortDump)
        emit AbortDump();
}

// Level statistics

void DataProcessor::enableFillCalc(bool Enable, int adc)
{
    fillCalcEnabled = Enable;
    setAdcMode(adc);
}

void DataProcessor::setAdcMode(int adc)
{
    // Counts of two layouts would be shares of different things: a new mode starts afresh.
    if (adc != adcMode)
        clearFillCounts();
    adcMode = adc;
}

void DataProcessor::clearFillCounts()
{
    std::memset(fillCh1, 0, sizeof fillCh1);
    std::memset(fillCh2, 0, sizeof fillCh2);
    std::memset(fillCh3, 0, sizeof fillCh3);
    std::memset(fillCh4, 0, sizeof fillCh4);
    fillTotal = 0;
}

void DataProcessor::FillCalc()
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(dataBuffer.constData());
    if (adcMode == ADC_2BIT) {
        uint64_t counts[kChannelCount][4] = {};
        countTwoBitCodes(bytes, dataSize, counts);
        int *channels[kChannelCount] = {fillCh1, fillCh2, fillCh3, fillCh4};
        for (int c = 0; c < kChannelCount; ++c)
            for (int code = 0; code < 4; ++code)
                channels[c][code] += int(counts[c][code]);
    } else if (adcMode == ADC_4BIT) {
        ByteHistogram histogram;
        histogram.add(bytes, dataSize);
        addChannelCounts(histogram, adcMode, fillCh1, fillCh2, fillCh3, fillCh4);
    } else {
        return;
    }
    fillTotal += dataSize;
    if (fillTotal < FILL_REPORT_SAMPLES)
        return;
    const QString report = fillReport();
    clearFillCounts();
    emit ProcessorMessage(report);
}

QString DataProcessor::fillReport() const
{
    const QTime now = QTime::currentTime();
    QString text = now.toString(Qt::TextDate) + QStringLiteral(":%1\n").arg(now.msec(), 3, 10, QLatin1Char('0'));
    const auto line = [this](int channel, const int *counts, std::initializer_list<int> order) {
        QStringList shares;
        for (int index : order)
            shares << QString::number(100.0 * counts[index] / fillTotal);
        return QStringLiteral("Channel%1 fill: %2\n").arg(channel).arg(shares.join(QLatin1Char(' ')));
    };
    if (adcMode == ADC_2BIT) {
        // Levels -3, -1, +1, +3 are codes 3, 1, 0, 2.
        const std::initializer_list<int> byLevel = {3, 1, 0, 2};
        text += line(1, fillCh1, byLevel) + line(2, fillCh2, byLevel) + line(3, fillCh3, byLevel)
                + line(4, fillCh4, byLevel);
    } else {
        const std::initializer_list<int> byValue = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        text += line(1, fillCh1, byValue) + line(2, fillCh2, byValue);
    }
    return text;
}

// Spectrum

void DataProcessor::enableFFTCalc(bool Enable, int SkipFrames, bool Ch1, bool Ch2, bool Ch3, bool Ch4, int adc)
{
    fftCalcEnabled = Enable;
    if (!Enable)
        return;
    fftChannel[0] = Ch1;
    fftChannel[1] = Ch2;
    fftChannel[2] = Ch3;
    fftChannel[3] = Ch4;
    // A negative skip would never count down to a frame.
    skipFrames = qMax(0, SkipFrames);
    setAdcMode(adc);
}

void DataProcessor::FFTCalc()
{
    if (dataSize < int(FFT_SIZE))
        return;
    if (skipCount != 0) {
        --skipCount;
        return;
    }
    skipCount = skipFrames;
    const auto *bytes = reinterpret_cast<const uint8_t *>(dataBuffer.constData());
    const bool hold = holdSpectra.load();
    for (int c = 0; c < kChannelCount; ++c) {
        // A channel the layout does not carry has no samples to transform.
        if (!fftChannel[c] || !channelCarried(adcMode, c))
            continue;
        // The reader may still be reading the last one: this one is left out.
        if (hold && spectrumWithReader[c].load(std::memory_order_acquire))
            continue;
        spectrum.powerSpectrum(bytes, levelsOfChannel(adcMode, c), spectrumOut[c]->data());
        if (hold)
            spectrumWithReader[c].store(true);
        racecheck::handOver(spectrumOut[c]);
        emit FFTData(spectrumOut[c], c);
    }
}

void DataProcessor::holdSpectraUntilTaken(bool hold)
{
    holdSpectra.store(hold);
}

void DataProcessor::spectrumTaken(int channel)
{
    if (channel >= 0 && channel < kChannelCount)
        spectrumWithReader[channel].store(false, std::memory_order_release);
}
