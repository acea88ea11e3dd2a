#include "jobs/ReadAhead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

void TReadAhead::Read(long long offset, long long length, std::vector<TPiece>& ahead, bool ask) {
    // The run whose latest read is nearest; else a new one, in place of the oldest.
    TRun* run = nullptr;
    TRun* oldest = &runs_[0];
    for (TRun& candidate : runs_) {
        const long long gap = std::abs(offset - candidate.Last);
        if (candidate.Used != 0 && gap != 0 && gap <= Step &&
            (run == nullptr || gap < std::abs(offset - run->Last)))
            run = &candidate;
        if (candidate.Used < oldest->Used)
            oldest = &candidate;
    }
    if (run == nullptr) {
        *oldest = TRun{offset, offset, Step, 0, offset + length, offset, ++clock_};
        return;
    }
    const long long gap = offset - run->Last;
    run->Gap += (std::abs(gap) - run->Gap) / 8;
    // Slower, so that a page out of order does not turn it; a run does turn where a tree
    // walked from its last page to its first is followed by its rows read in order.
    run->Drift += (gap - run->Drift) / 32;
    run->Last = offset;
    run->Used = ++clock_;
    // Only a dense run is read ahead: on average a read at most every fourth page (the pages
    // of the answers and of their index). A sparse tree spread over the whole file, as the
    // respondents' is, would have the disk read many times what is needed; its pages are
    // read one by one, as before.
    if (run->Gap > 4 * length || run->Drift == 0 || !ask)
        return;
    // As far ahead as the run came, up to Ahead: a short run of a small tree costs little.
    // What is farther was read ahead the other way, before the run turned: asked again.
    const long long far = std::min(Ahead, std::abs(offset - run->First));
    if (run->Drift > 0) {
        if (run->Forward < offset + length || run->Forward > offset + far + Piece)
            run->Forward = offset + length;
        while (offset + far - run->Forward >= Least) {
            const long long piece = std::min(Piece, offset + far - run->Forward);
            ahead.push_back(TPiece{run->Forward, piece});
            run->Forward += piece;
        }
    } else {
        if (run->Backward > offset || run->Backward < offset - far - Piece)
            run->Backward = offset;
        const long long to = std::max(0LL, offset - far);
        while (run->Backward - to >= Least) {
            const long long piece = std::min(Piece, run->Backward - to);
            ahead.push_back(TPiece{run->Backward - piece, piece});
            run->Backward -= piece;
        }
    }
}

std::vector<TReadAhead::TPiece> TReadAhead::Children(const unsigned char* page, long long size,
                                                     bool first) {
    const auto number = [&](long long at, int bytes) {
        long long value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | page[at + i];
        return value;
    };
    const long long header = first ? 100 : 0;
    std::vector<TPiece> pieces;
    // Interior pages of an index (2) and of a table (5): a header of 12 bytes, then where
    // each cell is; a cell begins with the page it points at; the page to the right of
    // them all is in the header.
    if (size < header + 12 || (page[header] != 2 && page[header] != 5))
        return pieces;
    const long long cells = number(header + 3, 2);
    std::vector<long long> pages{number(header + 8, 4)};
    for (long long i = 0; i < cells && header + 12 + 2 * i + 2 <= size; ++i) {
        const long long cell = number(header + 12 + 2 * i, 2);
        if (cell + 4 <= size)
            pages.push_back(number(cell, 4));
    }
    std::sort(pages.begin(), pages.end());
    for (const long long at : pages) {
        if (at < 1)
            continue; // a damaged page: its own read says so
        const long long offset = (at - 1) * size;
        if (!pieces.empty() && pieces.back().Offset + pieces.back().Length >= offset)
            pieces.back().Length = offset + size - pieces.back().Offset;
        else
            pieces.push_back(TPiece{offset, size});
    }
    return pieces;
}

namespace {

// Asks the disk for pieces of one file on a thread of its own: the system's work of reading
// ahead (taking pages for them from its cache, starting the reads) is done beside the check,
// not in its stead; at 5,000,000 respondents it was half of the check's thread's time.
class TAsker {
public:
    explicit TAsker(int descriptor) : descriptor_(descriptor), thread_([this] { Run(); }) {}
    ~TAsker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    TAsker(const TAsker&) = delete;
    TAsker& operator=(const TAsker&) = delete;

    void Ask(const std::vector<TReadAhead::TPiece>& pieces) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const TReadAhead::TPiece& piece : pieces) {
                // Behind by far: what is asked now would come too late; the reads themselves
                // wait for their pages as before.
                if (waiting_.size() < MaxWaiting)
                    waiting_.push_back(piece);
            }
        }
        changed_.notify_one();
    }

