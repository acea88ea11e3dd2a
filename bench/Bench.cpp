// The program's data work on Employer tables of 1,000, 100,000 and 1,000,000 respondents,
// each operation beside its reference measured in the same run:
//   - raw sqlite3 statements doing the least work the operation needs, prepared for each use
//     ("ref") and, where the operation repeats, also kept prepared ("kept");
//   - for the grid, a QSqlQueryModel in a QTableView, what a Qt programmer would use.
// With TESTING_BENCH_PG set (a libpq connection string), the same program-side work runs
// again on PostgreSQL ("pg/..."), each beside the libpq calls doing the least work it needs
// (PQexecParams of the same statements, or PQexecPrepared of statements kept prepared).
// Every figure is a counter: the time of our operation (manual time, microseconds), the
// reference's, and their ratio ("x_ref": ours divided by the reference).

#include "bench/BenchMain.h"
#include "bench/Generator.h"
#include "bench/Medians.h"
#include "database/Schema.h"
#include "database/TestDatabase.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/forms/Application.h"
#include "platform/forms/DBGrids.h"
#include "platform/forms/Dialogs.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <libpq-fe.h>
#include <malloc.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const QString RespondentFields = "FIO;Gender;Birthday;Status;S1;S2;S3;S4;S5;S6;S7;S8;S9;S10;"
                                 "S11;S12;S13;S14;S15;S16;S17;Balls";

template <class F> double Micros(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

template <class F> double MedianMicros(int repeats, F f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i)
        times.push_back(Micros(f));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// ---- the references: raw sqlite3, raw libpq --------------------------------------------

// Where a benchmark's database is: a file, or a PostgreSQL connection string.
struct TBenchDb {
    bool Pg = false;
    QString Location;
};

TBenchDb Database(bool pg, int respondents) {
    return pg ? TBenchDb{true, BenchPgDatabase(respondents)}
              : TBenchDb{false, BenchDatabase(respondents)};
}

TBenchDb DatabaseWithGaps(bool pg, int respondents) {
    return pg ? TBenchDb{true, BenchPgDatabaseWithGaps(respondents)}
              : TBenchDb{false, BenchDatabaseWithGaps(respondents)};
}

// Runs a statement (with ? for its values), reads every column of every row, and gives the
// first column of the first row as an integer; "keep" keeps it prepared for the next run.
class TReference {
public:
    virtual ~TReference() = default;
    virtual qint64 Run(const char* sql, const QVariantList& params, bool keep) = 0;
};

class TRaw : public TReference {
public:
    explicit TRaw(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
        // The same connection flags and durability as the program's connection.
        sqlite3_busy_timeout(db_, 5000);
        Run("PRAGMA journal_mode=WAL", {}, false);
        Run("PRAGMA synchronous=FULL", {}, false);
    }
    ~TRaw() {
        for (auto& kept : kept_)
            sqlite3_finalize(kept.second);
        sqlite3_close(db_);
    }

    // Runs a statement, reads every column of every row without converting it, and gives
    // the first column of the first row as an integer.
    qint64 Run(const char* sql, const QVariantList& params, bool keep) override {
        sqlite3_stmt* statement = nullptr;
        if (keep) {
            auto it = kept_.find(sql);
            if (it == kept_.end())
                it = kept_.emplace(sql, Prepare(sql)).first;
            statement = it->second;
        } else {
            statement = Prepare(sql);
        }
        for (int i = 0; i < params.size(); ++i)
            Bind(statement, i + 1, params[i]);
        qint64 first = 0;
        bool any = false;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const int count = sqlite3_column_count(statement);
            for (int c = 0; c < count; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_TEXT:
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                    break;
                default:
                    break;
                }
            }
            if (!any)
                first = sqlite3_column_int64(statement, 0);
            any = true;
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("sqlite3: ") + sqlite3_errmsg(db_));
        if (keep) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        } else {
            sqlite3_finalize(statement);
        }
        return first;
    }

private:
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite3: ") + sqlite3_errmsg(db_));
        return statement;
    }
    static void Bind(sqlite3_stmt* statement, int index, const QVariant& value) {
        switch (value.typeId()) {
        case QMetaType::Bool:
            sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            const QByteArray text = value.toDate().toString(Qt::ISODate).toUtf8();
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()),
                              SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()),
                              SQLITE_TRANSIENT);
            break;
        }
        }
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> kept_;
};

class TPgRaw : public TReference {
public:
    explicit TPgRaw(const QString& conninfo) {
        db_ = PQconnectdb(conninfo.toUtf8().constData());
        if (PQstatus(db_) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(db_);
            PQfinish(db_);
            throw std::runtime_error("cannot connect to " + conninfo.toStdString() + ": " +
                                     message);
        }
        PQsetClientEncoding(db_, "UTF8");
    }
    TPgRaw(const TPgRaw&) = delete;
    TPgRaw& operator=(const TPgRaw&) = delete;
    ~TPgRaw() { PQfinish(db_); }

    qint64 Run(const char* sql, const QVariantList& params, bool keep) override {
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
        for (const QVariant& value : params) {
            switch (value.typeId()) {
            case QMetaType::Bool:
                values.push_back(value.toBool() ? "true" : "false");
                break;
            case QMetaType::QDateTime:
            case QMetaType::QDate:
                values.push_back(value.toDate().toString(Qt::ISODate).toUtf8());
                break;
            default:
                values.push_back(value.toString().toUtf8());
                break;
            }
        }
        for (const QByteArray& value : values)
            pointers.push_back(value.constData());
        PGresult* result = nullptr;
        if (keep) {
            auto it = kept_.find(sql);
            if (it == kept_.end()) {
                const std::string name = "kept" + std::to_string(kept_.size());
                Check(PQprepare(db_, name.c_str(), Numbered(sql).constData(), 0, nullptr));
                it = kept_.emplace(sql, name).first;
            }
            result = PQexecPrepared(db_, it->second.c_str(), int(pointers.size()), pointers.data(),
                                    nullptr, nullptr, 0);
        } else {
            result = PQexecParams(db_, Numbered(sql).constData(), int(pointers.size()), nullptr,
                                  pointers.data(), nullptr, nullptr, 0);
        }
        Check(result, false);
        qint64 first = 0;
        const int rows = PQntuples(result), columns = PQnfields(result);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(PQgetvalue(result, r, c));
        if (rows > 0 && columns > 0)
            first = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
        PQclear(result);
        return first;
    }

private:
    // "a = ? AND b = ?" as "a = $1 AND b = $2"; our statements hold no ? in literals.
    static QByteArray Numbered(const char* sql) {
        QByteArray text;
        int n = 0;
        for (const char* c = sql; *c; ++c) {
            if (*c == '?')
                text += '$' + QByteArray::number(++n);
            else
                text += *c;
        }
        return text;
    }
    void Check(PGresult* result, bool clear = true) {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(result);
            throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(db_));
        }
        if (clear)
            PQclear(result);
    }

    PGconn* db_ = nullptr;
    std::unordered_map<std::string, std::string> kept_;
};

