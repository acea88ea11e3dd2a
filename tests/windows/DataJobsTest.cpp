// The jobs of the menu "&Данные" as a user runs them from the main window: each dialog, the
// files they write compared whole with testing-db's made with the same options, restore with
// the results view open, the progress dialog and its cancel, and the dialog about the
// database. Each real dialog is also driven by keys once.
#include "tests/database/RunRecords.h"
#include "tests/database/ToolProcess.h"
#include "tests/support/GuiTest.h"
#include "tests/support/PdfText.h"
#include "tests/windows/MainWindowHarness.h"
#include "windows/dbinfo.h"
#include "windows/export.h"
#include "windows/progress.h"
#include "windows/reports.h"

#include <QDate>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {

// Runs act once, from the loop of whatever modal showing is under way, when a visible
// top-level window that match accepts shows up; a window that act left up is closed, so that
// a failing test fails instead of hanging.
class WhenShown {
public:
    // Polls with a timer instead of blocking, because the test's thread is inside the dialog's own
    // event loop while the dialog is up, and the timer fires there. The object must therefore be
    // made before the call that shows the window and must outlive it. The callback holds this, so
    // the object has to stay where it was made.
    WhenShown(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act)
        : match_(std::move(match)), act_(std::move(act)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    // A window of the program's by its name.
    WhenShown(const QString& name, std::function<void(QWidget*)> act)
        : WhenShown([name](QWidget* w) { return w->objectName() == name; }, std::move(act)) {}
    // Becomes true as soon as a window has matched, before act runs. It says that the window came
    // up, not that act got to its end.
    bool Done() const { return done_; }

private:
    // Runs at each tick in one of two phases. Until a window has matched it searches the top-level
    // windows; afterwards it watches the one acted on until that is hidden or its time is up.
    void Look() {
        if (acted_) {
            // The window goes once its modal showing has returned.
            if (!acted_->isVisible()) {
                timer_.stop();
            } else if (clock_.elapsed() > 10000) {
                // Stopping first keeps the failure from being reported again at the next tick. The
                // ten seconds count from the moment before act started, so a long act uses them up
                // too, but this check comes only after act has returned.
                timer_.stop();
                ADD_FAILURE() << "the window " << acted_->objectName().toStdString()
                              << " stayed up";
                // Closing ends the modal showing, so the call that opened the window returns and
                // the test can go on to fail.
                acted_->close();
            }
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Qt lists top-level widgets that exist but are hidden as well, so being visible is
            // what tells a window that has come up from one merely created.
            if (!window->isVisible() || !match_(window))
                continue;
            // The state is set before act is called, since act usually closes the window and may
            // run event loops of its own. The search then ends at once: act may have destroyed
            // other windows still in the list.
            done_ = true;
            acted_ = window;
            clock_.start();
            act_(window);
            return;
        }
    }

    std::function<bool(QWidget*)> match_;
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    bool done_ = false;
    // Turns null if the window is destroyed, so a later tick does not ask a dead widget whether it
    // is visible.
    QPointer<QWidget> acted_;
    QElapsedTimer clock_;
};

// A plain message box as ShownBoxes gives it, its text after this.
QString Message() {
    // The text up to and including the space after the bracket, so that an expected box is this
    // plus its words.
    return "message [" + Application->Title() + "] ";
}

// The ISO form, such as 2024-03-05, which the proposed file names carry.
QString Today() {
    return QDate::currentDate().toString(Qt::ISODate);
}

// A file that cannot be opened is reported as a failure and read as empty, so the caller's
// comparison still runs and shows its own difference.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no file " << path.toStdString();
    return file.readAll();
}

// A workbook's parts but its moment of making: what two exports of the same data share.
QStringList WorkbookParts(const QString& path) {
    // A workbook is a zip archive, and -Z1 lists the names of its entries, one to a line. This and
    // the next call need the unzip program on the machine.
    QProcess list;
    list.start("unzip", {"-Z1", path});
    list.waitForFinished();
    QStringList parts;
    for (const QString& part : QString::fromUtf8(list.readAllStandardOutput()).split('\n')) {
        // The empty name comes from the line break that ends the listing. The core properties hold
        // the time of making, which differs between two exports of the same rows.
        if (part.isEmpty() || part == "docProps/core.xml")
            continue;
        QProcess read;
        read.start("unzip", {"-p", path, part});
        read.waitForFinished();
        // The name goes in front of the contents, so the same contents under another name count as
        // a difference.
        parts << part + ":\n" + QString::fromUtf8(read.readAllStandardOutput());
    }
    // When unzip fails the list is empty, and two empty lists would compare equal. This check
    // turns that into a failure.
    if (parts.size() < 3)
        ADD_FAILURE() << path.toStdString() << " is no workbook";
    return parts;
}

// The rows of every table of a SQLite copy, for comparing two copies.
QString CopyDump(const QString& path) {
    // The dump is SQL text, with the table definitions and the rows, so two copies can be compared
    // without regard to how their pages lie in the file. It needs the sqlite3 program.
    QProcess dump;
    dump.start("sqlite3", {path, ".dump"});
    dump.waitForFinished();
    const QString text = QString::fromUtf8(dump.readAllStandardOutput());
    // Two failed dumps would be equal to each other; asking for at least one inserted row keeps
    // such a comparison from passing.
    if (!text.contains("INSERT INTO"))
        ADD_FAILURE() << "no rows in " << path.toStdString();
    return text;
}

