// The main window as it comes up and the commands that belong to no test: its layout and
// menu, the shortcuts, printer setup and print, exit, and opening and closing the database.
#include "tests/support/GuiTest.h"
#include "tests/support/PdfText.h"
#include "tests/windows/MainWindowHarness.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWindow>

namespace {

// Notes each opening and closing of a query, and whether the connection was still up then.
class ActiveLog : public TDataLink {
public:
    // The caller's list is held by reference, so several links can write into one list and the
    // order of events across queries is kept. The list has to outlive every link. Attaching to a
    // query that is already open is expected to log nothing; the destruction test counts on that.
    ActiveLog(const QString& name, TDataSource* source, QStringList& log) : name_(name), log_(log) {
        SetDataSource(source);
    }
    // Detaches while the override and name_ still exist. Once this destructor has finished, a
    // virtual call no longer reaches DataEvent of this class.
    ~ActiveLog() override { SetDataSource(nullptr); }
    void DataEvent(TDataEvent event) override {
        // Opening and closing arrive as the same event, so the direction has to be read from the
        // dataset's state at that moment. Other events are dropped.
        if (event != TDataEvent::deActiveChange)
            return;
        // The connection is read through the global Form1, which must therefore exist whenever a
        // watched query changes state. A closing of the third query while the database is up gives
        // "Query3 closed, connected".
        log_ << name_ + (DataSet()->Active() ? " opened" : " closed") +
                    (Form1->Database1->Connected() ? ", connected" : ", disconnected");
    }

private:
    QString name_;
    QStringList& log_;
};

// Watches the five queries of Form1, logging each opening and closing.
std::vector<std::unique_ptr<ActiveLog>> WatchQueries(QStringList& log) {
    // Each link lives on the heap, so its address stays the same while the vector grows. The
    // caller has to keep the returned vector: dropping it destroys the links, and the logging
    // stops.
    std::vector<std::unique_ptr<ActiveLog>> links;
    // The logged name comes from the position in this array, not from the query itself: index 0
    // becomes "Query1", index 4 "Query5". The order here must follow the numbering, or the log
    // names the wrong query.
    TDataSource* sources[] = {Form1->DataSource1, Form1->DataSource2, Form1->DataSource3,
                              Form1->DataSource4, Form1->DataSource5};
    for (int i = 0; i < 5; ++i)
        links.push_back(
            std::make_unique<ActiveLog>("Query" + QString::number(i + 1), sources[i], log));
    return links;
}

// A label that sizes itself to its text is described by its place alone.
QString Describe(TControl* control) {
    // The cast gives null for anything but a label, and such a control is described by width and
    // height. Label1 does not size itself and gives "552x65"; Label2 does and gives "autosized",
    // since its size would depend on the font at hand.
    auto* label = dynamic_cast<TLabel*>(control);
    const QString size = label && label->AutoSize()
                             ? QString("autosized")
                             : QString("%1x%2").arg(control->Width()).arg(control->Height());
    // Visible() is the control's own setting, not whether it can be seen: a radio button in a
    // hidden group box still reads "shown". The second answer comes out as "RadioButton2 9,80
    // 528x33 tab 1 shown".
    return QString("%1 %2,%3 %4 tab %5 %6")
        .arg(control->Name())
        .arg(control->Left())
        .arg(control->Top())
        .arg(size)
        .arg(control->TabOrder())
        .arg(control->Visible() ? "shown" : "hidden");
}

// Walks the menu depth first, so each item is followed directly by its subitems, indented two
// spaces more than it is. The flat list thus checks order and nesting together.
QStringList DescribeMenu(const std::vector<TMenuItem*>& items, const QString& indent = "") {
    QStringList lines;
    for (TMenuItem* item : items) {
        // The arg overload with several strings replaces all the markers in one pass, so a percent
        // sign in a caption cannot be taken for a marker. PortableText spells a shortcut the same
        // on every platform and in every language, as in "Ctrl+F".
        lines << QString("%1%2 \"%3\" [%4] %5")
                     .arg(indent, item->Name(), item->Caption(),
                          item->ShortCut().toString(QKeySequence::PortableText),
                          item->Enabled() ? "enabled" : "disabled");
        // An item without subitems returns an empty list, which adds nothing and ends the
        // recursion.
        lines << DescribeMenu(item->Items(), indent + "  ");
    }
    return lines;
}

bool AnyQueryActive() {
    for (TQuery* query :
         {Form1->Query1, Form1->Query2, Form1->Query3, Form1->Query4, Form1->Query5})
        if (query->Active())
            return true;
    return false;
}

} // namespace

