#include "jobs/IntegrityCheck.h"

#include "jobs/ReadAhead.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct TClose {
    // The v2 close puts off the real closing until the connection's last statement is finalized,
    // so the order in which the two owners go is not critical.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TFile = std::unique_ptr<sqlite3, TClose>;

struct TFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

// A statement that failed, with SQLite's words for it.
struct TFailed {
    std::string Message;
};

// On failure raw stays null, so there is nothing to finalize; the message is copied into the
// exception before another call on the connection can replace it.
TStatement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw TFailed{sqlite3_errmsg(db)};
    return TStatement(raw);
}

// True with a row ready, false at the end. Anything else throws, a lock that outlasted the busy
// timeout and an interrupt included, so callers never take a broken scan for a finished one.
bool Step(sqlite3* db, sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw TFailed{sqlite3_errmsg(db)};
}

// The length comes from SQLite, not from a terminator, so text with a zero byte inside stays
// whole. NULL reads as an empty string.
std::string Text(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text != nullptr ? std::string(text, size_t(sqlite3_column_bytes(row, column)))
                           : std::string();
}

// An identifier for SQL, with each quote inside doubled: a"b becomes "a""b". Names can't be bound
// as parameters, so those put into a statement go through here.
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

// One value of a row or an index entry, as SQLite gives it back.
struct TValue {
    int Type = SQLITE_NULL;
    sqlite3_int64 Integer = 0;
    double Real = 0;
    std::string Bytes; // text or blob

    // The same objects are filled again for row after row, and only the field that goes with the
    // new Type is set. The others may hold an earlier row's value, so look at Type first.
    void Read(sqlite3_stmt* row, int column) {
        Type = sqlite3_column_type(row, column);
        if (Type == SQLITE_INTEGER) {
            Integer = sqlite3_column_int64(row, column);
        } else if (Type == SQLITE_FLOAT) {
            Real = sqlite3_column_double(row, column);
            // A whole number in a REAL column is stored as an integer, and an index entry
            // and its row may give it back either way.
            if (Real == std::trunc(Real) && std::fabs(Real) < 9.0e18) {
                // 3.0 becomes the integer 3 and so hashes like one; 2.5 stays a float. The limit
                // of 9.0e18 lies below 2^63, about 9.22e18, so the cast can't overflow.
                Type = SQLITE_INTEGER;
                Integer = sqlite3_int64(Real);
            }
        } else if (Type == SQLITE_TEXT || Type == SQLITE_BLOB) {
            const void* bytes = sqlite3_column_blob(row, column);
            Bytes.assign(static_cast<const char*>(bytes),
                         size_t(sqlite3_column_bytes(row, column)));
        }
    }
};

// splitmix64's finaliser: every bit of the input moves every bit of the output.
std::uint64_t Mixed(std::uint64_t x) {
    // Each step can be undone (a shifted xor, or a product with an odd number modulo 2^64), so two
    // different inputs never give the same output.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Relies on Read having turned whole reals into integers: otherwise 3 from the row and 3.0 from
// the index entry would hash apart and raise a false fault.
std::uint64_t Hash(const TValue& value) {
    switch (value.Type) {
    case SQLITE_INTEGER:
        return Mixed(std::uint64_t(value.Integer));
    case SQLITE_FLOAT: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value.Real, sizeof bits);
        // The xor keeps a real from hashing like the integer that has the same 64 bits.
        return Mixed(bits ^ 0x5851f42d4c957f2dULL);
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        // Adding the type sets text apart from a blob of the same bytes. std::hash need only agree
        // with itself within one run of the program, which is enough because digests are never
        // stored.
        return Mixed(std::hash<std::string_view>{}(value.Bytes) + std::uint64_t(value.Type));
    default:
        // One fixed number, so that a NULL in the row matches a NULL in the entry.
        return 0x9e3779b97f4a7c15ULL;
    }
}