// Gives each test a filled database on the engine under test, a documents folder of its own inside
// the database's folder, and the program's windows open on both. The tests count on the exact
// numbers put in here: 40 respondents, 2 runs and 125 answers.
class DataJobsTest : public ToolEngineTest {
protected:
    void SetUp() override {
        ToolEngineTest::SetUp();
        // A skip or a fatal failure in the base class leaves only the base class's function, so it
        // has to be looked for here before db_ is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The user's documents folder, as the desktop names it.
        documents_ = db_->Folder() + "/Документы";
        QDir().mkpath(documents_);
        QDir().mkpath(db_->Folder() + "/config");
        // On Linux Qt finds the documents folder in this file of the configuration folder. The
        // folder it names has to exist already, which is why it is made above.
        QFile dirs(db_->Folder() + "/config/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + documents_.toUtf8() + "\"\n");
        dirs.close();
        // Proves that Qt really reads the file just written. Otherwise the dialogs would propose
        // the real documents folder of whoever runs the tests, so the set-up stops here.
        ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents_);
        AddManyRespondents(*db_, Respondents);
        // Respondent 1 has a finished run of March 2024 with 105 answers, and respondent 2 an
        // unfinished one of April with 20. The other 38 have no run. From this follow the counts
        // the tests expect: one respondent for a filter on March, one whose score can be counted
        // again, and 105 + 20 = 125 answers.
        AddRun(*db_, 1, "2024-03-05T10:00:00+05:00", "2024-03-05T10:20:00+05:00", AnswersUpTo(105));
        AddRun(*db_, 2, "2024-04-01T09:00:00+03:00", QVariant(), AnswersUpTo(20));
        // Made after the rows and the folder are in place, so that the windows start with them.
        windows_ = std::make_unique<ProgramWindows>();
        windows_->Show();
    }
    void TearDown() override {
        // The windows go first, while the database they use is still there; the base class's
        // clean-up follows.
        windows_.reset();
        ToolEngineTest::TearDown();
    }

    QString Document(const QString& name) const { return documents_ + '/' + name; }
    // The menu item clicked as a user does, once it is seen to be enabled.
    static void Choose(TMenuItem* item) {
        // The assertion leaves only this function. With a disabled item nothing is clicked, and
        // the test goes on to its own checks, which then fail as well.
        ASSERT_TRUE(item->Enabled()) << item->Caption().toStdString();
        item->Click();
    }
    static void ShowResults() {
        // Calls the handler directly, without asking whether the item is enabled. The boxes shown
        // on the way are taken off the record, so that a test's next look at the boxes finds only
        // those of its own job.
        Form1->N4Click(Form1);
        MessageBoxes::TakeShown();
    }
    std::vector<QVariantList> Employer() const {
        // Ordered by ID so that two readings can be compared as they are, for example before and
        // after a restore.
        return db_->Rows("SELECT ID, FIO, Balls FROM Employer ORDER BY ID");
    }

    static constexpr int Respondents = 40;
    QString documents_;
    std::unique_ptr<ProgramWindows> windows_;
};

// The items and their places are checked with the rest of the menu (DataMenuTest).
TEST_P(DataJobsTest, RestoreWaitsForTheTestToEnd) {
    // Gives the states in the order export, reports, backup, restore, database. Restore is
    // therefore the fourth value, the one that changes below.
    const auto enabled = [] {
        return QList<bool>{Form1->ExportItem->Enabled(), Form1->ReportsItem->Enabled(),
                           Form1->BackupItem->Enabled(), Form1->RestoreItem->Enabled(),
                           Form1->DatabaseItem->Enabled()};
    };
    EXPECT_EQ(enabled(), QList<bool>({true, true, true, true, true}));
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(enabled(), QList<bool>({true, true, true, false, true}));
    // The answer has to be queued before the click, because the box about giving up the run is
    // answered from the queue while the click is still being handled.
    MessageBoxes::EnqueueAnswer(mrOk);
    Form1->Button2->Click(); // the run is given up
    EXPECT_EQ(enabled(), QList<bool>({true, true, true, true, true}));
}

// Fills in the export dialog when it shows: the file (none: the default stays), the options,
// and «Выгрузить».
struct ExportChoice {
    // A bare name ends up in the documents folder, as the cases below expect; a full path is used
    // as it is.
    QString File;
    bool Answers = false, Excel = false;
    // A valid first date switches the filter on, and then both dates are put into the pickers, so
    // the second has to be given too.
    QDate Since{}, Until{};
};

// Sets every option, also those that are off, so that the result does not depend on what the
// dialog held before. After the last click the dialog has either accepted (mrOk) or refused and
// stayed up (mrNone). Callers read ModalResult to tell which, and have to close a dialog that
// stayed.
void AnswerExportForm(QWidget* window, const ExportChoice& choice) {
    auto* form = qobject_cast<TExportForm*>(window);
    ASSERT_NE(form, nullptr);
    if (!choice.File.isEmpty())
        form->File.Edit->SetText(choice.File);
    form->CheckBox1->SetChecked(choice.Answers);
    form->CheckBox2->SetChecked(choice.Excel);
    form->CheckBox3->SetChecked(choice.Since.isValid());
    if (choice.Since.isValid()) {
        form->DateTimePicker1->SetDate(choice.Since);
        form->DateTimePicker2->SetDate(choice.Until);
    }
    form->Button1->Click();
}