std::unique_ptr<TReference> Raw(const TBenchDb& db) {
    if (db.Pg)
        return std::make_unique<TPgRaw>(db.Location);
    return std::make_unique<TRaw>(db.Location);
}

// ---- the program's side ----------------------------------------------------------------

// The connection, the five queries and the grid as the main window has them.
class TProgram {
public:
    explicit TProgram(const TBenchDb& db) {
        WriteTestAlias(db.Pg, db.Location);
        owner_ = std::make_unique<QObject>();
        CreateTestDatabase(owner_.get(), c);
        c.Query1->OnCalcFields = [this](TDataSet*) {
            const bool woman = c.Query1->FieldByName("Gender")->AsBoolean();
            c.Query1->FieldByName("GenderText")->SetAsString(woman ? "Ж" : "М");
        };
        c.Database1->SetConnected(true);
    }
    ~TProgram() {
        window_.reset();
        for (TQuery* query : {c.Query5, c.Query4, c.Query3, c.Query2, c.Query1})
            query->Close();
        c.Database1->SetConnected(false);
        owner_.reset();
    }
    void OpenAll() {
        for (TQuery* query : {c.Query1, c.Query2, c.Query3, c.Query4, c.Query5})
            query->Open();
    }
    // DBGrid1 over DataSource1, shown as on the main window.
    TDBGrid* ShowGrid() {
        window_ = std::make_unique<QWidget>();
        window_->resize(601, 377);
        grid_ = new TDBGrid(window_.get());
        grid_->setGeometry(24, 56, 545, 169);
        grid_->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
        for (const char* field : {"FIO", "GenderText", "Birthday", "Status"})
            grid_->AddColumn()->SetFieldName(field);
        for (int k = 1; k <= 17; ++k)
            grid_->AddColumn()->SetFieldName(QString("S%1").arg(k));
        grid_->AddColumn()->SetFieldName("Balls");
        grid_->SetDataSource(c.DataSource1);
        window_->show();
        QApplication::processEvents();
        return grid_;
    }

    // The start of a run: append, post, close, open, find the record again.
    bool StartRun(const QVariantList& values) {
        TQuery* q = c.Query1;
        q->Append();
        q->FieldByName("FIO")->SetAsString(values[0].toString());
        q->FieldByName("Gender")->SetAsBoolean(values[1].toBool());
        q->FieldByName("Birthday")->SetAsDateTime(values[2].toDateTime());
        q->FieldByName("Status")->SetAsString(values[3].toString());
        for (int k = 1; k <= 17; ++k)
            q->FieldByName(QString("S%1").arg(k))->SetAsInteger(0);
        q->FieldByName("Balls")->SetAsInteger(0);
        q->Post();
        q->Close();
        q->Open();
        if (!q->Locate(RespondentFields, values))
            return false;
        return q->RowKey() == q->LastInsertedKey() || q->LocateKey(q->LastInsertedKey());
    }

    // One answer: the next question and its points.
    int Answer(int question) {
        if (!c.Query2->Locate("Question", question))
            return -1;
        benchmark::DoNotOptimize(c.Query2->FieldByName("Label")->AsString());
        benchmark::DoNotOptimize(c.Query2->FieldByName("A")->AsString());
        if (c.Query3->FieldByName("Question")->IsNull())
            return -1;
        return c.Query3->FieldByName("A1")->AsInteger();
    }

    // One rebuild of the interpretation: 17 finds in Query4, each running Query5 again.
    QString Interpretation() {
        QString text;
        for (int k = 0; k < 17; ++k) {
            if (!c.Query4->Locate("Factor", k))
                return QString();
            const int score = c.Query1->FieldByName(QString("S%1").arg(k + 1))->AsInteger();
            text += c.Query5->FieldByName("Description")->AsString() + "\r\n";
            text += c.Query4->FieldByName(score < 6 ? "Lowest" : "Highest")->AsString();
        }
        return text;
    }

    TTestDatabase c;

private:
    std::unique_ptr<QObject> owner_;
    std::unique_ptr<QWidget> window_;
    TDBGrid* grid_ = nullptr;
};

qint64 MaxId(const TBenchDb& db) {
    return Raw(db)->Run("SELECT max(ID) FROM Employer", {}, false);
}

// Takes out the rows a benchmark added, so that every size keeps its number of respondents
// (and, on PostgreSQL, its index-only reads of the keys).
void DropAddedRows(const TBenchDb& db, qint64 lastId) {
    auto raw = Raw(db);
    raw->Run("DELETE FROM Answers WHERE Run IN (SELECT ID FROM Runs WHERE Employer > ?)", {lastId},
             false);
    raw->Run("DELETE FROM Runs WHERE Employer > ?", {lastId}, false);
    raw->Run("DELETE FROM Employer WHERE ID > ?", {lastId}, false);
    // The next key follows on from the last one again, so that a table without gaps stays so.
    if (db.Pg) {
        raw->Run("SELECT setval(pg_get_serial_sequence('employer', 'id'), ?)", {lastId}, false);
        raw->Run("VACUUM ANALYZE Employer", {}, false);
    } else {
        raw->Run("UPDATE sqlite_sequence SET seq = ? WHERE name = 'Employer'", {lastId}, false);
    }
}

void Report(benchmark::State& state, double ours, double reference, const char* name = "ref") {
    state.counters["ours_us"] = ours;
    state.counters[std::string(name) + "_us"] = reference;
    state.counters[std::string("x_") + name] = ours / reference;
}

// Ours beside each named reference: "<name>_us" and "x_<name>".
void ReportMedians(benchmark::State& state, TMedians& m, const std::string& ours,
                   const std::vector<std::string>& references) {
    const double t = m.Of(ours);
    state.counters[ours + "_us"] = t;
    for (const std::string& r : references) {
        state.counters[r + "_us"] = m.Of(r);
        state.counters["x_" + r] = t / m.Of(r);
    }
}

// ---- the benchmarks --------------------------------------------------------------------

// Opening a scrollable result whose every row can be reached at once, by its place: its
// first row, and what places the rows. Keys without gaps are placed by their count alone;
// keys with gaps have to be read, all of them, in order, the cheapest way the file allows
// (the index on the key alone).
double OpenReference(const TBenchDb& path, bool gaps) {
    auto rawConnection = Raw(path);
    TReference& raw = *rawConnection;
    return MedianMicros(9, [&] {
        if (gaps)
            raw.Run("SELECT ID FROM Employer ORDER BY ID", {}, false);
        else
            raw.Run("SELECT count(*) FROM Employer", {}, false);
        raw.Run("SELECT * FROM Employer ORDER BY ID LIMIT 1", {}, false);
    });
}

double OpenOnce(const TBenchDb& path) {
    TProgram program(path);
    // The connection has read the schema already, as the reference's has.
    program.c.Query4->Open();
    program.c.Query4->Close();
    return Micros([&] { program.c.Query1->Open(); });
}

