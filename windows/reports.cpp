/*
 * Asks whose report goes into a PDF and under what file name; it gathers the answers and writes no
 * file itself. Execute sets the form up for the current respondent, RadioButtonClick proposes a
 * name for each choice, and Button1Click checks the name and fills Chosen. The caller's options
 * change only when the dialog closes with mrOk.
 */
#include "windows/reports.h"

#include "platform/forms/Application.h"

#include <QDir>
#include <QFileInfo>

TReportsForm::TReportsForm(QWidget* owner)
    : TForm(owner), File(this, 106, "Сохранить отчёты в PDF", "Документ PDF (*.pdf)") {
    SetUpDialog(*this, "ReportsForm", "Отчёты в PDF", 468, 180);

    RadioButton1 = new TRadioButton(this);
    RadioButton1->SetName("RadioButton1");
    RadioButton1->SetBounds(16, 14, 436, 22);
    RadioButton1->SetTabOrder(2);
    RadioButton2 = new TRadioButton(this);
    RadioButton2->SetName("RadioButton2");
    RadioButton2->SetBounds(16, 42, 436, 22);
    RadioButton2->SetTabOrder(3);
    // The clicked signal comes from the user's click and not from setChecked, so Execute has to
    // call RadioButtonClick itself.
    for (TRadioButton* choice : {RadioButton1, RadioButton2})
        QObject::connect(choice, &QRadioButton::clicked, this, [this, choice] {
            TApplication::Dispatch([this, choice] { RadioButtonClick(choice); });
        });
    Label1 = new TLabel(this);
    Label1->SetName("Label1");
    Label1->SetCaption("&Файл:");
    Label1->setBuddy(File.Edit);
    Label1->SetBounds(16, 84, 200, 18);
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetCaption("Сохранить");
    Button1->SetBounds(268, 144, 88, 26);
    Button1->SetTabOrder(4);
    Button1->SetDefault(true);
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Button2 = new TButton(this);
    Button2->SetName("Button2");
    Button2->SetCaption("Отмена");
    Button2->SetBounds(364, 144, 88, 26);
    Button2->SetTabOrder(5);
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);

    OnActivate = [this](TObject* sender) { FormActivate(sender); };
}

bool TReportsForm::Execute(const QString& name, std::optional<qlonglong> key, qlonglong respondents,
                           TReportOptions& options) {
    // Kept for the handlers that run while the dialog is up; the RadioButtonClick call below
    // already needs Name.
    Name = name;
    Key = key;
    RadioButton1->SetCaption(key ? "&одного испытуемого: " + name : "&одного испытуемого");
    RadioButton1->SetEnabled(key.has_value());
    // Everyone is always a choice: with nobody stored, the job says so.
    RadioButton2->SetCaption(respondents > 0 ? "&всех испытуемых, в порядке списка (" +
                                                   QString::number(respondents) + ")"
                                             : QStringLiteral("&всех испытуемых"));
    (key ? RadioButton1 : RadioButton2)->SetChecked(true);
    RadioButtonClick(this);
    // Starting from the caller's options keeps the fields that this dialog does not set.
    Chosen = options;
    if (ShowModal() != mrOk)
        return false;
    options = Chosen;
    return true;
}

void TReportsForm::FormActivate(TObject* sender) {
    File.Focus(*this);
}

// Each choice proposes its own name, in the folder the edit holds.
void TReportsForm::RadioButtonClick(TObject* sender) {
    const QString proposed =
        RadioButton1->Checked() ? DatedDocument(Name, "pdf") : DatedDocument("Отчёты", "pdf");
    const QString typed = File.Edit->Text().trimmed();
    // A name typed by hand is replaced at each click, but its folder stays: with D:/Out/my.pdf in
    // the edit, the new proposal is again in D:/Out. A blank edit falls back to the documents
    // folder.
    const QString folder =
        typed.isEmpty() ? DocumentsFolder() : QFileInfo(File.Path()).absolutePath();
    File.Propose(QDir(folder).filePath(QFileInfo(proposed).fileName()));
}

void TReportsForm::Button1Click(TObject* sender) {
    const QString path = File.Path();
    if (path.isEmpty()) {
        ShowMessage("Укажите имя файла PDF.");
        SetActiveControl(File.Edit);
        return;
    }
    if (!MayReplace(path))
        return SetActiveControl(File.Edit);
    Chosen.File = path;
    // Taken after the user has agreed: true only when a file is there now, so one that appears
    // later is not covered by that agreement.
    Chosen.Force = FileThere(path);
    // No key stands for every respondent.
    Chosen.Respondent = RadioButton1->Checked() ? Key : std::nullopt;
    SetModalResult(mrOk);
}
