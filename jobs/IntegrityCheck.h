#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>

// Whether a SQLite file is whole, as a backup must be before it is kept and before it is
// restored. Finds what SQLite's full integrity check finds, on several threads at once:
// - SQLite's quick check of the whole file: every page of every table and index well formed,
//   the free pages, no page lost or used twice, the rows' keys in order, the NOT NULL
//   columns;
// - every index holding exactly the rows of its table: the rows' keys and indexed values,
//   read once from the table and once from the index, slice by slice on several connections,
//   folded into an order-free digest and a count that must be equal (SQLite's own check
//   looks each row up in each index instead, one lookup after another on one thread: at a
//   million respondents the answers' index alone is 94.5 million lookups and 40 s);
// - an index's entries in order, and no value twice in a UNIQUE index.
// A table with an index this cannot read as plain columns (an expression, a collation other
// than BINARY, a partial index), or a table without rowids that has any index, is checked by
// SQLite's integrity check instead.
class TIntegrityCheck {
public:
    // Whether the check reads the file's pages itself (SQLite's quick check), or they were
    // checked where they came from (TPagesCheck), and it reads only the rows and entries.
    enum class TPages { Checked, CheckedAtTheSource };
    // Starts at once, on threads of its own, each with its own read-only connection. A slice
    // is some sliceRows rows or entries: a few tenths of a second of work (fewer rows only to
    // test the slices themselves on a small file).
    static constexpr qint64 SliceRows = qint64(1) << 20;
    explicit TIntegrityCheck(const QString& path, qint64 sliceRows = SliceRows,
                             TPages pages = TPages::Checked);
    // A check left without its verdict (a cancel, another refusal) is stopped.
    ~TIntegrityCheck();
    TIntegrityCheck(const TIntegrityCheck&) = delete;
    TIntegrityCheck& operator=(const TIntegrityCheck&) = delete;

    struct TVerdict {
        bool Readable = true; // false: not readable as a database at all
        QStringList Faults;   // what is damaged, a few lines at most; none when whole
    };
    // Waits for the end of the check. whileWaiting, when given, is called at once and then
    // every tenth of a second until the end; what it throws (a cancel) ends the wait, and the
    // check stops with this object.
    const TVerdict& Verdict(const std::function<void()>& whileWaiting = {});

    class TWork;

private:
    std::unique_ptr<TWork> work_;
};

struct sqlite3;

// SQLite's quick check of a database as one connection's read transaction sees it, on a
// thread of its own: the pages a page-for-page copy made from that same transaction gets.
// Run beside the copying, it leaves the copy's own check (TPages::CheckedAtTheSource) only
// the rows and index entries to read once the copy is written.
class TPagesCheck {
public:
    // Takes the connection, its read transaction open, and closes it when done.
    explicit TPagesCheck(sqlite3* reading);
    // A check left without its verdict is stopped.
    ~TPagesCheck();
    TPagesCheck(const TPagesCheck&) = delete;
    TPagesCheck& operator=(const TPagesCheck&) = delete;

    // Waits for the end of the check, as TIntegrityCheck::Verdict does.
    const TIntegrityCheck::TVerdict& Verdict(const std::function<void()>& whileWaiting = {});

    class TWork;

private:
    std::unique_ptr<TWork> work_;
};
