#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// The aliases and files a benchmark program makes go to a folder of its own, never the
// user's; programs it starts inherit it. Lives as long as the benchmark program's main.
class TBenchHome {
public:
    TBenchHome() {
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
    }
    TBenchHome(const TBenchHome&) = delete;
    TBenchHome& operator=(const TBenchHome&) = delete;

private:
    QTemporaryDir home_;
};

// Google Benchmark's own main, run once the program has made its application object and
// registered what it measures.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