TEST(MainWindow, ComesUpWithItsMenuOverAnEmptyClientArea) {
    // Declared before the windows and so destroyed after them: the form is gone before the
    // database it is connected to. The other tests that use both keep the same order.
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();

    EXPECT_EQ(Form1->Caption(), "Программа тестирования");
    EXPECT_EQ(Form1->BorderStyle(), TBorderStyle::bsSingle);
    EXPECT_EQ(Form1->BorderIcons(), biSystemMenu | biMinimize);
    EXPECT_EQ(Form1->Position(), TPosition::poScreenCenter);
    EXPECT_EQ(Form1->ClientWidth(), 601);
    EXPECT_EQ(Form1->ClientHeight(), 377);
    EXPECT_FALSE(Form1->windowIcon().isNull());
    EXPECT_EQ(Form1->Menu(), Form1->MainMenu1);
    EXPECT_EQ(Form1->N1->Tag(), 0) << "CurrentQuestion";

    // All controls go into one list and are compared at once, so a failure shows the whole layout
    // rather than its first difference.
    QStringList controls;
    for (TControl* control : std::initializer_list<TControl*>{
             Form1->Label1, Form1->Label2, Form1->GroupBox1, Form1->RadioButton1,
             Form1->RadioButton2, Form1->RadioButton3, Form1->Button1, Form1->Button2,
             Form1->ProgressBar1, Form1->DBGrid1, Form1->RichEdit1})
        controls << Describe(control);
    // The answers are not hidden themselves: they show with their group box.
    EXPECT_EQ(controls, QStringList({
                            "Label1 25,64 552x65 tab -1 hidden",
                            "Label2 368,25 autosized tab -1 hidden",
                            "GroupBox1 25,144 544x177 tab 2 hidden",
                            "RadioButton1 9,32 528x33 tab 0 shown",
                            "RadioButton2 9,80 528x33 tab 1 shown",
                            "RadioButton3 9,128 528x33 tab 2 shown",
                            "Button1 169,345 104x24 tab 0 hidden",
                            "Button2 304,345 105x24 tab 1 hidden",
                            "ProgressBar1 368,0 201x17 tab 3 hidden",
                            "DBGrid1 24,56 545x169 tab 4 hidden",
                            "RichEdit1 24,232 545x89 tab 5 hidden",
                        }));
    // Unlike Visible() above, isVisible() is false also for a widget whose parent is hidden.
    // Direct children are therefore enough: the radio buttons are covered by their group box. The
    // search also catches a child that the list above does not name.
    for (QWidget* child :
         Form1->ClientArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(child->isVisible()) << child->objectName().toStdString();

    EXPECT_EQ(Form1->Label1->Caption(), "Label1");
    EXPECT_FALSE(Form1->Label1->AutoSize());
    EXPECT_TRUE(Form1->Label1->WordWrap());
    EXPECT_TRUE(Form1->Label2->AutoSize());
    EXPECT_EQ(Form1->GroupBox1->Caption(), " Варианты ответов ");
    EXPECT_EQ(Form1->Button1->Caption(), "Ответить");
    EXPECT_TRUE(Form1->Button1->Default());
    EXPECT_EQ(Form1->Button2->Caption(), "Отменить");
    EXPECT_FALSE(Form1->Button2->Cancel()) << "Esc must not abandon a run";
    // The range before any run; starting a run raises the minimum to 1.
    EXPECT_EQ(Form1->ProgressBar1->Min(), 0);
    EXPECT_EQ(Form1->ProgressBar1->Max(), 105);
    for (TRadioButton* answer : {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3})
        EXPECT_FALSE(answer->Checked());
    EXPECT_TRUE(Form1->RichEdit1->ReadOnly());
    EXPECT_EQ(Form1->RichEdit1->Text(), "");

    EXPECT_EQ(DescribeMenu(Form1->MainMenu1->Items()),
              QStringList({
                  "N1 \"&Тест\" [] enabled",
                  "  N3 \"&Начать тестирование...\" [F3] enabled",
                  "  N4 \"&Результаты тестов\" [] enabled",
                  "  N5 \"-\" [] enabled",
                  "  N6 \"&Установки принтера...\" [] enabled",
                  "  N7 \"&Печать результатов\" [] disabled",
                  "  N8 \"-\" [] enabled",
                  "  N9 \"&Выход\" [Alt+F4] enabled",
                  "DataMenu \"&Данные\" [] enabled",
                  "  FindItem \"&Найти испытуемого...\" [Ctrl+F] disabled",
                  "  DeleteItem \"&Удалить испытуемого...\" [Del] disabled",
                  "  DataSeparator1 \"-\" [] enabled",
                  "  ExportItem \"&Выгрузить результаты...\" [] enabled",
                  "  ReportsItem \"Сохранить &отчёты в PDF...\" [] enabled",
                  "  BackupItem \"Сохранить &резервную копию...\" [] enabled",
                  "  RestoreItem \"Вос&становить из копии...\" [] enabled",
                  "  DataSeparator2 \"-\" [] enabled",
                  "  DatabaseItem \"О &базе данных...\" [] enabled",
                  "N2 \"&Помощь\" [] enabled",
                  "  N10 \"&Индекс\" [F1] disabled",
                  "  N11 \"-\" [] enabled",
                  "  N12 \"&О программе\" [Ctrl+F1] enabled",
              }));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(MainWindow, CreationConnectsAndOpensTheQueriesInOrder) {
    DatabaseFixture db;
    QStringList log;
    // The form is made by hand because ProgramWindows would hand it over with its queries already
    // open. The links have to be attached between construction and DoCreate to see the openings.
    Form1 = new TForm1(nullptr);
    auto links = WatchQueries(log);
    Form1->DoCreate();
    Form1->DoCreate(); // what is open stays open
    // Five entries for two calls of DoCreate: a second call that reopened anything would add lines
    // here.
    EXPECT_EQ(log, QStringList({"Query1 opened, connected", "Query2 opened, connected",
                                "Query3 opened, connected", "Query4 opened, connected",
                                "Query5 opened, connected"}));
    // The links must detach while Form1 and its data sources still exist. Left to the end of the
    // scope, their destructors would run after the form is deleted.
    links.clear();
    Form1->DoDestroy();
    delete Form1;
    Form1 = nullptr;
}

TEST(MainWindow, DestructionClosesTheQueriesInReverseAndTheConnectionLast) {
    DatabaseFixture db;
    ProgramWindows windows;
    QStringList log;
    // The queries are open by now, so the log holds closings only. The links are declared last and
    // go first, before the list they write to and the form they watch.
    auto links = WatchQueries(log);

    Form1->DoDestroy();
    // Added to the same list as the closings, so one comparison proves the whole order: each query
    // closes with the connection still up, and the connection is down afterwards.
    log << (Form1->Database1->Connected() ? "still connected" : "disconnected");
    EXPECT_EQ(log, QStringList({"Query5 closed, connected", "Query4 closed, connected",
                                "Query3 closed, connected", "Query2 closed, connected",
                                "Query1 closed, connected", "disconnected"}));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(MainWindow, F3StartsTheDialogAndCancellingItChangesNothing) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    // Set up before the key press, because the dialog is answered while Press is still running.
    DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
    Press(Qt::Key_F3);
    EXPECT_TRUE(answer.Shown());
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_TRUE(Form1->N4->Enabled());
    EXPECT_TRUE(AllVisible(QuestionControls(), false));
}

TEST(MainWindow, CtrlF1ShowsTheAboutBoxModally) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    bool shownModally = false;
    // Queued before the key press: the modal box runs its own event loop inside Press, and the
    // timer fires there. Without the click that closes the box, Press would not return. What was
    // seen is kept in a flag and checked after the box has closed.
    QTimer::singleShot(0, [&] {
        shownModally = AboutBox->isVisible() && QApplication::activeModalWidget() == AboutBox;
        AboutBox->OKButton->Click();
    });
    Press(Qt::Key_F1, Qt::ControlModifier);
    EXPECT_TRUE(shownModally);
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_TRUE(Form1->isVisible());
}

TEST(MainWindow, F1DoesNothing) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    QWidget* modalSeen = nullptr;
    QTimer watch;
    watch.setSingleShot(true);
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { modalSeen = QApplication::activeModalWidget(); });
    watch.start(0);
    Press(Qt::Key_F1);
    // Gives the zero timer its turn if no event loop has run during the key press.
    QApplication::processEvents();
    EXPECT_EQ(modalSeen, nullptr);
    EXPECT_TRUE(ShownBoxes().isEmpty());
    EXPECT_FALSE(Form1->N10->Enabled());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Form1->N1->Tag(), 0);
}

