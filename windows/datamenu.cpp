// The menu "&Данные" of the main window: the jobs on the whole database, the same ones that
// testing-db runs, each with its dialog and, while it works, the progress dialog.
#include "jobs/Backup.h"
#include "jobs/Export.h"
#include "jobs/Reports.h"
#include "jobs/Shown.h"
#include "platform/data/Database.h"
#include "windows/dbinfo.h"
#include "windows/export.h"
#include "windows/files.h"
#include "windows/newtest.h"
#include "windows/progress.h"
#include "windows/reports.h"

#include <QFileInfo>
#include <exception>

namespace {

// What a database holds, as the data menu's boxes say it: «испытуемых 1 200, тестирований
// 1 310, ...».
QString Contents(const TRowCounts& counts) {
    return DescribeContents(counts, TCountStyle::Grouped);
}

// What restore is about to replace, for the user to confirm; «Отмена» stops it with nothing
// changed.
void ConfirmRestore(const TRestorePlan& plan, const QString& copy) {
    const QString question =
        plan.NewSchema
            ? QStringLiteral("Записать в базу данных %1 содержимое копии %2 (%3)?")
                  .arg(plan.Where, copy, Contents(plan.Copied))
            : QStringLiteral("Заменить содержимое базы данных %1 (сейчас в ней %2) содержимым "
                             "копии %3 (в ней %4)? Записи не объединяются: всё, что сейчас в "
                             "базе, будет заменено.")
                  .arg(plan.Where, Contents(plan.Present), copy, Contents(plan.Copied));
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbOKCancel, mbCancel) != mrOk)
        throw ECancelled(QStringLiteral("Отменено."));
}

} // namespace

// The items after finding and deleting.
void TForm1::CreateDataMenu() {
    DataSeparator1 = AddItem(DataMenu, "DataSeparator1", "-");
    ExportItem = AddItem(DataMenu, "ExportItem", "&Выгрузить результаты...");
    ReportsItem = AddItem(DataMenu, "ReportsItem", "Сохранить &отчёты в PDF...");
    BackupItem = AddItem(DataMenu, "BackupItem", "Сохранить &резервную копию...");
    RestoreItem = AddItem(DataMenu, "RestoreItem", "Вос&становить из копии...");
    DataSeparator2 = AddItem(DataMenu, "DataSeparator2", "-");
    DatabaseItem = AddItem(DataMenu, "DatabaseItem", "О &базе данных...");
    ExportItem->OnClick = [this](TObject* sender) { ExportItemClick(sender); };
    ReportsItem->OnClick = [this](TObject* sender) { ReportsItemClick(sender); };
    BackupItem->OnClick = [this](TObject* sender) { BackupItemClick(sender); };
    RestoreItem->OnClick = [this](TObject* sender) { RestoreItemClick(sender); };
    DatabaseItem->OnClick = [this](TObject* sender) { DatabaseItemClick(sender); };

    ExportForm1 = std::make_unique<TExportForm>();
    ReportsForm1 = std::make_unique<TReportsForm>();
    DatabaseForm1 = std::make_unique<TDatabaseForm>();
}

void TForm1::ExportItemClick(TObject* sender) {
    TExportOptions options;
    options.Alias = Database1->AliasName();
    options.AskedFrom = TAskedFrom::Window;
    if (!ExportForm1->Execute(options))
        return;
    TExportResult done;
    if (!RunFileJob("Выгрузка результатов", options.Force, [&](TWindowProgress& progress) {
            done = ExportRespondents(options, progress);
        }))
        return;
    QStringList lines = done.Notices;
    lines
        << QStringLiteral("Выгружено испытуемых: %1, в файл %2.").arg(done.Written).arg(done.Path);
    ShowMessage(lines.join('\n'));
}

