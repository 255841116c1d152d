// The chip commands of the worker: chip to form buffers (ICGUI) and form buffers to chip
// (GUIIC), with the tests that decide what is transferred.
#include "clerk.h"

#include "bytetext.h"
#include "constants.h"
#include "exceptions.h"
#include "interface_api.h"
#include "maporder.h"
#include "regmapclass.h"
#include "transmitter.h"

#include <cstring>
#include <vector>

namespace {

// Progress inside map number `counter` (counted from 1) of `mapCount`, after `done` of
// `total` registers, on a scale that ends at `scale`.
int progressWithinMap(double scale, int mapCount, double counter, int done, int total)
{
    // Fraction of this map already done; a map with no registers counts as complete (1.0) instead
    // of dividing by zero.
    const double part = total > 0 ? double(done) / total : 1.0;
    // The counter starts at 1, so maps before this one add counter − 1 whole shares of scale /
    // mapCount. Example: scale 50, 4 maps, counter 2, 5 of 10 registers gives 50 / 4 × 1.5 =
    // 18.75, truncated to 18; qBound keeps the result within 0..100.
    return qBound(0, int(scale / mapCount * (counter - 1 + part)), 100);
}

} // namespace

// The lock is held only while copying (the rule written beside RegMapClass).
std::vector<unsigned char> clerk::copyOf(RegMapClass *map, unsigned char *RegMapClass::*buffer)
{
    // The member pointer picks which of the map's buffers is copied; the caller gets its own
    // vector and uses it after the lock is released.
    RegMapClass::Locker locker(&map->mutex);
    return std::vector<unsigned char>(map->*buffer, map->*buffer + map->size);
}

bool clerk::isAllowed(const QString &map)
{
    CommandScope scope(*this);
    // These are substring tests, so a map whose name contains both RAM and FLASH needs both
    // switches on, and a ramFlags entry cannot re-enable a map rejected here.
    if (map.contains(QLatin1String("RAM")) && !transfer.readWriteRAM)
        return false;
    if (map.contains(QLatin1String("FLASH")) && !transfer.readWriteFLASH)
        return false;
    // A ramFlags entry decides the map outright: zero skips it, any other value allows it; a map
    // without an entry is allowed.
    if (current.ramFlags.contains(map))
        return current.ramFlags.value(map) != 0;
    return true;
}

bool clerk::isExcluded(int reg, const QString &map)
{
    CommandScope scope(*this);
    return current.excludedRegs.value(map).contains(reg);
}

void clerk::readMap(RegMapClass *map, int readStyle, double counter, int mapCount)
{
    const QString name = map->name;
    const int kind = mapKind(name);
    std::vector<unsigned char> scratch;
    {
        // rd is copied into pr and into scratch under one lock, so both start from the same bytes;
        // the transactions then run on scratch without the lock.
        RegMapClass::Locker locker(&map->mutex);
        std::memcpy(map->pr, map->rd, size_t(map->size));
        scratch.assign(map->rd, map->rd + map->size);
    }
    // Whatever a transaction stored stays stored, also when a later packet fails.
    auto store = [&] {
        RegMapClass::Locker locker(&map->mutex);
        std::memcpy(map->rd, scratch.data(), scratch.size());
    };
    unsigned char *data = scratch.data();
    QString text = name;

    // Style 0 reads register by register with progress after each; styles 1 and 2 read the whole
    // map in one transaction; any other value reads nothing.
    if (readStyle == 0) {
        const int bytes = map->width / 8;
        const int registers = map->registerCount();
        for (int i = 0; i < registers; ++i) {
            // An indirect map counts its range in bytes up to the end of the entry: one
            // register of it is entry i alone.
            const int count = kind == 'D' ? (i + 1) * bytes : 1;
            const bool ok = regInterface->transaction(1, kind, i, &data, count, text);
            store();
            if (!ok)
                throw Exception_transaction();
            // Checked only after the register's bytes were stored, so an interrupted read keeps
            // everything read so far.
            if (interrupt)
                throw Exception_interrupt();
            // Reads fill at most half the bar. Example: 2 maps, counter 1, 3 of 6 registers gives
            // 50 / 2 × 0.5 = 12.
            emit percent_up(progressWithinMap(50, mapCount, counter, i + 1, registers));
        }
    } else if (readStyle == 1 || readStyle == 2) {
        const bool ok = regInterface->transaction(1, kind, 0, &data, map->size, text);
        store();
        if (!ok)
            throw Exception_transaction();
    }
}

