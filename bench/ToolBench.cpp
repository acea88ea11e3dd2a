// The long commands of testing-db at 1,000, 1,000,000 and 5,000,000 respondents with a tenth
// deleted at random, every one with a finished run and its 105 answers, each run as the user
// runs it (a process) beside a reference measured in the same run: sqlite3 -csv of the same
// join, a minimal libxlsxwriter program writing the same cells in constant-memory mode, one
// pass reading each run's answers by its key (for --answers), sqlite3's .backup, and sqlite3's
// ATTACH + INSERT ... SELECT into an empty schema (for restore), and for rescore a minimal
// program that sums the answers of each latest run with their points. Peak memory is the process's
// own high-water mark, given as its growth over the run at 1,000 respondents. Every figure is
// the median of the iterations, each of which runs ours and then the reference.
#include "bench/Generator.h"
#include "bench/Medians.h"
#include "database/Schema.h"
#include "platform/data/Aliases.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <libpq-fe.h>
#include <map>
#include <spawn.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct TChild {
    double Seconds = 0;
    double CpuSeconds = 0; // user and system: steadier than the wall clock on a busy machine
    double PeakMegabytes = 0;
};

double Seconds(const timeval& time) { return double(time.tv_sec) + time.tv_usec / 1e6; }

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// The runs were generated at UTC+3: in Moscow time (UTC+3 all those years) the moments a
// spreadsheet gets are the stored ones, which lets the references write them as stored.
std::vector<char*> MoscowEnvironment() {
    static std::vector<std::string> variables;
    if (variables.empty()) {
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (std::strncmp(*variable, "TZ=", 3) != 0)
                variables.emplace_back(*variable);
        }
        variables.emplace_back("TZ=Europe/Moscow");
    }
    std::vector<char*> pointers;
    for (std::string& variable : variables)
        pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program to its end, its standard output into a file, and measures it.
//
// The peak is the child's own high-water mark (VmHWM), read while it runs: the one that
// wait4 gives would count this process's memory too, which Linux carries over at exec.
TChild RunChild(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    std::vector<char*> environment = MoscowEnvironment();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    long peakKilobytes = 0;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        std::ifstream file(statusFile);
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("VmHWM:", 0) == 0)
                peakKilobytes = std::max(peakKilobytes, std::stol(line.substr(6)));
        }
        usleep(2000);
    }
    TChild child;
    child.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    child.CpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    child.PeakMegabytes = peakKilobytes / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return child;
}

// The data of every figure here: a tenth of the respondents deleted at random.
QString Database(int respondents) {
    return BenchDatabase(respondents, TDeletions::AtRandom);
}

// An alias, written to aliases.ini once: its driver and where it leads.
std::string WriteAlias(const QString& name, const QString& settings) {
    static std::map<QString, QString> made;
    if (made.count(name) == 0) {
        QDir().mkpath(ConfigFolder());
        QFile file(AliasesFile());
        file.open(QIODevice::Append);
        file.write(QStringLiteral("[%1]\n%2\n").arg(name, settings).toUtf8());
        made[name] = settings;
    }
    return name.toStdString();
}

// An alias for a SQLite file.
std::string FileAlias(const QString& name, const QString& path) {
    return WriteAlias(name, QStringLiteral("driver=sqlite\npath=%1").arg(path));
}

// An alias for a database on the benchmarks' PostgreSQL server.
std::string ServerAlias(const QString& name, const QString& connection) {
    return WriteAlias(name, QStringLiteral("driver=postgresql\nconnection=%1").arg(connection));
}

// The alias "BenchN" of the generated database of n respondents.
std::string Alias(int respondents) {
    return FileAlias(QStringLiteral("Bench%1").arg(respondents), Database(respondents));
}

std::string Output(const QString& name) {
    return (BenchDataFolder() + "/" + name).toStdString();
}

// A command that writes a file replaces the one of the last iteration (--force).
TChild Tool(const std::string& alias, const std::vector<std::string>& command,
            bool writesFile = true) {
    std::vector<std::string> args = {TESTING_DB_PATH, "--alias", alias};
    args.insert(args.end(), command.begin(), command.end());
    if (writesFile)
        args.push_back("--force");
    return RunChild(args);
}

TChild Tool(int respondents, const std::vector<std::string>& command, bool writesFile = true) {
    return Tool(Alias(respondents), command, writesFile);
}

