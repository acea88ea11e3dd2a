#include "jobs/PendingFile.h"

#include "platform/data/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString Reason(int error = errno) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Puts a file or a folder on disk: 0, or the errno of what failed.
int Sync(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

void CheckSynced(int error, const QString& shown) {
    if (error != 0)
        throw Exception(
            QStringLiteral("Не удалось записать на диск %1: %2.").arg(shown, Reason(error)));
}

// The message for an existing file that a command would replace without --force.
QString ExistsMessage(const QString& path) {
    return QStringLiteral("Файл %1 уже существует. Чтобы заменить его, повторите с --force.")
        .arg(Shown(path));
}

} // namespace

TPendingFile::TPendingFile(const QString& path, bool replace)
    : path_(QFileInfo(path).absoluteFilePath()), replace_(replace) {
    const QFileInfo info(path_);
    if (info.isDir())
        throw Exception(QStringLiteral("%1 — это папка; укажите имя файла.").arg(Shown(path_)));
    if ((info.exists() || info.isSymLink()) && !replace_)
        throw Exception(ExistsMessage(path_));
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw Exception(
            QStringLiteral("Нет папки %1: файл %2 не создан.").arg(Shown(folder), info.fileName()));
    // Hidden beside the final name, so that the rename at the end stays on one file system.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                        QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(name.data()); // mode 0600
    if (fd < 0)
        throw Exception(
            QStringLiteral("Не удалось создать файл в папке %1: %2.").arg(Shown(folder), Reason()));
    ::close(fd);
    temporary_ = QFile::decodeName(name);
}

TPendingFile::~TPendingFile() {
    if (committed_)
        return;
    if (flushed_.valid())
        flushed_.wait();
    // With the files SQLite keeps beside a database while it writes one.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(temporary_ + QLatin1String(suffix));
}

void TPendingFile::StartFlush() {
    flushed_ = std::async(std::launch::async, Sync, temporary_, O_RDONLY);
}

void TPendingFile::Commit() {
    CheckSynced(flushed_.valid() ? flushed_.get() : Sync(temporary_, O_RDONLY), Shown(path_));
    const QByteArray from = QFile::encodeName(temporary_);
    const QByteArray to = QFile::encodeName(path_);
    const int done = replace_ ? std::rename(from.constData(), to.constData())
                              : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                                            RENAME_NOREPLACE);
    if (done != 0) {
        if (errno == EEXIST)
            throw Exception(ExistsMessage(path_));
        throw Exception(
            QStringLiteral("Не удалось сохранить файл %1: %2.").arg(Shown(path_), Reason()));
    }
    committed_ = true;
    CheckSynced(Sync(QFileInfo(path_).absolutePath(), O_RDONLY | O_DIRECTORY), Shown(path_));
}