// On the generated table, whose keys have no gaps, and on the same table with every
// thousandth row deleted ("gaps"), where every key is read.
void BM_OpenQuery1(benchmark::State& state, bool pg) {
    const TBenchDb path = Database(pg, int(state.range(0)));
    const TBenchDb gapsPath = DatabaseWithGaps(pg, int(state.range(0)));
    const double reference = OpenReference(path, false),
                 gapsReference = OpenReference(gapsPath, true);
    double total = 0, gaps = 0;
    int count = 0;
    for (auto _ : state) {
        const double t = OpenOnce(path);
        state.SetIterationTime(t / 1e6);
        total += t;
        gaps += OpenOnce(gapsPath);
        ++count;
    }
    Report(state, total / count, reference);
    state.counters["gaps_us"] = gaps / count;
    state.counters["gaps_ref_us"] = gapsReference;
    state.counters["x_ref_gaps"] = gaps / count / gapsReference;
}

// Ours beside the references, interleaved in one loop; the references write to another
// database with the same respondents, whose commits are no other workstation's for ours.
void BM_StartOfRun(benchmark::State& state, bool pg) {
    const int respondents = int(state.range(0));
    const TBenchDb path = Database(pg, respondents);
    const TBenchDb copy =
        pg ? TBenchDb{true, BenchPgCopy(respondents, TDeletions::None)}
           : TBenchDb{false, BenchDatabaseWithoutAnswers(respondents, TDeletions::None)};
    const qint64 lastId = MaxId(path), copyLastId = MaxId(copy);
    QString find = "SELECT ID FROM Employer WHERE FIO = ? AND Gender = ? AND Birthday = ? "
                   "AND Status = ?";
    for (int k = 1; k <= 17; ++k)
        find += QString(" AND S%1 = ?").arg(k);
    find += " AND Balls = ? ORDER BY ID LIMIT 1";
    const QByteArray findSql = find.toUtf8(), insertSql = InsertEmployerRowSql().toUtf8();
    TMedians m;
    {
        auto raw = Raw(copy);
        const auto reference = [&](bool keep, const QVariantList& values) {
            raw->Run(insertSql.constData(), values, keep);
            const qint64 id = raw->Run(findSql.constData(), values, keep);
            raw->Run("SELECT * FROM Employer WHERE ID = ?", {id}, keep);
        };
        TProgram program(path);
        program.OpenAll();
        unsigned seed = 1000;
        for (auto _ : state) {
            const QVariantList values = RandomRespondent(seed++);
            bool found = false;
            const double t = Micros([&] { found = program.StartRun(values); });
            if (!found) {
                state.SkipWithError("the new record was not found again");
                break;
            }
            state.SetIterationTime(t / 1e6);
            m.Add("ours", t);
            m.Add("ref", Micros([&] { reference(false, RandomRespondent(seed++)); }));
            m.Add("kept", Micros([&] { reference(true, RandomRespondent(seed++)); }));
        }
    }
    DropAddedRows(path, lastId);
    DropAddedRows(copy, copyLastId);
    ReportMedians(state, m, "ours", {"ref", "kept"});
}

void BM_OneAnswer(benchmark::State& state, bool pg) {
    const TBenchDb path = Database(pg, int(state.range(0)));
    const auto reference = [&](bool keep) {
        auto rawConnection = Raw(path);
        TReference& raw = *rawConnection;
        int question = 0;
        return MedianMicros(101, [&] {
            question = question % 105 + 1;
            raw.Run("SELECT * FROM Table1 WHERE Question = ? LIMIT 1", {question}, keep);
            raw.Run("SELECT * FROM Balls WHERE Question = ?", {question}, keep);
        });
    };
    const double fresh = reference(false), kept = reference(true);
    TProgram program(path);
    program.OpenAll();
    double total = 0;
    int count = 0, question = 0;
    for (auto _ : state) {
        question = question % 105 + 1;
        const double t = Micros([&] { benchmark::DoNotOptimize(program.Answer(question)); });
        state.SetIterationTime(t / 1e6);
        total += t;
        ++count;
    }
    Report(state, total / count, fresh);
    state.counters["kept_us"] = kept;
    state.counters["x_kept"] = total / count / kept;
}

void BM_Rebuild(benchmark::State& state, bool pg) {
    const TBenchDb path = Database(pg, int(state.range(0)));
    const qint64 middle = std::max<qint64>(1, state.range(0) / 2);
    const auto reference = [&](bool keep) {
        auto rawConnection = Raw(path);
        TReference& raw = *rawConnection;
        return MedianMicros(51, [&] {
            raw.Run("SELECT * FROM Employer WHERE ID = ?", {middle}, keep);
            for (int k = 0; k < 17; ++k) {
                raw.Run("SELECT * FROM Refs WHERE Factor = ? LIMIT 1", {k}, keep);
                raw.Run("SELECT * FROM Table2 WHERE Factor = ?", {k}, keep);
            }
        });
    };
    const double fresh = reference(false), kept = reference(true);
    TProgram program(path);
    program.OpenAll();
    program.c.Query1->SetRecNo(int(middle));
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        const double t = Micros([&] { benchmark::DoNotOptimize(program.Interpretation()); });
        state.SetIterationTime(t / 1e6);
        total += t;
        ++count;
    }
    Report(state, total / count, fresh);
    state.counters["kept_us"] = kept;
    state.counters["x_kept"] = total / count / kept;
}

// What a Qt programmer would write: the whole table in a QSqlQueryModel, shown in a
// QTableView the size of the grid, moved to its last row.
struct TPeer {
    explicit TPeer(const QString& path) {
        db = QSqlDatabase::addDatabase("QSQLITE", "peer");
        db.setDatabaseName(path);
        db.open();
        view = std::make_unique<QTableView>();
        view->setModel(&model);
        view->resize(545, 169);
        view->show();
    }
    ~TPeer() {
        view.reset();
        model.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("peer");
    }
    void Open() {
        model.setQuery(QSqlQuery("select * from Employer", db));
        QApplication::processEvents();
    }
    void MoveToLast() {
        while (model.canFetchMore())
            model.fetchMore();
        const QModelIndex last = model.index(model.rowCount() - 1, 0);
        view->setCurrentIndex(last);
        view->scrollTo(last);
        view->viewport()->repaint();
    }
    QSqlDatabase db;
    QSqlQueryModel model;
    std::unique_ptr<QTableView> view;
};