private:
    static constexpr size_t MaxWaiting = 4096;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
            if (stopped_)
                return;
            const TReadAhead::TPiece piece = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            posix_fadvise(descriptor_, off_t(piece.Offset), off_t(piece.Length),
                          POSIX_FADV_WILLNEED);
            lock.lock();
        }
    }

    const int descriptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TReadAhead::TPiece> waiting_;
    bool stopped_ = false;
    std::thread thread_; // last: made once everything it uses is
};

// A read of a page that took longer than this waited for the disk: one from the system's
// cache takes a few microseconds. Runs are read ahead only while reads wait: each that does
// counts for the next 64 reads, up to 4096 (one that waited by chance, as the system may
// make any call wait, costs little).
constexpr auto DiskWait = std::chrono::microseconds(20);
constexpr long long WaitCounts = 64, WaitCountsAtMost = 4096;

// A file of the VFS: the system VFS's own file, in the memory SQLite gives just after this.
struct TFile {
    sqlite3_file Base; // first: what SQLite sees
    sqlite3_file* System = nullptr;
    int Descriptor = -1; // the system file's, to ask the disk by; -1: nothing is read ahead
    TReadAhead Ahead;
    long long Waiting = 0; // how many reads to come are read ahead: while reads wait
    std::vector<TReadAhead::TPiece> Pieces; // kept from read to read
    std::unique_ptr<TAsker> Asker;          // once something is asked
};
constexpr int SystemFileAt = int((sizeof(TFile) + 15) / 16 * 16);

