// The long commands of testing-db at 1,000, 100,000 and 1,000,000 respondents, each run as the
// user runs it (a process) beside a reference measured in the same run: sqlite3 -csv writing
// the same columns from the same file, a minimal libxlsxwriter program writing the same cells
// in constant-memory mode, sqlite3's .backup, and for rescore a minimal program that sums the
// answers of each latest run with their points. Peak memory is the process's own high-water
// mark, given as its growth over the run at 1,000 respondents. Every figure is the median of
// the iterations, each of which runs ours and then the reference.
#include "bench/Generator.h"
#include "bench/Medians.h"
#include "platform/data/Aliases.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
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

// An alias "BenchN" for the generated database of n respondents.
std::string Alias(int respondents) {
    static std::map<int, std::string> made;
    auto it = made.find(respondents);
    if (it != made.end())
        return it->second;
    const QString name = QStringLiteral("Bench%1").arg(respondents);
    QDir().mkpath(ConfigFolder());
    QFile file(AliasesFile());
    file.open(QIODevice::Append);
    file.write(QStringLiteral("[%1]\ndriver=sqlite\npath=%2\n")
                   .arg(name, BenchDatabase(respondents))
                   .toUtf8());
    return made[respondents] = name.toStdString();
}

std::string Output(const char* name) {
    return (BenchDataFolder() + "/" + name).toStdString();
}

// A command that writes a file replaces the one of the last iteration (--force).
TChild Tool(int respondents, const std::vector<std::string>& command, bool writesFile = true) {
    std::vector<std::string> args = {TESTING_DB_PATH, "--alias", Alias(respondents)};
    args.insert(args.end(), command.begin(), command.end());
    if (writesFile)
        args.push_back("--force");
    return RunChild(args);
}

const char* const EmployerColumns =
    "FIO, Gender, Birthday, Status, S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12, S13, S14, "
    "S15, S16, S17, Balls";

// The same cells as the export's, written as plainly as libxlsxwriter allows.
TChild MinimalWorkbook(const QString& database, const std::string& book) {
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT ") + EmployerColumns + " FROM Employer ORDER BY ID")
                               .c_str(),
                       -1, &rows, nullptr);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(book.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, "dd.mm.yyyy");
    for (lxw_col_t column = 0; column < 22; ++column)
        worksheet_write_string(sheet, 0, column, "title", nullptr);
    lxw_row_t row = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        ++row;
        worksheet_write_string(sheet, row, 0,
                               reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)), nullptr);
        worksheet_write_string(sheet, row, 1, sqlite3_column_int(rows, 1) ? "Ж" : "М", nullptr);
        const QDate day = QDate::fromString(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows, 2))),
            Qt::ISODate);
        lxw_datetime value{day.year(), day.month(), day.day(), 0, 0, 0};
        worksheet_write_datetime(sheet, row, 2, &value, date);
        worksheet_write_string(sheet, row, 3,
                               reinterpret_cast<const char*>(sqlite3_column_text(rows, 3)), nullptr);
        for (int column = 4; column < 22; ++column)
            worksheet_write_number(sheet, row, lxw_col_t(column), sqlite3_column_int(rows, column),
                                   nullptr);
    }
    workbook_close(workbook);
    sqlite3_finalize(rows);
    sqlite3_close(db);
    TChild reference;
    reference.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reference.CpuSeconds = ProcessCpuSeconds() - cpu;
    return reference;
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

void BM_ExportCsv(benchmark::State& state) {
    const int n = int(state.range(0));
    const double base = Tool(1000, {"export", Output("bench.csv")}).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        const TChild ours = Tool(n, {"export", Output("bench.csv")});
        const TChild reference =
            RunChild({"sqlite3", "-csv", "-header", BenchDatabase(n).toStdString(),
                      std::string("SELECT ") + EmployerColumns + " FROM Employer"},
                     Output("reference.csv"));
        Add(state, runs, ours, reference);
    }
    Report(state, runs, base);
}

void BM_ExportXlsx(benchmark::State& state) {
    const int n = int(state.range(0));
    const double base = Tool(1000, {"export", Output("bench.xlsx")}).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        const TChild ours = Tool(n, {"export", Output("bench.xlsx")});
        Add(state, runs, ours, MinimalWorkbook(BenchDatabase(n), Output("reference.xlsx")));
    }
    Report(state, runs, base);
}

// Each copy is made where none is, as the reference's is: replacing the last one would add
// its removal to ours alone.
void BM_Backup(benchmark::State& state) {
    const int n = int(state.range(0));
    const double base = Tool(1000, {"backup", Output("bench.db")}).PeakMegabytes;
    TMedians runs;
    for (auto _ : state) {
        QFile::remove(QString::fromStdString(Output("bench.db")));
        const TChild ours = Tool(n, {"backup", Output("bench.db")});
        QFile::remove(QString::fromStdString(Output("reference.db")));
        const TChild reference = RunChild(
            {"sqlite3", BenchDatabase(n).toStdString(), ".backup " + Output("reference.db")});
        Add(state, runs, ours, reference);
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
        Add(state, runs, ours, MinimalRescore(BenchDatabase(n)));
    }
    Report(state, runs, base);
}

void ToolSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 100000, 1000000})
        b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ExportCsv)->Apply(ToolSizes)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Apply(ToolSizes)->Iterations(3);
// About a second and a half an iteration at 1,000,000: enough of them for a median that a
// busy moment of the machine does not move.
BENCHMARK(BM_Backup)->Apply(ToolSizes)->Iterations(9);
BENCHMARK(BM_Rescore)->Apply(ToolSizes)->Iterations(3);

} // namespace
