#pragma once

#include "jobs/About.h"
#include "platform/forms/Forms.h"

#include <functional>

// The dialog «О базе данных»: where the alias leads, how many respondents and runs it holds,
// and whether the tables the program added are there; «Обновить» adds what is missing,
// «Проверить» says what the program would not find.
class TDatabaseForm : public TForm {
    Q_OBJECT
public:
    explicit TDatabaseForm(QWidget* owner = nullptr);

    TLabel* Label1 = nullptr;   // the facts
    TButton* Button1 = nullptr; // «Обновить», shown when something is missing
    TButton* Button2 = nullptr; // «Проверить»
    TButton* Button3 = nullptr; // «Закрыть»
    TButton* Button4 = nullptr; // «Пересчитать баллы»

    // Shows the database behind the alias; OnChanged runs after «Обновить» or «Пересчитать
    // баллы» changed it.
    void Execute(const QString& alias);
    std::function<void()> OnChanged;

    void Button1Click(TObject* sender);
    void Button2Click(TObject* sender);
    void Button4Click(TObject* sender);

private:
    void ShowSummary();

    QString Alias;
};

// The facts as the dialog states them, one line each.
QString SummaryText(const QString& alias, const TDatabaseSummary& summary);
