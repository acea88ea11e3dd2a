// The report of respondents written to a PDF file, as "Печать результатов" and testing-db
// report write it: 1 and 1,000 respondents read from a generated database through the main
// window's components, laid out with the profile chart. Beside it, measured in the same run,
// the reference: QPdfWriter drawing the same lines of text, one line after another, with no
// chart, no wrapping and no database ("ref"). Counters: our time and the reference's per
// document (ms), their ratio (x_ref), our time per respondent, the reference's pages and the
// file's size.
#include "bench/BenchMain.h"
#include "bench/Generator.h"
#include "database/TestDatabase.h"
#include "report/Report.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The components over the generated database of 1,000 respondents.
class TSource {
public:
    TSource() {
        WriteTestAlias(false, BenchDatabase(1000));
        CreateTestDatabase(&owner_, c_);
        c_.Database1->Open();
        for (TQuery* query : {c_.Query1, c_.Query2, c_.Query3, c_.Query4, c_.Query5})
            query->Open();
    }
    TTestDatabase& Db() { return c_; }

private:
    QObject owner_;
    TTestDatabase c_;
};

// The report's text as lines, for the reference to draw.
QStringList Lines(const TRespondentReport& r) {
    QStringList lines = {"Программа тестирования", "Результаты тестирования",
                         "Фамилия И.О.: " + r.FIO, "Должность: " + r.Status};
    for (int k = 0; k < ScaleCount; ++k)
        lines << QString("%1 %2 %3").arg(ScaleTitles[k]).arg(r.Scores[k]).arg(FactorThresholds[k]);
    for (const TScaleText& scale : r.Interpretation)
        lines << ScaleTitles[scale.Index] << scale.Description << scale.Conclusion;
    return lines;
}

void BM_ReportPdf(benchmark::State& state) {
    const int respondents = static_cast<int>(state.range(0));
    TSource source;
    TQuery& query1 = *source.Db().Query1;
    const QString path = BenchDataFolder() + "/report.pdf";
    double ours = 0, reference = 0;
    int pages = 0;
    qint64 bytes = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        query1.First();
        int written = 0;
        WriteReportPdf(path, [&](TRespondentReport& report) {
            if (written == respondents || query1.Eof())
                return false;
            report = CurrentRespondentReport(source.Db());
            ++written;
            query1.Next();
            return true;
        });
        const double t = Since(start);
        state.SetIterationTime(t / 1000);
        ours += t;
        bytes = QFile(path).size();

        // The reference: the same text, line after line, a new page per respondent.
        std::vector<QStringList> texts;
        query1.First();
        for (int i = 0; i < respondents && !query1.Eof(); ++i, query1.Next())
            texts.push_back(Lines(CurrentRespondentReport(source.Db())));
        start = std::chrono::steady_clock::now();
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QPdfWriter writer(&file);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setResolution(600);
            QPainter painter(&writer);
            QFont font("DejaVu Sans");
            font.setPointSizeF(10);
            painter.setFont(font);
            const qreal line = QFontMetricsF(font, &writer).height();
            pages = 0;
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i > 0)
                    writer.newPage();
                ++pages;
                qreal y = line;
                for (const QString& text : texts[i]) {
                    if (y > writer.height() - line) {
                        writer.newPage();
                        y = line;
                    }
                    painter.drawText(QPointF(0, y), text);
                    y += line;
                }
            }
        }
        reference += Since(start);
        ++runs;
    }
    QFile::remove(path);
    state.counters["ours_ms"] = ours / runs;
    state.counters["ref_ms"] = reference / runs;
    state.counters["x_ref"] = ours / reference;
    state.counters["per_respondent_ms"] = ours / runs / respondents;
    state.counters["kB"] = bytes / 1024.0;
    state.counters["ref_pages"] = pages;
}

BENCHMARK(BM_ReportPdf)->Arg(1)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchHome home;
    QGuiApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