// SQLite's order of values under the BINARY collation: NULL, numbers, text, blobs.
int Compare(const TValue& a, const TValue& b) {
    const auto rank = [](int type) {
        // Integers and reals share rank 1 and are compared by value; between different ranks the
        // values don't matter, so 999 comes before the text "1".
        return type == SQLITE_NULL ? 0 : type == SQLITE_TEXT ? 2 : type == SQLITE_BLOB ? 3 : 1;
    };
    if (rank(a.Type) != rank(b.Type))
        return rank(a.Type) < rank(b.Type) ? -1 : 1;
    switch (rank(a.Type)) {
    case 0:
        return 0;
    case 1:
        if (a.Type == SQLITE_INTEGER && b.Type == SQLITE_INTEGER)
            return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
        else {
            const double x = a.Type == SQLITE_INTEGER ? double(a.Integer) : a.Real;
            const double y = b.Type == SQLITE_INTEGER ? double(b.Integer) : b.Real;
            return x < y ? -1 : x > y ? 1 : 0;
        }
    default:
        // std::string compares chars as unsigned bytes, and a string that begins another comes
        // first, as BINARY has it.
        return a.Bytes.compare(b.Bytes) < 0 ? -1 : a.Bytes == b.Bytes ? 0 : 1;
    }
}

// The key of a row and its indexed values folded into one number; the sum of these over a
// table and over its index is the same whatever the order the rows come in, and differs when
// a row or an entry is missing, extra or not the same.
std::uint64_t Digest(const std::vector<TValue>& values, const std::vector<int>& positions) {
    // values[0] must be the row's key. The fold depends on order: for values {7, 'a', 5} and
    // positions {2, 1} it takes 7, then 5, then 'a', so swapped columns give another digest.
    std::uint64_t digest = Mixed(0x243f6a8885a308d3ULL + Hash(values[0]));
    for (const int position : positions)
        digest = Mixed(digest + Hash(values[size_t(position)]));
    return digest;
}

// Addition wraps modulo 2^64 and doesn't depend on order, so slices finished by different threads
// can be added as they come.
struct TSum {
    std::uint64_t Digest = 0;
    std::int64_t Count = 0;
    void Add(std::uint64_t digest) {
        Digest += digest;
        ++Count;
    }
    void Add(const TSum& other) {
        Digest += other.Digest;
        Count += other.Count;
    }
};

// An index read as plain columns, beside its table.
struct TIndex {
    std::string Name, Table;
    std::vector<std::string> Columns; // in the index's order
    // Runs parallel to Columns: the flag at a position belongs to the column at that position.
    std::vector<bool> Descending;
    bool Unique = false;
    // ReadRows adds to the first and ReadEntries to the second, slice by slice; they can be
    // compared only when every slice of both is in.
    TSum FromTable, FromIndex;
    bool Incomplete = false; // a slice of it could not be read: said as that fault
};

// A piece of the work, on whichever connection is free.
struct TTask {
    std::string What; // where, for a fault: "таблица Answers"
    // May throw TFailed, which Work turns into a fault. It runs on a later thread, so whatever it
    // captures from the planning functions must be captured by value.
    std::function<void(sqlite3*)> Run;
};

// Reaching this number ends the whole check early, and faults past it are dropped.
const size_t MaxFaults = 5;
// The 5 makes SQLite stop at as many errors as MaxFaults allows. Nothing ties the two numbers
// together, so change them together.
const char* const QuickCheck = "PRAGMA quick_check(5)";

// The end of a check on another thread, waited for while hearing a cancel.
class TDone {
public:
    void Signal() {
        // The flag changes under the mutex the waiter tests it under, so a signal can't fall
        // between the test and the sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void Wait(const std::function<void()>& whileWaiting) {
        // With nothing to call there is no need to poll: both Verdict methods join the thread
        // next, and that is the wait.
        if (!whileWaiting)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        // The callback runs at least once, even when the check is already over, and then about
        // every 100 ms. The lock is let go meanwhile, so a slow callback doesn't hold up Signal,
        // and an exception from it passes out to Verdict's caller.
        do {
            lock.unlock();
            whileWaiting();
            lock.lock();
        } while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};
} // namespace