// The print dialog confirmed prints the report of the grid's current respondent to the printer
// chosen, here a PDF file; cancelled, it prints nothing. Printing changes nothing stored.
TEST(MainWindow, PrintConfirmedPrintsTheCurrentRespondentAndCancelledNothing) {
    DatabaseFixture db;
    db.InsertRespondent({"Алексеев А.А.", false, QDate(1980, 3, 5), "инженер"});
    const qlonglong second =
        db.InsertRespondent({"Борисова Б.Б.", true, QDate(1991, 7, 1), "врач"});
    // A run with a start and no finish, which is what makes the report say "не завершено" below.
    db.InsertRun(second, "2026-12-22T09:41:05+03:00");
    const auto before = db.Rows("select * from Employer order by ID");
    ProgramWindows windows;
    windows.Show();
    Form1->N4->Click();
    // Moves from the first respondent to the second, so a report that ignored the grid's position
    // would show the wrong name.
    Press(Qt::Key_Down);
    ASSERT_EQ(Form1->Query1->FieldByName("FIO")->AsString(), "Борисова Б.Б.");
    ASSERT_TRUE(Form1->N7->Enabled());
    const QString output = db.Folder() + "/printed.pdf";
    // The printer is shared with the program and outlives this test, so the file name is taken
    // back at the end. A name ending in .pdf makes Qt write a PDF file.
    Printer().setOutputFileName(output);

    MessageBoxes::EnqueueAnswer(mrCancel);
    Form1->N7->Click();
    QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("print ")) << boxes[0].toStdString();
    EXPECT_FALSE(QFile::exists(output)) << "cancelled, yet printed";

    MessageBoxes::EnqueueAnswer(mrOk);
    Form1->N7->Click();
    // ShownBoxes hands over only what came up since the last call: one box again, although the
    // print dialog has now been shown twice.
    boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("print ")) << boxes[0].toStdString();
    const QString text = PdfText(output);
    EXPECT_TRUE(text.contains("Фамилия И.О.: Борисова Б.Б.")) << text.toStdString();
    EXPECT_TRUE(text.contains("Тестирование: не завершено")) << text.toStdString();
    EXPECT_FALSE(text.contains("Алексеев")) << text.toStdString();
    EXPECT_TRUE(Form1->N7->Enabled());
    EXPECT_EQ(db.Rows("select * from Employer order by ID"), before);

    // A file that cannot be written: the error box, and no file.
    const QString nowhere = db.Folder() + "/нет такой папки/printed.pdf";
    Printer().setOutputFileName(nowhere);
    MessageBoxes::EnqueueAnswer(mrOk);
    Form1->N7->Action()->trigger(); // as the menu does, whose errors the application shows
    boxes = ShownBoxes();
    // The first box is the print dialog, confirmed with the queued answer; the second is the error
    // that followed it.
    ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[1].startsWith("error [" + Application->Title() +
                                    "] Не удалось создать файл " + nowhere))
        << boxes[1].toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
    Printer().setOutputFileName(QString());
}

