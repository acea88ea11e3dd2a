#include "jobs/PendingFile.h"

#include "jobs/Shown.h"
#include "platform/data/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The files SQLite keeps beside a database while it writes one.
const char* const SideSuffixes[] = {"-journal", "-wal", "-shm"};

// ".NAME." and six letters or digits: the temporary name mkstemp made for NAME.
bool IsPendingName(const QString& name, const QString& prefix) {
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name[i];
        if (!(c.isDigit() || (c.unicode() < 128 && c.isLetter())))
            return false;
    }
    return true;
}

// Whether the temporary file is its owner's, ours, and held by no live process: its lock can
// be taken. An empty file made in the last seconds may be one whose writer has not yet locked
// it. The lock taken is dropped when the file is closed.
bool Abandoned(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool abandoned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (abandoned && info.st_size == 0 && ::time(nullptr) - info.st_mtime < 10)
        abandoned = false;
    ::close(fd);
    return abandoned;
}

// Removes what jobs killed outright left for the file: their temporary files, and the
// journals of temporary files no longer there. Returns the names removed.
QStringList RemoveLeftovers(const QString& folder, const QString& fileName) {
    const QString prefix = QStringLiteral(".") + fileName + QStringLiteral(".");
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    QStringList removed;
    const auto remove = [&](const QString& name) {
        if (QFile::remove(dir.filePath(name)))
            removed << name;
    };
    for (const QString& name : names) {
        if (IsPendingName(name, prefix) && Abandoned(dir.filePath(name))) {
            remove(name);
            for (const char* suffix : SideSuffixes) {
                if (names.contains(name + QLatin1String(suffix)))
                    remove(name + QLatin1String(suffix));
            }
        }
    }
    // A journal whose temporary file is gone belongs to no live job: the job removes its
    // temporary file before the journal.
    for (const QString& name : names) {
        for (const char* suffix : SideSuffixes) {
            const QString base = name.chopped(int(std::strlen(suffix)));
            if (name.endsWith(QLatin1String(suffix)) && IsPendingName(base, prefix) &&
                !dir.exists(base) && !removed.contains(name) &&
                QFileInfo(dir.filePath(name)).ownerId() == ::geteuid())
                remove(name);
        }
    }
    return removed;
}

// An existing file that a command would replace without --force.
EFileExists Exists(const QString& path) {
    return EFileExists(
        QStringLiteral("Файл %1 уже существует. Чтобы заменить его, повторите с --force.")
            .arg(Shown(path)),
        path);
}

} // namespace

TPendingFile::TPendingFile(const QString& path, bool replace)
    : path_(QFileInfo(path).absoluteFilePath()), replace_(replace) {
    const QFileInfo info(path_);
    if (info.isDir())
        throw Exception(QStringLiteral("%1 — это папка; укажите имя файла.").arg(Shown(path_)));
    if ((info.exists() || info.isSymLink()) && !replace_)
        throw Exists(path_);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw Exception(
            QStringLiteral("Нет папки %1: файл %2 не создан.").arg(Shown(folder), info.fileName()));
    const QStringList removed = RemoveLeftovers(folder, info.fileName());
    if (!removed.isEmpty())
        leftovers_ = QStringLiteral("Удалены файлы, оставленные прерванной записью %1 в папке "
                                    "%2 (ни одна программа их не держит): %3.")
                         .arg(info.fileName(), Shown(folder), removed.join(QStringLiteral(", ")));
    // Hidden beside the final name, so that the rename at the end stays on one file system.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                        QStringLiteral(".XXXXXX"));
    lock_ = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
    if (lock_ < 0)
        throw Exception(
            QStringLiteral("Не удалось создать файл в папке %1: %2.").arg(Shown(folder), Reason()));
    ::flock(lock_, LOCK_EX); // the file is new: nobody else holds it
    temporary_ = QFile::decodeName(name);
}

TPendingFile::~TPendingFile() {
    if (!committed_) {
        if (flushed_.valid())
            flushed_.wait();
        QFile::remove(temporary_);
        for (const char* suffix : SideSuffixes)
            QFile::remove(temporary_ + QLatin1String(suffix));
    }
    StopKeeping();
    // Only now: until its temporary file is gone, the lock says a live job holds it.
    ::close(lock_);
}

void TPendingFile::KeepOutOfCache() {
    if (keeper_.joinable())
        return;
    keeper_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(keeping_);
        while (!stopKeeping_.wait_for(lock, std::chrono::milliseconds(500),
                                      [this] { return keptOut_; }))
            ::posix_fadvise(lock_, 0, 0, POSIX_FADV_DONTNEED); // advice only
    });
}

void TPendingFile::StopKeeping() {
    if (!keeper_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(keeping_);
        keptOut_ = true;
    }
    stopKeeping_.notify_one();
    keeper_.join();
}

void TPendingFile::StartFlush() {
    flushed_ = std::async(std::launch::async, Sync, temporary_, O_RDONLY);
}

void TPendingFile::Commit() {
    StopKeeping();
    CheckSynced(flushed_.valid() ? flushed_.get() : Sync(temporary_, O_RDONLY), Shown(path_));
    const QByteArray from = QFile::encodeName(temporary_);
    const QByteArray to = QFile::encodeName(path_);
    const int done = replace_ ? std::rename(from.constData(), to.constData())
                              : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                                            RENAME_NOREPLACE);
    if (done != 0) {
        if (errno == EEXIST)
            throw Exists(path_);
        throw Exception(
            QStringLiteral("Не удалось сохранить файл %1: %2.").arg(Shown(path_), Reason()));
    }
    committed_ = true;
    CheckSynced(Sync(QFileInfo(path_).absolutePath(), O_RDONLY | O_DIRECTORY), Shown(path_));
}