// The whole state of one check. Tasks and indexes are laid out by the lead thread alone; after
// that the workers share them, with the mutex guarding what they change.
class TIntegrityCheck::TWork {
public:
    // sliceRows is raised to at least 1 because PlanTable divides by it.
    TWork(const QString& path, qint64 sliceRows, TPages pages)
        : path_(QFile::encodeName(path).toStdString()), sliceRows_(std::max<qint64>(sliceRows, 1)),
          pages_(pages) {
        lead_ = std::thread([this] { Run(); });
    }
    // Stop makes running statements fail soon, and the join must come before any member is
    // destroyed, since the threads use them to the last.
    ~TWork() {
        Stop();
        if (lead_.joinable())
            lead_.join();
    }
    TWork(const TWork&) = delete;
    TWork& operator=(const TWork&) = delete;

    // The join comes before verdict_ is read, so everything the lead thread wrote is visible.
    // Later calls find the thread joined and return the same verdict. Call it from one thread at a
    // time: lead_ is not guarded.
    const TVerdict& Verdict(const std::function<void()>& whileWaiting) {
        done_.Wait(whileWaiting);
        if (lead_.joinable())
            lead_.join();
        return verdict_;
    }

private:
    // An exception other than TFailed, such as a failed allocation, would end the program here.
    // Signal follows Check so that a waiter wakes to a finished verdict.
    void Run() noexcept {
        Check();
        done_.Signal();
    }

    void Check() noexcept {
        try {
            // hardware_concurrency may give 0 when it can't tell; the clamp makes that 2. With 8
            // there are 8 connections, 7 workers and the lead thread itself.
            const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
            for (unsigned i = 0; i < threads; ++i)
                Open();
            // Planning is over before a worker starts, so tasks_ and indexes_ no longer change
            // size and can be indexed without a lock.
            Plan(connections_.front().get());
        } catch (const TFailed&) {
            // A failure to open the file or list its tables means no verdict on its contents, so
            // it is told by Readable and not as a fault.
            verdict_.Readable = false;
            Close();
            return;
        }
        std::vector<std::thread> workers;
        // Connections are opened without SQLite's mutex, so no two threads may use one at once.
        // Number 0 is left for the lead thread, which works too.
        for (size_t i = 1; i < connections_.size(); ++i)
            workers.emplace_back([this, i] { Work(connections_[i].get()); });
        Work(connections_.front().get());
        for (std::thread& worker : workers)
            worker.join();
        Close();
        // stopped_ is also set by Fault when the limit is reached, and then the faults found are
        // wanted; their number tells the two cases apart.
        if (stopped_ && faults_.size() < MaxFaults)
            return; // stopped from outside: no verdict is wanted
        for (const TIndex& index : indexes_) {
            // An incomplete index has partial sums that would differ for that reason alone, and
            // the failed slice has already been reported.
            if (index.Incomplete || faults_.size() >= MaxFaults)
                continue;
            // Counts come first as the plainer message: 100 rows against 99 entries is told in
            // numbers. When 100 meet 100, only the digests can show that an entry holds another
            // value than its row.
            if (index.FromTable.Count != index.FromIndex.Count)
                faults_.push_back("индекс " + index.Name + " не соответствует таблице " +
                                  index.Table + ": строк " + std::to_string(index.FromTable.Count) +
                                  ", записей в индексе " + std::to_string(index.FromIndex.Count));
            else if (index.FromTable.Digest != index.FromIndex.Digest)
                faults_.push_back("индекс " + index.Name + " не соответствует таблице " +
                                  index.Table + ": его записи не совпадают со строками");
        }
        for (const std::string& fault : faults_)
            verdict_.Faults << QString::fromStdString(fault);
    }

    void Open() {
        sqlite3* raw = nullptr;
        // The quick check walks the whole file tree by tree, backward; the rows and entries
        // alone are read in order, and on many connections at once.
        const int rc = sqlite3_open_v2(path_.c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                       pages_ == TPages::Checked ? ReadAheadVfs() : nullptr);
        // SQLite may give a handle even when opening fails, so it gets its owner before rc is
        // looked at. The message is copied before that owner closes it.
        TFile db(raw);
        if (rc != SQLITE_OK)
            throw TFailed{db ? sqlite3_errmsg(db.get()) : "out of memory"};
        sqlite3_busy_timeout(db.get(), 10000);
        // Stop may walk connections_ from the destructor's thread while this list is still
        // growing.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            sqlite3_interrupt(db.get());
        connections_.push_back(std::move(db));
    }

