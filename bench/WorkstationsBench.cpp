// Many workstations on one PostgreSQL server: N = 1, 10 and 50 processes at once, each the
// program itself with its main window on the offscreen platform (tests/database/
// WorkstationRun.cpp), running complete questionnaires one after another on a copy of the
// generated database of 100,000 respondents with a tenth deleted at random. Each answer
// waits a pause first (TESTING_BENCH_PAUSE_MS, 50 ms by default), as a reader takes a while,
// so that the server, not the machine's processors, is what the workstations share.
//
// Reported per N: the answers per second of all workstations together, the median and 99th
// percentile of one answer (the click on "Ответить") and of the start of a run (the dialog
// confirmed to the first question shown), the median of the last answer alone (which stores
// the run: one in 105 answers, so right at the 99th percentile), and the 99th percentile of
// one answer over that of N = 1 measured in the same run. Afterwards every record with a finished run must hold the
// sums of the points of its own recorded answers, and every run a workstation reported must
// have its own respondent and answers in the record it names: "mismatched", "lost" and
// "mixed" count the records that do not, and any of them fails the benchmark.
//
// Needs TESTING_BENCH_PG (scripts/bench --pg starts a throw-away server).

#include "bench/BenchMain.h"
#include "bench/Generator.h"
#include "tests/database/Workstation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Respondents = 100000;
constexpr int Questions = 105;

struct TPgCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using TPg = std::unique_ptr<PGconn, TPgCloser>;

TPg Connect(const QString& conninfo) {
    TPg connection(PQconnectdb(conninfo.toUtf8().constData()));
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(connection.get()));
    PQsetClientEncoding(connection.get(), "UTF8");
    return connection;
}

// The rows of a query of ours, every value as text.
std::vector<QStringList> Rows(PGconn* connection, const QString& sql) {
    PGresult* result = PQexec(connection, sql.toUtf8().constData());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        const std::string message = PQerrorMessage(connection);
        PQclear(result);
        throw std::runtime_error(sql.toStdString() + ": " + message);
    }
    std::vector<QStringList> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(result); ++c)
            row << QString::fromUtf8(PQgetvalue(result, r, c));
        rows.push_back(row);
    }
    PQclear(result);
    return rows;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[at];
}

// Records with a finished run whose scores are not the sums of the points of their own
// recorded answers (the scale of question q being (q - 1) % 17 + 1, as a run scores it).
qint64 MismatchedRecords(PGconn* connection) {
    QString scales;
    for (int k = 1; k <= 17; ++k)
        scales += QString("%1e.S%2").arg(k > 1 ? ", " : "").arg(k);
    const QString sql =
        "WITH points AS (SELECT r.Employer, (a.Question - 1) % 17 + 1 AS Scale, "
        "sum(CASE a.Choice WHEN 1 THEN b.A1 WHEN 2 THEN b.B1 ELSE b.C1 END) AS Points "
        "FROM Runs r JOIN Answers a ON a.Run = r.ID JOIN Balls b ON b.Question = a.Question "
        "WHERE r.Finished IS NOT NULL GROUP BY r.Employer, Scale), "
        "sums AS (SELECT Employer, array_agg(Points ORDER BY Scale) AS Scales, sum(Points) AS "
        "Total FROM points GROUP BY Employer) "
        "SELECT count(*) FROM sums s JOIN Employer e ON e.ID = s.Employer "
        "WHERE s.Total <> e.Balls OR s.Scales <> ARRAY[" +
        scales + "]::bigint[]";
    return Rows(connection, sql).at(0).at(0).toLongLong();
}

struct TStationRun {
    int Station = 0, Run = 0;
};

// The runs the workstations reported that did not land whole in the record they name: that
// record's name and answers are not those of the run (see Workstation.h), or it has no
// finished run; and the runs reported twice for one record.
qint64 MixedRecords(PGconn* connection, const std::map<qint64, TStationRun>& reported,
                    qint64 lastKeyBefore) {
    std::map<qint64, std::pair<QString, QString>> stored; // key: FIO, choices in order
    for (const QStringList& row :
         Rows(connection, QString("SELECT e.ID, e.FIO, string_agg(a.Choice::text, '' ORDER BY "
                                  "a.Question) FROM Employer e JOIN Runs r ON r.Employer = e.ID "
                                  "AND r.Finished IS NOT NULL JOIN Answers a ON a.Run = r.ID "
                                  "WHERE e.ID > %1 GROUP BY e.ID")
                              .arg(lastKeyBefore)))
        stored[row[0].toLongLong()] = {row[1], row[2]};
    qint64 mixed = 0;
    for (const auto& [key, run] : reported) {
        QString choices;
        for (int q = 1; q <= Questions; ++q)
            choices += QString::number(WorkstationChoice(run.Station, run.Run, q) + 1);
        const auto it = stored.find(key);
        if (it == stored.end() ||
            it->second.first != WorkstationRespondent(run.Station, run.Run, false).FIO ||
            it->second.second != choices)
            ++mixed;
    }
    return mixed;
}