// The command-line tool makes the expected file from the same database with the matching options,
// so the test holds no copy of the format. What is checked is that the window passes its controls
// on as the same options.
TEST_P(DataJobsTest, AnExportFromTheWindowIsTheToolsFile) {
    const struct {
        const char* Name;
        ExportChoice Choice;
        QString Written; // where the window's file goes
        QStringList ToolArgs;
    } cases[] = {
        {"the default: a workbook in the documents folder",
         {},
         Document("Результаты тестирования " + Today() + ".xlsx"),
         {}},
        {"CSV with the answers, for Excel",
         {"с ответами.csv", true, true},
         Document("с ответами.csv"),
         {"--answers", "--excel"}},
        {"CSV of the tests of some days",
         {db_->Folder() + "/дни.csv", false, false, QDate(2024, 3, 1), QDate(2024, 3, 31)},
         db_->Folder() + "/дни.csv",
         {"--since", "01.03.2024", "--until", "2024-03-31"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString extension = c.Written.endsWith(".xlsx") ? "xlsx" : "csv";
        const QString toolFile = db_->Folder() + "/tool." + extension;
        // Two of the cases write tool.csv, so the tool needs --force to replace the file of the
        // case before.
        const ToolResult tool = RunTool(QStringList{"export", toolFile, "--force"} + c.ToolArgs);
        ASSERT_EQ(tool.Code, 0) << tool.Err.toStdString();
        // Has to be in place before the menu item is chosen, since that call returns only when the
        // dialog has closed and the job is over.
        WhenShown dialog("ExportForm", [&](QWidget* w) { AnswerExportForm(w, c.Choice); });
        Choose(Form1->ExportItem);
        EXPECT_TRUE(dialog.Done());
        // Of the two runs only the one of 5 March starts between 1 and 31 March, so the filter
        // leaves 1 respondent. Without the filter all 40 are written, with or without a run.
        const int written = c.Choice.Since.isValid() ? 1 : Respondents;
        EXPECT_EQ(ShownBoxes(),
                  QStringList(Message() + "Выгружено испытуемых: " + QString::number(written) +
                              ", в файл " + c.Written + "."));
        // Workbooks are compared part by part because their time of making differs; CSV files have
        // to agree byte for byte.
        if (extension == "xlsx")
            EXPECT_EQ(WorkbookParts(c.Written), WorkbookParts(toolFile));
        else
            EXPECT_EQ(FileBytes(c.Written), FileBytes(toolFile));
    }
}

// Each case fills the dialog in, expects a box with the reason, and then gives the dialog up.
TEST_P(DataJobsTest, TheExportDialogRefusesWhatCannotBeWrittenAndStaysUp) {
    const struct {
        ExportChoice Choice;
        QString Box;
    } cases[] = {
        {{"результаты.txt"},
         "Имя файла выгрузки должно кончаться на .xlsx (книга Excel) или .csv."},
        {{"результаты.xlsx", false, true},
         "«CSV для Excel» относится только к файлам .csv; книга Excel и так открывается в "
         "Excel."},
        {{"результаты.csv", false, false, QDate(2024, 3, 2), QDate(2024, 3, 1)},
         "Первая дата позже второй: отбирать нечего."},
        {{" "}, "Укажите имя файла выгрузки."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Box.toStdString());
        bool stayed = false;
        WhenShown dialog("ExportForm", [&](QWidget* w) {
            AnswerExportForm(w, c.Choice);
            auto* form = static_cast<TExportForm*>(w);
            // Read between the two clicks: after the refusal and before the second button sets a
            // result of its own.
            stayed = form->ModalResult() == mrNone;
            // A refused dialog is still up, and the menu call would not return until it closes.
            form->Button2->Click();
        });
        Choose(Form1->ExportItem);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(ShownBoxes(), QStringList(Message() + "" + c.Box));
    }
    // None of the refused choices has left a file, not even an empty one.
    EXPECT_EQ(FilesIn(documents_), QStringList());

    // A file that is there is replaced only when the user agrees.
    const QString there = Document("есть.csv");
    QFile file(there);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("прежнее");
    file.close();
    // Refusing comes first, so that the old contents are still there for the round that replaces
    // them.
    for (const int answer : {mrCancel, mrOk}) {
        MessageBoxes::EnqueueAnswer(answer);
        bool stayed = false;
        WhenShown dialog("ExportForm", [&](QWidget* w) {
            AnswerExportForm(w, {there});
            stayed = static_cast<TExportForm*>(w)->ModalResult() == mrNone;
            if (stayed)
                static_cast<TExportForm*>(w)->Button2->Click();
        });
        Choose(Form1->ExportItem);
        EXPECT_EQ(stayed, answer == mrCancel);
        const QStringList boxes = ShownBoxes();
        ASSERT_FALSE(boxes.isEmpty());
        // Only the first box is compared, because after agreement a second one follows with the
        // result of the export.
        EXPECT_EQ(boxes.front(),
                  "confirmation [Confirm] Файл «" + there + "» уже есть. Заменить его?");
        // The old contents have to be there exactly when the answer was to cancel, so one line
        // checks both rounds.
        EXPECT_EQ(FileBytes(there) == "прежнее", answer == mrCancel);
    }
}

// A file that appears under the chosen name after the dialog has checked for one (another
// program writing it meanwhile) is replaced only when the user agrees again, as asked before.
TEST_P(DataJobsTest, AFileThatAppearsAfterTheDialogsCheckIsReplacedOnlyWhenTheUserAgrees) {
    const QString file = Document("появился.csv");
    for (const int answer : {mrCancel, mrOk}) {
        SCOPED_TRACE(answer);
        // The second round has to start without the file as well, or the dialog's own check would
        // find it and ask too early.
        QFile::remove(file);
        MessageBoxes::EnqueueAnswer(answer);
        WhenShown dialog("ExportForm", [&](QWidget* w) {
            AnswerExportForm(w, {file});
            // The dialog has accepted the name, but its modal showing has not returned yet. A file
            // written at this point is unknown to the dialog's check and is met by the export
            // itself.
            ASSERT_EQ(static_cast<TExportForm*>(w)->ModalResult(), mrOk);
            QFile appeared(file);
            ASSERT_TRUE(appeared.open(QIODevice::WriteOnly));
            appeared.write("чужое");
        });
        Choose(Form1->ExportItem);
        EXPECT_TRUE(dialog.Done());
        // One question in either round, and after a refusal nothing more: no result and no error.
        QStringList expected{"confirmation [Confirm] Файл «" + file + "» уже есть. Заменить его?"};
        if (answer == mrOk)
            expected << Message() + "Выгружено испытуемых: " + QString::number(Respondents) +
                            ", в файл " + file + ".";
        EXPECT_EQ(ShownBoxes(), expected);
        EXPECT_EQ(FileBytes(file) == "чужое", answer == mrCancel);
        // Also shows that the export leaves no temporary file beside the chosen one.
        EXPECT_EQ(FilesIn(documents_), QStringList{"появился.csv"});
    }
}

// The export's notices speak of the window's controls, where the tool's speak of its options.
TEST_P(DataJobsTest, AnExportFromTheWindowSpeaksOfTheWindowsControls) {
    // Without the run tables no respondent has a starting date, so the filter on dates leaves 0 of
    // the 40. The notice and the result come in one box, on separate lines.
    db_->DropRunTables();
    const QString file = Document("дни.csv");
    WhenShown dialog("ExportForm", [&](QWidget* w) {
        AnswerExportForm(w, {file, false, false, QDate(2024, 3, 1), QDate(2024, 3, 31)});
    });
    Choose(Form1->ExportItem);
    EXPECT_TRUE(dialog.Done());
    EXPECT_EQ(ShownBoxes(),
              QStringList(Message() +
                          "В базе нет записей о начале тестов (таблиц Runs и Answers; их "
                          "добавляет «Данные» → «О базе данных...» → «Обновить»): отбор по датам "
                          "не оставит никого.\nВыгружено испытуемых: 0, в файл " +
                          file + "."));
}

TEST_P(DataJobsTest, ReportsFromTheWindowAreTheToolsPdf) {
    ShowResults();
    // The report for the current respondent follows the row the results view stands on, so the row
    // is chosen before the dialog opens. The tool is given the same ID.
    ASSERT_TRUE(Form1->Query1->LocateKey(2));
    const QString name = Form1->Query1->FieldByName("FIO")->AsString();
    const struct {
        const char* Name;
        bool All;
        QString Written;
        QStringList ToolArgs;
    } cases[] = {
        {"the current respondent",
         false,
         Document(name + ' ' + Today() + ".pdf"),
         {"--respondent", "2"}},
        {"every respondent", true, Document("Отчёты " + Today() + ".pdf"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString toolFile = db_->Folder() + "/tool.pdf";
        const ToolResult tool = RunTool(QStringList{"report", toolFile, "--force"} + c.ToolArgs);
        ASSERT_EQ(tool.Code, 0) << tool.Err.toStdString();
        QString proposed;
        WhenShown dialog("ReportsForm", [&](QWidget* w) {
            auto* form = qobject_cast<TReportsForm*>(w);
            EXPECT_TRUE(form->RadioButton1->Checked()) << "the current one comes first";
            // The click goes near the left edge, at the indicator. A Qt radio button answers to
            // its indicator and label, and the middle of a wide one may lie beyond both.
            if (c.All)
                QTest::mouseClick(form->RadioButton2, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(5, form->RadioButton2->height() / 2));
            // Read after the choice, since the proposed name depends on it: the respondent's name
            // for one, the common name for all.
            proposed = form->File.Edit->Text();
            form->Button1->Click();
        });
        Choose(Form1->ReportsItem);
        EXPECT_EQ(proposed, c.Written);
        EXPECT_EQ(ShownBoxes(),
                  QStringList(Message() + "Записан отчёт " + c.Written + ": испытуемых " +
                              QString::number(c.All ? Respondents : 1) + "."));
        const QString text = PdfText(c.Written);
        // Makes sure that there is text at all, since two PDFs that gave no text would be equal in
        // the next line.
        EXPECT_TRUE(text.contains(name));
        EXPECT_EQ(text, PdfText(toolFile));
    }
}

TEST_P(DataJobsTest, PrintingToAFileProposesTheReportsName) {
    ShowResults();
    const QString name = Form1->Query1->FieldByName("FIO")->AsString();
    Choose(Form1->N7); // the print dialog is cancelled
    EXPECT_EQ(ShownBoxes(),
              QStringList("print [Печать] " + Document(name + ' ' + Today() + ".pdf")));
}

TEST_P(DataJobsTest, ABackupFromTheWindowIsTheToolsCopy) {
    const QString proposed = Document("Копия базы " + Today() + ".db");
    const QString toolCopy = db_->Folder() + "/tool.db";
    const ToolResult tool = RunTool({"backup", toolCopy});
    ASSERT_EQ(tool.Code, 0) << tool.Err.toStdString();
    // The file name the save dialog will answer with. In the second part of the test none is
    // queued, and the dialog then counts as given up.
    MessageBoxes::EnqueueText(proposed);
    Choose(Form1->BackupItem);
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
    EXPECT_EQ(boxes[0], "save file [Сохранить резервную копию] " + proposed);
    // Only the start is compared: after the three counts the message goes on with details this
    // test does not fix.
    EXPECT_TRUE(boxes[1].startsWith(Message() + "Копия базы " + db_->Where() + " сохранена в " +
                                    proposed +
                                    " и проверена: испытуемых 40, "
                                    "тестирований 2, ответов 125,"))
        << boxes[1].toStdString();
    EXPECT_EQ(CopyDump(proposed), CopyDump(toolCopy));

    // A chooser given up writes nothing.
    QFile::remove(proposed);
    Choose(Form1->BackupItem);
    EXPECT_EQ(ShownBoxes(), QStringList("save file [Сохранить резервную копию] " + proposed));
    EXPECT_EQ(FilesIn(documents_), QStringList());
}

TEST_P(DataJobsTest, ARestoreShowsWhatItReplacesAndTheViewShowsTheRestoredRows) {
    const QString copy = db_->Folder() + "/copy.db";
    ASSERT_EQ(RunTool({"backup", copy}).Code, 0);
    const std::vector<QVariantList> copied = Employer();
    // Answers go before runs and runs before respondents, so that no row is left pointing at one
    // already deleted. What remains is 30 respondents without runs, clearly different from the
    // copy.
    db_->Exec("DELETE FROM Answers");
    db_->Exec("DELETE FROM Runs");
    db_->Exec("DELETE FROM Employer WHERE ID > 30");
    const std::vector<QVariantList> present = Employer();
    Form1->Query1->Close(); // the view reads the table as it is now
    Form1->Query1->Open();
    ShowResults();
    ASSERT_EQ(Form1->Query1->RecordCount(), 30);
    ASSERT_TRUE(Form1->Query1->LocateKey(30));

    // «Отмена», the default, changes nothing.
    MessageBoxes::EnqueueText(copy);
    Choose(Form1->RestoreItem);
    const QStringList asked = ShownBoxes();
    ASSERT_EQ(asked.size(), 2) << asked.join('\n').toStdString();
    EXPECT_EQ(asked[0], "open file [Восстановить из копии] " + documents_ + '/');
    const QString question = asked[1];
    // The two groups catch what the question says of the present contents and of the copy. Paths
    // are escaped because a dot in them would otherwise match any character.
    const QRegularExpressionMatch confirmation =
        QRegularExpression("^confirmation \\[Confirm\\] Заменить содержимое базы данных " +
                           QRegularExpression::escape(db_->Where()) +
                           " \\(сейчас в ней (.+)\\) "
                           "содержимым копии " +
                           QRegularExpression::escape(copy) +
                           " \\(в ней (.+)\\)\\? Записи не объединяются: всё, что сейчас в "
                           "базе, будет заменено\\.$")
            .match(question);
    ASSERT_TRUE(confirmation.hasMatch()) << question.toStdString();
    EXPECT_TRUE(confirmation.captured(1).startsWith("испытуемых 30, тестирований 0, ответов 0,"))
        << question.toStdString();
    const QString copiedContents = confirmation.captured(2);
    EXPECT_TRUE(copiedContents.startsWith("испытуемых 40, тестирований 2, ответов 125,"))
        << question.toStdString();
    EXPECT_EQ(Employer(), present);
    EXPECT_EQ(Form1->Query1->RecordCount(), 30);

    MessageBoxes::EnqueueText(copy);
    MessageBoxes::EnqueueAnswer(mrOk);
    Choose(Form1->RestoreItem);
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 3) << boxes.join('\n').toStdString();
    // The same question again, with the same counts, shows that the refused attempt changed
    // neither the database nor the copy.
    EXPECT_EQ(boxes[1], question);
    // The result says what was copied as the confirmation did, in the same words.
    EXPECT_EQ(boxes[2], Message() + "База " + db_->Where() + " восстановлена из копии " + copy +
                            ": " + copiedContents + '.');
    EXPECT_EQ(Employer(), copied);
    // The view reads the restored rows and interprets the current one.
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_EQ(Form1->Query1->RecordCount(), Respondents);
    EXPECT_FALSE(Form1->RichEdit1->Text().isEmpty());
    // Respondent 2 has the unfinished run, so the view has to show this fixed sentence in place of
    // an interpretation.
    ASSERT_TRUE(Form1->Query1->LocateKey(2));
    EXPECT_EQ(Form1->RichEdit1->Text(), "Тестирование не завершено: толкование не составляется.");
}

// With no database file at all, a restore from the window makes it, and the program connects
// to it at once: the results view shows the restored rows.
TEST_P(DataJobsTest, ARestoreMakesAMissingDatabaseAndTheWindowConnectsToIt) {
    if (Engine() != TEngine::Sqlite)
        GTEST_SKIP() << "only the embedded default file can be missing; a server's database "
                        "is made by its administrator";
    const QString copy = db_->Folder() + "/copy.db";
    ASSERT_EQ(RunTool({"backup", copy}).Code, 0);
    const std::vector<QVariantList> copied = Employer();
    // The window disconnected and the file gone, as when it was never made.
    Form1->FormDestroy(Form1);
    // The empty suffix is the database itself; the other two are the files SQLite keeps beside it
    // for its write-ahead log. Left behind, they would belong to a database that is gone.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(db_->DatabasePath() + suffix);
    ASSERT_FALSE(QFileInfo::exists(db_->DatabasePath()));
    MessageBoxes::TakeShown();

    MessageBoxes::EnqueueText(copy);
    MessageBoxes::EnqueueAnswer(mrOk);
    Choose(Form1->RestoreItem);
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 3) << boxes.join('\n').toStdString();
    // With nothing to replace, the question speaks of writing the copy into the database and names
    // only the copy's contents.
    EXPECT_TRUE(boxes[1].startsWith("confirmation [Confirm] Записать в базу данных " +
                                    db_->Where() + " содержимое копии " + copy +
                                    " (испытуемых 40, тестирований 2, ответов 125,") &&
                boxes[1].endsWith(")?"))
        << boxes[1].toStdString();
    EXPECT_TRUE(Form1->Database1->Connected());
    EXPECT_EQ(Employer(), copied);
    // Passes only if the item is enabled, so it also shows that the menu has followed the new
    // connection.
    Choose(Form1->N4);
    EXPECT_EQ(Form1->Query1->RecordCount(), Respondents);
}

// A copy that is none is refused before anything changes, in the error box, and the view
// comes back with the rows it had.
TEST_P(DataJobsTest, ARestoreFromAFileThatIsNoCopyChangesNothing) {
    const QString notACopy = Document("заметки.db");
    QFile file(notACopy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Plain text, without the header an SQLite file starts with.
    file.write("это не база данных");
    file.close();
    ShowResults();
    const std::vector<QVariantList> before = Employer();
    MessageBoxes::EnqueueText(notACopy);
    bool thrown = false;
    // The click is made straight from the test, not through the application's dispatch, so the
    // exception comes out here.
    try {
        Choose(Form1->RestoreItem);
    } catch (const Exception& error) {
        // The application's dispatch would show it in the error box.
        thrown = true;
        EXPECT_EQ(error.Message(), "Файл " + notACopy +
                                       " не является копией базы данных (это не файл SQLite); "
                                       "база данных не изменена.");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(Employer(), before);
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_EQ(Form1->Query1->RecordCount(), Respondents);
}

// The progress dialog says how far the job has come, and Esc, as «Отмена», stops it: no file
// is left, and nothing more is said.
TEST_P(DataJobsTest, AnExportCancelledInTheProgressDialogLeavesNothing) {
    // Enough rows for the export to be still at work when the progress dialog is read and
    // cancelled.
    constexpr int many = 200000;
    AddManyRespondents(*db_, many);
    // The total is 200000 + 40 = 200040, written with a no-break space between the thousands. The
    // same character may stand in the count of rows done.
    const QRegularExpression told("^Выгрузка: [0-9\u00a0]+ из 200\u00a0040$");
    QStringList seen;
    // Two watchers, because two windows come up during one call: the first fills in the export
    // dialog, the second waits for the progress dialog that follows.
    WhenShown dialog("ExportForm", [&](QWidget* w) {
        AnswerExportForm(w, {"много.csv", true, false});
    });
    WhenShown progress("ProgressForm", [&](QWidget* w) {
        auto* form = qobject_cast<TProgressForm*>(w);
        EXPECT_EQ(form->Caption(), "Выгрузка результатов");
        QElapsedTimer clock;
        clock.start();
        // Waits in short steps that let the event loop run, so that the caption can change. The
        // limit of 20 seconds makes a caption that never comes a failure instead of a hang.
        while (!told.match(form->Label1->Caption()).hasMatch() && clock.elapsed() < 20000)
            QTest::qWait(5);
        seen << form->Label1->Caption();
        QTest::keyClick(form, Qt::Key_Escape);
        // Read right after the key, while the dialog is still up and waiting for the job to stop.
        seen << form->Label1->Caption();
        clock.restart();
        while (form->isVisible() && clock.elapsed() < 20000)
            QTest::qWait(5);
    });
    Choose(Form1->ExportItem);
    EXPECT_TRUE(progress.Done());
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(told.match(seen[0]).hasMatch()) << seen[0].toStdString();
    EXPECT_EQ(seen[1], "Отмена...");
    EXPECT_EQ(ShownBoxes(), QStringList());
    EXPECT_EQ(FilesIn(documents_), QStringList());
}

TEST_P(DataJobsTest, TheDatabaseDialogSaysWhereAndWhatAndUpgradesAndChecks) {
    db_->DropRunTables();
    db_->DropKeyRuns();
    const QString where =
        (Engine() == TEngine::Sqlite ? "файл " : "сервер PostgreSQL ") + db_->Where();
    // The tool checks the database before it is upgraded, and the dialog's check is clicked before
    // its upgrade as well, so both report on the same state.
    const ToolResult check = RunTool({"check"});
    ASSERT_EQ(check.Code, 0) << check.Err.toStdString();
    QStringList texts;
    bool upgradeShown = false, upgradeAfter = true;
    WhenShown dialog("DatabaseForm", [&](QWidget* w) {
        auto* form = qobject_cast<TDatabaseForm*>(w);
        // The caption is read before and after the upgrade within one showing, so the dialog has
        // to refresh itself.
        texts << form->Label1->Caption();
        upgradeShown = form->Button1->isVisible();
        form->Button2->Click(); // «Проверить»
        form->Button1->Click(); // «Обновить»
        texts << form->Label1->Caption();
        upgradeAfter = form->Button1->isVisible();
        form->Button3->Click();
    });
    Choose(Form1->DatabaseItem);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0],
              "База данных «Test»: " + where +
                  "\nИспытуемых: 40\nТестирования не записываются.\nНет того, что "
                  "добавляет «Обновить»: Runs, Answers, EmployerKeyRuns, EmployerKeyLog.");
    // The tables are new, so they hold 0 runs: the two put in by SetUp went with the dropped ones.
    // The respondents are still 40.
    EXPECT_EQ(texts[1], "База данных «Test»: " + where +
                            "\nИспытуемых: 40\nТестирований: 0\nТаблицы, добавленные "
                            "программой (Runs, Answers, EmployerKeyRuns, EmployerKeyLog), есть.");
    EXPECT_TRUE(upgradeShown);
    EXPECT_FALSE(upgradeAfter);
    // The dialog gives in one box what the tool splits between its error stream and its output, in
    // that order.
    const QString checked = (check.Err + check.Out).trimmed();
    EXPECT_EQ(
        ShownBoxes(),
        QStringList({Message() + "" + checked,
                     Message() + "В базу данных " + db_->Where() +
                         " добавлены таблицы Runs, Answers, EmployerKeyRuns и EmployerKeyLog."}));
}

// Only one column is missing here, so the dialog names that column instead of whole tables, both
// in what is lacking and in what was added.
TEST_P(DataJobsTest, UpgradeNamesAColumnItAddsAlone) {
    db_->DropAnswerSeconds();
    WhenShown dialog("DatabaseForm", [&](QWidget* w) {
        auto* form = qobject_cast<TDatabaseForm*>(w);
        EXPECT_TRUE(form->Label1->Caption().endsWith(
            "\nНет того, что добавляет «Обновить»: Answers.Seconds."))
            << form->Label1->Caption().toStdString();
        form->Button1->Click();
        form->Button3->Click();
    });
    Choose(Form1->DatabaseItem);
    EXPECT_EQ(ShownBoxes(), QStringList(Message() + "В базу данных " + db_->Where() +
                                        " добавлен столбец Answers.Seconds."));
}

// «Пересчитать баллы» says what would change and changes it only when the user agrees; the
// view then shows the scores counted again.
TEST_P(DataJobsTest, RescoreAsksThenCountsTheScoresAgain) {
    ShowResults();
    const ToolResult before = RunTool({"rescore", "--dry-run"});
    ASSERT_EQ(before.Code, 0) << before.Err.toStdString();
    // Only respondent 1 has a finished run, hence 1 of 1. The stored score has to differ from what
    // the answers give, or the recount would have nothing to change.
    ASSERT_TRUE(before.Out.contains("изменились бы у 1 из 1 ")) << before.Out.toStdString();
    const std::vector<QVariantList> stored = Employer();
    const QString question = "confirmation [Confirm] Пересчитать баллы по очкам базы " +
                             db_->Where() +
                             "? Они изменятся у 1 из 1 испытуемых с завершённым тестом.";
    for (const int answer : {mrCancel, mrOk}) {
        MessageBoxes::EnqueueAnswer(answer);
        WhenShown dialog("DatabaseForm", [&](QWidget* w) {
            auto* form = qobject_cast<TDatabaseForm*>(w);
            form->Button4->Click();
            form->Button3->Click();
        });
        Choose(Form1->DatabaseItem);
        // Takes the boxes as records and not as lines of text, since the default button is checked
        // too. The records hold the bare text, so the part of the question up to the bracket is
        // cut off before comparing.
        const std::vector<TShownBox> boxes = MessageBoxes::TakeShown();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, question.section("] ", 1));
        EXPECT_EQ(boxes[0].defaultResult, mrCancel) << "a hasty Enter changes nothing";
        // Refusing comes first and has to leave the scores as they were; the second round then
        // meets the same question.
        if (answer == mrCancel) {
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(Employer(), stored);
            continue;
        }
        ASSERT_EQ(boxes.size(), 2u);
        // 40 respondents less the two with runs leave 38 whose answers are not recorded, and the
        // one unfinished test is respondent 2's.
        EXPECT_EQ(boxes[1].text,
                  "Баллы пересчитаны по очкам базы " + db_->Where() +
                      ": изменились у 1 из 1 испытуемых с завершённым тестом.\nНе пересчитаны, "
                      "так как их ответы не записаны: " +
                      QString::number(Respondents - 2) + ".\nТест не завершён, баллов нет: 1.");
    }
    // A second trial run finds nothing left to change, so the recount and the tool agree on the
    // score.
    EXPECT_TRUE(RunTool({"rescore", "--dry-run"}).Out.contains("изменились бы у 0 из 1 "));
    // The view reads the new scores.
    ASSERT_TRUE(Form1->Query1->LocateKey(1));
    EXPECT_EQ(Form1->Query1->FieldByName("Balls")->AsInteger(),
              db_->Value("SELECT Balls FROM Employer WHERE ID = 1").toInt());
    // Guards the comparison above, which would also hold if neither the view nor the table had
    // changed.
    EXPECT_NE(Employer(), stored);
}

INSTANTIATE_FOR_ENGINES(DataJobsTest);

// ---- The real dialogs, by keys ----------------------------------------------------------

class DataDialogsByKeysTest : public DataJobsTest {};

// The keys have to end in the same choice as the tool's --answers: a typed name and the first
// check box on. The focus is checked on the way, so a changed tab order fails here and not in the
// comparison of the files.
TEST_P(DataDialogsByKeysTest, TheExportDialog) {
    const QString toolFile = db_->Folder() + "/tool.csv";
    ASSERT_EQ(RunTool({"export", toolFile, "--answers"}).Code, 0);
    WhenShown dialog("ExportForm", [&](QWidget* w) {
        auto* form = qobject_cast<TExportForm*>(w);
        // Keys go to the active window, so it has to be made active before the focus means
        // anything.
        Activate(w);
        EXPECT_EQ(QApplication::focusWidget(), form->File.Edit);
        EXPECT_EQ(form->File.Edit->selectedText(), form->File.Edit->Text());
        TypeText(form->File.Edit, "ключи.csv"); // replaces the selected default
        Press(Qt::Key_Tab);                     // «Обзор...»
        Press(Qt::Key_Tab);                     // «с ответами»
        EXPECT_EQ(QApplication::focusWidget(), form->CheckBox1);
        Press(Qt::Key_Space);
        Press(Qt::Key_Return);
    });
    Choose(Form1->ExportItem);
    EXPECT_TRUE(dialog.Done());
    EXPECT_EQ(FileBytes(Document("ключи.csv")), FileBytes(toolFile));
}

TEST_P(DataDialogsByKeysTest, TheReportsDialog) {
    ShowResults();
    const QString name = Form1->Query1->FieldByName("FIO")->AsString();
    WhenShown dialog("ReportsForm", [&](QWidget* w) {
        Activate(w);
        // Return alone accepts what the dialog proposes: the current respondent and the default
        // file name.
        Press(Qt::Key_Return);
    });
    Choose(Form1->ReportsItem);
    EXPECT_TRUE(dialog.Done());
    EXPECT_TRUE(QFileInfo::exists(Document(name + ' ' + Today() + ".pdf")));
    // Esc gives it up.
    WhenShown again("ReportsForm", [&](QWidget* w) {
        Activate(w);
        Press(Qt::Key_Escape);
    });
    // Drops the message about the first report, so that the last check sees only what the
    // cancelled dialog said.
    MessageBoxes::TakeShown();
    Choose(Form1->ReportsItem);
    EXPECT_TRUE(again.Done());
    EXPECT_EQ(ShownBoxes(), QStringList());
}

TEST_P(DataDialogsByKeysTest, TheDatabaseDialog) {
    WhenShown dialog("DatabaseForm", [&](QWidget* w) {
        auto* form = qobject_cast<TDatabaseForm*>(w);
        Activate(w);
        // The database has its added tables here, so there is nothing to upgrade and the button is
        // hidden. That leaves the check button one step back from the close button.
        EXPECT_FALSE(form->Button1->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), form->Button3);
        Press(Qt::Key_Backtab); // «Проверить»
        EXPECT_EQ(QApplication::focusWidget(), form->Button2);
        Press(Qt::Key_Space);
        // With no window manager, nothing hands the keyboard back once the progress and
        // the message have gone; do what one would.
        Activate(w);
        Press(Qt::Key_Escape);
    });
    Choose(Form1->DatabaseItem);
    EXPECT_TRUE(dialog.Done());
    EXPECT_EQ(ShownBoxes(),
              QStringList(Message() + "База данных " + db_->Where() + " готова к работе."));
}

