// Plain file work for the tests of the file layer: a name's bytes, a file's whole contents, a
// file written whole.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

inline QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