// The export's rows as sqlite3 gives them: the key, the grid's columns, the start of the
// latest run and whether it finished, in key order; then that run's key.
std::string RespondentsJoin(bool runKey) {
    std::string sql = "SELECT e.ID, e.FIO, CASE WHEN e.Gender THEN 'Ж' ELSE 'М' END, e.Birthday, "
                      "e.Status";
    for (int scale = 1; scale <= 17; ++scale)
        sql += ", e.S" + std::to_string(scale);
    sql += ", e.Balls, r.Started, CASE WHEN r.ID IS NULL THEN NULL WHEN r.Finished IS NULL "
           "THEN 'нет' ELSE 'да' END";
    if (runKey)
        sql += ", r.ID";
    return sql + " FROM Employer e LEFT JOIN (SELECT Employer, max(ID) AS Run FROM Runs GROUP "
                 "BY Employer) l ON l.Employer = e.ID LEFT JOIN Runs r ON r.ID = l.Run ORDER BY "
                 "e.ID";
}

const int AnswerColumns = 105;

struct TSqliteReader {
    sqlite3* Db = nullptr;
    sqlite3_stmt* Rows = nullptr;
    sqlite3_stmt* Answers = nullptr;
    explicit TSqliteReader(const QString& database) {
        sqlite3_open_v2(QFile::encodeName(database).constData(), &Db, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_prepare_v2(Db, RespondentsJoin(true).c_str(), -1, &Rows, nullptr);
        sqlite3_prepare_v2(Db, "SELECT Question, Choice FROM Answers WHERE Run = ? ORDER BY "
                               "Question", -1, &Answers, nullptr);
    }
    ~TSqliteReader() {
        sqlite3_finalize(Answers);
        sqlite3_finalize(Rows);
        sqlite3_close(Db);
    }
    const char* Text(int column) const {
        return reinterpret_cast<const char*>(sqlite3_column_text(Rows, column));
    }
    // The run's answers by its key, as (question, choice), each once.
    template <class F> void EachAnswer(F answer) {
        if (sqlite3_column_type(Rows, 25) == SQLITE_NULL)
            return;
        sqlite3_bind_int64(Answers, 1, sqlite3_column_int64(Rows, 25));
        while (sqlite3_step(Answers) == SQLITE_ROW)
            answer(sqlite3_column_int(Answers, 0), sqlite3_column_int(Answers, 1));
        sqlite3_reset(Answers);
    }
};

// "yyyy-mm-dd..." as a workbook's date, the time of day after it when there is one.
lxw_datetime Moment(const char* text) {
    lxw_datetime value{};
    std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%lf", &value.year, &value.month, &value.day,
                &value.hour, &value.min, &value.sec);
    return value;
}

TChild Measured(const Clock::time_point& start, double cpu) {
    TChild reference;
    reference.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reference.CpuSeconds = ProcessCpuSeconds() - cpu;
    return reference;
}

