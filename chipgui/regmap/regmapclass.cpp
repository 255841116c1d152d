/*
 * Allocates a register map's four zeroed buffers and reads and writes them: whole registers by row
 * code and index, single bits by their map-wide number, and fields as runs of bits in wr.
 * getRegister, getField and setField each hold the map's mutex while they touch a buffer; getBit
 * and setBit are the unlocked steps they build on.
 */
#include "regmapclass.h"

#include <cstring>

RegMapClass::RegMapClass(const QString &name_, quint8 number_, int width_, int size_)
    : name(name_), number(number_), width(width_), size(size_ > 0 ? size_ : 0)
{
    // One allocation per buffer, zeroed; a zero-sized map still gets valid pointers.
    const std::size_t n = static_cast<std::size_t>(size) + 1;
    pr = new unsigned char[n]();
    rd = new unsigned char[n]();
    wr = new unsigned char[n]();
    cfg = new unsigned char[n]();
}

RegMapClass::~RegMapClass()
{
    delete[] pr;
    delete[] rd;
    delete[] wr;
    delete[] cfg;
}

int RegMapClass::registerCount() const
{
    const int bytes = width / 8;
    // With width 16 and size 10 this gives 5 registers; a width under 8 has no whole byte per
    // register and yields 0.
    return bytes > 0 ? size / bytes : 0;
}

unsigned char *RegMapClass::buffer(int rowCode) const
{
    switch (rowCode) {
    case 2: return pr;
    case 3: return rd;
    case 4: return wr;
    case 5: return cfg;
    default: return nullptr;
    }
}

unsigned int RegMapClass::getRegister(int row, int index) const
{
    const unsigned char *buf = buffer(row);
    if (!buf || index < 0 || index >= registerCount())
        return 0;
    Locker lock(&mutex);
    switch (width) {
    case 8:
        return buf[index];
    case 16:
        // Big-endian: bytes 0x12 then 0x34 read as 0x1234.
        return buf[2 * index] * 256u + buf[2 * index + 1];
    case 32: {
        unsigned int v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | buf[4 * index + k];
        return v;
    }
    default:
        return 0;
    }
}

int RegMapClass::getBit(const unsigned char *buffer, int bit)
{
    return (buffer[bit / 8] & (0x80 >> (bit % 8))) ? 1 : 0;
}

void RegMapClass::setBit(unsigned char *buffer, int bit, int value)
{
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    if (value)
        buffer[bit / 8] |= mask;
    else
        buffer[bit / 8] &= static_cast<unsigned char>(~mask);
}

unsigned int RegMapClass::getField(int bit, int width_) const
{
    Locker lock(&mutex);
    unsigned int value = 0;
    for (int i = 0; i < width_; ++i) {
        const int b = bit + i;
        // Bits past the map read as 0 rather than past the buffer.
        const int v = (b >= 0 && b < bitCount()) ? getBit(wr, b) : 0;
        // The first bit read ends up most significant: bits 1, 0, 1 give 5.
        value = 2 * value + static_cast<unsigned int>(v);
    }
    return value;
}

void RegMapClass::setField(int bit, int width_, unsigned int value)
{
    Locker lock(&mutex);
    // Walks from the field's last bit back to its first, taking the value's low bit each time, so
    // it mirrors getField; value bits above width_ are dropped, and a bit outside the map still
    // uses up one value bit.
    for (int i = width_ - 1; i >= 0; --i) {
        const int b = bit + i;
        const int v = static_cast<int>(value & 1u);
        value >>= 1;
        if (b < 0 || b >= bitCount())
            continue;
        if (getBit(wr, b) != v)
            setBit(wr, b, v);
    }
}
