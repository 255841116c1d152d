// The file dump: its start and end, the dump pass, the end at the size limit or at a failed
// write, and the report once the writer has closed the files.
#include "dataprocessor.h"
#include "dumpwriter.h"
#include "threadcalls.h"

#include <limits>

namespace {

QString channelFileName(const QString &base, int channel)
{
    return base + QStringLiteral(".ch%1").arg(channel + 1);
}

// The dump's name as its messages give it: a GNSS-SDR dump is a file per ticked channel.
QString shownFileName(const QString &base, int format)
{
    return format == FORMAT_GNSS_SDR ? base + QStringLiteral(".[ch#]") : base;
}

} // namespace

bool DataProcessor::enableFileDump(bool Enable, QString FileName, long SampleCount, int format, bool ch1,
                                   bool ch2, bool ch3, bool ch4)
{
    Messages messages;
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Enable == fileDumpEnabled.load())
            return Enable;
        if (Enable) {
            const bool channels[kChannelCount] = {ch1, ch2, ch3, ch4};
            running = startDumpLocked(FileName, SampleCount, format, channels, messages);
        } else {
            stopDumpLocked();
            running = false;
        }
    }
    emitAll(messages);
    return running;
}

bool DataProcessor::startDumpLocked(const QString &fileName, long sampleCount, int format,
                                    const bool (&channels)[4], Messages &out)
{
    const bool anyChannel = channels[0] || channels[1] || channels[2] || channels[3];
    if (format < FORMAT_ALL_CHANNELS || format > FORMAT_GNSS_SDR || (format != FORMAT_ALL_CHANNELS && !anyChannel))
        return false;

    QStringList names;
    if (format == FORMAT_GNSS_SDR) {
        for (int c = 0; c < kChannelCount; ++c)
            if (channels[c])
                names << channelFileName(fileName, c);
    } else {
        names << fileName;
    }
    // The dump before may still be writing to the very files about to be emptied, and waiting
    // for it here would hold up the caller (the window) for as long as its queue takes.
    if (closingDump) {
        refuseStart(QStringLiteral("the previous dump is still being written to disk"), out);
        return false;
    }

    auto writer = std::make_unique<DumpWriter>(dumpQueueLimit);
    writer->setWriteHook(dumpWriteHook);
    QString error;
    if (!writer->open(names, &error)) {
        refuseStart(error, out);
        return false;
    }
    writer->setFailureHandler([this] {
        threadcalls::post(this, [this] { dumpWriteFailed(); });
    });

    dumpWriter = std::move(writer);
    fileDumpEnabled.store(true);
    bytesWritten = 0;
    // SampleCount counts MiB; none (or a count too large to mean anything) is no limit.
    const long maxCount = long(std::numeric_limits<qint64>::max() >> 20);
    dumpLimit = sampleCount > 0 && sampleCount <= maxCount ? qint64(sampleCount) << 20 : 0;
    dumpFileName = fileName;
    outFormat = format;
    for (int c = 0; c < kChannelCount; ++c)
        outChannel[c] = channels[c];
    dumpTail.clear();
    out.lines << QStringLiteral("Started dumping to %1").arg(shownFileName(fileName, format));
    return true;
}

void DataProcessor::refuseStart(const QString &reason, Messages &out)
{
    out.lines << QStringLiteral("Dump NOT started: %1").arg(reason);
    // The window has already switched to dumping; a queued AbortDump switches it back after its
    // click has been handled, wherever this start was called from.
    threadcalls::post(this, [this] { emit AbortDump(); });
}

void DataProcessor::stopDumpLocked(bool dropQueued)
{
    fileDumpEnabled.store(false);
    if (!dumpWriter)
        return;
    if (dropQueued)
        dumpWriter->abandon();
    closingDump.reset(new ClosingDump{std::move(dumpWriter), dumpFileName, outFormat, QString()});
    DumpWriter *writer = closingDump->writer.get();
    // Only what reached the disk counts, so the report waits for the writer; the processor
    // thread gives it, whichever thread ended the dump.
    writer->close([this, writer] {
        threadcalls::post(this, [this, writer] { dumpClosed(writer); });
    });
}