// The same cells as the export's, written as plainly as libxlsxwriter allows.
TChild MinimalWorkbook(const QString& database, const std::string& book, bool answers) {
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    TSqliteReader reader(database);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(book.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* moment = workbook_add_format(workbook);
    format_set_num_format(moment, "dd.mm.yyyy hh:mm");
    const lxw_col_t columns = lxw_col_t(25 + (answers ? AnswerColumns : 0));
    for (lxw_col_t column = 0; column < columns; ++column)
        worksheet_write_string(sheet, 0, column, "title", nullptr);
    lxw_row_t row = 0;
    while (sqlite3_step(reader.Rows) == SQLITE_ROW) {
        ++row;
        worksheet_write_number(sheet, row, 0, double(sqlite3_column_int64(reader.Rows, 0)),
                               nullptr);
        worksheet_write_string(sheet, row, 1, reader.Text(1), nullptr);
        worksheet_write_string(sheet, row, 2, reader.Text(2), nullptr);
        lxw_datetime day = Moment(reader.Text(3));
        worksheet_write_datetime(sheet, row, 3, &day, date);
        worksheet_write_string(sheet, row, 4, reader.Text(4), nullptr);
        for (int column = 5; column < 23; ++column)
            worksheet_write_number(sheet, row, lxw_col_t(column),
                                   sqlite3_column_int(reader.Rows, column), nullptr);
        if (sqlite3_column_type(reader.Rows, 23) != SQLITE_NULL) {
            lxw_datetime started = Moment(reader.Text(23));
            worksheet_write_datetime(sheet, row, 23, &started, moment);
            worksheet_write_string(sheet, row, 24, reader.Text(24), nullptr);
        }
        if (answers)
            reader.EachAnswer([&](int question, int choice) {
                worksheet_write_number(sheet, row, lxw_col_t(24 + question), choice, nullptr);
            });
    }
    worksheet_autofilter(sheet, 0, 0, row, columns - 1);
    workbook_close(workbook);
    return Measured(start, cpu);
}

// The same lines as the export with --answers writes, from the join and each run's answers
// read by its key, a megabyte written at a time.
TChild MinimalAnswersCsv(const QString& database, const std::string& file) {
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    TSqliteReader reader(database);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::string buffer = "title";
    for (int column = 1; column < 25 + AnswerColumns; ++column)
        buffer += ",title";
    buffer += "\r\n";
    while (sqlite3_step(reader.Rows) == SQLITE_ROW) {
        for (int column = 0; column < 25; ++column) {
            if (column > 0)
                buffer += ',';
            const char* text = reader.Text(column);
            const bool quoted = column == 1 || column == 2 || column == 4 || column == 24;
            if (text != nullptr)
                buffer += quoted ? '"' + std::string(text) + '"' : std::string(text);
        }
        std::array<char, AnswerColumns> chosen{};
        reader.EachAnswer([&](int question, int choice) {
            if (question >= 1 && question <= AnswerColumns)
                chosen[size_t(question - 1)] = char('0' + choice);
        });
        for (char choice : chosen) {
            buffer += ',';
            if (choice != 0)
                buffer += choice;
        }
        buffer += "\r\n";
        if (buffer.size() >= (1 << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    return Measured(start, cpu);
}

// One iteration's runs, kept for the medians.
void Add(benchmark::State& state, TMedians& runs, const TChild& ours, const TChild& reference) {
    state.SetIterationTime(ours.Seconds);
    runs.Add("ours", ours.Seconds);
    runs.Add("ref", reference.Seconds);
    runs.Add("ours_cpu", ours.CpuSeconds);
    runs.Add("ref_cpu", reference.CpuSeconds);
    runs.Add("peak", ours.PeakMegabytes);
}

// The machine is shared: its load goes with every figure.
void Report(benchmark::State& state, TMedians& runs, double baseMegabytes) {
    state.counters["ours_ms"] = runs.Of("ours") * 1000;
    state.counters["ref_ms"] = runs.Of("ref") * 1000;
    state.counters["ratio"] = runs.Of("ours") / runs.Of("ref");
    state.counters["cpu_ratio"] = runs.Of("ours_cpu") / runs.Of("ref_cpu");
    state.counters["peak_MB"] = runs.Of("peak");
    state.counters["growth_MB"] = runs.Of("peak") - baseMegabytes;
    double load = 0;
    if (getloadavg(&load, 1) == 1)
        state.counters["load"] = load;
}

// The export's CSV beside sqlite3 -csv of the same join; with answers, beside one pass that
// reads each run's answers by its key.
void ExportCsv(benchmark::State& state, bool answers) {
    const int n = int(state.range(0));
    std::vector<std::string> command = {"export", Output("bench.csv")};
    if (answers)
        command.push_back("--answers");
    const double base = Tool(1000, command).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        const TChild ours = Tool(n, command);
        const TChild reference =
            answers ? MinimalAnswersCsv(Database(n), Output("reference.csv"))
                    : RunChild({"sqlite3", "-csv", "-header", Database(n).toStdString(),
                                RespondentsJoin(false)},
                               Output("reference.csv"));
        Add(state, runs, ours, reference);
    }
    Report(state, runs, base);
}

void ExportXlsx(benchmark::State& state, bool answers) {
    const int n = int(state.range(0));
    std::vector<std::string> command = {"export", Output("bench.xlsx")};
    if (answers)
        command.push_back("--answers");
    const double base = Tool(1000, command).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        const TChild ours = Tool(n, command);
        Add(state, runs, ours, MinimalWorkbook(Database(n), Output("reference.xlsx"), answers));
    }
    Report(state, runs, base);
}

void BM_ExportCsv(benchmark::State& state) {
    ExportCsv(state, false);
}
void BM_ExportAnswersCsv(benchmark::State& state) {
    ExportCsv(state, true);
}
void BM_ExportXlsx(benchmark::State& state) {
    ExportXlsx(state, false);
}
void BM_ExportAnswersXlsx(benchmark::State& state) {
    ExportXlsx(state, true);
}

void RemoveDatabase(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(QString::fromStdString(path + suffix));
}

// Each copy is made where none is, as the reference's is: replacing the last one would add
// its removal to ours alone. One copy at a time: at 1,000,000 each is 4 GB.
void BM_Backup(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string ours = Output("bench.db"), reference = Output("reference.db");
    RemoveDatabase(ours);
    const double base = Tool(1000, {"backup", ours}).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        RemoveDatabase(ours);
        const TChild copy = Tool(n, {"backup", ours});
        RemoveDatabase(ours);
        const TChild plain = RunChild({"sqlite3", Database(n).toStdString(), ".backup " + reference});
        RemoveDatabase(reference);
        Add(state, runs, copy, plain);
    }
    Report(state, runs, base);
}

// A backup of the generated database made by the tool, kept beside it for the restores.
QString BackupOf(int respondents) {
    const QString path = QStringLiteral("%1/backup-%2-random.db").arg(BenchDataFolder()).arg(respondents);
    if (!QFileInfo::exists(path))
        Tool(respondents, {"backup", path.toStdString()});
    return path;
}

// Into a file that is not there yet, as the reference's INSERT ... SELECT goes into the
// program's schema on a file of its own (made before its clock starts).
void BM_Restore(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string target = Output(QStringLiteral("restored-%1.db").arg(n));
    const std::string alias = FileAlias(QStringLiteral("Restored%1").arg(n),
                                        QString::fromStdString(target));
    const std::string small = Output("restored-base.db");
    const std::string baseAlias = FileAlias(QStringLiteral("RestoredBase"),
                                            QString::fromStdString(small));
    RemoveDatabase(small);
    const double base = Tool(baseAlias, {"restore", BackupOf(1000).toStdString()}).PeakMegabytes;
    const std::string copy = BackupOf(n).toStdString(), reference = Output("reference.db");
    std::string insert = "ATTACH '" + copy + "' AS b; BEGIN;";
    for (const char* table : {"Employer", "Runs", "Answers", "Table1", "Balls", "Refs", "Table2"})
        insert += std::string(" INSERT INTO ") + table + " SELECT * FROM b." + table + ";";
    insert += " COMMIT;";
    TMedians runs;
    for (auto _ : state) {
        RemoveDatabase(target);
        const TChild ours = Tool(alias, {"restore", copy});
        RemoveDatabase(target);
        RemoveDatabase(reference);
        {
            sqlite3* db = nullptr;
            sqlite3_open(reference.c_str(), &db);
            sqlite3_exec(db, SchemaSql().toUtf8().constData(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        const TChild plain = RunChild({"sqlite3", reference, insert});
        RemoveDatabase(reference);
        Add(state, runs, ours, plain);
    }
    Report(state, runs, base);
}

// The least work that finds what rescore finds, as plainly as the sqlite3 API allows: the
// points of each question, then the respondents with their latest run and the answers in
// the order of their key, read side by side in one pass each (the generated runs come in the
// respondents' order), the sums made and the respondents whose stored scores differ counted.
// (The same in one SQL statement takes sqlite3 three times as long as rescore: its CASE per
// answer and scale costs more than the reading.)
TChild MinimalRescore(const QString& database) {
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    int points[106][3] = {};
    sqlite3_stmt* balls = nullptr;
    sqlite3_prepare_v2(db, "SELECT Question, A1, B1, C1 FROM Balls ORDER BY rowid DESC", -1,
                       &balls, nullptr);
    while (sqlite3_step(balls) == SQLITE_ROW) { // the first row of a question is read last
        const int question = sqlite3_column_int(balls, 0);
        for (int i = 0; question >= 1 && question <= 105 && i < 3; ++i)
            points[question][i] = sqlite3_column_int(balls, i + 1);
    }
    sqlite3_finalize(balls);
    sqlite3_stmt* respondents = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT r.ID, r.Finished IS NOT NULL, e.S1, e.S2, e.S3, e.S4, e.S5, e.S6, "
                       "e.S7, e.S8, e.S9, e.S10, e.S11, e.S12, e.S13, e.S14, e.S15, e.S16, e.S17, "
                       "e.Balls FROM Employer e JOIN Runs r ON r.ID = (SELECT max(ID) FROM Runs "
                       "WHERE Employer = e.ID) ORDER BY e.ID",
                       -1, &respondents, nullptr);
    sqlite3_stmt* answers = nullptr;
    sqlite3_prepare_v2(db, "SELECT Run, Question, Choice FROM Answers ORDER BY Run, Question",
                       -1, &answers, nullptr);
    bool answer = sqlite3_step(answers) == SQLITE_ROW;
    long long changed = 0;
    while (sqlite3_step(respondents) == SQLITE_ROW) {
        const sqlite3_int64 run = sqlite3_column_int64(respondents, 0);
        int scores[18] = {}, count = 0;
        for (; answer && sqlite3_column_int64(answers, 0) <= run;
             answer = sqlite3_step(answers) == SQLITE_ROW) {
            if (sqlite3_column_int64(answers, 0) != run)
                continue;
            const int question = sqlite3_column_int(answers, 1);
            const int taken = points[question][sqlite3_column_int(answers, 2) - 1];
            scores[(question - 1) % 17 + 1] += taken;
            scores[0] += taken;
            ++count;
        }
        if (sqlite3_column_int(respondents, 1) == 0 || count != 105)
            continue;
        bool same = sqlite3_column_int(respondents, 19) == scores[0];
        for (int scale = 1; scale <= 17 && same; ++scale)
            same = sqlite3_column_int(respondents, scale + 1) == scores[scale];
        changed += same ? 0 : 1;
    }
    sqlite3_finalize(answers);
    sqlite3_finalize(respondents);
    sqlite3_close(db);
    benchmark::DoNotOptimize(changed);
    TChild reference;
    reference.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reference.CpuSeconds = ProcessCpuSeconds() - cpu;
    return reference;
}

// Every respondent counted again with the key as it is: all answers read and summed, nothing
// to write. A dry run, so that the shared benchmark file is never changed; a real run with
// nothing changed does the same reading under a write lock.
void BM_Rescore(benchmark::State& state) {
    const int n = int(state.range(0));
    const double base = Tool(1000, {"rescore", "--dry-run"}, false).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        const TChild ours = Tool(n, {"rescore", "--dry-run"}, false);
        Add(state, runs, ours, MinimalRescore(Database(n)));
    }
    Report(state, runs, base);
}

// ---- The same commands on a PostgreSQL server ---------------------------------------------
//
// On the generator's server databases (testing_bench_N_random, made by COPY), beside libpq
// doing the least work for the same result: psql's \copy of the same join for the exports, and
// programs here that move the tables by COPY for the backup (out of the server, into SQLite
// with kept statements) and the restore (out of the copy, into the server's empty schema).

QString ServerDatabase(int respondents) {
    return BenchPgDatabase(respondents, TDeletions::AtRandom);
}

std::string ServerBench(int respondents) {
    return ServerAlias(QStringLiteral("ServerBench%1").arg(respondents),
                       ServerDatabase(respondents));
}

struct TPgClose {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using TPgHandle = std::unique_ptr<PGconn, TPgClose>;

TPgHandle PgOpen(const QString& connection) {
    TPgHandle handle(PQconnectdb(connection.toUtf8().constData()));
    if (PQstatus(handle.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(handle.get()));
    PQsetClientEncoding(handle.get(), "UTF8");
    PQsetNoticeProcessor(
        handle.get(), [](void*, const char*) {}, nullptr);
    return handle;
}

// One statement or script without a result; the texts are ours.
void PgExec(PGconn* connection, const std::string& sql) {
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql.substr(0, 80) + ": " + PQerrorMessage(connection));
}

// An empty database of that name on the server, made again.
QString FreshServerDatabase(const QString& name) {
    TPgHandle server = PgOpen(BenchPgServer());
    PgExec(server.get(), ("DROP DATABASE IF EXISTS " + name).toStdString());
    PgExec(server.get(),
           ("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'").toStdString());
    return BenchPgServer() + " dbname=" + name;
}

// The export's join on the server, its moments in the local time of the runs (UTC+3), each
// respondent's latest run; with answers, that run's choices read by its key, in one cell.
std::string ServerJoin(bool answers) {
    std::string sql = "SELECT e.ID, e.FIO, CASE WHEN e.Gender THEN 'Ж' ELSE 'М' END, e.Birthday, "
                      "e.Status";
    for (int scale = 1; scale <= 17; ++scale)
        sql += ", e.S" + std::to_string(scale);
    sql += ", e.Balls, to_char(r.Started, 'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM'), CASE WHEN r.ID IS "
           "NULL THEN NULL WHEN r.Finished IS NULL THEN 'нет' ELSE 'да' END";
    if (answers)
        sql += ", (SELECT string_agg(a.Choice::text, ',' ORDER BY a.Question) FROM Answers a "
               "WHERE a.Run = r.ID)";
    return sql + " FROM Employer e LEFT JOIN (SELECT Employer, max(ID) AS Run FROM Runs GROUP "
                 "BY Employer) l ON l.Employer = e.ID LEFT JOIN Runs r ON r.ID = l.Run ORDER BY "
                 "e.ID";
}

TChild ServerCopyOut(int respondents, bool answers, const std::string& file) {
    return RunChild(
        {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", ServerDatabase(respondents).toStdString(),
         "-c", "SET TimeZone = 'Europe/Moscow'", "-c",
         "\\copy (" + ServerJoin(answers) + ") TO '" + file + "' WITH (FORMAT csv, HEADER)"});
}

void ServerExportCsv(benchmark::State& state, bool answers) {
    const int n = int(state.range(0));
    std::vector<std::string> command = {"export", Output("pg-bench.csv")};
    if (answers)
        command.push_back("--answers");
    const double base = Tool(ServerBench(1000), command).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        const TChild ours = Tool(ServerBench(n), command);
        Add(state, runs, ours, ServerCopyOut(n, answers, Output("pg-reference.csv")));
    }
    Report(state, runs, base);
}

void BM_ServerExportCsv(benchmark::State& state) {
    ServerExportCsv(state, false);
}
void BM_ServerExportAnswersCsv(benchmark::State& state) {
    ServerExportCsv(state, true);
}

// The columns of each table as the copy has them, its moments as the ISO text with offset
// that the program writes into SQLite, and the order its rows are read in.
struct TMovedTable {
    const char* Name;
    const char* Columns;
    const char* ServerColumns;
    const char* Order;
};
const TMovedTable MovedTables[] = {
    {"Employer",
     "ID, FIO, Gender, Birthday, Status, S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12, S13, "
     "S14, S15, S16, S17, Balls",
     nullptr, "ID"},
    {"Runs", "ID, Employer, Started, Finished",
     "ID, Employer, to_char(Started, 'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM'), to_char(Finished, "
     "'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM')",
     "ID"},
    {"Answers", "Run, Question, Choice, Seconds", nullptr, "Run, Question"},
    {"Table1", "Question, Label, A, B, C", nullptr, nullptr},
    {"Balls", "Question, Factor, A1, B1, C1", nullptr, nullptr},
    {"Refs", "Factor, Lowest, Highest", nullptr, nullptr},
    {"Table2", "Factor, Factors, Description", nullptr, nullptr},
};

int ColumnCount(const char* columns) {
    return 1 + int(std::count(columns, columns + std::strlen(columns), ','));
}

// COPY's text format back into values: \N is null, a backslash escapes the next character.
void SplitCopyLine(const char* line, int size, std::vector<std::string>& values,
                   std::vector<bool>& nulls) {
    values.clear();
    nulls.clear();
    std::string value;
    bool escaped = false;
    for (int i = 0; i <= size; ++i) {
        const char c = i < size ? line[i] : '\t';
        if (escaped) {
            value += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '\t' || c == '\n') {
            if (c == '\n' && i == size - 1)
                continue;
            nulls.push_back(value == "\\N");
            values.push_back(value);
            value.clear();
        } else {
            value += c;
        }
    }
}

// The least work that makes the same SQLite copy of the server's tables: each table by COPY
// out of one REPEATABLE READ snapshot, into the program's schema on a new file by a kept INSERT,
// in one transaction.
TChild MinimalServerBackup(const QString& database, const std::string& file) {
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    TPgHandle server = PgOpen(database);
    PgExec(server.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    sqlite3* copy = nullptr;
    sqlite3_open(file.c_str(), &copy);
    sqlite3_exec(copy, SchemaSql().toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(copy, "BEGIN", nullptr, nullptr, nullptr);
    std::vector<std::string> values;
    std::vector<bool> nulls;
    for (const TMovedTable& table : MovedTables) {
        const int columns = ColumnCount(table.Columns);
        std::string marks = "?";
        for (int i = 1; i < columns; ++i)
            marks += ", ?";
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(copy,
                           ("INSERT INTO " + std::string(table.Name) + " (" + table.Columns +
                            ") VALUES (" + marks + ")")
                               .c_str(),
                           -1, &insert, nullptr);
        const std::string select = std::string("COPY (SELECT ") +
                                   (table.ServerColumns ? table.ServerColumns : table.Columns) +
                                   " FROM " + table.Name + " ORDER BY " +
                                   (table.Order ? table.Order : "ctid") + ") TO STDOUT";
        PGresult* started = PQexec(server.get(), select.c_str());
        if (PQresultStatus(started) != PGRES_COPY_OUT)
            throw std::runtime_error(std::string("copy out: ") + PQerrorMessage(server.get()));
        PQclear(started);
        char* line = nullptr;
        int size = 0;
        while ((size = PQgetCopyData(server.get(), &line, 0)) > 0) {
            SplitCopyLine(line, size, values, nulls);
            for (int i = 0; i < columns && i < int(values.size()); ++i) {
                if (nulls[size_t(i)])
                    sqlite3_bind_null(insert, i + 1);
                else
                    sqlite3_bind_text(insert, i + 1, values[size_t(i)].data(),
                                      int(values[size_t(i)].size()), SQLITE_STATIC);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
            PQfreemem(line);
        }
        while (PGresult* rest = PQgetResult(server.get()))
            PQclear(rest);
        sqlite3_finalize(insert);
    }
    sqlite3_exec(copy, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(copy);
    PgExec(server.get(), "COMMIT");
    return Measured(start, cpu);
}

// A new copy of the server's database at every iteration, as the reference's is made new.
void BM_ServerBackup(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string ours = Output("pg-bench.db"), reference = Output("pg-reference.db");
    RemoveDatabase(ours);
    const double base = Tool(ServerBench(1000), {"backup", ours}).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        RemoveDatabase(ours);
        const TChild copy = Tool(ServerBench(n), {"backup", ours});
        RemoveDatabase(ours);
        RemoveDatabase(reference);
        const TChild plain = MinimalServerBackup(ServerDatabase(n), reference);
        RemoveDatabase(reference);
        Add(state, runs, copy, plain);
    }
    Report(state, runs, base);
}

// The tool's backup of the server's database, kept beside the files for the restores.
QString ServerBackupOf(int respondents) {
    const QString path =
        QStringLiteral("%1/pg-backup-%2-random.db").arg(BenchDataFolder()).arg(respondents);
    if (!QFileInfo::exists(path))
        Tool(ServerBench(respondents), {"backup", path.toStdString()});
    return path;
}

// A value of the copy into a line of COPY's text format.
void AppendCopyText(std::string& line, sqlite3_stmt* rows, int column) {
    switch (sqlite3_column_type(rows, column)) {
    case SQLITE_NULL:
        line += "\\N";
        return;
    case SQLITE_FLOAT: {
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(rows, column));
        line += number;
        return;
    }
    default:
        break;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, column));
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += *c;
        }
    }
}

// The least work that puts the copy's rows into the server's empty schema (made before the
// clock starts): each table read from the file in its order and sent by COPY, a megabyte at a
// time, the key counters set after, in one transaction.
TChild MinimalServerRestore(const QString& copyFile, const QString& database) {
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    TPgHandle server = PgOpen(database);
    sqlite3* copy = nullptr;
    sqlite3_open_v2(QFile::encodeName(copyFile).constData(), &copy, SQLITE_OPEN_READONLY, nullptr);
    PgExec(server.get(), "BEGIN");
    std::string chunk;
    const auto send = [&] {
        if (PQputCopyData(server.get(), chunk.data(), int(chunk.size())) != 1)
            throw std::runtime_error(std::string("copy in: ") + PQerrorMessage(server.get()));
        chunk.clear();
    };
    for (const TMovedTable& table : MovedTables) {
        const int columns = ColumnCount(table.Columns);
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(copy,
                           (std::string("SELECT ") + table.Columns + " FROM " + table.Name +
                            " ORDER BY " + (table.Order ? table.Order : "rowid"))
                               .c_str(),
                           -1, &rows, nullptr);
        PGresult* started = PQexec(
            server.get(),
            (std::string("COPY ") + table.Name + " (" + table.Columns + ") FROM STDIN").c_str());
        if (PQresultStatus(started) != PGRES_COPY_IN)
            throw std::runtime_error(std::string("copy in: ") + PQerrorMessage(server.get()));
        PQclear(started);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                if (i > 0)
                    chunk += '\t';
                AppendCopyText(chunk, rows, i);
            }
            chunk += '\n';
            if (chunk.size() >= (1 << 20))
                send();
        }
        send();
        sqlite3_finalize(rows);
        if (PQputCopyEnd(server.get(), nullptr) != 1)
            throw std::runtime_error(std::string("copy in: ") + PQerrorMessage(server.get()));
        PGresult* ended = PQgetResult(server.get());
        const bool done = PQresultStatus(ended) == PGRES_COMMAND_OK;
        PQclear(ended);
        while (PGresult* rest = PQgetResult(server.get()))
            PQclear(rest);
        if (!done)
            throw std::runtime_error(std::string("copy in: ") + PQerrorMessage(server.get()));
    }
    sqlite3_close(copy);
    PgExec(server.get(), "SELECT setval(pg_get_serial_sequence('employer', 'id'), "
                         "coalesce(max(id), 0) + 1, false) FROM employer");
    PgExec(server.get(), "SELECT setval(pg_get_serial_sequence('runs', 'id'), "
                         "coalesce(max(id), 0) + 1, false) FROM runs");
    PgExec(server.get(), "COMMIT");
    return Measured(start, cpu);
}