void clerk::ICGUI()
{
    CommandScope scope(*this);
    try {
        beginChipCommand();

        // mapCount includes maps that isAllowed skips, so with 4 maps and one skipped the last
        // update is 50 / 4 × 3 = 37, not 50.
        const int mapCount = maps.size();
        double counter = 0;
        for (const QString &name : orderedMapNames(maps.keys())) {
            if (!isAllowed(name))
                continue;
            counter += 1;
            readMap(maps.value(name), transfer.readStyle, counter, mapCount);
            emit percent_up(int(50.0 / mapCount * counter));
        }
        regInterface->adapter->close();
    } catch (const Exception_template &thrown) {
        report_error(thrown, regInterface.get());
    }
    emit finished_ICGUI();
}

void clerk::GUIIC()
{
    CommandScope scope(*this);
    // Stays false unless every map is written and the adapter closed without a throw; finish_write
    // uses it to choose the completion message.
    bool succeeded = false;
    try {
        beginChipCommand();

        const int mapCount = maps.size();
        double counter = 0;
        for (const QString &name : orderedMapNames(maps.keys())) {
            if (!isAllowed(name))
                continue;
            counter += 1;
            RegMapClass *map = maps.value(name);
            const int writeStyle = transfer.writeStyle;
            if (writeStyle == 0) {
                if (!GUIIC_separate(map, float(counter)))
                    throw Exception_write_failed();
            } else if (writeStyle == 1 || writeStyle == 2) {
                // The copy lets the transaction run without holding the map's lock.
                std::vector<unsigned char> wr = copyOf(map, &RegMapClass::wr);
                unsigned char *data = wr.data();
                QString text = name;
                if (!regInterface->transaction(0, mapKind(name), 0, &data, map->size, text))
                    throw Exception_write_failed();
            }
            emit percent_up(int(100.0 / mapCount * counter));
        }
        regInterface->adapter->close();
        succeeded = true;
    } catch (const Exception_template &thrown) {
        report_error(thrown, regInterface.get());
    }
    // Runs after a reported error too, so a read-back can follow a failed write.
    finish_write(succeeded);
}

bool clerk::GUIIC_separate(RegMapClass *Map, float mapCntr)
{
    CommandScope scope(*this);
    const int width = Map->width;
    // Any other width writes nothing and still reports success.
    if (width != 8 && width != 16 && width != 32)
        return true;
    if (!regInterface)
        throw Exception_device_enpty();

    const QString name = Map->name;
    const int bytes = width / 8;
    const int registers = Map->registerCount();
    // With changesOnly, a register whose wr bytes equal its rd bytes is skipped, and each register
    // written is logged.
    const bool changesOnly = transfer.changesOnlyIC;
    std::vector<unsigned char> wr;
    std::vector<unsigned char> rd;
    {
        RegMapClass::Locker locker(&Map->mutex);
        wr.assign(Map->wr, Map->wr + Map->size);
        rd.assign(Map->rd, Map->rd + Map->size);
    }
    unsigned char *data = wr.data();
    // At least 1, so the progress division never divides by zero.
    const int mapCount = qMax(1, maps.size());

    QString lines;
    for (int i = 0; i < registers; ++i) {
        if (isExcluded(i, name))
            continue;
        // Byte offset of register i: in a 32-bit map, register 3 starts at byte 12.
        const size_t at = size_t(i) * size_t(bytes);
        if (changesOnly && std::memcmp(wr.data() + at, rd.data() + at, size_t(bytes)) == 0)
            continue;
        QString text = name;
        if (!regInterface->transaction(0, mapKind(name), i, &data, 1, text))
            throw Exception_write_byte_failed();
        if (changesOnly) {
            // The register's bytes in buffer order: most significant first.
            lines += QStringLiteral("Reg") + QString::number(i) + QLatin1Char(' ')
                + hexBytes(wr.data() + at, bytes) + QLatin1Char('\n');
        }
        emit percent_up(progressWithinMap(100, mapCount, mapCntr, i + 1, registers));
    }
    if (!lines.isEmpty())
        emit WRITE_CONFIG_HEX(lines, name, false);
    return true;
}

void clerk::finish_write(bool writeSucceeded)
{
    CommandScope scope(*this);
    // A program that is closing reads nothing back: nobody will see it.
    if (transfer.interactiveRefresh && !interrupt) {
        emit percent_up(100);
        emit info_mess(Constants_template::auto_reading());
        ICGUI();
        return;
    }
    if (writeSucceeded)
        emit info_mess(Constants_template::write_completed());
    emit percent_show(false);
}
