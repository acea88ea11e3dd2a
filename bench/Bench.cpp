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

#include "bench/Generator.h"
#include "database/TestDatabase.h"
#include "platform/data/Aliases.h"
#include "platform/forms/Application.h"
#include "platform/forms/DBGrids.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
        // The same durability as the program's connection.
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
        QDir().mkpath(ConfigFolder());
        QFile aliases(AliasesFile());
        aliases.open(QIODevice::WriteOnly | QIODevice::Truncate);
        aliases.write((db.Pg ? QString("[Test]\ndriver=postgresql\nconnection=%1\n")
                             : QString("[Test]\ndriver=sqlite\npath=%1\n"))
                          .arg(db.Location)
                          .toUtf8());
        aliases.close();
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
    raw->Run("DELETE FROM Employer WHERE ID > ?", {lastId}, false);
    if (db.Pg)
        raw->Run("VACUUM ANALYZE Employer", {}, false);
}

void Report(benchmark::State& state, double ours, double reference, const char* name = "ref") {
    state.counters["ours_us"] = ours;
    state.counters[std::string(name) + "_us"] = reference;
    state.counters[std::string("x_") + name] = ours / reference;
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

void BM_StartOfRun(benchmark::State& state, bool pg) {
    const TBenchDb path = Database(pg, int(state.range(0)));
    const qint64 lastId = MaxId(path);
    double reference = 0, kept = 0;
    {
        auto rawConnection = Raw(path);
        TReference& raw = *rawConnection;
        QString find = "SELECT ID FROM Employer WHERE FIO = ? AND Gender = ? AND Birthday = ? "
                       "AND Status = ?";
        for (int k = 1; k <= 17; ++k)
            find += QString(" AND S%1 = ?").arg(k);
        find += " AND Balls = ? ORDER BY ID LIMIT 1";
        QString insert = "INSERT INTO Employer (FIO, Gender, Birthday, Status";
        for (int k = 1; k <= 17; ++k)
            insert += QString(", S%1").arg(k);
        insert += ", Balls) VALUES (?, ?, ?, ?";
        for (int k = 1; k <= 18; ++k)
            insert += ", ?";
        insert += ")";
        const QByteArray findSql = find.toUtf8(), insertSql = insert.toUtf8();
        unsigned seed = 1;
        const auto run = [&](bool keep) {
            const QVariantList values = RandomRespondent(seed++);
            raw.Run(insertSql.constData(), values, keep);
            const qint64 id = raw.Run(findSql.constData(), values, keep);
            raw.Run("SELECT * FROM Employer WHERE ID = ?", {id}, keep);
        };
        reference = MedianMicros(9, [&] { run(false); });
        kept = MedianMicros(9, [&] { run(true); });
    }
    DropAddedRows(path, lastId);
    double total = 0;
    int count = 0;
    {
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
            total += t;
            ++count;
        }
    }
    DropAddedRows(path, lastId);
    Report(state, total / std::max(count, 1), reference);
    state.counters["kept_us"] = kept;
    state.counters["x_kept"] = total / std::max(count, 1) / kept;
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

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 100000, 1000000})
        b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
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
    std::vector<bool> engines{false};
    if (!BenchPgServer().isEmpty())
        engines.push_back(true);
    for (const bool pg : engines) {
        for (const TEntry& entry : entries) {
            const std::string name = std::string(pg ? "pg/" : "") + entry.Name;
            auto* b = benchmark::RegisterBenchmark(name.c_str(), entry.Function, pg);
            b->Apply(Sizes);
            if (entry.Iterations > 0)
                b->Iterations(entry.Iterations);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The aliases of the benchmarks go to a folder of their own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    TApplication application(argc, argv);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
