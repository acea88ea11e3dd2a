#include "windows/newtest.h"

#include "assets/Pictures.h"
#include "database/Content.h"
#include "database/Find.h"
#include "database/Interpretation.h"
#include "jobs/Prepare.h"
#include "jobs/Shown.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "report/Report.h"
#include "windows/about.h"
#include "windows/dbinfo.h"
#include "windows/export.h"
#include "windows/files.h"
#include "windows/reports.h"
#include "windows/user.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <optional>

TForm1* Form1 = nullptr;

namespace {

// The fields by which a run finds its respondent's record again, in the order of the values
// that RespondentValues gives.
const QString RespondentFields = "FIO;Gender;Birthday;Status;S1;S2;S3;S4;S5;S6;S7;S8;S9;S10;"
                                 "S11;S12;S13;S14;S15;S16;S17;Balls";

QString ScoreField(int scale) {
    return "S" + QString::number(scale);
}

// Whether the current record of the data set holds the values of RespondentFields, read as
// the data set reads them.
bool RecordHolds(const TDataSet& dataSet, const QVariantList& values) {
    const QStringList names = RespondentFields.split(';');
    for (int i = 0; i < names.size(); ++i) {
        const TField* field = dataSet.FieldByName(names[i]);
        const bool same = field->DataType() == TFieldType::ftDateTime
                              ? field->AsDate() == values[i].toDate()
                              : field->Value() == field->CompareValue(values[i]);
        if (!same)
            return false;
    }
    return true;
}

template <class T>
T* AddControl(QWidget* parent, const QString& name, int left, int top, int width, int height) {
    auto* control = new T(parent);
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetVisible(false);
    return control;
}

} // namespace

TMenuItem* TForm1::AddItem(TMenuItem* parent, const QString& name, const QString& caption,
                           const QKeySequence& shortCut) {
    auto* item = new TMenuItem(this);
    item->SetName(name);
    item->SetCaption(caption);
    if (!shortCut.isEmpty())
        item->SetShortCut(shortCut);
    if (parent)
        parent->Add(item);
    return item;
}