TEST(MainWindow, PrinterSetupCancelledKeepsThePrinter) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    const QString output = db.Folder() + "/chosen.pdf";
    Printer().setOutputFileName(output);
    // Read only after the output file is set, since naming a PDF file can itself change what the
    // printer reports.
    const QString before = Printer().printerName();
    const QPageLayout layoutBefore = Printer().pageLayout();

    MessageBoxes::EnqueueAnswer(mrCancel);
    Form1->N6->Click();
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("printer setup ")) << boxes[0].toStdString();
    EXPECT_EQ(Printer().printerName(), before);
    EXPECT_EQ(Printer().outputFileName(), output);
    EXPECT_TRUE(Printer().pageLayout().isEquivalentTo(layoutBefore));
    EXPECT_FALSE(QFile::exists(output));
    Printer().setOutputFileName(QString());
}

// The three ways out close the main window at once, with no question, also during a run;
// the run's record stays as it was stored at the start.
TEST(MainWindow, ExitByMenuAltF4AndCloseBoxClosesAtOnce) {
    // Each action looks up the global Form1 when it is called, not when the table is built. That
    // matters because every round below makes a new main window.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"menu", [] { Form1->N9->Click(); }},
        {"Alt+F4", [] { Press(Qt::Key_F4, Qt::AltModifier); }},
        {"close box", [] { Form1->windowHandle()->close(); }},
    };
    for (const auto& [name, exit] : ways) {
        // Three ways times two states give six rounds, each with its own database and window, as
        // the round before has closed its window.
        for (bool duringRun : {false, true}) {
            SCOPED_TRACE(std::string(name) + (duringRun ? ", during a run" : ""));
            DatabaseFixture db;
            ProgramWindows windows;
            windows.Show();
            if (duringRun) {
                ASSERT_TRUE(StartRun());
                // The third answer of question 1 is worth 3 points in the generated content, so
                // scores stored early would show as something other than the zeros expected below.
                AnswerByKeys(2);
                ASSERT_EQ(Form1->N1->Tag(), 2);
            }
            CloseWatch closes(Form1);
            exit();
            QApplication::processEvents();
            EXPECT_EQ(closes.Closes(), 1);
            EXPECT_FALSE(Form1->isVisible());
            EXPECT_TRUE(ShownBoxes().isEmpty()) << "no question is asked";
            if (duringRun) {
                EXPECT_EQ(db.Rows("select Balls, S1, S2, S3 from Employer"),
                          std::vector<QVariantList>({{0, 0, 0, 0}}));
            }
        }
    }
}

