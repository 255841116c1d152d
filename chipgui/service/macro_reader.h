#pragma once

#include "exceptions.h"

#include <QString>
#include <QVector>

class QIODevice;

// One entry of a macro file: a raw terminal request, the pause after it, and the positions of
// the play sequence that it takes. An empty command is a hole of the sequence, never sent.
struct macro_item
{
    QString name;            // text of the name line before its first "|"; never sent
    QString command;         // the request as typed
    qint32 pause = 0;        // milliseconds to wait after the command; 0 = none
    QVector<qint32> indexes; // positions in the play sequence, as written; empty = unplaced

    void clear();
};

// Reads ".tmf" files (a name line, which may carry "pause(ms)" and an index list "[1, 3]",
// then a command line, per entry) and ".txt" files (one command per line) and builds the
// order in which their commands are played.
class macro_reader
{
public:
    // Largest position that an index list may name; a file that names a larger one is refused
    // as a whole, so that a typo cannot make the player build a sequence of millions of holes.
    static constexpr qint32 maxIndex = 10000;
    // A file or a line beyond these is no macro file (a capture dump or a device chosen by
    // mistake) and is refused before it can fill the memory. Both are far above what anyone
    // writes by hand.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr int maxLineLength = 64 * 1024;

    // 1 for a path ending in ".tmf", 2 for ".txt" (blanks after the extension allowed,
    // case-sensitive), otherwise 0.
    static int fileType(const QString &path);

    // Appends the entries of the file. Throws Exception_file_not_available when the file
    // cannot be opened (a folder included), and Exception_file_refused, adding nothing, for a
    // name that is no regular file (a pipe, a device, a socket), a file that holds more than
    // maxFileBytes, whatever size it reports, or a line longer than maxLineLength. Returns
    // false, reading nothing, for a type other than 1 or 2.
    bool readFile(const QString &path, int type);
    // Lines of any length, for text the caller already holds; readFile bounds what it reads.
    void parseTmf(QIODevice &file);
    void parseTxt(QIODevice &file);

    // The play sequence: placed items at their indexes (the last one naming a position wins
    // it), then the unplaced ones in file order, filling holes from position 1 upward and
    // then appended. Throws Exception_macro_index when an item names a position below 0 or
    // above maxIndex.
    QVector<macro_item> commands() const;

    QVector<macro_item> itemList() const { return items; }
    bool isEmpty() const { return items.isEmpty(); }
    void addItem(const macro_item &item) { items.append(item); }

private:
    // As parseTmf and parseTxt; a line longer than `maxLine` characters (0: any length) ends
    // the reading with an exception of this reader's own, which readFile turns into its
    // refusal of the file.
    void readTmf(QIODevice &file, int maxLine);
    void readTxt(QIODevice &file, int maxLine);

    QVector<macro_item> items;
};

// A macro file that places an entry outside the positions a sequence may have.
class Exception_macro_index : public Exception_service_block
{
public:
    Exception_macro_index(qint32 index, const QString &itemName);
};

// A file that is not read at all: what lies at the name, or what the file holds, is no macro
// file. `reason` says why in a few words.
class Exception_file_refused : public Exception_service_block
{
public:
    Exception_file_refused(const QString &path, const QString &reason);
};