TForm1::TForm1(QWidget* owner) : TForm(owner) {
    SetName("Form1");
    SetCaption("Программа тестирования");
    SetBorderStyle(TBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(TPosition::poScreenCenter);
    SetShowHint(true);
    SetFont("MS Sans Serif", 13);
    SetIcon(ProgramIcon());

    MainMenu1 = new TMainMenu(this);
    MainMenu1->setObjectName("MainMenu1");
    N1 = AddItem(nullptr, "N1", "&Тест");
    MainMenu1->Add(N1);
    N3 = AddItem(N1, "N3", "&Начать тестирование...", QKeySequence(Qt::Key_F3));
    N4 = AddItem(N1, "N4", "&Результаты тестов");
    N5 = AddItem(N1, "N5", "-");
    N6 = AddItem(N1, "N6", "&Установки принтера...");
    N7 = AddItem(N1, "N7", "&Печать результатов");
    N7->SetEnabled(false);
    N8 = AddItem(N1, "N8", "-");
    N9 = AddItem(N1, "N9", "&Выход", QKeySequence(Qt::ALT | Qt::Key_F4));
    // The data menu stands between "&Тест" and "&Помощь"; its items are made below.
    DataMenu = AddItem(nullptr, "DataMenu", "&Данные");
    MainMenu1->Add(DataMenu);
    N2 = AddItem(nullptr, "N2", "&Помощь");
    MainMenu1->Add(N2);
    N10 = AddItem(N2, "N10", "&Индекс", QKeySequence(Qt::Key_F1));
    N10->SetEnabled(false);
    N11 = AddItem(N2, "N11", "-");
    N12 = AddItem(N2, "N12", "&О программе", QKeySequence(Qt::CTRL | Qt::Key_F1));
    // The jobs on the respondents, enabled while the results view shows them.
    FindItem =
        AddItem(DataMenu, "FindItem", "&Найти испытуемого...", QKeySequence(Qt::CTRL | Qt::Key_F));
    FindItem->SetEnabled(false);
    DeleteItem =
        AddItem(DataMenu, "DeleteItem", "&Удалить испытуемого...", QKeySequence(Qt::Key_Delete));
    DeleteItem->SetEnabled(false);
    CreateDataMenu();
    N1->SetTag(0);
    N3->OnClick = [this](TObject* sender) { N3Click(sender); };
    N4->OnClick = [this](TObject* sender) { N4Click(sender); };
    N6->OnClick = [this](TObject* sender) { N6Click(sender); };
    N7->OnClick = [this](TObject* sender) { N1Click(sender); };
    N9->OnClick = [this](TObject* sender) { N9Click(sender); };
    N12->OnClick = [this](TObject* sender) { N12Click(sender); };
    FindItem->OnClick = [this](TObject* sender) { FindItemClick(sender); };
    DeleteItem->OnClick = [this](TObject* sender) { DeleteItemClick(sender); };
    SetMenu(MainMenu1);
    SetClientSize(601, 377);

    Button1 = AddControl<TButton>(this, "Button1", 169, 345, 104, 24);
    Button1->SetCaption("Ответить");
    Button1->SetDefault(true);
    Button1->SetTabOrder(0);
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Button2 = AddControl<TButton>(this, "Button2", 304, 345, 105, 24);
    Button2->SetCaption("Отменить");
    Button2->SetTabOrder(1);
    Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };

    GroupBox1 = AddControl<TGroupBox>(this, "GroupBox1", 25, 144, 544, 177);
    GroupBox1->SetCaption(" Варианты ответов ");
    GroupBox1->SetTabOrder(2);
    // The answers show with their group box; only the box itself is hidden.
    TRadioButton** answers[] = {&RadioButton1, &RadioButton2, &RadioButton3};
    for (int i = 0; i < 3; ++i) {
        auto* answer = new TRadioButton(GroupBox1);
        answer->SetName("RadioButton" + QString::number(i + 1));
        answer->SetBounds(9, 32 + 48 * i, 528, 33);
        answer->SetCaption("RadioButton" + QString::number(i + 1));
        answer->SetChecked(false);
        answer->SetTabOrder(i);
        *answers[i] = answer;
    }

    Label1 = AddControl<TLabel>(this, "Label1", 25, 64, 552, 65);
    Label1->SetAutoSize(false);
    Label1->SetWordWrap(true);
    Label1->SetCaption("Label1");
    Label1->SetBounds(25, 64, 552, 65);

    ProgressBar1 = AddControl<TProgressBar>(this, "ProgressBar1", 368, 0, 201, 17);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(QuestionCount);
    ProgressBar1->SetTabOrder(3);

    Label2 = AddControl<TLabel>(this, "Label2", 368, 25, 41, 16);
    Label2->SetCaption("Label2");

    PrinterSetupDialog1 = new TPrinterSetupDialog(this);
    PrinterSetupDialog1->setObjectName("PrinterSetupDialog1");
    PrintDialog1 = new TPrintDialog(this);
    PrintDialog1->setObjectName("PrintDialog1");
    FindDialog1 = new TFindDialog(this);
    FindDialog1->setObjectName("FindDialog1");
    FindDialog1->OnFind = [this](TObject* sender) { FindDialog1Find(sender); };
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");

    // A server that asks for a password is answered from the window.
    SetPasswordProvider([this](const TPasswordRequest& request, QString& password) {
        return AskPassword(request, password);
    });
    CreateTestDatabase(this, *this);
    // Questions read anew may be others: the points of the last check no longer count.
    Query2->AfterOpen = [this](TDataSet*) { CheckedPoints.Forget(); };
    Query4->AfterOpen = [this](TDataSet*) { CheckedTexts.Forget(); };
    Query1->AfterOpen = [this](TDataSet* dataSet) {
        // A database upgraded meanwhile is seen at the next opening.
        RunSchemaSeen = TRunSchemaSeen();
        Query1AfterScroll(dataSet);
    };
    Query1->AfterScroll = [this](TDataSet* dataSet) { Query1AfterScroll(dataSet); };
    Query1->OnCalcFields = [this](TDataSet* dataSet) { Query1CalcFields(dataSet); };

    DBGrid1 = AddControl<TDBGrid>(this, "DBGrid1", 24, 56, 545, 169);
    DBGrid1->SetTabOrder(4);
    DBGrid1->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
    DBGrid1->SetTitleFont(font());
    struct GridColumn {
        const char* field;
        const char* title;
    };
    const GridColumn columns[] = {{"FIO", "Фамилия"},
                                  {"GenderText", "Пол"},
                                  {"Birthday", "Дата рождения"},
                                  {"Status", "Должность"},
                                  {"S1", "MD"},
                                  {"S2", "A"},
                                  {"S3", "B"},
                                  {"S4", "C"},
                                  {"S5", "E"},
                                  {"S6", "F"},
                                  {"S7", "G"},
                                  {"S8", "H"},
                                  {"S9", "I"},
                                  {"S10", "L"},
                                  {"S11", "M"},
                                  {"S12", "N"},
                                  {"S13", "O"},
                                  {"S14", "Q1"},
                                  {"S15", "Q2"},
                                  {"S16", "Q3"},
                                  {"S17", "Q4"},
                                  {"Balls", "Сумма"}};
    for (const GridColumn& shown : columns) {
        TColumn* column = DBGrid1->AddColumn();
        column->SetFieldName(shown.field);
        column->SetTitleCaption(QString::fromUtf8(shown.title));
        column->SetReadOnly(true);
        if (column->FieldName() == "GenderText")
            column->SetAlignment(TAlignment::taCenter);
    }
    DBGrid1->SetDataSource(DataSource1);
    DBGrid1->OnKeyDown = [this](TObject* sender, int& key, Qt::KeyboardModifiers shift) {
        DBGrid1KeyDown(sender, key, shift);
    };

    RichEdit1 = AddControl<TRichEdit>(this, "RichEdit1", 24, 232, 545, 89);
    RichEdit1->SetTabOrder(5);
    RichEdit1->SetReadOnly(true);
    RichEdit1->SetScrollBars(TScrollStyle::ssBoth);
    RichEdit1->SetWordWrap(true);
    RichEdit1->SetText(QString());

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
}

