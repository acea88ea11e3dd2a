/*
 * Turns a typed or chosen name into a full path and settles whether the file there may be
 * replaced. A default from DatedDocument enters the edit through Propose, and Path reads it back
 * through DocumentPath before the caller asks MayReplace. Default and relative names share
 * DocumentsFolder as their base.
 */
#include "windows/files.h"

#include "jobs/Shown.h"
#include "platform/data/Exceptions.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

void SetUpDialog(TForm& form, const QString& name, const QString& caption, int clientWidth,
                 int clientHeight) {
    form.SetName(name);
    form.SetCaption(caption);
    form.SetBorderStyle(TBorderStyle::bsDialog);
    form.SetBorderIcons(biSystemMenu);
    form.SetPosition(TPosition::poScreenCenter);
    form.SetFont("MS Sans Serif", 13);
    form.SetClientSize(clientWidth, clientHeight);
}

QString DocumentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QString DatedDocument(const QString& stem, const QString& extension) {
    QString name = stem.trimmed();
    for (QChar& letter : name)
        if (letter == '/' || letter == '\\' || letter.category() == QChar::Other_Control)
            letter = '_';
    // Tested after the replacement, so a stem of "/" has become "_" and is kept, while a blank one
    // gets the general name.
    if (name.isEmpty() || name == "." || name == "..")
        name = "Отчёт";
    name += ' ' + QDate::currentDate().toString(Qt::ISODate) + '.' + extension;
    return QDir(DocumentsFolder()).filePath(name);
}

QString DocumentPath(const QString& typed) {
    // An empty name stays empty so that callers can detect it; resolved below, it would become the
    // documents folder itself.
    if (typed.isEmpty())
        return typed;
    // Only the tilde is dropped, so "~/a.csv" becomes the home folder followed by "/a.csv". A path
    // that is already absolute is not moved into the documents folder.
    const QString path = QDir::fromNativeSeparators(
        typed.startsWith("~/") ? QDir::homePath() + typed.mid(1) : typed);
    return QDir::cleanPath(QDir(DocumentsFolder()).absoluteFilePath(path));
}

bool FileThere(const QString& path) {
    const QFileInfo file(path);
    // exists() follows a link and is false when its target is gone, hence the second test.
    return file.exists() || file.isSymLink();
}

bool MayReplace(const QString& path) {
    // Has to come before FileThere, which is true for a folder as well and would lead to an offer
    // to replace it.
    if (QFileInfo(path).isDir())
        throw Exception("«" + Shown(path) + "» — папка, а не файл: укажите имя файла.");
    if (!FileThere(path))
        return true;
    return MessageDlg("Файл «" + Shown(path) + "» уже есть. Заменить его?",
                      TMsgDlgType::mtConfirmation, mbOKCancel, mbCancel) == mrOk;
}

TFileNameRow::TFileNameRow(TForm* form, int top, const QString& title, const QString& filter,
                           bool saving) {
    Edit = new TEdit(form);
    Edit->SetName("Edit1");
    Edit->SetBounds(16, top, 340, 24);
    Edit->SetTabOrder(0);
    Browse = new TButton(form);
    Browse->SetName("BrowseButton");
    Browse->SetCaption("Обзор...");
    Browse->SetBounds(364, top - 1, 88, 26);
    Browse->SetTabOrder(1);
    Chooser = saving ? new TSaveDialog(form) : new TOpenDialog(form);
    Chooser->setObjectName("FileDialog1");
    Chooser->SetTitle(title);
    Chooser->SetFilter(filter);
    // The handler captures this row, so the row must stay at its address while the button lives:
    // do not copy or move it. Cancelling the chooser leaves the typed name alone.
    Browse->OnClick = [this](TObject*) {
        Chooser->SetFileName(Path());
        if (Chooser->Execute())
            Propose(Chooser->FileName());
        Edit->setFocus();
    };
}

void TFileNameRow::Propose(const QString& path) {
    Edit->SetText(Shown(path));
    Edit->selectAll();
}

void TFileNameRow::Focus(TForm& form) {
    form.SetActiveControl(Edit);
    Edit->selectAll();
}