// Qt's own file chooser, as a user answers it, and the real box that follows.
TEST_P(DataDialogsByKeysTest, TheFileChooser) {
    // From here real dialogs come up in place of the recorded ones. The guard switches back
    // however the test ends, also when an assertion leaves it early.
    MessageBoxes::SetHeadless(false);
    const auto headlessAgain = qScopeGuard([] { MessageBoxes::SetHeadless(true); });
    // Typed without its extension: the chooser's filter gives it.
    const QString chosen = db_->Folder() + "/выбранная.db";
    QString proposed;
    // Found by type, since the test knows no object name for Qt's chooser.
    WhenShown chooser([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                      [&](QWidget* w) {
                          Activate(w);
                          // The name Qt gives the file name field in its own chooser; a native one
                          // of the desktop would not have it.
                          auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
                          ASSERT_NE(edit, nullptr);
                          proposed = edit->text();
                          edit->selectAll();
                          edit->setFocus();
                          // Cuts off the three characters of ".db". The last check looks for the
                          // full name, so the extension has to be added by the chooser.
                          TypeText(edit, chosen.chopped(3));
                          QTest::keyClick(edit, Qt::Key_Return);
                      });
    QString said;
    // Armed before the menu item is chosen, because the message box follows the chooser within the
    // same call.
    WhenShown box([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                  [&](QWidget* w) {
                      Activate(w);
                      said = static_cast<QMessageBox*>(w)->text();
                      QTest::keyClick(w, Qt::Key_Return);
                  });
    Choose(Form1->BackupItem);
    EXPECT_EQ(proposed, "Копия базы " + Today() + ".db");
    EXPECT_TRUE(said.startsWith("Копия базы " + db_->Where() + " сохранена в " + chosen))
        << said.toStdString();
    EXPECT_TRUE(QFileInfo::exists(chosen));
}

// The real print dialog proposes the report's own name for printing to a file; Esc prints
// nothing.
TEST_P(DataDialogsByKeysTest, ThePrintDialogProposesTheReportsFile) {
    ShowResults();
    const QString name = Form1->Query1->FieldByName("FIO")->AsString();
    // A file name left over in the shared printer could be what the dialog shows, so the test
    // first makes sure there is none.
    ASSERT_TRUE(Printer().outputFileName().isEmpty());
    MessageBoxes::SetHeadless(false);
    const auto headlessAgain = qScopeGuard([] { MessageBoxes::SetHeadless(true); });
    QString proposed;
    GuiTest::InNextModal([&](QWidget* modal) {
        ASSERT_NE(qobject_cast<QPrintDialog*>(modal), nullptr);
        // The name of the output file field in Qt's own print dialog.
        auto* edit = modal->findChild<QLineEdit*>("filename");
        ASSERT_NE(edit, nullptr);
        proposed = edit->text();
        GuiTest::PressKeyOnFocus(Qt::Key_Escape);
    });
    Choose(Form1->N7);
    EXPECT_EQ(proposed, Document(name + ' ' + Today() + ".pdf"));
    EXPECT_EQ(FilesIn(documents_), QStringList());
}

// The derived fixture runs only the tests written for it. Those of the base fixture are
// instantiated separately above and do not run twice.
INSTANTIATE_FOR_ENGINES(DataDialogsByKeysTest);

} // namespace