TForm1::~TForm1() {
    SetPasswordProvider({});
    if (Form1 == this)
        Form1 = nullptr;
}

// ---- Opening and closing the database ------------------------------------------------------

void TForm1::FormCreate(TObject* sender) {
    if (!Database1->Connected())
        OfferNewDatabase();
    OpenDatabase();
}

// Connects and opens the queries that are not open yet, masters before their details: at
// start-up, and again at each command that needs the database, so that a database that has
// become reachable meanwhile (made, restored, its server back) is used without a restart.
void TForm1::OpenDatabase() {
    if (!Database1->Connected())
        Database1->Open();
    for (TQuery* query : {Query1, Query2, Query3, Query4, Query5})
        if (!query->Active())
            query->Open();
}

EDatabaseError TForm1::NotConnected() const {
    return EDatabaseError("База данных «" + Database1->AliasName() + "» не подключена.");
}

TDriverConnection& TForm1::ConnectedDriver() const {
    TDriverConnection* connection = Database1->Connection();
    if (connection == nullptr)
        throw NotConnected();
    return *connection;
}

// On the first start the embedded default database is not there yet: it is made, when the
// user agrees, exactly as testing-db init makes it. An alias of the user's own, or a server,
// is never made here.
void TForm1::OfferNewDatabase() {
    const TAliasTarget target = ResolveAlias(Database1->AliasName());
    if (!target.EmbeddedDefault || QFileInfo::exists(target.Path))
        return;
    const QString question = "База данных не найдена: " + Shown(target.Path) +
                             ". Создать новую базу данных с образцом вопросника?";
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbYesNo, mbYes) != mrYes)
        return;
    TInitOptions options;
    options.Alias = Database1->AliasName();
    InitDatabase(options);
}

// The server's password is asked for once in a run: a connection made again takes the one
// given before, until the server refuses it.
bool TForm1::AskPassword(const TPasswordRequest& request, QString& password) {
    const QString whom = request.Prompt();
    const auto held = HeldPasswords.find(whom);
    if (held != HeldPasswords.end()) {
        if (!request.Refused) {
            password = held->second;
            return true;
        }
        HeldPasswords.erase(held);
    }
    if (request.Refused)
        ShowMessage("Пароль не подошёл.");
    if (!InputPassword(whom, password))
        return false;
    HeldPasswords[whom] = password;
    return true;
}

void TForm1::FormDestroy(TObject* sender) {
    // Details before their masters, the connection last.
    for (TQuery* query : {Query5, Query4, Query3, Query2, Query1})
        if (query->Active())
            query->Close();
    if (Database1->Connected())
        Database1->Close();
}

// ---- Commands that belong to no test ------------------------------------------------------

void TForm1::N6Click(TObject* sender) {
    PrinterSetupDialog1->Execute();
}

