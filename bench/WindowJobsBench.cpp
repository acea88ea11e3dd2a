// The window while an export of 1,000,000 respondents runs from the menu "&Данные": the job on
// its worker thread, the progress dialog up, and a timer on the window's thread that ticks
// every 10 ms, as the event loop serves repaints and input. The figure is the longest gap
// between two ticks beyond their interval: the longest stall of the loop (target: under
// 100 ms). Beside it, in the same run, the reference: the same export, the least work that
// gives the same file, run on the window's thread itself with no progress, which stalls the
// loop for all its length. Counters: the longest stall of each over the iterations, the
// export's time in each (the last iteration), and their ratio (x_ref, the cost of the worker
// and the dialog).
#include "bench/BenchMain.h"
#include "bench/Generator.h"
#include "jobs/Export.h"
#include "platform/forms/Application.h"
#include "windows/progress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// The longest time between two ticks of a 10 ms timer, beyond the 10 ms, while it runs.
class TLoopWatch {
public:
    TLoopWatch() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = clock_.nsecsElapsed();
            clock_.start();
            longest_ = std::max(longest_, gap);
            ++ticks_;
        });
        clock_.start();
        timer_.start();
    }
    // ms beyond the interval; what the user waits for a repaint at most.
    double LongestStallMs() const { return std::max(0.0, longest_ / 1e6 - 10.0); }
    qint64 Ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 ticks_ = 0;
};

TExportOptions BenchExport(const QString& name) {
    TExportOptions options;
    options.File = BenchDataFolder() + '/' + name;
    options.Force = true;
    return options;
}

void BM_ExportStall(benchmark::State& state) {
    const int respondents = static_cast<int>(state.range(0));
    WriteTestAlias(false, BenchDatabase(respondents));
    double oursMs = 0, refMs = 0, oursStall = 0, refStall = 0;
    qint64 written = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        {
            TLoopWatch watch;
            clock.start();
            RunJob("Выгрузка результатов", [&](TWindowProgress& progress) {
                written = ExportRespondents(BenchExport("window.csv"), progress).Written;
            });
            oursMs = clock.nsecsElapsed() / 1e6;
            QApplication::processEvents();
            oursStall = std::max(oursStall, watch.LongestStallMs());
        }
        {
            TLoopWatch watch;
            clock.start();
            TNoProgress none;
            ExportRespondents(BenchExport("reference.csv"), none);
            refMs = clock.nsecsElapsed() / 1e6;
            // The tick that waited for the export comes now.
            QApplication::processEvents();
            refStall = std::max({refStall, watch.LongestStallMs(), refMs - 10.0});
        }
        state.SetIterationTime(oursMs / 1000);
    }
    if (written != respondents)
        state.SkipWithError("the export did not write every respondent");
    state.counters["stall_ms"] = oursStall;
    state.counters["ref_stall_ms"] = refStall;
    state.counters["export_ms"] = oursMs;
    state.counters["ref_ms"] = refMs;
    state.counters["x_ref"] = oursMs / refMs;
}

BENCHMARK(BM_ExportStall)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchHome home;
    TApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
