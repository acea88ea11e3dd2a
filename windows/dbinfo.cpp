/*
 * Describes one database in a modal dialog and runs the upgrade, the check and the rescoring on
 * it. Execute stores the alias that the button handlers later use, so it has to come before them.
 * Each handler passes its job to RunJob, which fills a local result through a captured reference,
 * and then turns that result into a message. The upgrade and the rescoring also call OnChanged,
 * before their message appears, so that the owner can reread its rows.
 */
#include "windows/dbinfo.h"

#include "jobs/Prepare.h"
#include "jobs/Rescore.h"
#include "platform/data/Exceptions.h"
#include "platform/forms/Dialogs.h"
#include "windows/files.h"
#include "windows/progress.h"

#include <QLocale>

// Numbers are grouped the Russian way, so 1200 respondents read as «1 200».
QString SummaryText(const QString& alias, const TDatabaseSummary& summary) {
    const QLocale russian(QLocale::Russian);
    QStringList lines;
    lines << QStringLiteral("База данных «%1»: %2 %3")
                 .arg(alias, summary.Server ? "сервер PostgreSQL" : "файл", summary.Where);
    lines << "Испытуемых: " + russian.toString(summary.Respondents);
    // A negative count says that runs are not recorded at all; 0 is a real count and is printed as
    // one.
    lines << (summary.Runs >= 0 ? "Тестирований: " + russian.toString(summary.Runs)
                                : QStringLiteral("Тестирования не записываются."));
    // The four table names are written out in this text, so it has to be changed by hand if the
    // set of added tables changes.
    if (summary.Missing.isEmpty())
        lines << "Таблицы, добавленные программой (Runs, Answers, EmployerKeyRuns, "
                 "EmployerKeyLog), есть.";
    else
        lines << "Нет того, что добавляет «Обновить»: " + summary.Missing.join(", ") + ".";
    return lines.join('\n');
}

TDatabaseForm::TDatabaseForm(QWidget* owner) : TForm(owner) {
    SetUpDialog(*this, "DatabaseForm", "О базе данных", 520, 196);

    Label1 = new TLabel(this);
    Label1->SetName("Label1");
    Label1->SetAutoSize(false);
    Label1->SetWordWrap(true);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->SetBounds(16, 14, 488, 130);
    // The order of the rows is the tab order, 0 to 3. Each row also holds the address of the
    // member that receives its button, so the handlers below can be attached only after the loop.
    // The last button ends at 416 + 88 = 504, which leaves the same margin of 16 as on the left.
    const struct {
        TButton** Button;
        const char* Name;
        const char* Caption;
        int Left;
    } buttons[] = {{&Button4, "Button4", "П&ересчитать баллы", 16},
                   {&Button1, "Button1", "&Обновить", 224},
                   {&Button2, "Button2", "&Проверить", 320},
                   {&Button3, "Button3", "Закрыть", 416}};
    int tabOrder = 0;
    for (const auto& shown : buttons) {
        auto* button = new TButton(this);
        button->SetName(shown.Name);
        button->SetCaption(shown.Caption);
        button->SetBounds(shown.Left, 158, shown.Button == &Button4 ? 140 : 88, 26);
        button->SetTabOrder(tabOrder++);
        *shown.Button = button;
    }
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };
    Button4->OnClick = [this](TObject* sender) { Button4Click(sender); };
    // Enter and Esc both lead to this button, which needs no handler: its modal result ends
    // ShowModal.
    Button3->SetDefault(true);
    Button3->SetCancel(true);
    Button3->SetModalResult(mrOk);
    // Button4 is first in the tab order, so without this the keyboard could start on the rescoring
    // instead of on closing.
    OnActivate = [this](TObject*) { SetActiveControl(Button3); };
}

// The dialog opens even for a database that cannot be read, because ShowSummary turns an Exception
// into text.
void TDatabaseForm::Execute(const QString& alias) {
    Alias = alias;
    ShowSummary();
    ShowModal();
}

// A database that cannot be read is described by what stands in the way.
void TDatabaseForm::ShowSummary() {
    try {
        const TDatabaseSummary summary = SummarizeDatabase(Alias);
        Label1->SetCaption(SummaryText(Alias, summary));
        Button1->SetVisible(!summary.Missing.isEmpty());
    } catch (const Exception& error) {
        Label1->SetCaption(
            QStringLiteral("База данных «%1» не открывается:\n%2").arg(Alias, error.Message()));
        // The button may still be visible from an earlier summary, and what is missing is now
        // unknown.
        Button1->SetVisible(false);
    }
}

void TDatabaseForm::Button1Click(TObject* sender) {
    TUpgradeOptions upgrade;
    upgrade.Alias = Alias;
    TUpgradeResult done;
    // On a worker thread, as it may wait for another upgrade of the file to end.
    if (!RunJob("Обновление базы данных",
                [&](TWindowProgress& progress) { done = UpgradeDatabase(upgrade, progress); }))
        return;
    // Read again so that the label loses the missing names and the button hides itself once
    // nothing is missing.
    ShowSummary();
    if (OnChanged)
        OnChanged();
    ShowMessage(UpgradeLines(done).join('\n'));
}

void TDatabaseForm::Button2Click(TObject* sender) {
    TCheckOptions check;
    check.Alias = Alias;
    TCheckResult found;
    RunJob("Проверка базы данных",
           [&](TWindowProgress& progress) { found = CheckTestDatabase(check, progress); });
    // The verdict comes last, after a line for each problem; without problems it is the whole
    // message.
    QStringList lines;
    for (const TContentProblem& problem : found.Problems)
        lines << problem.ToString();
    lines << CheckVerdict(found);
    ShowMessage(lines.join('\n'));
}

// The scores counted again from the recorded answers after the points changed: first what
// would change, for the user to agree to, then the change itself.
void TDatabaseForm::Button4Click(TObject* sender) {
    // The same job runs twice with the same options, and only DryRun differs: the first pass
    // supplies the numbers for the question, the second writes.
    TRescoreOptions rescore;
    rescore.Alias = Alias;
    rescore.DryRun = true;
    TRescoreResult found;
    if (!RunJob("Пересчёт баллов",
                [&](TWindowProgress& progress) { found = RescoreRespondents(rescore, progress); }))
        return;
    // With nothing to change there is nothing to agree to, so the outcome of the dry run is the
    // final message.
    if (found.Changed == 0) {
        ShowMessage(RescoreLines(found, true).join('\n'));
        return;
    }
    const QString question =
        QStringLiteral("Пересчитать баллы по очкам базы %1? Они изменятся у %2 из %3 испытуемых "
                       "с завершённым тестом.")
            .arg(found.Where)
            .arg(found.Changed)
            .arg(found.Rescored);
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOKCancel, mbCancel) != mrOk)
        return;
    rescore.DryRun = false;
    // A separate result, so the last message reports what the second pass did, not what the first
    // one foresaw.
    TRescoreResult done;
    if (!RunJob("Пересчёт баллов",
                [&](TWindowProgress& progress) { done = RescoreRespondents(rescore, progress); }))
        return;
    if (OnChanged)
        OnChanged();
    ShowMessage(RescoreLines(done, false).join('\n'));
}