double AnswerP99AtOne = 0; // N = 1, measured first in the same run

void BM_Workstations(benchmark::State& state) {
    const int stations = int(state.range(0)), runs = int(state.range(1));
    const int pause = qEnvironmentVariableIsSet("TESTING_BENCH_PAUSE_MS")
                          ? qEnvironmentVariableIntValue("TESTING_BENCH_PAUSE_MS")
                          : 50;
    const QString conninfo = BenchPgScratch(Respondents, TDeletions::AtRandom, "workstations");
    WriteTestAlias(true, conninfo);
    TPg check = Connect(conninfo);
    const qint64 lastKey =
        Rows(check.get(), "SELECT coalesce(max(ID), 0) FROM Employer").at(0).at(0).toLongLong();
    QTemporaryDir folder;
    const QString go = folder.path() + "/go";

    std::vector<double> answers, starts, finishes; // every answer, the last of each run
    std::map<qint64, TStationRun> reported;
    qint64 lost = 0, twice = 0;
    double firstBegin = 1e300, lastEnd = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int station = 0; station < stations; ++station) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::SeparateChannels);
            process->start(WORKSTATION_PATH,
                           {QString::number(station), QString::number(runs), "0", go,
                            folder.path() + QString("/times-%1").arg(station),
                            QString::number(pause)});
            if (!process->waitForStarted())
                throw std::runtime_error("a workstation did not start");
            processes.push_back(std::move(process));
        }
        QFile(go).open(QIODevice::WriteOnly);
        for (int station = 0; station < stations; ++station) {
            QProcess& process = *processes[size_t(station)];
            if (!process.waitForFinished(600000) || process.exitCode() != 0) {
                state.SkipWithError(("workstation " + std::to_string(station) + ": " +
                                     process.readAllStandardError().toStdString())
                                        .c_str());
                return;
            }
            const QStringList lines =
                QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            lost += runs - lines.size();
            for (const QString& line : lines) {
                const QStringList parts = line.split(' ');
                const qint64 key = parts.value(2).toLongLong();
                if (reported.count(key) > 0)
                    ++twice;
                reported[key] = {parts.value(0).toInt(), parts.value(1).toInt()};
            }
            QFile times(folder.path() + QString("/times-%1").arg(station));
            times.open(QIODevice::ReadOnly);
            for (const QByteArray& line : times.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 2)
                    continue;
                const double value = parts[1].toDouble();
                if (parts[0] == "answer" || parts[0] == "finish")
                    answers.push_back(value / 1000);
                if (parts[0] == "finish")
                    finishes.push_back(value / 1000);
                else if (parts[0] == "start")
                    starts.push_back(value / 1000);
                else if (parts[0] == "begin")
                    firstBegin = std::min(firstBegin, value);
                else if (parts[0] == "end")
                    lastEnd = std::max(lastEnd, value);
            }
        }
        state.SetIterationTime((lastEnd - firstBegin) / 1e6);
    }
    const qint64 mismatched = MismatchedRecords(check.get());
    const qint64 mixed = MixedRecords(check.get(), reported, lastKey) + twice;
    state.counters["answers_per_s"] = double(answers.size()) / ((lastEnd - firstBegin) / 1e6);
    state.counters["answer_p50_ms"] = Percentile(answers, 0.5);
    state.counters["answer_p99_ms"] = Percentile(answers, 0.99);
    state.counters["finish_p50_ms"] = Percentile(finishes, 0.5);
    state.counters["start_p50_ms"] = Percentile(starts, 0.5);
    state.counters["start_p99_ms"] = Percentile(starts, 0.99);
    if (stations == 1)
        AnswerP99AtOne = Percentile(answers, 0.99);
    if (AnswerP99AtOne > 0)
        state.counters["x_answer_p99_of_1"] = Percentile(answers, 0.99) / AnswerP99AtOne;
    state.counters["pause_ms"] = pause;
    state.counters["mismatched"] = double(mismatched);
    state.counters["lost"] = double(lost);
    state.counters["mixed"] = double(mixed);
    if (mismatched + lost + mixed > 0)
        state.SkipWithError("records lost, mixed up or not the sums of their answers");
}

} // namespace

int main(int argc, char** argv) {
    TBenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    if (!BenchPgServer().isEmpty()) {
        // Each workstation's runs: enough answers at N = 1 for a 99th percentile of its own.
        for (const auto& [stations, runs] : {std::pair{1, 4}, {10, 2}, {50, 1}})
            benchmark::RegisterBenchmark("pg/BM_Workstations", BM_Workstations)
                ->Args({stations, runs})
                ->ArgNames({"stations", "runs"})
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
    } else {
        std::fputs("workstations_bench: TESTING_BENCH_PG is not set, nothing to measure\n",
                   stderr);
    }
    return RunBenchmarks(argc, argv);
}
