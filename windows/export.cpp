/*
 * Gathers the options of an export in a modal dialog. Execute copies the caller's options into
 * Chosen, Button1Click completes them and sets mrOk once its checks pass, and only then does
 * Execute copy them back. After a cancel the caller's options are therefore untouched, and fields
 * without a control here, such as the alias, pass through as they came. The form can be shown
 * repeatedly: the boxes and dates keep their state, while the file name is proposed afresh.
 */
#include "windows/export.h"

#include <QDir>

namespace {

// T has to be constructible from the form. The tab orders passed in start at 2, because the file
// row has already taken 0 and 1.
template <class T>
T* AddControl(TForm* form, const char* name, int left, int top, int width, int height,
              int tabOrder) {
    auto* control = new T(form);
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetTabOrder(tabOrder);
    return control;
}

} // namespace

// File is built before the body runs, so File.Edit already exists when Label1 takes it as its
// buddy.
TExportForm::TExportForm(QWidget* owner)
    : TForm(owner), File(this, 36, "Выгрузить результаты", "Книга Excel (*.xlsx);;CSV (*.csv)") {
    SetUpDialog(*this, "ExportForm", "Выгрузка результатов", 468, 208);

    Label1 = new TLabel(this);
    Label1->SetName("Label1");
    Label1->SetCaption("&Файл:");
    Label1->setBuddy(File.Edit);
    Label1->SetBounds(16, 14, 200, 18);
    CheckBox1 = AddControl<TCheckBox>(this, "CheckBox1", 16, 74, 300, 22, 2);
    CheckBox1->SetCaption("с &ответами");
    CheckBox2 = AddControl<TCheckBox>(this, "CheckBox2", 16, 100, 300, 22, 3);
    CheckBox2->SetCaption("&CSV для Excel");
    CheckBox3 = AddControl<TCheckBox>(this, "CheckBox3", 16, 130, 186, 22, 4);
    CheckBox3->SetCaption("&только тестирования с");
    CheckBox3->OnClick = [this](TObject* sender) { CheckBox3Click(sender); };
    DateTimePicker1 = AddControl<TDateTimePicker>(this, "DateTimePicker1", 206, 129, 110, 24, 5);
    Label2 = new TLabel(this);
    Label2->SetName("Label2");
    Label2->SetCaption("по");
    Label2->SetBounds(322, 133, 20, 18);
    DateTimePicker2 = AddControl<TDateTimePicker>(this, "DateTimePicker2", 342, 129, 110, 24, 6);
    Button1 = AddControl<TButton>(this, "Button1", 268, 172, 88, 26, 7);
    Button1->SetCaption("Выгрузить");
    Button1->SetDefault(true);
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Button2 = AddControl<TButton>(this, "Button2", 364, 172, 88, 26, 8);
    Button2->SetCaption("Отмена");
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);
    // Called once by hand so that the pickers start out matching the box; after that its clicks
    // keep them in step.
    CheckBox3Click(this);

    OnActivate = [this](TObject* sender) { FormActivate(sender); };
}

bool TExportForm::Execute(TExportOptions& options) {
    File.Propose(DatedDocument("Результаты тестирования", "xlsx"));
    Chosen = options;
    if (ShowModal() != mrOk)
        return false;
    options = Chosen;
    return true;
}

void TExportForm::FormActivate(TObject* sender) {
    File.Focus(*this);
}

void TExportForm::CheckBox3Click(TObject* sender) {
    DateTimePicker1->SetEnabled(CheckBox3->Checked());
    DateTimePicker2->SetEnabled(CheckBox3->Checked());
}

// The choices are checked here, so that the dialog stays up with them for a correction.
void TExportForm::Button1Click(TObject* sender) {
    const QString path = File.Path();
    // Leaves the modal result unset, which keeps the dialog open, and puts the keyboard on the
    // control to correct.
    const auto refuse = [this](const QString& text, QWidget* control) {
        ShowMessage(text);
        SetActiveControl(control);
    };
    if (path.isEmpty())
        return refuse("Укажите имя файла выгрузки.", File.Edit);
    // Case does not matter: a name ending in .XLSX counts as a workbook too.
    const bool xlsx = path.endsWith(".xlsx", Qt::CaseInsensitive);
    if (!xlsx && !path.endsWith(".csv", Qt::CaseInsensitive))
        return refuse("Имя файла выгрузки должно кончаться на .xlsx (книга Excel) или .csv.",
                      File.Edit);
    if (xlsx && CheckBox2->Checked())
        return refuse("«CSV для Excel» относится только к файлам .csv; книга Excel и так "
                      "открывается в Excel.",
                      CheckBox2);
    // Equal dates pass and select a single day.
    if (CheckBox3->Checked() && DateTimePicker1->Date() > DateTimePicker2->Date())
        return refuse("Первая дата позже второй: отбирать нечего.", DateTimePicker1);
    // Asked last, so the user is not questioned about replacing a file while another choice is
    // still wrong.
    if (!MayReplace(path))
        return SetActiveControl(File.Edit);
    Chosen.File = path;
    Chosen.Force = FileThere(path); // the user has just agreed to replace it
    Chosen.Answers = CheckBox1->Checked();
    Chosen.Excel = CheckBox2->Checked();
    // With the box off both limits are null dates, whatever the disabled pickers still show.
    Chosen.Since = CheckBox3->Checked() ? DateTimePicker1->Date() : QDate();
    Chosen.Until = CheckBox3->Checked() ? DateTimePicker2->Date() : QDate();
    SetModalResult(mrOk);
}
