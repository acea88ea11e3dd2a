// Finding a respondent as «Найти испытуемого...» does, from the middle of the list, at 1,000,
// 1,000,000 and 5,000,000 respondents, without and with gaps in the keys: the next one after
// the current record, going on from the first when none follows. Three texts: the beginning
// of a surname, a part from inside a name, and a text no name holds, which reads every name
// once (after the current record, then from the first up to it): the longest any found record can
// take. Beside it, the least work that reads the same names: one plain SQL scan for the text
// without folding its letters, in the same order and with the same stop.
#include "bench/BenchMain.h"
#include "bench/Generator.h"
#include "bench/Medians.h"
#include "database/Find.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

template <class F> double Micros(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// The window's search: after the current record, then from the first.
QVariant FindLikeTheWindow(TDriverConnection& connection, const QString& text,
                           const QVariant& current) {
    const QVariant found = FindRespondentAfter(connection, text, current);
    return found.isValid() ? found : FindRespondentAfter(connection, text, QVariant(), current);
}

// The same two scans with the least work: the names compared as stored.
QVariant PlainScans(TDriverConnection& connection, const QString& text, const QVariant& current) {
    auto after = connection.OpenCursor("SELECT ID FROM Employer WHERE ID > ? AND instr(FIO, ?) > 0 "
                                       "ORDER BY ID LIMIT 1",
                                       {current, text});
    if (after->Next())
        return after->Value(0);
    auto first = connection.OpenCursor(
        "SELECT ID FROM Employer WHERE ID <= ? AND instr(FIO, ?) > 0 ORDER BY ID LIMIT 1",
        {current, text});
    return first->Next() ? first->Value(0) : QVariant();
}

// Arguments: respondents, deletions (TDeletions), text (0 the beginning of a surname, 1 a
// part from inside a name, 2 a text no name holds).
void BM_FindRespondent(benchmark::State& state) {
    const int respondents = int(state.range(0));
    const auto deletions = TDeletions(state.range(1));
    const char* const texts[] = {"Осип", "ипов", "Щукинъ"};
    const char* const stored[] = {"Осип", "ипов", "Щукинъ"};
    const QString text = QString::fromUtf8(texts[state.range(2)]);
    const QString plain = QString::fromUtf8(stored[state.range(2)]);
    WriteTestAlias(false, BenchDatabaseWithoutAnswers(respondents, deletions));
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(ResolveAlias("Test"));
    QVariant current;
    {
        auto middle = connection->OpenCursor("SELECT ID FROM Employer ORDER BY ID LIMIT 1 OFFSET ?",
                                             {respondents / 2});
        if (middle->Next())
            current = middle->Value(0);
    }
    TMedians m;
    for (auto _ : state) {
        QVariant ours, reference;
        const double t = Micros([&] { ours = FindLikeTheWindow(*connection, text, current); });
        state.SetIterationTime(t / 1e6);
        m.Add("ours", t);
        m.Add("ref", Micros([&] { reference = PlainScans(*connection, plain, current); }));
        if (ours != reference)
            state.SkipWithError("the search and the reference found different respondents");
    }
    state.counters["ours_us"] = m.Of("ours");
    state.counters["ref_us"] = m.Of("ref");
    state.counters["x_ref"] = m.Of("ours") / m.Of("ref");
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 1000000, 5000000})
        for (TDeletions deletions : {TDeletions::None, TDeletions::AtRandom})
            for (int text : {0, 1, 2})
                b->Args({n, int(deletions), text});
    b->ArgNames({"rows", "deleted", "text"});
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(11);
}

BENCHMARK(BM_FindRespondent)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    TBenchHome home;
    QCoreApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