// Prints the report of the respondent on the grid's current row to the printer chosen in the
// dialog. Printing to a file writes it whole or not at all.
void TForm1::N1Click(TObject* sender) {
    // Printing to a file proposes the name a saved report of this respondent takes.
    if (Query1->Active() && !Query1->IsEmpty())
        PrintDialog1->SetFileName(DatedDocument(Query1->FieldByName("FIO")->AsString(), "pdf"));
    if (!PrintDialog1->Execute())
        return;
    if (!Query1->Active() || Query1->IsEmpty())
        return;
    const TRespondentReport report = CurrentRespondentReport(*this);
    QPrinter& printer = Printer();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        bool given = false;
        WriteReportPdf(printer.outputFileName(), [&](TRespondentReport& next) {
            if (given)
                return false;
            next = report;
            return given = true;
        });
        return;
    }
    // The report is laid out on A4; the user's page settings stay theirs afterwards.
    const QPageLayout chosen = printer.pageLayout();
    {
        const auto restore = qScopeGuard([&] { printer.setPageLayout(chosen); });
        printer.setDocName(ReportTitle(report));
        TReportDocument document(printer);
        document.Add(report);
        document.Finish();
    }
    if (printer.printerState() == QPrinter::Error)
        throw Exception("Принтер «" + printer.printerName() + "» не напечатал отчёт.");
}

void TForm1::N9Click(TObject* sender) {
    Close();
}

void TForm1::N12Click(TObject* sender) {
    AboutBox->ShowModal();
}

// ---- Results view ---------------------------------------------------------------------------

void TForm1::N4Click(TObject* sender) {
    OpenDatabase();
    N4->SetEnabled(false);
    DBGrid1->SetVisible(true);
    RichEdit1->SetVisible(true);
    // The grid takes the keyboard also when the interpretation fails.
    const auto focusGrid = qScopeGuard([this] { SetActiveControl(DBGrid1); });
    ShowInterpretation();
    UpdateRecordCommands();
}

// A record whose scores cannot be read shows no interpretation, rather than the one of the
// record shown before it; the failure is reported as always.
void TForm1::ShowInterpretation() {
    try {
        RichEdit1->SetText(BuildInterpretation());
    } catch (...) {
        RichEdit1->SetText(QString());
        throw;
    }
}

// The results of one respondent can be printed, and the respondent deleted, exactly while the
// view shows one; the search goes while the view is shown.
void TForm1::UpdateRecordCommands() {
    const bool shown = DBGrid1->Visible();
    const bool record = shown && Query1->Active() && !Query1->IsEmpty();
    N7->SetEnabled(record);
    FindItem->SetEnabled(shown);
    DeleteItem->SetEnabled(record);
}

QString TForm1::BuildInterpretation() {
    if (CurrentTestUnfinished())
        return "Тестирование не завершено: толкование не составляется.";
    const std::array<TSmallintField*, ScaleCount> scores = ScoreFields();
    const auto score = [&scores](int k) { return scores[size_t(k)]->AsInteger(); };
    return InterpretationText(InterpretScores(ScaleTexts(), score, [this](int k) {
        ShowMessage("База данных повреждена! Не найден вывод для фактора " + QString::number(k) +
                    "!");
        Close();
    }));
}

// Texts read before are taken again while the engine's change mark of Table2 says that nobody
// has changed the table since, on this connection or any other; the conclusions are Query4's,
// read at its opening, which forgets the texts. An engine without such a mark has them read
// at every rebuild: on a server, a statement for each scale.
const std::vector<TScaleTexts>& TForm1::ScaleTexts() {
    return CheckedTexts.Get(Database1->Connection(), "Table2",
                            [this] { return ReadScaleTexts(*Query4, *Query5); });
}

// The zeros of an abandoned test read as a real profile: the view does not interpret them. A
// record stored before runs were recorded, or a database without their tables, keeps its texts.
bool TForm1::CurrentTestUnfinished() {
    TDriverConnection* connection = Database1->Connection();
    if (connection == nullptr || !Query1->Active() || Query1->IsEmpty())
        return false;
    return RunTablesConnection() != nullptr &&
           IsUnfinished(LatestRun(*connection, Query1->RowKey()));
}

