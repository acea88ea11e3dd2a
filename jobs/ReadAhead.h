#pragma once

#include <vector>

// The name of a SQLite VFS for a connection that walks a whole database tree by tree, as
// SQLite's quick check does: the system's own file access, and besides, the pages about to
// be read are asked of the disk before they are, on a thread of the file's own
// (posix_fadvise), so that many reads are in flight at once:
// - ahead of a dense run of reads, forward or backward (the quick check walks a tree from its
//   last page to its first, then reads its rows in order);
// - the pages an interior page of a tree points at, as soon as it is read.
// The system's own read-ahead takes only pages that follow each other exactly; a tree's pages
// have those of the other trees between them, so a file larger than the memory was read page
// by page, each read a wait for the disk (at 5,000,000 respondents about 100 MB/s, where the
// disk gives 4 GB/s to large reads). Where this cannot be done (another system VFS), the file
// is read as the system reads it. Registered at the first call; connections opened with
// another VFS are not touched.
const char* ReadAheadVfs();

// What a file of this VFS asks for ahead of the pages read: every read is told, the pieces
// to ask for are said back. Apart from the VFS, so that it can be tested alone.
class TReadAhead {
public:
    static constexpr long long Step = 1 << 20;    // farthest gap between two reads of one run
    static constexpr long long Ahead = 16 << 20;  // how far ahead of a dense run it is read
    static constexpr long long Piece = 2 << 20;   // the size of one request, at most
    static constexpr long long Least = 256 << 10; // and at least

    struct TPiece {
        long long Offset = 0, Length = 0;
    };
    // A read of length bytes at offset; adds to ahead the pieces to ask for ahead of it.
    // Without ask, the read is only followed: nothing is asked (the file is in the system's
    // cache, and asking would only cost time).
    void Read(long long offset, long long length, std::vector<TPiece>& ahead, bool ask = true);

    // The pages an interior page of a tree points at, read next when the tree is walked or
    // searched: as pieces of the file, neighbours joined. page is one page of the file, the
    // first when first (its tree's header comes after the file's). Anything else than an
    // interior page of a tree, none.
    static std::vector<TPiece> Children(const unsigned char* page, long long size, bool first);

private:
    // A run of reads that come close one after another.
    struct TRun {
        long long First = 0, Last = 0; // the offsets of its first and latest read
        long long Gap = Step;          // the recent distances between its reads, on average
        long long Drift = 0;           // the same with their signs, slower: where it is going
        long long Forward = 0;         // the far end of what was read ahead of it forward
        long long Backward = 0;        // and backward
        unsigned long long Used = 0;   // when it was last read, to replace the oldest
    };
    static constexpr int Runs = 8; // the trees read at once: a tree and the levels above it
    TRun runs_[Runs];
    unsigned long long clock_ = 0;
};