void BM_GridToLastRow(benchmark::State& state, bool pg) {
    const TBenchDb path = Database(pg, int(state.range(0)));
    const qint64 lastId = MaxId(path);
    double row = 0, rowKept = 0;
    {
        auto rawConnection = Raw(path);
        TReference& raw = *rawConnection;
        row = MedianMicros(
            101, [&] { raw.Run("SELECT * FROM Employer WHERE ID = ?", {lastId}, false); });
        rowKept = MedianMicros(
            101, [&] { raw.Run("SELECT * FROM Employer WHERE ID = ?", {lastId}, true); });
    }
    double peer = 0;
    if (!pg) { // the QSqlQueryModel peer is measured on SQLite only
        TPeer qt(path.Location);
        // Opening is not part of the move; only the move is timed.
        std::vector<double> times;
        for (int i = 0; i < (state.range(0) >= 1000000 ? 3 : 5); ++i) {
            qt.Open();
            times.push_back(Micros([&] { qt.MoveToLast(); }));
        }
        std::sort(times.begin(), times.end());
        peer = times[times.size() / 2];
    }
    TProgram program(path);
    program.OpenAll();
    TDBGrid* grid = program.ShowGrid();
    double move = 0, paint = 0;
    int count = 0;
    for (auto _ : state) {
        // A freshly opened result, as after the start of a run, standing on its first row.
        program.c.Query1->Close();
        program.c.Query1->Open();
        grid->viewport()->repaint();
        const double m = Micros([&] { program.c.Query1->Last(); });
        const double p = Micros([&] { grid->viewport()->repaint(); });
        state.SetIterationTime((m + p) / 1e6);
        move += m;
        paint += p;
        ++count;
    }
    if (program.c.Query1->RecNo() != program.c.Query1->RecordCount())
        state.SkipWithError("the grid is not on the last row");
    move /= count;
    paint /= count;
    // The data set's share of the move: the same move with no grid to follow it.
    grid->SetDataSource(nullptr);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        program.c.Query1->Close();
        program.c.Query1->Open();
        times.push_back(Micros([&] { program.c.Query1->Last(); }));
    }
    std::sort(times.begin(), times.end());
    const double data = times[times.size() / 2];
    state.counters["data_us"] = data;
    state.counters["move_us"] = move;
    state.counters["paint_us"] = paint;
    state.counters["row_us"] = row;
    state.counters["row_kept_us"] = rowKept;
    state.counters["x_row"] = move / row;
    state.counters["x_row_kept"] = move / rowKept;
    if (!pg) {
        state.counters["peer_us"] = peer;
        state.counters["peer_x_faster"] = peer / (move + paint);
    }
}

// ---- memory ----------------------------------------------------------------------------

long StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

// The peak resident memory of running f, over the resident memory before it, in MB.
template <class F> double PeakGrowthMegabytes(F f) {
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5"; // starts the peak (VmHWM) again from the current size
    }
    const long before = StatusKilobytes("VmRSS");
    f();
    const long peak = StatusKilobytes("VmHWM");
    return (peak - before) / 1024.0;
}

void ProgramScenario(const TBenchDb& path) {
    TProgram program(path);
    program.OpenAll();
    TDBGrid* grid = program.ShowGrid();
    program.c.Query1->Last();
    grid->viewport()->repaint();
    program.c.Query1->SetRecNo(std::max(1, program.c.Query1->RecordCount() / 2));
    grid->viewport()->repaint();
    benchmark::DoNotOptimize(program.Interpretation());
}

void PeerScenario(const QString& path) {
    TPeer qt(path);
    qt.Open();
    qt.MoveToLast();
}

void BM_PeakMemory(benchmark::State& state, bool pg) {
    const TBenchDb path = Database(pg, int(state.range(0)));
    const TBenchDb empty = Database(pg, 0);
    ProgramScenario(empty); // the first windows and fonts, once
    if (!pg)
        PeerScenario(empty.Location);
    double ours = 0, emptyOurs = 0, peer = 0, emptyPeer = 0;
    for (auto _ : state) {
        emptyOurs = PeakGrowthMegabytes([&] { ProgramScenario(empty); });
        ours = PeakGrowthMegabytes([&] { ProgramScenario(path); });
        if (!pg) {
            emptyPeer = PeakGrowthMegabytes([&] { PeerScenario(empty.Location); });
            peer = PeakGrowthMegabytes([&] { PeerScenario(path.Location); });
        }
    }
    state.counters["ours_MB"] = ours - emptyOurs;
    if (!pg)
        state.counters["peer_MB"] = peer - emptyPeer;
}

// ---- the main window -------------------------------------------------------------------

// The program's main window, made as start-up makes it, with the respondent dialog whose
// entries the start of a run reads. The start of a run is timed without showing the dialog.
class TBenchWindow : public TForm1 {
public:
    using TForm1::FindOwnRecord;
    using TForm1::RespondentValues;
    using TForm1::ScoresCanBeStored;
    using TForm1::SetCurrentQuestion;
    using TForm1::StartRecord;
};

class TMainWindow {
public:
    // With create false the window is made but its queries are not opened.
    explicit TMainWindow(const TBenchDb& db, bool create = true) {
        WriteTestAlias(db.Pg, db.Location);
        MessageBoxes::SetHeadless(true);
        window_ = std::make_unique<TBenchWindow>();
        Form1 = window_.get();
        dialog_ = std::make_unique<TForm3>(nullptr);
        Form3 = dialog_.get();
        if (create)
            window_->DoCreate();
        dialog_->DoCreate();
        dialog_->FormActivate(nullptr); // the years of the list, as at its showing
    }
    ~TMainWindow() {
        Form3 = nullptr;
        dialog_.reset();
        window_->DoDestroy();
        Form1 = nullptr;
        window_.reset();
        if (!MessageBoxes::TakeShown().empty())
            std::fprintf(stderr, "the main window showed a message box\n");
    }
    TBenchWindow& W() { return *window_; }

    // The results view on screen, as after "Результаты тестов".
    void ShowResults() {
        window_->show();
        window_->N4Click(nullptr);
        QApplication::processEvents();
    }

    // The times of the three steps of a start, in microseconds.
    struct TStartSteps {
        double Check = 0, Record = 0, Find = 0;
    };

    // The start of a run, as "Начать тестирование..." does it, the dialog aside: the check
    // that the scores can be stored, then the record stored and found again.
    bool StartRun(const QVariantList& values, TStartSteps* steps = nullptr) {
        Enter(values);
        TBenchWindow& w = *window_;
        TStartSteps times;
        bool storable = false, found = false;
        times.Check = Micros([&] { storable = w.ScoresCanBeStored(); });
        if (!storable)
            return false;
        w.N4->SetEnabled(false);
        w.DBGrid1->SetVisible(false);
        w.RichEdit1->SetVisible(false);
        times.Record = Micros([&] { w.StartRecord(); });
        times.Find = Micros([&] { found = w.FindOwnRecord(w.RespondentValues()); });
        if (steps != nullptr)
            *steps = times;
        return found;
    }

private:
    void Enter(const QVariantList& values) {
        TForm3& d = *dialog_;
        d.Edit1->SetText(values[0].toString());
        d.ComboBox1->SetItemIndex(values[1].toBool() ? 1 : 0);
        const QDate birthday = values[2].toDate();
        d.ComboBox2->SetItemIndex(birthday.day() - 1);
        d.ComboBox3->SetItemIndex(birthday.month() - 1);
        d.ComboBox4->SetItemIndex(CurrentYear - birthday.year());
        d.Edit2->SetText(values[3].toString());
    }

