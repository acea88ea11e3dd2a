// One workstation of a testing centre, for the concurrent-runs test: the program itself,
// started as the program starts (its windows, its connection through the alias "Test"),
// doing one questionnaire run after another as a user does: "Начать тестирование...", the
// respondent dialog filled in and confirmed, every question answered with "Ответить".
//
//   database_workstation STATION RUNS SAME GO_FILE [TIMES_FILE PAUSE_MS]
//
// STATION numbers the workstation, RUNS is the number of runs (at most 16 for scores of their
// own), SAME 1 gives every run the same respondent as every other workstation with SAME 1 (see
// Workstation.h for the entries and answers), and GO_FILE is waited for (up to a minute) so
// that all workstations start together. Prints "STATION RUN KEY" per run, the key of the
// record the results view stands on after the run; any failure, or any message box, goes to
// standard error with exit code 1. With TIMES_FILE (for the workstations benchmark), each
// answer waits PAUSE_MS with the window's events going on, as a reader takes a while, and the
// file gets one line per start of a run ("start MICROSECONDS", from the dialog confirmed to
// the first question shown) and per answer ("answer MICROSECONDS", the click on "Ответить";
// "finish" for the last, which stores the run),
// and the moments after start-up and after the last run ("begin"/"end" MICROSECONDS since
// the epoch).

#include "app/start.h"
#include "app/startup.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/database/Workstation.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using TClock = std::chrono::steady_clock;

// Where the times of a benchmark's workstation go, and its pause before each answer.
struct TTiming {
    std::FILE* File = nullptr;
    int PauseMs = 0;
    TClock::time_point Confirmed; // when the respondent dialog was confirmed

    void Write(const char* what, TClock::time_point start) const {
        if (File != nullptr)
            std::fprintf(File, "%s %.1f\n", what,
                         std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    }
    // The moment now, in microseconds since the epoch, comparable between workstations.
    void WriteMoment(const char* what) const {
        if (File != nullptr)
            std::fprintf(File, "%s %.0f\n", what,
                         std::chrono::duration<double, std::micro>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
    }
};
TTiming Timing;

[[noreturn]] void Fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// Every box shown so far; a run that works shows none.
void RequireNoBoxes(const QString& when) {
    QStringList texts;
    for (const TShownBox& box : MessageBoxes::TakeShown())
        texts << box.text;
    if (!texts.isEmpty())
        Fail(when + ": " + texts.join(" | "));
}

// Fills in the respondent dialog once it is up (showing it fills the year list) and confirms
// it, as a user does; records what went wrong instead of throwing inside the dialog's event
// loop.
void FillInWhenShown(const TWorkstationRespondent& who, QString* problem, int tries = 0) {
    if (!Form3->isVisible() && tries < 2000) {
        QTimer::singleShot(1, [who, problem, tries] { FillInWhenShown(who, problem, tries + 1); });
        return;
    }
    if (!Form3->isVisible()) {
        *problem = "the respondent dialog did not show";
        return;
    }
    Form3->Edit1->SetText(who.FIO);
    Form3->ComboBox1->SetItemIndex(who.Woman ? 1 : 0);
    Form3->ComboBox2->SetItemIndex(who.Birthday.day() - 1);
    Form3->ComboBox3->SetItemIndex(who.Birthday.month() - 1);
    int year = -1;
    for (int i = 0; i < Form3->ComboBox4->Items()->Count(); ++i)
        if (Form3->ComboBox4->Items()->Strings(i) == QString::number(who.Birthday.year()))
            year = i;
    Form3->ComboBox4->SetItemIndex(year);
    Form3->Edit2->SetText(who.Status);
    Form3->Button1->Click();
    Timing.Confirmed = TClock::now();
    if (year < 0 || Form3->ModalResult() != mrOk) {
        *problem = "the respondent dialog refused " + who.FIO;
        Form3->Button2->Click();
    }
}

QVariant OneRun(int station, int run, bool same) {
    const TWorkstationRespondent who = WorkstationRespondent(station, run, same);
    QString problem;
    QTimer::singleShot(0, [&] { FillInWhenShown(who, &problem); });
    Form1->N3->Click();
    if (!problem.isEmpty())
        Fail(problem);
    Timing.Write("start", Timing.Confirmed);
    RequireNoBoxes("starting the run");
    TRadioButton* answers[] = {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3};
    for (int question = 1; question <= QuestionCount; ++question) {
        if (Form1->CurrentQuestion() != question)
            Fail(QStringLiteral("question %1 expected, %2 on screen")
                     .arg(question)
                     .arg(Form1->CurrentQuestion()));
        answers[WorkstationChoice(station, run, question)]->SetChecked(true);
        if (Timing.PauseMs > 0) {
            QEventLoop reading;
            QTimer::singleShot(Timing.PauseMs, &reading, &QEventLoop::quit);
            reading.exec();
        }
        const TClock::time_point click = TClock::now();
        Form1->Button1->Click();
        Timing.Write(question == QuestionCount ? "finish" : "answer", click);
    }
    RequireNoBoxes("answering");
    if (Form1->CurrentQuestion() != 0 || !Form1->DBGrid1->Visible())
        Fail("the run did not finish in the results view");
    return Form1->Query1->RowKey();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fputs("usage: database_workstation STATION RUNS SAME GO_FILE [TIMES_FILE PAUSE_MS]\n",
                   stderr);
        return 2;
    }
    const int station = std::atoi(argv[1]);
    const int runs = std::atoi(argv[2]);
    const bool same = QByteArray(argv[3]) == "1";
    const QString go = QString::fromLocal8Bit(argv[4]);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> times(
        argc == 7 ? std::fopen(argv[5], "w") : nullptr, std::fclose);
    if (argc == 7 && !times) {
        std::fprintf(stderr, "cannot write %s\n", argv[5]);
        return 1;
    }
    Timing.File = times.get();
    Timing.PauseMs = argc == 7 ? std::atoi(argv[6]) : 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    MessageBoxes::SetHeadless(true);
    for (int waited = 0; !QFile::exists(go); waited += 10) {
        if (waited > 60000) {
            std::fputs("the start signal never came\n", stderr);
            return 1;
        }
        QThread::msleep(10);
    }
    try {
        const std::unique_ptr<TForm2> splash = StartUp(application);
        RequireNoBoxes("start-up");
        Form1->Show();
        Timing.WriteMoment("begin");
        for (int run = 0; run < runs; ++run) {
            const QVariant key = OneRun(station, run, same);
            std::printf("%d %d %lld\n", station, run, key.toLongLong());
            std::fflush(stdout);
        }
        Timing.WriteMoment("end");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "station %d: %s\n", station, error.what());
        return 1;
    }
    return 0;
}
