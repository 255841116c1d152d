#pragma once

#include <QByteArray>
#include <QString>

// What became of a save.
struct SaveOutcome
{
    enum Result {
        Saved,
        // Nothing was changed: the old file, if there was one, is whole, and no new file is
        // left behind.
        NotSaved,
        // Nothing was tried: the name holds no regular file (a pipe, a device, a folder), a file
        // that the user may not write (`reason` gives the system's words), or a file too large
        // to be kept whole while it is written in place.
        Refused,
        // Written in place, the save failed and the old contents could not all be put back.
        FileMayBeIncomplete,
    };
    Result result = Saved;
    QString reason; // the file system's own words for the failure, or why the name was refused
};

// Largest old file that a save written in place keeps, to put it back should the write fail.
constexpr qint64 maxFileKeptForSave = 64 * 1024 * 1024;

// Puts `contents` into the file at `path`, whole, or leaves the old file as it was, doing to the
// file what a plain write through its name (`echo > name`) does. The platform's line breaks are
// "\n", so text goes in as it is.
//
// The name is opened as a plain write opens it: the system follows its links and applies its
// protections (a link or a file that another user left in a shared sticky folder), and what it
// refuses (a file the user made read-only, say) is refused with its reason and left as it is.
// The file it opens is the file saved; a link is never replaced by a file. A file this save
// made and could not fill goes again.
//
// A new file takes the old one's place only once it is complete, so a full disk, a quota or a
// crash never leaves half a file. That is done only where the new file is exactly what the old
// one was but for its contents: the user's own file with no other name, whose group, mode,
// extended attributes (an access list is one) and chattr flags the new one can be given, in
// the folder where the system says the file is. It carries nothing that a write takes away
// (set-id bits, capabilities), as the system judges for this user. Any other file keeps its
// place and is written in place, as a careful editor does: a colleague's file in a shared lab
// folder keeps its owner and group, a hard link keeps seeing the text, and a file in a folder
// the user may not write, or in a shared sticky folder, can still be saved. So is the file
// where the new one finds no room (a full disk: the old file's own room may take the contents)
// or cannot take its place (a mount point). Its old contents are held first (up to
// maxFileKeptForSave, and only a file that can be read) and put back where the write changed
// them when it fails part-way; only when they cannot all be written back either may the file
// be left cut, and the outcome says so. A crash in the middle of writing in place can still
// cut it.
//
// Nothing is ever put in the place of what is not a regular file: a pipe, a device or a folder
// at the name is refused without being opened.
SaveOutcome saveWholeOrKeepOld(const QString &path, const QByteArray &contents);
