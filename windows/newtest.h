#pragma once

#include "database/Content.h"
#include "database/Interpretation.h"
#include "database/Runs.h"
#include "database/TestDatabase.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/PostgresDriver.h"
#include "platform/forms/DBGrids.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QVariant>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// What was read of a table on a connection, taken again while the table's change mark stands
// still. The mark is taken before the reading, so that a change made meanwhile moves the next
// one; without a connection, or on an engine that gives no mark, it is read at every asking.
template <typename T> class TReadUnderMark {
public:
    template <typename Read>
    const T& Get(TDriverConnection* connection, const QString& table, const Read& read) {
        const QString mark = connection != nullptr ? connection->ChangeMark(table) : QString();
        const quint64 serial = connection != nullptr ? connection->Serial() : 0;
        if (mark.isEmpty() || !value_ || serial != connection_ || mark != mark_) {
            value_ = read();
            connection_ = serial;
            mark_ = mark;
        }
        return *value_;
    }
    // What was read is forgotten: where it was read from was opened again.
    void Forget() { value_.reset(); }

private:
    quint64 connection_ = 0;
    QString mark_;
    std::optional<T> value_;
};

// The main window: the command menu, the question controls of a run, the results grid with
// its interpretation, and the connection with the five queries (the TTestDatabase members).
// CurrentQuestion, the number of the question on screen or 0 when no run is in progress,
// lives in N1->Tag().
class TExportForm;
class TReportsForm;
class TDatabaseForm;

class TForm1 : public TForm, public TTestDatabase {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* N1 = nullptr;  // "&Тест"; Tag = CurrentQuestion
    TMenuItem* N2 = nullptr;  // "&Помощь"
    TMenuItem* N3 = nullptr;  // "&Начать тестирование..." F3
    TMenuItem* N4 = nullptr;  // "&Результаты тестов"
    TMenuItem* N5 = nullptr;  // separator
    TMenuItem* N6 = nullptr;  // "&Установки принтера..."
    TMenuItem* N7 = nullptr;  // "&Печать результатов"
    TMenuItem* N8 = nullptr;  // separator
    TMenuItem* N9 = nullptr;  // "&Выход" Alt+F4
    TMenuItem* N10 = nullptr; // "&Индекс" F1, never enabled
    TMenuItem* N11 = nullptr; // separator
    TMenuItem* N12 = nullptr; // "&О программе" Ctrl+F1
    // The menu "&Данные", between "&Тест" and "&Помощь": the jobs on the respondents
    // and, from DataSeparator1 on, on the whole database (windows/datamenu.cpp).
    TMenuItem* DataMenu = nullptr;
    TMenuItem* FindItem = nullptr;   // "&Найти испытуемого..." Ctrl+F
    TMenuItem* DeleteItem = nullptr; // "&Удалить испытуемого..." Del
    TMenuItem* DataSeparator1 = nullptr;
    TMenuItem* ExportItem = nullptr;  // "&Выгрузить результаты..."
    TMenuItem* ReportsItem = nullptr; // "Сохранить &отчёты в PDF..."
    TMenuItem* BackupItem = nullptr;  // "Сохранить &резервную копию..."
    TMenuItem* RestoreItem = nullptr; // "Вос&становить из копии...", disabled during a test
    TMenuItem* DataSeparator2 = nullptr;
    TMenuItem* DatabaseItem = nullptr; // "О &базе данных..."
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TRadioButton* RadioButton1 = nullptr;
    TRadioButton* RadioButton2 = nullptr;
    TRadioButton* RadioButton3 = nullptr;
    TLabel* Label1 = nullptr;
    TProgressBar* ProgressBar1 = nullptr;
    TLabel* Label2 = nullptr;
    TPrinterSetupDialog* PrinterSetupDialog1 = nullptr;
    TPrintDialog* PrintDialog1 = nullptr;
    TFindDialog* FindDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr; // the backup's file
    TOpenDialog* OpenDialog1 = nullptr; // the copy to restore
    std::unique_ptr<TExportForm> ExportForm1;
    std::unique_ptr<TReportsForm> ReportsForm1;
    std::unique_ptr<TDatabaseForm> DatabaseForm1;
    TDBGrid* DBGrid1 = nullptr;
    TRichEdit* RichEdit1 = nullptr;