const TRunSchema& TForm1::RunSchema(TDriverConnection& connection) {
    if (RunSchemaSeen.Connection != connection.Serial() || !RunSchemaSeen.Schema)
        RunSchemaSeen = {connection.Serial(), ReadRunSchema(connection)};
    return *RunSchemaSeen.Schema;
}

// The connection when its database keeps the runs' tables; none otherwise.
TDriverConnection* TForm1::RunTablesConnection() {
    TDriverConnection* connection = Database1->Connection();
    if (connection == nullptr)
        return nullptr;
    return RunSchema(*connection).Tables ? connection : nullptr;
}

void TForm1::Query1AfterScroll(TDataSet* dataSet) {
    if (!RichEdit1->Visible())
        return;
    if (InterpretationHeld) {
        InterpretationDue = true;
        return;
    }
    ShowInterpretation();
    UpdateRecordCommands();
}

void TForm1::Query1CalcFields(TDataSet* dataSet) {
    const bool woman = Query1->FieldByName("Gender")->AsBoolean();
    Query1->FieldByName("GenderText")->SetAsString(woman ? "Ж" : "М");
}

void TForm1::DBGrid1KeyDown(TObject* sender, int& key, Qt::KeyboardModifiers shift) {
    if (key != Qt::Key_Delete || shift != Qt::NoModifier)
        return;
    key = 0;
    DeleteRespondent();
}

// Clears out a respondent, typically the zero-score record of an abandoned test.
void TForm1::DeleteRespondent() {
    if (!Query1->Active() || Query1->IsEmpty())
        return;
    const QString name = Query1->FieldByName("FIO")->AsString();
    const QString question =
        "Удалить испытуемого «" + name + "» и результаты его тестирования из базы данных?";
    // Nothing is deleted by a hasty Enter.
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOKCancel, mbCancel) != mrOk)
        return;
    // The record goes with its runs and answers, or nothing goes. Deleting moves to the
    // next record, whose text the after-scroll event shows once the transaction is over.
    TDriverConnection* connection = RunTablesConnection();
    InterpretationHeld = connection != nullptr;
    InterpretationDue = false;
    const auto showHeld = [this] {
        InterpretationHeld = false;
        if (InterpretationDue) {
            InterpretationDue = false;
            Query1AfterScroll(Query1);
        }
    };
    try {
        std::optional<TTransaction> transaction;
        if (connection != nullptr) {
            transaction.emplace(*connection);
            DeleteRuns(*connection, Query1->RowKey());
        }
        Query1->Delete();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        try {
            showHeld();
        } catch (...) {
            // The failure being reported is the one that matters.
        }
        throw;
    }
    showHeld();
    UpdateRecordCommands();
}

void TForm1::DeleteItemClick(TObject* sender) {
    OpenDatabase();
    DeleteRespondent();
}

// ---- Finding a respondent -------------------------------------------------------------------

void TForm1::FindItemClick(TObject* sender) {
    OpenDatabase();
    WrappedText.clear();
    FindDialog1->Execute();
    SetActiveControl(DBGrid1);
}

// The next respondent after the current one whose name holds the text, from the first one
// when none follows; the grid moves to it and the interpretation follows.
void TForm1::FindDialog1Find(TObject* sender) {
    const QString text = FindDialog1->FindText().trimmed();
    if (!Query1->Active())
        throw NotConnected();
    TDriverConnection& connection = ConnectedDriver();
    const QVariant current = Query1->IsEmpty() ? QVariant() : Query1->RowKey();
    QVariant found = FindRespondentAfter(connection, text, current);
    bool wrapped = false;
    if (!found.isValid() && current.isValid()) {
        found = FindRespondentAfter(connection, text, QVariant(), current);
        wrapped = found.isValid();
    }
    // A respondent another workstation added since the list was read is in it once it is
    // read again.
    if (found.isValid() && !Query1->LocateKey(found)) {
        Query1->Close();
        Query1->Open();
        if (!Query1->LocateKey(found))
            found = QVariant();
    }
    if (!found.isValid()) {
        ShowMessage("Испытуемый «" + text + "» не найден.");
        return;
    }
    if (wrapped && WrappedText.compare(text, Qt::CaseInsensitive) != 0) {
        WrappedText = text;
        ShowMessage("Поиск продолжен с начала списка.");
    }
}

// ---- Questionnaire run ----------------------------------------------------------------------

