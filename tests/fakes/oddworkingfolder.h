// A working folder whose name is not text, for tests of files the program finds in its working
// folder: the toolkit decodes such a name into text that names no folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Takes `path` away with everything under it, by its bytes: the toolkit cannot name what lies
// in a folder whose name is not text.
inline void removeTree(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        if (DIR *dir = ::opendir(path.constData())) {
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    removeTree(path + '/' + name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// The bytes of the file `path` names, read by its bytes; `missing` when it cannot be opened.
inline QByteArray contentsByName(const QByteArray &path, const QByteArray &missing)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return missing;
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, int(got));
    ::close(fd);
    return bytes;
}

// The working folder is a new folder in `parent` named by the bytes FF FE, which are no UTF-8
// text, for the life of the object; then the working folder is the one before, and the new
// folder goes with everything in it.
class OddWorkingFolder
{
public:
    explicit OddWorkingFolder(const QString &parent = QDir::currentPath()) : previous(QDir::currentPath())
    {
        folder = QFile::encodeName(parent) + "/\xff\xfe";
        entered = ::mkdir(folder.constData(), 0700) == 0 && ::chdir(folder.constData()) == 0;
    }
    ~OddWorkingFolder()
    {
        QDir::setCurrent(previous);
        removeTree(folder);
    }
    OddWorkingFolder(const OddWorkingFolder &) = delete;
    OddWorkingFolder &operator=(const OddWorkingFolder &) = delete;

    bool isValid() const { return entered; }
    // The bytes of the file `name` in the folder, read by the folder's own name.
    QByteArray contents(const char *name) const { return contentsByName(folder + '/' + name, "<missing>"); }

private:
    QString previous;
    QByteArray folder;
    bool entered = false;
};