// A database that cannot be opened gives one error box; the window comes up with its full
// menu and with the queries that were not opened closed.
TEST(MainWindow, UnopenableDatabaseGivesOneErrorBox) {
    struct Case {
        const char* name;
        std::function<void(DatabaseFixture&)> spoil;
        bool connected;
        // The queries open in order, so this one number gives the state of all five.
        int opened; // queries opened before the failure
        const char* mentions;
    };
    const std::vector<Case> cases = {
        {"missing file", [](DatabaseFixture& db) { QFile::remove(db.DatabasePath()); }, false, 0,
         "testing-db init"},
        {"missing table", [](DatabaseFixture& db) { db.Exec("drop table Refs"); }, true, 3, "Refs"},
        {"wrong type",
         [](DatabaseFixture& db) {
             // Table1 is there again when the window opens, so the failure cannot be that of a
             // missing table; the error has to name the column Question.
             db.Exec("drop table Table1");
             db.Exec("create table Table1 (Question SMALLINT, Label VARCHAR(150), "
                     "A VARCHAR(60), B VARCHAR(60), C VARCHAR(60))");
         },
         true, 1, "Question"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db;
        c.spoil(db);
        // The offer to make a missing database declined, what is left is the error.
        ProgramWindows windows({mrNo});
        QStringList boxes = ShownBoxes();
        // Only the missing file brings the offer. In the other rounds the first box is already the
        // error and must stay. The check for an empty list comes first because front() needs an
        // element.
        if (!boxes.isEmpty() &&
            boxes.front().startsWith("confirmation [Confirm] База данных не найдена"))
            boxes.removeFirst();
        ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
        EXPECT_TRUE(boxes[0].startsWith("error ")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(c.mentions)) << boxes[0].toStdString();
        EXPECT_EQ(Form1->Database1->Connected(), c.connected);
        TQuery* queries[] = {Form1->Query1, Form1->Query2, Form1->Query3, Form1->Query4,
                             Form1->Query5};
        // With opened at 3, as for the missing Refs, Query1 to Query3 must be active and Query4
        // and Query5 closed; with 0 all five are closed.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(queries[i]->Active(), i < c.opened) << "Query" << i + 1;
        windows.Show();
        EXPECT_EQ(Form1->MainMenu1->Items().size(), 3u) << "the test, data and help menus";
        EXPECT_TRUE(Form1->N3->Enabled());
        EXPECT_TRUE(Form1->N4->Enabled());
        EXPECT_TRUE(Form1->N9->Enabled());
        if (!c.connected) {
            EXPECT_FALSE(AnyQueryActive());
        }
        Press(Qt::Key_F4, Qt::AltModifier);
        EXPECT_FALSE(Form1->isVisible()) << "the program can still be left";
    }
}

// The real print dialog, as a user works it: Enter prints the current respondent's report to
// the file the printer is set to, Esc prints nothing.
TEST(MainWindow, RealPrintDialogPrintsOnEnterAndNothingOnEsc) {
    DatabaseFixture db;
    db.InsertRespondent({"Борисова Б.Б.", true, QDate(1991, 7, 1), "врач"});
    ProgramWindows windows;
    windows.Show();
    Form1->N4->Click();
    ASSERT_TRUE(Form1->N7->Enabled());
    const QString output = db.Folder() + "/printed.pdf";
    Printer().setOutputFileName(output);
    // From here on real dialogs come up instead of being answered from the queue. The setting is
    // shared, so it is put back at the end for the tests that follow.
    MessageBoxes::SetHeadless(false);

    // Esc has to come first: both rounds use the same output file, and one left by Enter would
    // make the check after Esc fail.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Esc" : "Enter");
        bool shown = false;
        // Registered before the click, which returns only when the dialog has closed. The locals
        // captured by reference are therefore still alive when the callback runs.
        GuiTest::InNextModal([&](QWidget* modal) {
            ASSERT_NE(qobject_cast<QPrintDialog*>(modal), nullptr);
            shown = true;
            GuiTest::PressKeyOnFocus(key);
        });
        Form1->N7->Click();
        EXPECT_TRUE(shown);
        EXPECT_EQ(QFile::exists(output), key == Qt::Key_Return);
    }
    EXPECT_TRUE(PdfText(output).contains("Фамилия И.О.: Борисова Б.Б."));
    MessageBoxes::SetHeadless(true);
    Printer().setOutputFileName(QString());
}