TFile& Of(sqlite3_file* file) {
    return *reinterpret_cast<TFile*>(file);
}
sqlite3_file* System(sqlite3_file* file) {
    return Of(file).System;
}
sqlite3_vfs* System(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int Close(sqlite3_file* file) {
    TFile& own = Of(file);
    own.Asker.reset(); // done with the descriptor before the system file closes it
    const int rc = own.System->pMethods->xClose(own.System);
    own.~TFile();
    return rc;
}

// Asks for the pieces on the file's own thread, started at the first. Nothing may leave
// here for SQLite: where the thread or the memory cannot be had, the file is read as the
// system reads it.
void Ask(TFile& own, const std::vector<TReadAhead::TPiece>& pieces) noexcept {
    if (pieces.empty())
        return;
    try {
        if (!own.Asker)
            own.Asker = std::make_unique<TAsker>(own.Descriptor);
        own.Asker->Ask(pieces);
    } catch (...) {
        own.Descriptor = -1;
    }
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    TFile& own = Of(file);
    if (own.Descriptor >= 0) {
        // Asked before this page is read: the disk reads them while this one is waited
        // for and the pages before them are checked. While no read waits, the file is in
        // the system's cache and nothing is asked.
        own.Pieces.clear();
        try {
            own.Ahead.Read(offset, amount, own.Pieces, own.Waiting > 0);
        } catch (const std::bad_alloc&) {
            own.Pieces.clear();
        }
        Ask(own, own.Pieces);
    }
    const auto start = std::chrono::steady_clock::now();
    const int rc = own.System->pMethods->xRead(own.System, buffer, amount, offset);
    if (std::chrono::steady_clock::now() - start > DiskWait)
        own.Waiting = std::min(own.Waiting + WaitCounts, WaitCountsAtMost);
    else if (own.Waiting > 0)
        --own.Waiting;
    // The pages an interior page points at are asked for at once, many reads in flight
    // instead of one after another: they are what the walk of a tree reads next, where they
    // are far apart as well (a sparse tree), which no run of reads shows.
    if (rc == SQLITE_OK && own.Descriptor >= 0 && own.Waiting > 0 && amount >= 512 &&
        offset % amount == 0) {
        try {
            Ask(own, TReadAhead::Children(static_cast<const unsigned char*>(buffer), amount,
                                          offset == 0));
        } catch (const std::bad_alloc&) {
        }
    }
    return rc;
}

// Everything else goes to the system's file as it is.
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return System(f)->pMethods->xWrite(System(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return System(f)->pMethods->xTruncate(System(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    return System(f)->pMethods->xSync(System(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return System(f)->pMethods->xFileSize(System(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return System(f)->pMethods->xLock(System(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return System(f)->pMethods->xUnlock(System(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return System(f)->pMethods->xCheckReservedLock(System(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return System(f)->pMethods->xFileControl(System(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return System(f)->pMethods->xSectorSize(System(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return System(f)->pMethods->xDeviceCharacteristics(System(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** at) {
    return System(f)->pMethods->xShmMap(System(f), region, size, extend, at);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return System(f)->pMethods->xShmLock(System(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    System(f)->pMethods->xShmBarrier(System(f));
}
int ShmUnmap(sqlite3_file* f, int remove) {
    return System(f)->pMethods->xShmUnmap(System(f), remove);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** at) {
    return System(f)->pMethods->xFetch(System(f), offset, amount, at);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* at) {
    return System(f)->pMethods->xUnfetch(System(f), offset, at);
}

// The methods of a file, as many as the system's file has (its version).
constexpr sqlite3_io_methods Methods(int version) {
    return {version,
            Close,
            Read,
            Write,
            Truncate,
            Sync,
            FileSize,
            Lock,
            Unlock,
            CheckReservedLock,
            FileControl,
            SectorSize,
            DeviceCharacteristics,
            ShmMap,
            ShmLock,
            ShmBarrier,
            ShmUnmap,
            Fetch,
            Unfetch};
}
const sqlite3_io_methods MethodsOfVersion[] = {Methods(1), Methods(2), Methods(3)};

// The descriptor of a file of the system's VFS, or -1. SQLite has no call that gives it; the
// unix VFS's file begins with three pointers and the descriptor, as it has for many years.
// A second descriptor of our own is no way out: closing it would release every POSIX lock
// this process holds on the file, those of the program's other connections too. So the
// descriptor found there is taken only when it is of this very file (its device and inode),
// else nothing is read ahead; and it is only ever asked to read ahead, never read, written
// or closed here.
int DescriptorOf(sqlite3_vfs* system, sqlite3_file* file, const char* name) {
    struct TUnixFile {
        const void* Methods;
        void* Vfs;
        void* Inode;
        int Descriptor;
    };
    if (name == nullptr || std::strncmp(system->zName, "unix", 4) != 0)
        return -1;
    int descriptor = -1;
    std::memcpy(&descriptor, reinterpret_cast<const char*>(file) + offsetof(TUnixFile, Descriptor),
                sizeof descriptor);
    struct stat ofDescriptor {};
    struct stat ofName {};
    if (descriptor < 0 || ::fstat(descriptor, &ofDescriptor) != 0 || ::stat(name, &ofName) != 0 ||
        ofDescriptor.st_dev != ofName.st_dev || ofDescriptor.st_ino != ofName.st_ino)
        return -1;
    return descriptor;
}

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    TFile* own = new (file) TFile();
    own->System = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + SystemFileAt);
    own->System->pMethods = nullptr;
    const int rc = System(vfs)->xOpen(System(vfs), name, own->System, flags, outFlags);
    if (rc != SQLITE_OK || own->System->pMethods == nullptr) {
        if (own->System->pMethods != nullptr)
            own->System->pMethods->xClose(own->System);
        own->~TFile();
        file->pMethods = nullptr; // SQLite then closes nothing
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0)
        own->Descriptor = DescriptorOf(System(vfs), own->System, name);
    file->pMethods = &MethodsOfVersion[std::clamp(own->System->pMethods->iVersion, 1, 3) - 1];
    return SQLITE_OK;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return System(vfs)->xDelete(System(vfs), name, syncDir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return System(vfs)->xAccess(System(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return System(vfs)->xFullPathname(System(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) {
    return System(vfs)->xDlOpen(System(vfs), name);
}
void DlError(sqlite3_vfs* vfs, int size, char* out) {
    System(vfs)->xDlError(System(vfs), size, out);
}
void (*DlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    return System(vfs)->xDlSym(System(vfs), library, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* library) {
    System(vfs)->xDlClose(System(vfs), library);
}
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    return System(vfs)->xRandomness(System(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) {
    return System(vfs)->xSleep(System(vfs), microseconds);
}
int CurrentTime(sqlite3_vfs* vfs, double* now) {
    return System(vfs)->xCurrentTime(System(vfs), now);
}
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return System(vfs)->xGetLastError(System(vfs), size, out);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* system = System(vfs);
    if (system->iVersion >= 2 && system->xCurrentTimeInt64 != nullptr)
        return system->xCurrentTimeInt64(system, now);
    double days = 0;
    const int rc = system->xCurrentTime(system, &days);
    *now = sqlite3_int64(days * 86400000.0);
    return rc;
}

} // namespace

const char* ReadAheadVfs() {
    static const char* const name = []() -> const char* {
        static sqlite3_vfs vfs{};
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        if (system == nullptr)
            return nullptr;
        vfs.iVersion = 2;
        vfs.szOsFile = SystemFileAt + system->szOsFile;
        vfs.mxPathname = system->mxPathname;
        vfs.zName = "testing-read-ahead";
        vfs.pAppData = system;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return name;
}