    void Close() {
        // Under the lock, so that Stop can't interrupt a connection while it is being closed.
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.clear();
    }

    void Stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the interrupts: a worker whose statement then fails sees the flag and doesn't
        // report the interruption as a fault.
        stopped_ = true;
        for (const TFile& db : connections_)
            sqlite3_interrupt(db.get());
    }

    // Callers must not hold mutex_, which can't be locked twice by one thread. For the same reason
    // the stopping is written out below instead of calling Stop.
    void Fault(const std::string& fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (faults_.size() < MaxFaults)
            faults_.push_back(fault);
        if (faults_.size() >= MaxFaults) {
            stopped_ = true;
            for (const TFile& db : connections_)
                sqlite3_interrupt(db.get());
        }
    }

    void Work(sqlite3* db) {
        // The atomic counter gives each task to one thread only, in the order of the list. It may
        // run past the end, once for each thread that finds nothing left.
        for (size_t i = next_++; i < tasks_.size() && !stopped_; i = next_++) {
            try {
                tasks_[i].Run(db);
            } catch (const TFailed& failed) {
                // A failure ends this task alone and the thread goes on to the next one.
                if (!stopped_)
                    Fault(tasks_[i].What + ": " + failed.Message);
            }
        }
    }

    // The pieces of work, the longest first: SQLite's quick check of the whole file, then
    // each table's rows and each index's entries, in slices.
    void Plan(sqlite3* db) {
        // The quick check doesn't match index entries against table rows, which is why the rest of
        // the plan does.
        if (pages_ == TPages::Checked)
            tasks_.push_back({"проверка файла", [this](sqlite3* on) { Pragma(on, QuickCheck); }});
        // Views and virtual tables are left out, having no rows of their own to read; wr marks a
        // WITHOUT ROWID table.
        TStatement tables = Prepare(db, "SELECT name, wr FROM pragma_table_list WHERE schema = "
                                        "'main' AND type IN ('table', 'shadow') ORDER BY name");
        while (Step(db, tables.get())) {
            const std::string table = Text(tables.get(), 0);
            const bool withoutRowid = sqlite3_column_int(tables.get(), 1) != 0;
            std::vector<TIndex> found;
            // The digests need a rowid as the key, so a WITHOUT ROWID table with indexes goes to
            // SQLite too. Once one index is not plain, the whole table does, and whatever is in
            // found is dropped.
            if (!ReadIndexes(db, table, found) || (withoutRowid && !found.empty())) {
                // Not read as plain columns: SQLite's own check of this table.
                tasks_.push_back({"таблица " + table, [this, table](sqlite3* on) {
                                      Pragma(on, "PRAGMA integrity_check(" + Quoted(table) + ")");
                                  }});
                continue;
            }
            if (found.empty())
                continue;
            // This table's indexes take the places from first on, in one run; ReadRows relies on
            // that to pair positions[p] with indexes_[first + p].
            const size_t first = indexes_.size();
            for (TIndex& index : found)
                indexes_.push_back(std::move(index));
            try {
                PlanTable(db, table, first);
            } catch (const TFailed& failed) {
                // One table that can't be planned doesn't stop the others. Some of its tasks may
                // be queued already and the rest never will be, so its sums must not be compared.
                Fault("таблица " + table + ": " + failed.Message);
                for (size_t i = first; i < indexes_.size(); ++i)
                    indexes_[i].Incomplete = true;
            }
        }
    }

    // The plain indexes of a table; false when one is not plain.
    static bool ReadIndexes(sqlite3* db, const std::string& table, std::vector<TIndex>& found) {
        TStatement list =
            Prepare(db, "SELECT name, \"unique\", partial FROM pragma_index_list(?1)");
        sqlite3_bind_text(list.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (Step(db, list.get())) {
            TIndex index;
            index.Name = Text(list.get(), 0);
            index.Table = table;
            index.Unique = sqlite3_column_int(list.get(), 1) != 0;
            // A partial index has entries for some rows only, so its count and digest could not be
            // held against the whole table.
            if (sqlite3_column_int(list.get(), 2) != 0)
                return false;
            // Filtering on key drops the trailing rowid that SQLite keeps in each entry.
            TStatement columns = Prepare(db, "SELECT cid, name, \"desc\", coll FROM "
                                             "pragma_index_xinfo(?1) WHERE key ORDER BY seqno");
            // SQLite takes its own copy of the name, which matters as index is moved into found
            // while this statement still exists.
            sqlite3_bind_text(columns.get(), 1, index.Name.c_str(), -1, SQLITE_TRANSIENT);
            while (Step(db, columns.get())) {
                // A negative cid is the rowid or an expression, not a named column. Other
                // collations break CheckOrder, which goes by bytes: NOCASE puts 'a' before 'B',
                // while by bytes 'B' (66) precedes 'a' (97).
                if (sqlite3_column_int(columns.get(), 0) < 0 ||
                    sqlite3_stricmp(Text(columns.get(), 3).c_str(), "BINARY") != 0)
                    return false;
                index.Columns.push_back(Text(columns.get(), 1));
                index.Descending.push_back(sqlite3_column_int(columns.get(), 2) != 0);
            }
            found.push_back(std::move(index));
        }
        return true;
    }

    void PlanTable(sqlite3* db, const std::string& table, size_t first) {
        // The table's rows once for all its indexes: the key and every indexed column.
        std::vector<std::string> columns;
        // For indexes on (a, b) and (b, c) the columns read are a, b, c and the positions {1, 2}
        // and {2, 3}: a shared column is read once, and the 1 added leaves place 0 to the rowid.
        std::vector<std::vector<int>> positions;
        for (size_t i = first; i < indexes_.size(); ++i) {
            positions.emplace_back();
            for (const std::string& column : indexes_[i].Columns) {
                auto at = std::find(columns.begin(), columns.end(), column);
                if (at == columns.end())
                    at = columns.insert(columns.end(), column);
                positions.back().push_back(int(at - columns.begin()) + 1);
            }
        }
        std::string list = "rowid";
        for (const std::string& column : columns)
            list += ", " + Quoted(column);
        // NOT INDEXED keeps SQLite from answering out of a covering index, which would compare the
        // index with itself. The range on rowid still works as a direct search.
        const std::string rows = "SELECT " + list + " FROM " + Quoted(table) +
                                 " NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2";
        // Each of min and max by itself, so that it is one look at an end of the tree.
        const std::string from = " FROM " + Quoted(table);
        TStatement bounds =
            Prepare(db, "SELECT (SELECT min(rowid)" + from + "), (SELECT max(rowid)" + from + ")");
        Step(db, bounds.get());
        // Stays 0 for an empty table. No row tasks are made then, but its indexes are still read,
        // so leftover entries show up as a count against 0 rows.
        sqlite3_int64 count = 0;
        if (sqlite3_column_type(bounds.get(), 0) != SQLITE_NULL) {
            const sqlite3_int64 low = sqlite3_column_int64(bounds.get(), 0);
            const sqlite3_int64 high = sqlite3_column_int64(bounds.get(), 1);
            // Slices divide the range of keys, not the rows: keys 1 to 250000 with 100000 to a
            // slice give 3. Gaps in the keys make some slices lighter.
            count = sqlite3_int64(std::ceil(Span(low, high) / double(sliceRows_)));
            const std::vector<sqlite3_int64> slices = Slices(low, high, count);
            for (size_t s = 0; s + 1 < slices.size(); ++s) {
                const sqlite3_int64 from = slices[s], to = slices[s + 1] - 1;
                tasks_.push_back(
                    {"таблица " + table, [this, rows, first, positions, from, to](sqlite3* on) {
                         ReadRows(on, rows, from, to, first, positions);
                     }});
            }
        }
        // As many slices of each index as of its table's rows.
        for (size_t i = first; i < indexes_.size(); ++i)
            PlanIndex(db, i, count);
    }

    static double Span(sqlite3_int64 low, sqlite3_int64 high) {
        // Worked in doubles because high - low can overflow 64 bits when low is negative. Both
        // ends count, so 1 to 10 spans 10.
        return double(high) - double(low) + 1;
    }

    // Bounds of count slices, as even as can be, from low to high: each from one bound to
    // just before the next.
    static std::vector<sqlite3_int64> Slices(sqlite3_int64 low, sqlite3_int64 high,
                                             sqlite3_int64 count) {
        // At least one slice and no more than there are values. From 1 to 10 in 3 slices the
        // bounds are 1, 4, 7, 11, that is 1-3, 4-6 and 7-10; there is always one bound more than
        // slices.
        count = std::clamp<sqlite3_int64>(count, 1, sqlite3_int64(std::min(Span(low, high), 1e9)));
        std::vector<sqlite3_int64> bounds{low};
        for (sqlite3_int64 s = 1; s < count; ++s)
            bounds.push_back(low + sqlite3_int64(Span(low, high) * double(s) / double(count)));
        // The last bound just past the highest, kept from overflowing.
        bounds.push_back(high == std::numeric_limits<sqlite3_int64>::max() ? high : high + 1);
        return bounds;
    }

    // An index's entries, in slices by its first column where that holds whole numbers:
    // NULL, below the second bound, between two bounds, from the last bound on (text and
    // blobs sort after every number). Else in one scan.
    void PlanIndex(sqlite3* db, size_t i, sqlite3_int64 count) {
        const TIndex& index = indexes_[i];
        std::string list = "rowid";
        for (const std::string& column : index.Columns)
            list += ", " + Quoted(column);
        // INDEXED BY makes SQLite use this index or refuse the statement. Only its columns and the
        // rowid are asked for, so the values come from the entries and not from the table.
        const std::string scan =
            "SELECT " + list + " FROM " + Quoted(index.Table) + " INDEXED BY " + Quoted(index.Name);
        const std::string what = "индекс " + index.Name;
        const std::string column = Quoted(index.Columns.front());
        const std::string from =
            " FROM " + Quoted(index.Table) + " INDEXED BY " + Quoted(index.Name);
        TStatement bounds = Prepare(db, "SELECT (SELECT min(" + column + ")" + from +
                                            "), (SELECT max(" + column + ")" + from + ")");
        Step(db, bounds.get());
        // Numbers sort before text and blobs, so a whole number as the maximum means there are
        // none of those. An empty or all-NULL column gives NULL bounds and takes the single scan.
        const bool numbers = sqlite3_column_type(bounds.get(), 0) == SQLITE_INTEGER &&
                             sqlite3_column_type(bounds.get(), 1) == SQLITE_INTEGER &&
                             IntegerColumn(db, index.Table, index.Columns.front()) &&
                             !index.Descending.front();
        const std::vector<sqlite3_int64> slices =
            numbers ? Slices(sqlite3_column_int64(bounds.get(), 0),
                             sqlite3_column_int64(bounds.get(), 1), count)
                    : std::vector<sqlite3_int64>();
        // Fewer than three bounds is at most one slice, so there is nothing to divide.
        if (slices.size() < 3) {
            tasks_.push_back(
                {what, [this, scan, i](sqlite3* on) { ReadEntries(on, scan, i, {}); }});
            return;
        }
        const auto add = [&](const std::string& where, std::vector<sqlite3_int64> values) {
            tasks_.push_back({what, [this, sql = scan + " WHERE " + where, i, values](sqlite3* on) {
                                  ReadEntries(on, sql, i, values);
                              }});
        };
        // NULL satisfies no comparison, so these entries would be in none of the ranges below.
        add(column + " IS NULL", {});
        // With bounds 1, 4, 7, 11 the slices are NULL, below 4, 4 to below 7, and 7 up. The outer
        // ones are open, so an entry beyond the bounds is still read. Equal entries share their
        // first column and so a slice, which lets ReadEntries find duplicates within one.
        add(column + " < ?1", {slices[1]});
        for (size_t s = 1; s + 2 < slices.size(); ++s)
            add(column + " >= ?1 AND " + column + " < ?2", {slices[s], slices[s + 1]});
        add(column + " >= ?1", {slices[slices.size() - 2]});
    }

    // A column of INTEGER affinity: a whole number bound beside it is compared as a number.
    static bool IntegerColumn(sqlite3* db, const std::string& table, const std::string& column) {
        const char* type = nullptr;
        if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type, nullptr,
                                          nullptr, nullptr, nullptr) != SQLITE_OK ||
            type == nullptr)
            return false;
        // SQLite gives INTEGER affinity to any declared type containing INT, in either case, such
        // as BIGINT. sqlite3_strlike returns 0 on a match.
        return sqlite3_strlike("%INT%", type, 0) == 0;
    }

    void Pragma(sqlite3* db, const std::string& sql) {
        TStatement check = Prepare(db, sql);
        while (Step(db, check.get())) {
            const std::string line = Text(check.get(), 0);
            // A clean result is the single row "ok"; any other row is one fault in SQLite's words.
            if (line != "ok")
                Fault(line);
        }
    }

    void ReadRows(sqlite3* db, const std::string& sql, sqlite3_int64 from, sqlite3_int64 to,
                  size_t first, const std::vector<std::vector<int>>& positions) {
        // Sums are gathered locally and added under the lock once for the slice, so threads don't
        // contend for the mutex at each row.
        std::vector<TSum> sums(positions.size());
        try {
            TStatement rows = Prepare(db, sql);
            sqlite3_bind_int64(rows.get(), 1, from);
            sqlite3_bind_int64(rows.get(), 2, to);
            const int count = sqlite3_column_count(rows.get());
            std::vector<TValue> values(static_cast<size_t>(count));
            while (Step(db, rows.get())) {
                for (int c = 0; c < count; ++c)
                    values[size_t(c)].Read(rows.get(), c);
                for (size_t p = 0; p < positions.size(); ++p)
                    sums[p].Add(Digest(values, positions[p]));
            }
        } catch (const TFailed&) {
            // The failed slice leaves every index of this table short of rows. The exception goes
            // on to Work, which reports it.
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t p = 0; p < positions.size(); ++p)
                indexes_[first + p].Incomplete = true;
            throw;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t p = 0; p < positions.size(); ++p)
            indexes_[first + p].FromTable.Add(sums[p]);
    }

    // The entries of one slice of an index: their digest, their order, and for a UNIQUE
    // index no two with the same values.
    void ReadEntries(sqlite3* db, const std::string& sql, size_t i,
                     const std::vector<sqlite3_int64>& bounds) {
        const TIndex& index = indexes_[i];
        TSum sum;
        try {
            TStatement entries = Prepare(db, sql);
            for (size_t b = 0; b < bounds.size(); ++b)
                sqlite3_bind_int64(entries.get(), int(b) + 1, bounds[b]);
            const size_t count = index.Columns.size() + 1;
            // Entry columns are already in the index's order, so positions run 1, 2, 3 and so on.
            // The digest folds the same values in the same order as ReadRows does for this index.
            std::vector<int> positions;
            for (size_t c = 1; c < count; ++c)
                positions.push_back(int(c));
            std::vector<TValue> entry(count), previous(count);
            bool first = true;
            while (Step(db, entries.get())) {
                for (size_t c = 0; c < count; ++c)
                    entry[c].Read(entries.get(), int(c));
                sum.Add(Digest(entry, positions));
                if (!first)
                    CheckOrder(index, previous, entry);
                first = false;
                // The entry just read becomes the previous one, and the older buffers are filled
                // again, sparing a copy for every entry.
                std::swap(entry, previous);
            }
        } catch (const TFailed&) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Also reached when CheckOrder throws: the rest of the slice goes unread, so the sum
            // is short and must not raise a second fault.
            indexes_[i].Incomplete = true;
            throw;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        indexes_[i].FromIndex.Add(sum);
    }

    // Entries come in the order of their values, then of their rows' keys.
    void CheckOrder(const TIndex& index, const std::vector<TValue>& previous,
                    const std::vector<TValue>& entry) {
        bool anyNull = false;
        for (size_t c = 1; c < entry.size(); ++c) {
            anyNull = anyNull || entry[c].Type == SQLITE_NULL;
            // The first column that differs decides. In a descending column 9 then 5 compares as
            // 1, turned into -1, which is in order.
            const int order = Compare(previous[c], entry[c]) * (index.Descending[c - 1] ? -1 : 1);
            if (order < 0)
                return;
            if (order > 0)
                throw TFailed{"записи не по порядку"};
        }
        // Reached only when all columns are equal. UNIQUE lets rows with a NULL repeat: (1, NULL)
        // twice is allowed, (1, 2) twice is not.
        if (index.Unique && !anyNull)
            throw TFailed{"значение повторяется в индексе UNIQUE"};
        // Among equal values the rowids must strictly rise, whatever the columns' direction; the
        // same rowid again would be a doubled entry.
        if (Compare(previous[0], entry[0]) >= 0)
            throw TFailed{"записи не по порядку"};
    }

    std::string path_;
    qint64 sliceRows_;
    TPages pages_;
    std::vector<TTask> tasks_;
    std::atomic<size_t> next_{0};
    std::vector<TIndex> indexes_;
    std::mutex mutex_; // the connections, the faults and the sums
    std::vector<TFile> connections_;
    std::atomic<bool> stopped_{false};
    std::vector<std::string> faults_;
    // Written by the lead thread alone and read after it is joined, hence no lock.
    TVerdict verdict_;
    TDone done_;
    std::thread lead_; // last: made once everything it uses is
};