// Into an empty database made again at every iteration, as the reference's schema is.
void BM_ServerRestore(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString copy = ServerBackupOf(n);
    const std::string alias = ServerAlias(QStringLiteral("ServerRestored"),
                                          BenchPgServer() + " dbname=testing_bench_restored");
    FreshServerDatabase("testing_bench_restored");
    const double base = Tool(alias, {"restore", ServerBackupOf(1000).toStdString()}).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        FreshServerDatabase("testing_bench_restored");
        const TChild ours = Tool(alias, {"restore", copy.toStdString()});
        const QString reference = FreshServerDatabase("testing_bench_restored_ref");
        {
            TPgHandle schema = PgOpen(reference);
            PgExec(schema.get(), SchemaSql(QStringLiteral("postgresql")).toStdString());
        }
        Add(state, runs, ours, MinimalServerRestore(copy, reference));
    }
    FreshServerDatabase("testing_bench_restored");
    FreshServerDatabase("testing_bench_restored_ref");
    Report(state, runs, base);
}

// With a server: the same commands on it, as pg/BM_..., at 1,000 and 100,000 respondents
// (the generator's server databases go no further).
const bool ServerBenchmarks = [] {
    if (BenchPgServer().isEmpty())
        return false;
    const struct {
        const char* Name;
        void (*Function)(benchmark::State&);
    } entries[] = {
        {"pg/BM_ExportCsv", BM_ServerExportCsv},
        {"pg/BM_ExportAnswersCsv", BM_ServerExportAnswersCsv},
        {"pg/BM_Backup", BM_ServerBackup},
        {"pg/BM_Restore", BM_ServerRestore},
    };
    for (const auto& entry : entries)
        benchmark::RegisterBenchmark(entry.Name, entry.Function)
            ->Arg(1000)
            ->Arg(100000)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

void ToolSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 100000, 1000000})
        b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The sheet of a workbook takes 1,048,575 respondents: 5,000,000 go to CSV alone. A copy of
// 5,000,000 with their answers (about 18 GB) beside the database and a restored one is more
// than the machine's disk holds.
void FileSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 1000000, 5000000})
        b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
void SheetSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 1000000})
        b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ExportCsv)->Apply(FileSizes)->Iterations(3);
BENCHMARK(BM_ExportAnswersCsv)->Apply(FileSizes)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Apply(SheetSizes)->Iterations(3);
BENCHMARK(BM_ExportAnswersXlsx)->Apply(SheetSizes)->Iterations(3);
BENCHMARK(BM_Backup)->Apply(SheetSizes)->Iterations(3);
BENCHMARK(BM_Restore)->Apply(SheetSizes)->Iterations(3);
BENCHMARK(BM_Rescore)->Apply(ToolSizes)->Iterations(3);

} // namespace