    std::unique_ptr<TBenchWindow> window_;
    std::unique_ptr<TForm3> dialog_;
};


// The second argument of a window benchmark: 0 no deletions, 1 every thousandth key,
// 2 a tenth of the keys at random.
TDeletions WindowDeletions(benchmark::State& state) {
    return TDeletions(state.range(1));
}

TBenchDb WindowDatabase(benchmark::State& state, bool pg) {
    const int respondents = int(state.range(0));
    const TDeletions deletions = WindowDeletions(state);
    return pg ? TBenchDb{true, BenchPgDatabase(respondents, deletions)}
              : TBenchDb{false, BenchDatabase(respondents, deletions)};
}

// Another database with the same respondents for the references that write: their commits,
// on the database the program reads, would be another workstation's writes to it. On
// SQLite it is made without the answers, which none of those references reads.
TBenchDb ReferenceCopy(benchmark::State& state, bool pg) {
    if (pg)
        return {true, BenchPgCopy(int(state.range(0)), WindowDeletions(state))};
    return {false, BenchDatabaseWithoutAnswers(int(state.range(0)), WindowDeletions(state))};
}

QString InsertEmployerSql() {
    return InsertEmployerRowSql() + " RETURNING ID";
}

// The start of a run on the main window (its grid attached and hidden, as during a run),
// once as it comes and once right after another connection wrote a respondent, beside the
// least a program needs for the same stored rows: the record and its run written in one
// transaction, and the record read back by its key.
void BM_WindowStartOfRun(benchmark::State& state, bool pg) {
    const TBenchDb path = WindowDatabase(state, pg), copy = ReferenceCopy(state, pg);
    const qint64 lastId = MaxId(path), copyLastId = MaxId(copy);
    const QByteArray insertSql = InsertEmployerSql().toUtf8();
    auto fresh = Raw(copy), kept = Raw(copy), other = Raw(path), otherOfCopy = Raw(copy);
    const auto reference = [&](TReference& raw, bool keep, const QVariantList& values) {
        raw.Run("BEGIN", {}, keep);
        const qint64 id = raw.Run(insertSql.constData(), values, keep);
        raw.Run("INSERT INTO Runs (Employer, Started) VALUES (?, ?)",
                {id, QString("2026-01-01T10:00:00+00:00")}, keep);
        raw.Run("COMMIT", {}, keep);
        raw.Run("SELECT * FROM Employer WHERE ID = ?", {id}, keep);
    };
    TMedians m;
    {
        TMainWindow window(path);
        unsigned seed = 1000;
        for (auto _ : state) {
            bool found = false;
            QVariantList values = RandomRespondent(seed++);
            TMainWindow::TStartSteps steps;
            const double t = Micros([&] { found = window.StartRun(values, &steps); });
            other->Run(insertSql.constData(), RandomRespondent(seed++), false);
            values = RandomRespondent(seed++);
            TMainWindow::TStartSteps afterSteps;
            const double after =
                Micros([&] { found = found && window.StartRun(values, &afterSteps); });
            m.Add("aw_check", afterSteps.Check);
            m.Add("aw_record", afterSteps.Record);
            m.Add("aw_find", afterSteps.Find);
            if (!found) {
                state.SkipWithError("the new record was not found again");
                break;
            }
            state.SetIterationTime(t / 1e6);
            m.Add("ours", t);
            m.Add("check", steps.Check);
            m.Add("record", steps.Record);
            m.Add("find", steps.Find);
            m.Add("after_write", after);
            m.Add("ref", Micros([&] { reference(*fresh, false, RandomRespondent(seed++)); }));
            m.Add("kept", Micros([&] { reference(*kept, true, RandomRespondent(seed++)); }));
            // The same right after another connection's write: what that costs any program
            // (SQLite drops its page cache, a server's rows are new to it) beside ours.
            otherOfCopy->Run(insertSql.constData(), RandomRespondent(seed++), false);
            m.Add("kept_after_write",
                  Micros([&] { reference(*kept, true, RandomRespondent(seed++)); }));
        }
    }
    fresh.reset();
    kept.reset();
    other.reset();
    otherOfCopy.reset();
    DropAddedRows(path, lastId);
    DropAddedRows(copy, copyLastId);
    ReportMedians(state, m, "ours", {"kept", "ref"});
    state.counters["after_write_us"] = m.Of("after_write");
    state.counters["x_kept_after_write"] = m.Of("after_write") / m.Of("kept");
    for (const char* step : {"check", "record", "find", "aw_check", "aw_record", "aw_find"})
        state.counters[std::string(step) + "_us"] = m.Of(step);
    state.counters["kept_after_write_us"] = m.Of("kept_after_write");
    state.counters["x_after_write"] = m.Of("after_write") / m.Of("kept_after_write");
    // What ours costs beyond the reference, whatever the disk's syncs cost both.
    state.counters["over_kept_us"] = m.Of("ours") - m.Of("kept");
    state.counters["over_kept_after_write_us"] = m.Of("after_write") - m.Of("kept_after_write");
}

// One answer: "Ответить" on a question of a run in progress, beside the one Balls statement.
// Its data work alone ("data"): the find of the question shown, which runs Query3 again.
// Shown, the window is on screen and one answer is the click and the window's painting of
// what it changed at the next event ("click", "paint").
void OneAnswer(benchmark::State& state, bool pg, bool shown) {
    const TBenchDb path = WindowDatabase(state, pg);
    const qint64 lastId = MaxId(path);
    auto fresh = Raw(path), kept = Raw(path);
    TMedians m;
    {
        TMainWindow window(path);
        if (!window.StartRun(RandomRespondent(7)))
            state.SkipWithError("the run did not start");
        TBenchWindow& w = window.W();
        if (shown) {
            w.show();
            QApplication::processEvents();
        }
        int question = 0;
        for (auto _ : state) {
            question = question % (QuestionCount - 1) + 1;
            w.SetCurrentQuestion(question);
            w.RadioButton2->SetChecked(true);
            if (shown)
                QApplication::processEvents();
            const double click = Micros([&] { w.Button1Click(w.Button1); });
            const double paint = shown ? Micros([] { QApplication::processEvents(); }) : 0;
            state.SetIterationTime((click + paint) / 1e6);
            m.Add("ours", click + paint);
            m.Add("click", click);
            m.Add("paint", paint);
            m.Add("data", Micros([&] { w.Query2->Locate("Question", question + 1); }));
            m.Add("ref", Micros([&] {
                      fresh->Run("SELECT * FROM Balls WHERE Question = ?", {question}, false);
                  }));
            m.Add("kept", Micros([&] {
                      kept->Run("SELECT * FROM Balls WHERE Question = ?", {question}, true);
                  }));
        }
        w.SetCurrentQuestion(0);
    }
    DropAddedRows(path, lastId);
    ReportMedians(state, m, "ours", {"kept", "ref"});
    state.counters["data_us"] = m.Of("data");
    state.counters["x_kept_data"] = m.Of("data") / m.Of("kept");
    if (shown) {
        state.counters["click_us"] = m.Of("click");
        state.counters["paint_us"] = m.Of("paint");
    }
}