// The check is under way when this returns; the thread does the opening, so a file that can't be
// opened shows in the verdict and not here.
TIntegrityCheck::TIntegrityCheck(const QString& path, qint64 sliceRows, TPages pages)
    : work_(std::make_unique<TWork>(path, sliceRows, pages)) {}

// Defined here because unique_ptr needs the complete TWork to delete it. It blocks until the
// threads have ended.
TIntegrityCheck::~TIntegrityCheck() = default;

const TIntegrityCheck::TVerdict&
TIntegrityCheck::Verdict(const std::function<void()>& whileWaiting) {
    return work_->Verdict(whileWaiting);
}

// One thread and one connection, so there is no plan and no mutex beyond the one in TDone.
class TPagesCheck::TWork {
public:
    // Takes ownership of the connection: it is closed here, and the caller must not close it or
    // use it while the check runs.
    explicit TWork(sqlite3* reading) : db_(reading) {
        thread_ = std::thread([this] {
            Check();
            done_.Signal();
        });
    }
    ~TWork() {
        // The interrupt cuts a running check short. The join must follow before db_ is destroyed,
        // as the thread may still be inside SQLite.
        sqlite3_interrupt(db_.get());
        if (thread_.joinable())
            thread_.join();
    }
    TWork(const TWork&) = delete;
    TWork& operator=(const TWork&) = delete;

