#pragma once

#include "part.h"

#include <vector>

// Every bit a field covers, piece after piece, numbered as the map numbers its bits.
inline std::vector<int> bitsOf(const part &field)
{
    std::vector<int> bits;
    for (std::size_t i = 0; i < field.pieceCount(); ++i)
        for (unsigned int b = 0; b < field.widths[i]; ++b)
            bits.push_back(static_cast<int>(field.bits[i] + b));
    return bits;
}
