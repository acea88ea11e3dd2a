// A file a job writes: kept out of the system's cache when asked, its written pages leave the
// cache once on disk; otherwise they stay.
#include "jobs/PendingFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The share of a file's pages in the system's cache.
double Resident(const QString& path) {
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    const off_t size = ::lseek(file, 0, SEEK_END);
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, file, 0);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    std::vector<unsigned char> in((size_t(size) + size_t(page) - 1) / size_t(page));
    ::mincore(map, size_t(size), in.data());
    ::munmap(map, size_t(size));
    ::close(file);
    size_t resident = 0;
    for (const unsigned char flags : in)
        resident += flags & 1;
    return double(resident) / double(in.size());
}

// 32 MB written and put on disk, then the share still cached after up to two seconds (less
// as soon as most has left).
double WrittenAndLeft(TPendingFile& pending) {
    {
        QFile file(pending.TemporaryPath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 32; ++i)
            file.write(block);
        file.flush();
        ::fsync(file.handle());
    }
    double resident = Resident(pending.TemporaryPath());
    for (int i = 0; i < 20 && resident > 0.1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        resident = Resident(pending.TemporaryPath());
    }
    return resident;
}

TEST(PendingFileTest, AFileKeptOutOfTheCacheLeavesItOnceOnDisk) {
    QTemporaryDir folder;
    struct statfs where {};
    ASSERT_EQ(::statfs(QFile::encodeName(folder.path()).constData(), &where), 0);
    if (where.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the folder is in memory: its files have no disk to leave the cache for";
    TPendingFile kept(folder.filePath("kept.db"), false);
    TPendingFile cached(folder.filePath("cached.db"), false);
    kept.KeepOutOfCache();
    EXPECT_LT(WrittenAndLeft(kept), 0.1);
    EXPECT_GT(WrittenAndLeft(cached), 0.5);
    kept.Commit(); // the keeping stops, and the file is whole under its name
    EXPECT_EQ(QFile(folder.filePath("kept.db")).size(), 32 << 20);
}

} // namespace
