#pragma once

#include "jobs/Export.h"
#include "platform/forms/Forms.h"
#include "windows/files.h"

// The dialog «Выгрузка результатов»: the file (a workbook or CSV), whether the answers go
// with the scores, CSV for a spreadsheet, and the days of the tests to take.
class TExportForm : public TForm {
    Q_OBJECT
public:
    explicit TExportForm(QWidget* owner = nullptr);

    TLabel* Label1 = nullptr; // «Файл:»
    TFileNameRow File;
    TCheckBox* CheckBox1 = nullptr; // «с ответами»
    TCheckBox* CheckBox2 = nullptr; // «CSV для Excel»
    TCheckBox* CheckBox3 = nullptr; // «только тестирования с»
    TDateTimePicker* DateTimePicker1 = nullptr;
    TLabel* Label2 = nullptr; // «по»
    TDateTimePicker* DateTimePicker2 = nullptr;
    TButton* Button1 = nullptr; // «Выгрузить»
    TButton* Button2 = nullptr; // «Отмена»

    // Shows the dialog with the default file proposed; true with the options filled in when
    // the user chose «Выгрузить».
    bool Execute(TExportOptions& options);

    void FormActivate(TObject* sender);
    void CheckBox3Click(TObject* sender);
    void Button1Click(TObject* sender);

private:
    TExportOptions Chosen;
};
