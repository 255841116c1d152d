#pragma once

#include <QString>

#include <algorithm>
#include <vector>

class QWidget;

// One register field bound to a widget. Piece 0 carries the value's most significant
// bits; inside a piece the bit at its position is the most significant, and the last bit
// of the last piece is bit 0 of the value.
struct part
{
    QString name;              // field name
    int width = 0;             // sum of the piece widths
    int bit = 0;               // position of the first piece
    QWidget *widget = nullptr; // bound widget, not owned
    QString regMap;            // map holding the field
    bool inverted = false;     // widget shows the logical negation
    bool pieces = false;       // several pieces ("p" in the width token)
    std::vector<unsigned int> widths;
    std::vector<unsigned int> bits;

    // Pieces that have both a position and a width; name lists of unequal length are
    // walked only this far.
    std::size_t pieceCount() const { return std::min(widths.size(), bits.size()); }
};

// Parses a register-bound object name ("QZ_<field>_<map>_<positions>_<widths>[_N][_S][_I]")
// into a new record owned by the caller, or returns nullptr.
part *parseObjectName(const QString &objectName);