void BM_WindowOneAnswer(benchmark::State& state, bool pg) {
    OneAnswer(state, pg, false);
}

void BM_WindowOneAnswerShown(benchmark::State& state, bool pg) {
    OneAnswer(state, pg, true);
}

// The 17 Table2 statements that bring a profile's descriptions.
void ReadDescriptions(TReference& raw, bool keep) {
    for (int k = 0; k < ScaleCount; ++k)
        raw.Run("SELECT * FROM Table2 WHERE Factor = ?", {k}, keep);
}

// What a record's text needs read when the scales' texts are held: whether its latest run
// finished, and whether anybody has changed Table2 since the texts were read (SQLite's
// data_version, a server's counter of the table).
void ReadWhatTheTextNeeds(TReference& raw, bool keep, bool pg, qint64 employer) {
    raw.Run("SELECT ID, Started, Finished FROM Runs WHERE Employer = ? ORDER BY ID DESC LIMIT 1",
            {employer}, keep);
    raw.Run(pg ? "SELECT max(Version) FROM Table2Version" : "PRAGMA data_version", {}, keep);
}

// One rebuild of the interpretation in the results view, beside what its text needs read
// with the texts held and the text made of them ("held"), and the 17 Table2 statements of
// reading them each time
// ("kept", "ref"). The text is laid out when the box is next painted: "layout" is that
// painting.
void BM_WindowRebuild(benchmark::State& state, bool pg) {
    const TBenchDb path = WindowDatabase(state, pg);
    auto fresh = Raw(path), kept = Raw(path);
    TMedians m;
    TMainWindow window(path);
    window.ShowResults();
    TBenchWindow& w = window.W();
    w.Query1->SetRecNo(std::max(1, w.Query1->RecordCount() / 2));
    const qint64 employer = w.Query1->RowKey().toLongLong();
    // The text's lines as a program holding the scales' texts has them at hand.
    w.Query1AfterScroll(w.Query1);
    const QStringList lines = w.RichEdit1->Text().split(QStringLiteral("\r\n"));
    QString composed;
    for (auto _ : state) {
        const double t = Micros([&] { w.Query1AfterScroll(w.Query1); });
        state.SetIterationTime(t / 1e6);
        m.Add("ours", t);
        const double layout = Micros([&] { w.RichEdit1->repaint(); });
        m.Add("layout", layout);
        m.Add("held", Micros([&] {
                  ReadWhatTheTextNeeds(*kept, true, pg, employer);
                  composed = lines.join(QStringLiteral("\r\n"));
              }));
        m.Add("ref", Micros([&] { ReadDescriptions(*fresh, false); }));
        m.Add("kept", Micros([&] { ReadDescriptions(*kept, true); }));
    }
    if (composed != w.RichEdit1->Text())
        state.SkipWithError("the text held is not the one shown");
    ReportMedians(state, m, "ours", {"held", "kept", "ref"});
    state.counters["layout_us"] = m.Of("layout");
}

// The least drawing that puts the results view's text on screen: each text at its place.
class TTextView : public QWidget {
public:
    std::vector<std::pair<QRect, QString>> Texts;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        for (const auto& [place, text] : Texts)
            painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
};

// The texts the results view shows: the grid's titles and visible cells, the interpretation.
std::vector<std::pair<QRect, QString>> ShownTexts(TBenchWindow& w) {
    std::vector<std::pair<QRect, QString>> texts;
    TDBGrid* grid = w.DBGrid1;
    const QPoint origin = grid->viewport()->mapTo(&w, QPoint(0, 0));
    for (int c = 0; c < grid->ColumnCount(); ++c)
        if (grid->TitleRect(c).isValid())
            texts.emplace_back(grid->TitleRect(c).translated(grid->mapTo(&w, QPoint(0, 0))),
                               grid->Title(c));
    for (int r = grid->TopRow(); r < grid->RowCount() && grid->CellRect(r, 0).isValid(); ++r)
        for (int c = 0; c < grid->ColumnCount(); ++c)
            if (grid->CellRect(r, c).isValid())
                texts.emplace_back(grid->CellRect(r, c).translated(origin), grid->CellText(r, c));
    texts.emplace_back(w.RichEdit1->geometry(), w.RichEdit1->toPlainText());
    return texts;
}

// The results view on its last row, repainted, and beside it the least drawing of its texts.
void ShowLastRowBeside(TMainWindow& window, TTextView& view) {
    TBenchWindow& w = window.W();
    window.ShowResults();
    w.Query1->Last();
    w.repaint();
    view.resize(w.size());
    view.Texts = ShownTexts(w);
    view.show();
    QApplication::processEvents();
}

// The grid to its last row on the main window: the move, the interpretation rebuilt by the
// after-scroll handler and the window repainted, beside one row read by its key, what its
// text needs read with the texts held, and the same text drawn into a widget of the
// window's size.
void BM_WindowGridToLastRow(benchmark::State& state, bool pg) {
    const TBenchDb path = WindowDatabase(state, pg);
    const qint64 lastId = MaxId(path);
    auto fresh = Raw(path), kept = Raw(path);
    TMainWindow window(path);
    TBenchWindow& w = window.W();
    TTextView view;
    ShowLastRowBeside(window, view);
    const auto reference = [&](TReference& raw, bool keep) {
        raw.Run("SELECT * FROM Employer WHERE ID = ?", {lastId}, keep);
        ReadWhatTheTextNeeds(raw, keep, pg, lastId);
        view.repaint();
    };
    TMedians m;
    for (auto _ : state) {
        w.Query1->First();
        w.repaint();
        const double move = Micros([&] { w.Query1->Last(); });
        const double paint = Micros([&] { w.repaint(); });
        state.SetIterationTime((move + paint) / 1e6);
        m.Add("ours", move + paint);
        m.Add("move", move);
        m.Add("paint", paint);
        // The grid's share of the repaint: its titles, cells and scroll bars alone.
        m.Add("grid_paint", Micros([&] { w.DBGrid1->repaint(); }));
        m.Add("ref", Micros([&] { reference(*fresh, false); }));
        m.Add("kept", Micros([&] { reference(*kept, true); }));
        m.Add("drawing", Micros([&] { view.repaint(); }));
    }
    if (w.Query1->RecNo() != w.Query1->RecordCount() ||
        w.DBGrid1->Row() != w.Query1->RecordCount() - 1)
        state.SkipWithError("the grid is not on the last row");
    ReportMedians(state, m, "ours", {"kept", "ref"});
    state.counters["move_us"] = m.Of("move");
    state.counters["paint_us"] = m.Of("paint");
    state.counters["grid_paint_us"] = m.Of("grid_paint");
    state.counters["ref_paint_us"] = m.Of("drawing");
}