void TForm1::ReportsItemClick(TObject* sender) {
    const bool record = DBGrid1->Visible() && Query1->Active() && !Query1->IsEmpty();
    const QString name = record ? Query1->FieldByName("FIO")->AsString() : QString();
    const std::optional<qlonglong> key =
        record ? std::optional<qlonglong>(Query1->RowKey().toLongLong()) : std::nullopt;
    const qlonglong respondents = Query1->Active() ? Query1->RecordCount() : 0;
    TReportOptions options;
    options.Alias = Database1->AliasName();
    if (!ReportsForm1->Execute(name, key, respondents, options))
        return;
    TReportResult done;
    if (!RunFileJob("Сохранение отчётов", options.Force,
                    [&](TWindowProgress& progress) { done = WriteReports(options, progress); }))
        return;
    QStringList lines;
    for (const TReportFault& fault : done.Faults)
        lines << QStringLiteral("Испытуемый с ключом %1 не напечатан: %2")
                     .arg(fault.Key)
                     .arg(fault.Reason);
    lines << QStringLiteral("Записан отчёт %1: испытуемых %2.").arg(done.Path).arg(done.Written);
    if (!done.Faults.empty())
        lines << QStringLiteral("Не напечатано записей: %1; на их страницах отчёта сказано почему.")
                     .arg(done.Faults.size());
    ShowMessage(lines.join('\n'));
}

void TForm1::BackupItemClick(TObject* sender) {
    SaveDialog1->SetTitle("Сохранить резервную копию");
    SaveDialog1->SetFilter("Копия базы (*.db)");
    SaveDialog1->SetFileName(DatedDocument("Копия базы", "db"));
    if (!SaveDialog1->Execute())
        return;
    TBackupOptions options;
    options.Alias = Database1->AliasName();
    options.File = DocumentPath(SaveDialog1->FileName());
    if (!MayReplace(options.File))
        return;
    options.Force = FileThere(options.File);
    TBackupResult done;
    if (!RunFileJob("Резервная копия", options.Force,
                    [&](TWindowProgress& progress) { done = BackupDatabase(options, progress); }))
        return;
    ShowMessage(QStringLiteral("Копия базы %1 сохранена в %2 и проверена: %3.")
                    .arg(done.Where, done.Path, Contents(done.Copied)));
}

void TForm1::RestoreItemClick(TObject* sender) {
    if (CurrentQuestion() != 0)
        return;
    OpenDialog1->SetTitle("Восстановить из копии");
    OpenDialog1->SetFilter("Копия базы (*.db);;Все файлы (*)");
    OpenDialog1->SetFileName(DocumentsFolder() + '/');
    if (!OpenDialog1->Execute())
        return;
    TRestoreOptions options;
    options.Alias = Database1->AliasName();
    options.File = DocumentPath(OpenDialog1->FileName());
    // The confirmation below stands for the tool's --force.
    options.Force = true;
    const QString copy = Shown(QFileInfo(options.File).absoluteFilePath());
    TRestoreResult done;
    bool restored = false;
    ReopenAfter([&] {
        restored = RunJob("Восстановление из копии", [&](TWindowProgress& progress) {
            options.BeforeChanging = [&](const TRestorePlan& plan) {
                progress.OnWindowThread([&] { ConfirmRestore(plan, copy); });
            };
            done = RestoreDatabase(options, progress);
        });
    });
    if (restored)
        ShowMessage(QStringLiteral("База %1 восстановлена из копии %2: %3.")
                        .arg(done.Where, done.Path, Contents(done.Copied)));
}

void TForm1::DatabaseItemClick(TObject* sender) {
    // A run in progress keeps its queries; the rows are read again when the view opens.
    DatabaseForm1->OnChanged = [this] {
        if (CurrentQuestion() == 0)
            ReopenAfter([] {});
    };
    DatabaseForm1->Execute(Database1->AliasName());
}

// The window's connection holds nothing of its own while another connection replaces the
// tables (SQLite may be a file restore creates), and the rows it had read are stale after.
void TForm1::ReopenAfter(const std::function<void()>& job) {
    // The view goes while its rows are read again, and comes back with them.
    const bool viewShown = DBGrid1->Visible();
    if (viewShown) {
        DBGrid1->SetVisible(false);
        RichEdit1->SetVisible(false);
        N4->SetEnabled(true);
    }
    FormDestroy(this);
    std::exception_ptr failure;
    try {
        job();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        OpenDatabase();
        if (viewShown)
            N4Click(this);
    } catch (...) {
        // The job's own failure is the one to report; the view says what it cannot read.
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}