void DataProcessor::dumpClosed(DumpWriter *writer)
{
    Messages messages;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!closingDump || closingDump->writer.get() != writer)
            return;
        // The writer thread has closed the files and is leaving: joining it takes no time.
        const qint64 written = writer->finish();
        dumpPendingPeak = qMax(dumpPendingPeak, writer->peakQueued());
        if (writer->failed())
            messages.lines << QStringLiteral("Dump stopped, write failed: %1").arg(writer->failure());
        if (written != 0)
            messages.lines << QStringLiteral("Dumped %1 Mbytes to %2")
                                  .arg(written / 1048576)
                                  .arg(shownFileName(closingDump->fileName, closingDump->format));
        dumpOutcome.serial += 1;
        dumpOutcome.failed = writer->failed() || !closingDump->givenUp.isEmpty();
        dumpOutcome.lines = messages.lines;
        if (!closingDump->givenUp.isEmpty())
            dumpOutcome.lines.prepend(closingDump->givenUp);
        closingDump.reset();
    }
    emitAll(messages);
    emit DumpClosed();
}

void DataProcessor::dumpWriteFailed()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fileDumpEnabled.load() || !dumpWriter || !dumpWriter->failed())
            return;
        stopDumpLocked();
    }
    // The failure is reported with the rest once the writer is done.
    emit AbortDump();
}

DataProcessor::DumpOutcome DataProcessor::lastDumpOutcome() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return dumpOutcome;
}

DataProcessor::UnfinishedDump DataProcessor::unfinishedDump() const
{
    std::lock_guard<std::mutex> lock(mutex);
    UnfinishedDump dump;
    if (dumpWriter)
        dump = {true, shownFileName(dumpFileName, outFormat), dumpWriter->queued()};
    else if (closingDump)
        dump = {true, shownFileName(closingDump->fileName, closingDump->format), closingDump->writer->queued()};
    return dump;
}

int DataProcessor::dumpFileCount() const
{
    if (outFormat != FORMAT_GNSS_SDR)
        return 1;
    int n = 0;
    for (bool selected : outChannel)
        n += selected ? 1 : 0;
    return n;
}

void DataProcessor::FileDump(QByteArray &raw)
{
    Messages messages;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fileDumpEnabled.load() || !dumpWriter)
            return;
        pool.giveBackAll(dumpWriter->takeSpent());
        const int files = dumpFileCount();
        // The limit bounds the sum of all files; every file gets the same share of it.
        const qint64 room = dumpLimit == 0 ? std::numeric_limits<qint64>::max() : dumpLimit - bytesWritten;
        const qint64 budget = room / files;

        QList<QByteArray> perFile;
        if (outFormat == FORMAT_ALL_CHANNELS)
            perFile << rawBytes(raw, qMin<qint64>(dataSize, budget));
        else if (outFormat == FORMAT_ONE_CHANNEL)
            perFile << packOne(dumpTail, outChannel, budget);
        else
            perFile = packSelected(dumpTail, outChannel, budget);
        qint64 handed = 0;
        for (const QByteArray &chunk : perFile)
            handed += chunk.size();
        const DumpWriter::Push result = dumpWriter->push(perFile);

        if (result == DumpWriter::Push::Queued) {
            bytesWritten += handed;
            // At the limit: no further round of one byte per file fits.
            if (dumpLimit != 0 && dumpLimit - bytesWritten < files) {
                stopDumpLocked();
                messages.abortDump = true;
            }
        } else {
            // Waiting for a disk that does not keep up would hold the whole stream up.
            const bool full = result == DumpWriter::Push::Full;
            const QString givenUp = QStringLiteral("Dump stopped: the disk does not keep up with the stream");
            if (full)
                messages.lines << givenUp;
            stopDumpLocked(full);
            if (full && closingDump)
                closingDump->givenUp = givenUp;
            messages.abortDump = true;
        }
    }
    emitAll(messages);
}
