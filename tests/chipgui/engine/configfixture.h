// The worker with the chip's two register maps, as the main window sets it up, for the
// configuration-file tests: files in a scratch directory, settings by key, buffers compared
// as hex strings.
#pragma once

#include "clerk.h"
#include "englishtranslation.h"
#include "regmapclass.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

template <typename Worker = clerk>
class ConfigFixture
{
public:
    ConfigFixture()
    {
        context.setSettings({{QStringLiteral("ReadStyle"), 1},
                             {QStringLiteral("WriteStyle"), 0},
                             {QStringLiteral("ChangesOnlyIC"), 0},
                             {QStringLiteral("InteractiveRefresh"), 0}});
        addMap(QStringLiteral("QZ7324v2"), 8, 128);
        addMap(QStringLiteral("NumSelQZ7324"), 16, 8);
        worker.context = &context;
        worker.mapKinds = {{QStringLiteral("QZ7324v2"), 'A'}, {QStringLiteral("NumSelQZ7324"), 'D'}};
        worker.lastRegisters = {{QStringLiteral("QZ7324v2"), 48}, {QStringLiteral("NumSelQZ7324"), -1}};
    }

    RegMapClass *addMap(const QString &name, int width, int size)
    {
        maps.push_back(std::make_unique<RegMapClass>(name, quint8(maps.size()), width, size));
        worker.maps.insert(name, maps.back().get());
        return maps.back().get();
    }
    RegMapClass *map(const QString &name) const { return worker.maps.value(name); }
    RegMapClass *main() const { return map(QStringLiteral("QZ7324v2")); }
    RegMapClass *numSel() const { return map(QStringLiteral("NumSelQZ7324")); }

    void set(const char *key, int value) { context.setSetting(QLatin1String(key), value); }

    // A file of the scratch directory, by name.
    QString file(const QString &name) const { return dir.filePath(name); }
    QString writeFile(const QString &name, const QByteArray &contents) const
    {
        QFile out(file(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
            return QString();
        return out.fileName();
    }
    static QByteArray readFile(const QString &path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(cannot read)");
    }

    // Every buffer of every map set to `value`.
    void fillBuffers(unsigned char value)
    {
        for (const auto &m : maps)
            for (unsigned char *buffer : {m->pr, m->rd, m->wr, m->cfg})
                std::memset(buffer, value, size_t(m->size));
    }
    static QByteArray bytes(const unsigned char *buffer, int size)
    {
        return QByteArray(reinterpret_cast<const char *>(buffer), size);
    }
    // All four buffers of every map, for "nothing changed" checks.
    QByteArray allBuffers() const
    {
        QByteArray all;
        for (const auto &m : maps)
            for (const unsigned char *buffer : {m->pr, m->rd, m->wr, m->cfg})
                all += bytes(buffer, m->size);
        return all;
    }

    EnglishTranslation english;
    QTemporaryDir dir;
    ClerkContext context;
    std::vector<std::unique_ptr<RegMapClass>> maps;
    Worker worker;
};
