#pragma once

#include <QChar>
#include <QString>

// Bytes as the program writes them in text, for the map views and the engine alike.
// Requests and replies travel as a QString with one character per byte (character code =
// byte value); registers and replies are shown as two upper-case hexadecimal digits a byte.

// The low 8 bits of value as two upper-case hex digits: 10 gives "0A".
QString hexByte(unsigned int value);
// count bytes, each as hexByte, with no separator: 12 AB gives "12AB".
QString hexBytes(const unsigned char *bytes, int count);
// value in upper-case hex, zero-padded on the left to at least `digits` digits.
QString hexNumber(quint64 value, int digits);

// The character that carries one byte: its code is the low 8 bits of value.
QChar byteChar(int value);
// The byte a character carries; a code above 255 carries none and gives 0.
unsigned char charByte(QChar c);
