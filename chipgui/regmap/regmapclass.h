#pragma once

#include "part.h"

#include <QMap>
#include <QString>

#include <mutex>

class QTableView;

// One register map: `size` bytes in each of four buffers holding the same registers in
// four versions. Bits are numbered from 0 over the whole map, most significant bit first:
// bit b lives in byte b / 8 under the mask 0x80 >> (b % 8). A register wider than 8 bits
// is stored big-endian.
//
// Sharing between threads. The GUI thread (widgets, table models) and the worker thread
// (chip and file commands) both use the four buffers. Every access to them, from either
// thread, is made while holding `mutex`:
//  - the member accessors below (getRegister, getField, setField, and the widget transfer
//    readWidget/updateBits/updateWidget) take it themselves;
//  - the static getBit/setBit work on any buffer and do not: a caller that passes one of
//    the map's buffers holds the mutex (RegMapClass::Locker) around them;
//  - the worker holds it only while it copies into or out of a buffer, never across an
//    adapter exchange, so the GUI never waits on the wire.
// The mutex is recursive because a widget setter may re-enter the map through the
// field-edit handler on the same thread. Widget signals are always raised with the mutex
// released.
class RegMapClass
{
public:
    RegMapClass(const QString &name, quint8 number, int width, int size);
    ~RegMapClass();
    RegMapClass(const RegMapClass &) = delete;
    RegMapClass &operator=(const RegMapClass &) = delete;

    // Holds `mutex` for its lifetime.
    class Locker
    {
    public:
        explicit Locker(std::recursive_mutex *m) : held(m) { held->lock(); }
        ~Locker() { held->unlock(); }
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        std::recursive_mutex *held;
    };

    QString name;
    quint8 number = 0;
    int width = 8;
    int size = 0;
    unsigned char *pr = nullptr;  // previous chip read
    unsigned char *rd = nullptr;  // most recent chip read
    unsigned char *wr = nullptr;  // form values
    unsigned char *cfg = nullptr; // most recent configuration file
    QMap<QString, part *> fields; // records belong to the main window's field registry
    QTableView *tableView = nullptr; // bitwise view
    QTableView *mapView = nullptr;   // interactive view
    // A standard mutex rather than the toolkit's: a thread checker follows its lock.
    mutable std::recursive_mutex mutex;

    int registerCount() const;
    int bitCount() const { return size * 8; }
    // Buffer by the bitwise table's row code: 2 pr, 3 rd, 4 wr, 5 cfg; nullptr otherwise.
    unsigned char *buffer(int rowCode) const;

    unsigned int getRegister(int row, int index) const;
    static int getBit(const unsigned char *buffer, int bit);
    static void setBit(unsigned char *buffer, int bit, int value);
    unsigned int getField(int bit, int width) const;
    void setField(int bit, int width, unsigned int value);

    // Widget value transfer (defined with the widgets, in regmap's widget library).
    int readWidget(const QString &name);
    int updateBits(const QString &name);
    void updateWidget(const QString &name, unsigned char *buffer);
};