void TForm1::N3Click(TObject* sender) {
    if (CurrentQuestion() == 0) {
        OpenDatabase();
        if (!ScoresCanBeStored())
            return;
        if (Form3->ShowModal() != mrOk)
            return;
        N4->SetEnabled(false);
        DBGrid1->SetVisible(false);
        RichEdit1->SetVisible(false);
        UpdateRecordCommands();
        std::fill(std::begin(Scores), std::end(Scores), 0);
        Answers = TRunAnswers();
        TimedQuestion = 0;
        RunKey = QVariant();
        bool found = false;
        try {
            StartRecord();
            found = FindOwnRecord(OwnRecord);
        } catch (...) {
            // The application shows the error; the run must not go on without its record.
            ReturnToIdle();
            throw;
        }
        if (!found) {
            ShowMessage("Не удалось найти в базе данных запись испытуемого, добавленную для "
                        "этого тестирования. Тестирование не начато.");
            ReturnToIdle();
            return;
        }
    }
    if (CurrentQuestion() > 0)
        ShowQuestion();
}

// A test whose sums its record's 16-bit scores cannot hold would be lost at the last answer,
// so none is started over such points: the operator hears why before a respondent is asked
// for anything, and nothing is written.
bool TForm1::ScoresCanBeStored() {
    // Missing questions and points are reported when the run comes to them.
    const QStringList overflows = ScoreOverflows(PointsOfQuestions());
    if (overflows.isEmpty())
        return true;
    ShowMessage("Тестирование не начато: с очками ответов, записанными в базе данных, "
                "результат теста нельзя будет сохранить (" +
                overflows.join("; ") +
                "). Исправьте очки в таблице Balls; testing-db check назовёт, что не так.");
    return false;
}

// Points read before are taken again while the engine's change mark of Balls says that nobody
// has changed the table since, on this connection or any other (another workstation's import
// included); an engine without such a mark has them read at every start.
std::vector<TQuestionPoints> TForm1::PointsOfQuestions() {
    TDriverConnection& connection = ConnectedDriver();
    // A closed Query2 holds no questions to keep points for.
    if (!Query2->Active())
        CheckedPoints.Forget();
    return CheckedPoints.Get(&connection, "Balls",
                             [&] { return StoredPoints(connection, QuestionsHeld()); });
}

// The questions that the run finds in Query2, read as its finds read them, without moving it
// (which would run Query3 for each). The rows are read only until every question is found, as
// the finds stop at the first row that holds their number.
std::set<int> TForm1::QuestionsHeld() const {
    std::set<int> held;
    const TField* number = Query2->FieldByName("Question");
    for (int recNo = 1; recNo <= Query2->RecordCount() && int(held.size()) < QuestionCount;
         ++recNo) {
        const QVariant value = Query2->ValueAt(recNo, number);
        if (value.isValid() && value.toInt() >= 1 && value.toInt() <= QuestionCount)
            held.insert(value.toInt());
    }
    return held;
}

// The respondent's details as the dialog holds them: FIO, Gender, Birthday, Status.
QVariantList TForm1::RespondentValues() const {
    const QDate birthday(Form3->ComboBox4->Text().toInt(), Form3->ComboBox3->ItemIndex() + 1,
                         Form3->ComboBox2->ItemIndex() + 1);
    // Texts as the database keeps them: cut to their fields' widths.
    QVariantList values{Query1->FieldByName("FIO")->Coerce(Form3->Edit1->Text()),
                        Form3->ComboBox1->ItemIndex() == 1, birthday,
                        Query1->FieldByName("Status")->Coerce(Form3->Edit2->Text())};
    for (int i = 0; i <= ScaleCount; ++i)
        values.append(0);
    return values;
}

