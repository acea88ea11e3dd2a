#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"

#include <QString>

// The files that the data menu writes: their default places and names, and the row of a
// dialog where the user gives one; and what its dialogs share.

// A fixed-size dialog in the middle of the screen, in the program's font.
void SetUpDialog(TForm& form, const QString& name, const QString& caption, int clientWidth,
                 int clientHeight);

// The user's documents folder (XDG_DOCUMENTS_DIR, ~/Documents by default).
QString DocumentsFolder();
// «<stem> ГГГГ-ММ-ДД.<extension>» of today in the documents folder. A stem is a respondent's
// name as typed: a slash in it would lead into another folder, so it is replaced.
QString DatedDocument(const QString& stem, const QString& extension);
// A name typed without a folder goes into the documents folder.
QString DocumentPath(const QString& typed);
// Something is under the name: a file, or a link, which a job writing there would replace
// too, even one that leads nowhere.
bool FileThere(const QString& path);
// For a file about to be written: true when there is none, or the user agrees to replace
// it. A folder of that name is an error.
bool MayReplace(const QString& path);

// An edit holding a file name, selected so that typing replaces it, and «Обзор...» beside
// it, which opens the chooser on the name in the edit.
class TFileNameRow {
public:
    TFileNameRow(TForm* form, int top, const QString& title, const QString& filter,
                 bool saving = true);
    TEdit* Edit = nullptr;
    TButton* Browse = nullptr;
    TOpenDialog* Chooser = nullptr;
    // The name the user gave, with a folder.
    QString Path() const { return DocumentPath(Edit->Text().trimmed()); }
    void Propose(const QString& path);
    // At each showing: the keyboard in the edit, its name selected.
    void Focus(TForm& form);
};