    // Event handlers.
    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void N3Click(TObject* sender);
    void N4Click(TObject* sender);
    void N6Click(TObject* sender);
    void N1Click(TObject* sender); // the handler of N7
    void N9Click(TObject* sender);
    void N12Click(TObject* sender);
    void Button1Click(TObject* sender);
    void Button2Click(TObject* sender);
    void Query1AfterScroll(TDataSet* dataSet);
    void Query1CalcFields(TDataSet* dataSet);
    void DBGrid1KeyDown(TObject* sender, int& key, Qt::KeyboardModifiers shift);
    void FindItemClick(TObject* sender);
    void DeleteItemClick(TObject* sender);
    void FindDialog1Find(TObject* sender);
    void ExportItemClick(TObject* sender);
    void ReportsItemClick(TObject* sender);
    void BackupItemClick(TObject* sender);
    void RestoreItemClick(TObject* sender);
    void DatabaseItemClick(TObject* sender);

    int CurrentQuestion() const { return N1->Tag(); }
    // The points that a run takes for each question it finds, read at once: what the check
    // before a run sums.
    std::vector<TQuestionPoints> PointsOfQuestions();

protected:
    // The steps of a run without its dialog, which the benchmarks time on the real window.
    void SetCurrentQuestion(int question) { N1->SetTag(question); }
    bool ScoresCanBeStored();
    void StartRecord();
    bool FindOwnRecord(const QVariantList& values);
    QVariantList RespondentValues() const;

private:
    void OfferNewDatabase();
    void OpenDatabase();
    // The error of a command that needs the database while it is not connected, and the
    // connection such a command works on.
    EDatabaseError NotConnected() const;
    TDriverConnection& ConnectedDriver() const;
    // An item of the form's menus, under parent when there is one.
    TMenuItem* AddItem(TMenuItem* parent, const QString& name, const QString& caption,
                       const QKeySequence& shortCut = QKeySequence());
    void CreateDataMenu();
    // Closes the queries and the connection while the job replaces what they read, and
    // opens them again afterwards, the results view with them.
    void ReopenAfter(const std::function<void()>& job);
    void ShowQuestion();
    bool LocateQuestion(int question);
    std::set<int> QuestionsHeld() const;
    QString BuildInterpretation();
    const std::vector<TScaleTexts>& ScaleTexts();
    bool AskPassword(const TPasswordRequest& request, QString& password);
    bool CurrentTestUnfinished();
    void ShowInterpretation();
    void HideQuestionControls();
    void ReturnToIdle();
    bool RecordStillOwn();
    void EndReplacedRun();
    void DeleteRespondent();
    void UpdateRecordCommands();

    int Scores[18] = {}; // [0] the total, [1]..[17] the scales
    // The record of the run in progress: its Runs key (none when the database has no such
    // table), whether its Answers keeps seconds, and the choice 1..3 and the seconds of each
    // question answered so far.
    QVariant RunKey;
    bool RunKeepsSeconds = false;
    TRunAnswers Answers;
    // The time of the question on screen runs from its first showing (F3 shows it again) to
    // its answer, on the monotonic clock: a change of the wall clock does not enter it.
    int TimedQuestion = 0;
    QElapsedTimer QuestionClock;
    // What the run wrote at its start, as the database keeps it: the 22 values of its
    // respondent's record and the moment its Runs row says it started. Before the scores are
    // stored the record and the row must still hold them, or they are another's.
    QVariantList OwnRecord;
    QDateTime RunStarted;
    // The points the last check read for the questions of Query2, under Balls' mark.
    TReadUnderMark<std::vector<TQuestionPoints>> CheckedPoints;
    // The scales' texts the last interpretation read from Query4 and Query5, under Table2's.
    TReadUnderMark<std::vector<TScaleTexts>> CheckedTexts;
    // The passwords the server took in this run, by whom and where they are for: held in
    // memory only, so that a connection made again does not ask again.
    std::map<QString, QString> HeldPasswords;
    // The text whose search has gone on from the first record once since the find dialog
    // came up: it is said only the first time.
    QString WrappedText;
    // What the database keeps of the runs, looked up once per opening of Query1 on a
    // connection rather than at every move through the grid or deletion: whether it has the
    // runs' tables, and whether its Answers keeps seconds, both in one look. A restore or an
    // upgrade by this program makes a new connection; one by another program is seen at the
    // next opening.
    struct TRunSchemaSeen {
        quint64 Connection = 0;
        std::optional<TRunSchema> Schema;
    };
    TRunSchemaSeen RunSchemaSeen;
    // While a deletion's transaction is open the next record's interpretation waits for its
    // end: its reads would hold the transaction open longer, each statement made afresh.
    bool InterpretationHeld = false;
    bool InterpretationDue = false;
    const TRunSchema& RunSchema(TDriverConnection& connection);
    TDriverConnection* RunTablesConnection();
};

extern TForm1* Form1;