// Appends the respondent's record with zero scores and, where the database keeps them, the
// run's Runs row with it in one transaction; stores them and re-reads Query1. The values
// written stay in OwnRecord, by which the run knows its record again.
void TForm1::StartRecord() {
    OwnRecord = RespondentValues();
    const QVariantList& values = OwnRecord;
    Query1->Append();
    Query1->FieldByName("FIO")->SetAsString(Form3->Edit1->Text());
    Query1->FieldByName("Gender")->SetAsBoolean(values[1].toBool());
    Query1->FieldByName("Birthday")->SetAsDate(values[2].toDate());
    Query1->FieldByName("Status")->SetAsString(Form3->Edit2->Text());
    for (int k = 1; k <= ScaleCount; ++k)
        Query1->FieldByName(ScoreField(k))->SetAsInteger(0);
    Query1->FieldByName("Balls")->SetAsInteger(0);
    TDriverConnection* connection = RunTablesConnection();
    RunKeepsSeconds = connection != nullptr && RunSchema(*connection).Seconds;
    std::optional<TTransaction> transaction;
    if (connection != nullptr)
        transaction.emplace(*connection);
    try {
        Query1->Post();
        if (transaction) {
            RunStarted = QDateTime::currentDateTime();
            RunKey = StartRun(*connection, Query1->LastInsertedKey(), RunStarted);
            transaction->Commit();
        }
    } catch (...) {
        RunKey = QVariant();
        // A record posted and then rolled back with its run must leave the rows read too.
        const bool posted = Query1->State() == TDataSetState::dsBrowse;
        transaction.reset();
        if (posted) {
            try {
                Query1->Close();
                Query1->Open();
            } catch (...) {
                // The failure being reported is the one that matters.
            }
        }
        throw;
    }
    Query1->Close();
    Query1->Open();
}

// Makes the record this run stored the current one, when it holds the details given as the
// database keeps them. Another respondent with the same details and zero scores (an abandoned
// test, or a run of another workstation) may come first in the table; the key of the row this
// query inserted finds ours at once, without a search by the details.
bool TForm1::FindOwnRecord(const QVariantList& values) {
    const QVariant own = Query1->LastInsertedKey();
    if (!own.isValid())
        return Query1->Locate(RespondentFields, values);
    return Query1->LocateKey(own) && RecordHolds(*Query1, values);
}

// Finds the question in Query2, which brings its points into Query3; a missing question is
// reported as damage and closes the window.
bool TForm1::LocateQuestion(int question) {
    if (Query2->Locate("Question", question))
        return true;
    ShowMessage("База данных повреждена! Не найден вопрос " + QString::number(question) + "!");
    Close();
    return false;
}

void TForm1::ShowQuestion() {
    const int question = CurrentQuestion();
    if (!LocateQuestion(question))
        return;
    Label1->SetCaption(Query2Label->AsString());
    RadioButton1->SetCaption(Query2A->AsString());
    RadioButton2->SetCaption(Query2B->AsString());
    RadioButton3->SetCaption(Query2C->AsString());
    if (!Label1->Visible())
        Label1->SetVisible(true);
    if (!GroupBox1->Visible())
        GroupBox1->SetVisible(true);
    if (!ProgressBar1->Visible()) {
        ProgressBar1->SetMin(1);
        ProgressBar1->SetMax(QuestionCount);
        ProgressBar1->SetVisible(true);
    }
    if (!Label2->Visible()) {
        Label2->SetCaption(Query1->FieldByName("FIO")->AsString());
        Label2->SetVisible(true);
    }
    if (!Button1->Visible())
        Button1->SetVisible(true);
    if (!Button2->Visible())
        Button2->SetVisible(true);
    ProgressBar1->SetPosition(question);
    if (TimedQuestion != question) {
        TimedQuestion = question;
        QuestionClock.start();
    }
    RadioButton1->SetChecked(true);
    if (N7->Enabled())
        N7->SetEnabled(false);
    if (RestoreItem->Enabled())
        RestoreItem->SetEnabled(false);
    SetActiveControl(RadioButton1);
}

