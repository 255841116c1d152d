#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// What became of a save.
struct SaveOutcome
{
    enum Result {
        Saved,
        // Nothing was changed: the old file, if there was one, is whole, and no new file is
        // left behind.
        NotSaved,
        // Written in place, the save failed and the old contents could not all be put back.
        FileMayBeIncomplete,
    };
    Result result = Saved;
    QString reason; // the file system's own words for the failure
};

// Puts `contents` into the file at `path`, whole, or leaves the old file as it was.
//
// A new file takes the old one's place only once it is complete, so a full disk, a quota or
// a crash never leaves half a file. In a folder the user may not write (a shared lab folder)
// no file can be made beside the old one; a file the user may write is then written in
// place, as a plain save would, with its old contents kept (these files are small) and put
// back when the write fails part-way (a file that cannot be read is therefore not written in
// place). Only when they cannot all be written back either may the file be left cut, and the
// outcome says so; a crash in the middle of writing in place can still cut it.
//
// `textMode` is QIODevice::Text for the platform's line breaks, or empty for the bytes as
// they are.
SaveOutcome saveWholeOrKeepOld(const QString &path, const QByteArray &contents,
                               QIODevice::OpenMode textMode = QIODevice::NotOpen);
