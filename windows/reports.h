#pragma once

#include "jobs/Reports.h"
#include "platform/forms/Forms.h"
#include "windows/files.h"

#include <optional>

// The dialog «Отчёты в PDF»: the report of the respondent on the grid's current row, or of
// every respondent in the grid's order, into one PDF file.
class TReportsForm : public TForm {
    Q_OBJECT
public:
    explicit TReportsForm(QWidget* owner = nullptr);

    TRadioButton* RadioButton1 = nullptr; // the current respondent
    TRadioButton* RadioButton2 = nullptr; // every respondent
    TLabel* Label1 = nullptr;             // «Файл:»
    TFileNameRow File;
    TButton* Button1 = nullptr; // «Сохранить»
    TButton* Button2 = nullptr; // «Отмена»

    // name and key are those of the respondent on the grid's row, no key when the grid shows
    // nobody. True with the options filled in when the user chose «Сохранить».
    bool Execute(const QString& name, std::optional<qlonglong> key, qlonglong respondents,
                 TReportOptions& options);

    void FormActivate(TObject* sender);
    void RadioButtonClick(TObject* sender);
    void Button1Click(TObject* sender);

private:
    QString Name;
    std::optional<qlonglong> Key;
    TReportOptions Chosen;
};