void TForm1::Button1Click(TObject* sender) {
    const int question = CurrentQuestion();
    // A move to the next question that failed (the server lost, say) leaves the points of
    // another question, or none, in Query3: this question is looked up again first.
    if (!Query3->Active() || Query2Question->AsInteger() != question) {
        if (!LocateQuestion(question))
            return;
    }
    if (Query3Question->IsNull()) {
        ShowMessage("База данных повреждена! Не найдены баллы для вопроса " +
                    QString::number(question) + "!");
        Close();
        return;
    }
    const int scale = ScaleOfQuestion(question);
    const int choice = RadioButton1->Checked() ? 1 : RadioButton2->Checked() ? 2 : 3;
    Answers.Choices[question - 1] = choice;
    Answers.Seconds[question - 1] = QuestionClock.nsecsElapsed() / 1e9;
    const TField* pointsOfChoice = choice == 1 ? Query3A1 : choice == 2 ? Query3B1 : Query3C1;
    const int points = pointsOfChoice->AsInteger();
    Scores[scale] += points;
    Scores[0] += points;
    try {
        if (question != QuestionCount) {
            SetCurrentQuestion(question + 1);
            ShowQuestion();
            return;
        }
        // The answers, the finish time and the scores are stored together or not at all,
        // and only into the run's own record and row.
        TDriverConnection* connection = Database1->Connection();
        std::optional<TTransaction> transaction;
        if (connection != nullptr)
            transaction.emplace(*connection);
        const bool ownRun =
            !RunKey.isValid() || connection == nullptr ||
            FinishRun(*connection, RunKey.toLongLong(), Query1->RowKey(), RunStarted,
                      QDateTime::currentDateTime(), Answers, RunKeepsSeconds);
        if (!ownRun || !RecordStillOwn()) {
            transaction.reset();
            EndReplacedRun();
            return;
        }
        Query1->Edit();
        for (int k = 1; k <= ScaleCount; ++k)
            Query1->FieldByName(ScoreField(k))->SetAsInteger(Scores[k]);
        Query1->FieldByName("Balls")->SetAsInteger(Scores[0]);
        Query1->Post();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // The answer stays on screen unscored, so that answering it again after the error
        // box takes its points once and the run goes on from the question shown.
        SetCurrentQuestion(question);
        Scores[scale] -= points;
        Scores[0] -= points;
        if (Query1->State() == TDataSetState::dsEdit)
            Query1->Cancel();
        throw;
    }
    SetCurrentQuestion(0);
    HideQuestionControls();
    if (!N7->Enabled())
        N7->SetEnabled(true);
    N4Click(sender);
}

void TForm1::Button2Click(TObject* sender) {
    if (MessageDlg("Вы действительно хотите прервать тестирование?", TMsgDlgType::mtConfirmation,
                   mbOKCancel) != mrOk) {
        // The keyboard goes back to the chosen answer: left on «Отменить», the next Enter
        // (the key that answers) would ask again, and a second Enter, the box's OK, would
        // throw the test away.
        TRadioButton* chosen = RadioButton2->Checked()   ? RadioButton2
                               : RadioButton3->Checked() ? RadioButton3
                                                         : RadioButton1;
        SetActiveControl(chosen);
        return;
    }
    SetCurrentQuestion(0);
    HideQuestionControls();
    N4->SetEnabled(true);
}

void TForm1::HideQuestionControls() {
    RestoreItem->SetEnabled(true);
    for (TControl* control : std::initializer_list<TControl*>{Label1, GroupBox1, ProgressBar1,
                                                              Label2, Button1, Button2})
        if (control->Visible())
            control->SetVisible(false);
}

// The run's respondent record as the database holds it now, not as Query1 read it at the
// start: still there, with the details the run wrote and its scores still 0.
bool TForm1::RecordStillOwn() {
    TDriverConnection& connection = ConnectedDriver();
    TQuery record(nullptr);
    record.SetDatabaseName(Query1->DatabaseName());
    record.SetSQL(
        {"select * from Employer where " + connection.RowKeyExpression("Employer") + " = :RowKey"});
    record.ParamByName("RowKey")->SetValue(Query1->RowKey());
    record.Open();
    return !record.IsEmpty() && RecordHolds(record, OwnRecord);
}

// The record or the run row was replaced while the test ran (a restore from a copy, another
// program): the scores would land in someone else's record, so nothing is stored and the
// run ends. Query1 is read again, so that the results view shows what the database holds.
void TForm1::EndReplacedRun() {
    ShowMessage("Результаты тестирования испытуемого «" + Label2->Caption() +
                "» не сохранены: пока шло тестирование, его запись в базе данных заменили "
                "другой или удалили (например, базу данных восстановили из копии или изменили "
                "другой программой). Ничего из этого тестирования не записано; проведите его "
                "заново.");
    SetCurrentQuestion(0);
    HideQuestionControls();
    N4->SetEnabled(true);
    RunKey = QVariant();
    Query1->Close();
    Query1->Open();
}

// A run that could not get its record under way: no test is running, the results stay hidden.
void TForm1::ReturnToIdle() {
    try {
        if (Query1->State() == TDataSetState::dsInsert || Query1->State() == TDataSetState::dsEdit)
            Query1->Cancel();
    } catch (...) {
        // The failure being reported is the one that matters.
    }
    SetCurrentQuestion(0);
    HideQuestionControls();
    N4->SetEnabled(true);
}