    const TIntegrityCheck::TVerdict& Verdict(const std::function<void()>& whileWaiting) {
        done_.Wait(whileWaiting);
        if (thread_.joinable())
            thread_.join();
        return verdict_;
    }

private:
    void Check() noexcept {
        try {
            TStatement check = Prepare(db_.get(), QuickCheck);
            while (Step(db_.get(), check.get())) {
                const std::string line = Text(check.get(), 0);
                if (line != "ok")
                    verdict_.Faults << QString::fromStdString(line);
            }
        } catch (const TFailed& failed) {
            // A failed statement is itself recorded as a fault, where TIntegrityCheck clears
            // Readable if opening or planning fails.
            verdict_.Faults << QString::fromStdString("проверка файла: " + failed.Message);
        }
    }

    TFile db_;
    TIntegrityCheck::TVerdict verdict_;
    TDone done_;
    std::thread thread_; // last: made once everything it uses is
};

TPagesCheck::TPagesCheck(sqlite3* reading) : work_(std::make_unique<TWork>(reading)) {}

// Here for the same reason as the other destructor: TWork is complete only in this file.
TPagesCheck::~TPagesCheck() = default;

const TIntegrityCheck::TVerdict& TPagesCheck::Verdict(const std::function<void()>& whileWaiting) {
    return work_->Verdict(whileWaiting);
}