// Deleting a respondent from the results view: the Delete key on the last row, the box
// answered OK, the record gone with its run in one transaction, the grid a row shorter and
// the window repainted. Each iteration first starts a run (untimed), whose record it then
// deletes. Reference: the same deletes in one transaction on a copy of the database, then
// the texts of the view drawn ("kept", "ref"); and the same with what the next record's
// text needs read with the texts held, as the rebuild's reference ("kept_with_texts").
void BM_WindowDelete(benchmark::State& state, bool pg) {
    const TBenchDb path = WindowDatabase(state, pg), copy = ReferenceCopy(state, pg);
    const qint64 lastId = MaxId(path), copyLastId = MaxId(copy);
    const QByteArray insertSql = InsertEmployerSql().toUtf8();
    auto fresh = Raw(copy), kept = Raw(copy);
    const auto add = [&](TReference& raw, const QVariantList& values) {
        const qint64 id = raw.Run(insertSql.constData(), values, true);
        raw.Run("INSERT INTO Runs (Employer, Started) VALUES (?, ?)",
                {id, QString("2026-01-01T10:00:00+00:00")}, true);
        return id;
    };
    const auto remove = [&](TReference& raw, bool keep, qint64 id) {
        raw.Run("BEGIN", {}, keep);
        raw.Run("DELETE FROM Answers WHERE Run IN (SELECT ID FROM Runs WHERE Employer = ?)", {id},
                keep);
        raw.Run("DELETE FROM Runs WHERE Employer = ?", {id}, keep);
        raw.Run("DELETE FROM Employer WHERE ID = ?", {id}, keep);
        raw.Run("COMMIT", {}, keep);
    };
    TMedians m;
    {
        TMainWindow window(path);
        TBenchWindow& w = window.W();
        TTextView view;
        ShowLastRowBeside(window, view);
        unsigned seed = 5000;
        for (auto _ : state) {
            if (!window.StartRun(RandomRespondent(seed++))) {
                state.SkipWithError("the run did not start");
                break;
            }
            window.ShowResults();
            w.repaint();
            const int rows = w.Query1->RecordCount();
            MessageBoxes::EnqueueAnswer(mrOk);
            int key = Qt::Key_Delete;
            const double deletion =
                Micros([&] { w.DBGrid1KeyDown(w.DBGrid1, key, Qt::NoModifier); });
            const double paint = Micros([&] { w.repaint(); });
            MessageBoxes::TakeShown();
            if (w.Query1->RecordCount() != rows - 1 || w.DBGrid1->RowCount() != rows - 1) {
                state.SkipWithError("the respondent was not deleted");
                break;
            }
            state.SetIterationTime((deletion + paint) / 1e6);
            m.Add("ours", deletion + paint);
            m.Add("delete", deletion);
            m.Add("paint", paint);
            const qint64 freshId = add(*fresh, RandomRespondent(seed++));
            const qint64 keptId = add(*kept, RandomRespondent(seed++));
            m.Add("ref", Micros([&] {
                      remove(*fresh, false, freshId);
                      view.repaint();
                  }));
            m.Add("kept", Micros([&] {
                      remove(*kept, true, keptId);
                      view.repaint();
                  }));
            const qint64 textsId = add(*kept, RandomRespondent(seed++));
            m.Add("kept_with_texts", Micros([&] {
                      remove(*kept, true, textsId);
                      ReadWhatTheTextNeeds(*kept, true, pg, textsId - 1);
                      view.repaint();
                  }));
        }
    }
    fresh.reset();
    kept.reset();
    DropAddedRows(path, lastId);
    DropAddedRows(copy, copyLastId);
    ReportMedians(state, m, "ours", {"kept", "ref", "kept_with_texts"});
    state.counters["delete_us"] = m.Of("delete");
    state.counters["paint_us"] = m.Of("paint");
}

// Opening Query1 at start-up, its grid attached, on a connection that has read the schema,
// beside references interleaved with it: the one of the data layer's table above ("ref":
// every key, or without gaps their count) and the least a program needs with the runs of
// keys the schema keeps: the runs and the first row ("runs", kept prepared, and
// "runs_fresh"), and the same on a connection as new as the window's, which has read one
// other table ("runs_new_connection": a server's new session, or SQLite's new connection,
// has yet to load what it knows of the tables).
void BM_WindowOpen(benchmark::State& state, bool pg) {
    const TBenchDb path = WindowDatabase(state, pg);
    const bool gaps = state.range(1) != 0;
    auto rawConnection = Raw(path);
    TReference& raw = *rawConnection;
    const auto runs = [&](bool keep) {
        raw.Run("SELECT FirstKey, LastKey FROM EmployerKeyRuns ORDER BY FirstKey", {}, keep);
        raw.Run("SELECT * FROM Employer ORDER BY ID LIMIT 1", {}, keep);
    };
    TMedians m;
    for (auto _ : state) {
        double t = 0;
        {
            TMainWindow window(path, false);
            TBenchWindow& w = window.W();
            w.Database1->Open();
            w.Query4->Open();
            w.Query4->Close();
            t = Micros([&] { w.Query1->Open(); });
        }
        state.SetIterationTime(t / 1e6);
        m.Add("ours", t);
        m.Add("ref", Micros([&] {
                  raw.Run(gaps ? "SELECT ID FROM Employer ORDER BY ID"
                               : "SELECT count(*) FROM Employer",
                          {}, false);
                  raw.Run("SELECT * FROM Employer ORDER BY ID LIMIT 1", {}, false);
              }));
        m.Add("runs", Micros([&] { runs(true); }));
        m.Add("runs_fresh", Micros([&] { runs(false); }));
        {
            auto fresh = Raw(path);
            fresh->Run("SELECT * FROM Refs", {}, false);
            m.Add("runs_new_connection", Micros([&] {
                      fresh->Run("SELECT FirstKey, LastKey FROM EmployerKeyRuns ORDER BY FirstKey",
                                 {}, false);
                      fresh->Run("SELECT * FROM Employer ORDER BY ID LIMIT 1", {}, false);
                  }));
        }
    }
    ReportMedians(state, m, "ours", {"runs", "runs_fresh", "runs_new_connection", "ref"});
}

// Peak memory of the results view over the table: the window, the grid to its last row and
// to its middle, repainted.
void WindowScenario(const TBenchDb& path) {
    TMainWindow window(path);
    window.ShowResults();
    TBenchWindow& w = window.W();
    w.Query1->Last();
    w.repaint();
    w.Query1->SetRecNo(std::max(1, w.Query1->RecordCount() / 2));
    w.repaint();
}

