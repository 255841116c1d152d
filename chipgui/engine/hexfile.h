#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <atomic>

class QIODevice;
class RegMapClass;

// The ".hex" configuration file: text lines, a map line ";" plus the map name (every "v"
// written as "."), then "Reg", the register index in decimal, a tab and the value in
// upper-case hexadecimal.
//
// Two readers take such files, with rules of their own: one loads a file into the form
// buffers (comments after "#" or "//" cut, exactly an index and a value per register line,
// "$", "&" and "0x" as separators, the value one number cut to the register's width, pause
// lines ignored), the other plays it to the chip (no comment cut, further pieces of a line
// ignored, the value taken pairwise in buffer order, pause lines obeyed in file order).
// Files written long ago by hand and by older tools must go on loading as they did, so
// these rules are kept exactly; only what would put garbage into a register is refused.
//
// Both readers refuse a line holding a control character other than tab and carriage
// return (binary garbage), or longer than maxHexLineChars, with its line number, before
// anything is loaded or sent.

// Bounds far above any configuration file, hand-made ones with long comments included: a file
// or a line beyond them (a capture dump chosen by mistake, a file without line breaks) is
// refused instead of read into memory.
constexpr qint64 maxHexFileBytes = 16 * 1024 * 1024;
constexpr int maxHexLineChars = 64 * 1024;

// Register values of a file for the form buffers: map name → register index → value.
using HexFormValues = QMap<QString, QMap<quint32, quint32>>;

// One register line of a file played to the chip: the register, its bytes in buffer order
// (as many as the map's register has), and the pauses (ms) that follow the line.
struct HexPlayLine
{
    quint32 index = 0;
    QByteArray bytes;
    QVector<int> pauses;
};

// What a played file asks of one map: the pauses before its first register line, then its
// register lines in file order.
struct HexPlayMap
{
    QVector<int> leadingPauses;
    QVector<HexPlayLine> lines;
};

using HexPlay = QMap<QString, HexPlayMap>;

// The register's value as a saved file writes it: 2, 4 or 8 digits for width 8, 16 or 32
// (empty for any other width). A wider register is written as the number its bytes make
// with the first buffer byte as the least significant one (buffer bytes 12 34 give 3412),
// or, with fileInversion, with its bytes in buffer order (1234).
QString hexRegisterValue(const unsigned char *buffer, int width, int reg, bool fileInversion);

// The map line of a saved file: ";" and the name with every "v" written as ".".
QString hexMapLine(const QString &mapName);

// Reads a file for the form buffers. A later line for the same register replaces the
// earlier value. Throws Exception_hex_file_not_available with the number of the first line
// that is not understood, and Exception_interrupt when `interrupt` is set between lines.
HexFormValues readHexForForms(QIODevice &file, const std::atomic<bool> *interrupt = nullptr);

// Every map name must be one of `maps` (the first that is not, in map order, throws
// Exception_reg_map_name with it) and every index must lie inside its map (else
// Exception_unexpected_reg_number with it); checked for the whole file before any buffer
// is touched.
void checkHexForForms(const HexFormValues &values, const QMap<QString, RegMapClass *> &maps);

// Stores one map's values into its cfg and wr buffers, as hexRegisterValue writes them
// (so a file loads back with the fileInversion it was saved with); digits beyond the
// register's width are dropped. Only widths 8, 16 and 32 are stored; indexes outside the
// map are skipped.
void storeHexMapValues(RegMapClass *map, const QMap<quint32, quint32> &values, bool fileInversion);

// Reads a file to be played to the chip, whole, before anything is sent. Throws
// Exception_reg_map_name for a map line that names no map of `maps` and for a register line
// before any map line, Exception_hex_file_not_available with the line number for a register
// line whose index is not a decimal number or whose value pairs are not hexadecimal, and
// Exception_interrupt when `interrupt` is set between lines. Indexes are not compared with
// the map's size here: that is done as each line is played.
HexPlay readHexForChip(QIODevice &file, const QMap<QString, RegMapClass *> &maps,
                       const std::atomic<bool> *interrupt = nullptr);