void BM_WindowPeakMemory(benchmark::State& state, bool pg) {
    const TBenchDb path = WindowDatabase(state, pg);
    const TBenchDb empty = Database(pg, 0);
    WindowScenario(empty); // the first windows and fonts, once
    double ours = 0, emptyOurs = 0;
    for (auto _ : state) {
        emptyOurs = PeakGrowthMegabytes([&] { WindowScenario(empty); });
        ours = PeakGrowthMegabytes([&] { WindowScenario(path); });
    }
    state.counters["ours_MB"] = ours - emptyOurs;
}

// testing-db check, beside one SQL pass over Employer that counts the rows failing each of
// the same conditions on the values ("ref"), and that pass with the other statements whose
// answers the check needs ("all"), on the respondents with a tenth deleted at random.
void BM_Check(benchmark::State& state, bool pg) {
    const TBenchDb path{pg, BenchDatabase(int(state.range(0)), TDeletions::AtRandom)};
    QString counts;
    for (int i = 1; i <= 18; ++i) {
        const QString column = i <= 17 ? QString("S%1").arg(i) : QString("Balls");
        counts += QString("count(case when typeof(%1) not in ('integer', 'null') or %1 not "
                          "between -32768 and 32767 then 1 end), ")
                      .arg(column);
    }
    counts += "count(case when Gender is not null and Gender not in (0, 1) then 1 end), "
              "count(case when Birthday is not null and (typeof(Birthday) <> 'text' or "
              "date(Birthday) is null) then 1 end)";
    const QByteArray pass = ("SELECT " + counts + " FROM Employer").toUtf8();
    WriteTestAlias(path.Pg, path.Location);
    auto raw = Raw(path);
    TMedians m;
    for (auto _ : state) {
        TContentProblems problems;
        const double t = Micros(
            [&] { problems = CheckDatabase(*OpenDriverConnectionToRead(ResolveAlias("Test"))); });
        if (std::any_of(problems.begin(), problems.end(),
                        [](const TContentProblem& p) { return !p.Warning; }))
            state.SkipWithError("the generated database has problems");
        state.SetIterationTime(t / 1e6);
        m.Add("ours", t);
        const double alone = Micros([&] { raw->Run(pass.constData(), {}, false); });
        m.Add("ref", alone);
        // What else the check reads: the runs of keys beside the keys in order, and the runs
        // of no respondent and answers of no run.
        m.Add("all", alone + Micros([&] {
                         raw->Run("SELECT FirstKey, LastKey FROM EmployerKeyRuns ORDER BY "
                                  "FirstKey",
                                  {}, false);
                         raw->Run("SELECT ID FROM Employer ORDER BY ID", {}, false);
                         raw->Run("SELECT count(*) FROM Runs WHERE Employer NOT IN (SELECT ID "
                                  "FROM Employer)",
                                  {}, false);
                         raw->Run("SELECT count(*) FROM Answers WHERE Run NOT IN (SELECT ID "
                                  "FROM Runs)",
                                  {}, false);
                     }));
    }
    ReportMedians(state, m, "ours", {"all", "ref"});
}

// On SQLite, at 5,000,000 only with a tenth deleted at random: each generated file of that
// size takes 21 GB. On PostgreSQL up to 100,000 (a server's database of 1,000,000 with its
// answers takes some 7 GB, and a copy for the references as much again).
void WindowSizes(benchmark::internal::Benchmark* b, bool pg) {
    for (int n : {1000, pg ? 100000 : 1000000})
        for (TDeletions deletions :
             {TDeletions::None, TDeletions::EveryThousandth, TDeletions::AtRandom})
            b->Args({n, int(deletions)});
    if (!pg)
        b->Args({5000000, int(TDeletions::AtRandom)});
    b->ArgNames({"rows", "deleted"});
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void Sizes(benchmark::internal::Benchmark* b, bool pg) {
    for (int n : {1000, 100000})
        b->Arg(n);
    if (!pg)
        b->Arg(1000000);
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void SqliteSizes(benchmark::internal::Benchmark* b) {
    Sizes(b, false);
}
void PgSizes(benchmark::internal::Benchmark* b) {
    Sizes(b, true);
}
void SqliteWindowSizes(benchmark::internal::Benchmark* b) {
    WindowSizes(b, false);
}
void PgWindowSizes(benchmark::internal::Benchmark* b) {
    WindowSizes(b, true);
}

// Every benchmark on SQLite, and again on PostgreSQL ("pg/BM_...") when a server is given.
void RegisterAll() {
    struct TEntry {
        const char* Name;
        void (*Function)(benchmark::State&, bool);
        int Iterations; // 0: as many as Google Benchmark needs
    };
    const TEntry entries[] = {
        {"BM_OpenQuery1", BM_OpenQuery1, 5},        {"BM_StartOfRun", BM_StartOfRun, 20},
        {"BM_OneAnswer", BM_OneAnswer, 0},          {"BM_Rebuild", BM_Rebuild, 0},
        {"BM_GridToLastRow", BM_GridToLastRow, 50}, {"BM_PeakMemory", BM_PeakMemory, 1},
    };
    // The main window itself, with and without gaps in the keys.
    const TEntry windowEntries[] = {
        {"BM_WindowOpen", BM_WindowOpen, 5},
        {"BM_WindowStartOfRun", BM_WindowStartOfRun, 21},
        {"BM_WindowOneAnswer", BM_WindowOneAnswer, 101},
        {"BM_WindowOneAnswerShown", BM_WindowOneAnswerShown, 101},
        {"BM_WindowRebuild", BM_WindowRebuild, 51},
        {"BM_WindowGridToLastRow", BM_WindowGridToLastRow, 51},
        {"BM_WindowDelete", BM_WindowDelete, 21},
        {"BM_WindowPeakMemory", BM_WindowPeakMemory, 1},
    };
    std::vector<bool> engines{false};
    if (!BenchPgServer().isEmpty())
        engines.push_back(true);
    for (const bool pg : engines) {
        for (const TEntry& entry : entries) {
            const std::string name = std::string(pg ? "pg/" : "") + entry.Name;
            auto* b = benchmark::RegisterBenchmark(name.c_str(), entry.Function, pg);
            b->Apply(pg ? PgSizes : SqliteSizes);
            if (entry.Iterations > 0)
                b->Iterations(entry.Iterations);
        }
        if (!pg)
            benchmark::RegisterBenchmark("BM_Check", BM_Check, pg)
                ->Args({1000})
                ->Args({1000000})
                ->Args({5000000})
                ->Iterations(5)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        for (const TEntry& entry : windowEntries) {
            const std::string name = std::string(pg ? "pg/" : "") + entry.Name;
            auto* b = benchmark::RegisterBenchmark(name.c_str(), entry.Function, pg);
            b->Apply(pg ? PgWindowSizes : SqliteWindowSizes);
            b->Iterations(entry.Iterations);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchHome home;
    TApplication application(argc, argv);
    RegisterAll();
    return RunBenchmarks(argc, argv);
}
