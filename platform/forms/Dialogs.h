#pragma once

#include "Controls.h"

#include <QObject>
#include <QString>
#include <deque>
#include <exception>
#include <vector>

class QPrinter;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
using TMsgDlgButtons = int;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;

// A plain message: the application's title as caption, the text, no icon, one "OK".
void ShowMessage(const QString& text);
// A message of the given kind; mtConfirmation has the question icon and the caption
// "Confirm". Returns mrOk, mrCancel, mrYes or mrNo; closing the box without a button gives
// mrCancel, or mrNo when it has no "Cancel". OK and Cancel read "OK" and "Cancel", Yes and No
// «Да» and «Нет». defaultButton is the one Enter presses; none given, OK or Yes.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
               TMsgDlgBtn defaultButton = TMsgDlgBtn(0));
// The standard error box: the application's title as caption, the message, one "OK".
void ShowException(const QString& message);
// What an error box says for error: an Exception's own message, else the text of what().
QString ErrorMessage(const std::exception& error);

// Every message box and standard dialog goes through here, so that a test can answer the
// next boxes and read back what was shown, with no window manager. A text is recorded as the
// program gave it (a lone CR included); the real box shows a CR as a line break. Boxes are
// recorded in both modes.
enum class TBoxKind {
    Message,
    Confirmation,
    Error,
    PrinterSetup,
    Print,
    Find,
    Password,
    OpenFile,
    SaveFile
};

struct TShownBox {
    TBoxKind kind;
    QString caption;
    QString text;
    int defaultResult = 0; // the modal result Enter answers; mrNone (0) for a box without choice
};

class MessageBoxes {
public:
    // Headless: boxes are never put on screen. A box takes the next queued answer, or its
    // default (its default button, for the printer and password dialogs Cancel) when none
    // is queued or the next one is a text.
    static void SetHeadless(bool headless);
    static bool Headless();
    static void EnqueueAnswer(int modalResult);
    // A text typed into the next dialog that asks for one, and confirmed: each queued text
    // is one press of «Найти далее» in the find dialog, a password given, or the file
    // chosen in a file chooser. Boxes with
    // buttons leave texts for those dialogs.
    static void EnqueueText(const QString& text);
    // The boxes shown since the last call, oldest first.
    static std::vector<TShownBox> TakeShown();
    // The text of the last box shown, also while it is still up, and how many boxes have been
    // shown since the program started.
    static QString LastText();
    static long long BoxesShown();
    static void Reset();

    // Used by the functions above and the dialogs below.
    static int Run(TBoxKind kind, const QString& caption, const QString& text,
                   TMsgDlgButtons buttons, const std::function<int()>& showReal,
                   int defaultResult = 0);
    // For the dialogs that take a text, which headless take only texts (none queued: they
    // are cancelled): the record of the dialog shown, and the next queued text if the next
    // answer is one.
    static void Record(TBoxKind kind, const QString& caption, const QString& text,
                       int defaultResult);
    static bool TakeText(QString& text);
};

// The program's current printer, chosen by the two dialogs below; lives as long as the
// program.
QPrinter& Printer();

class TPrinterSetupDialog : public QObject {
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(QObject* owner);
    // True when the user confirmed; the choice then becomes the current printer.
    bool Execute();
};

class TPrintDialog : public QObject {
    Q_OBJECT
public:
    explicit TPrintDialog(QObject* owner);
    // The file that printing to a PDF file proposes, unless one was chosen before; the
    // facade records it as the dialog's text.
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    bool Execute();

private:
    QString fileName_;
};

// The standard file choosers. FileName is proposed when the chooser comes up (its folder is
// the one shown) and holds the choice once Execute returns true. Filter is Qt's
// "Книга Excel (*.xlsx);;CSV (*.csv)"; the first entry is the one shown.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* owner);
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    QString Filter() const { return filter_; }
    void SetFilter(const QString& filter) { filter_ = filter; }
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    bool Execute();

protected:
    // Save: the chooser asks for a name to write; its own question on replacing a file is off,
    // since the job that writes asks.
    virtual bool Saving() const { return false; }

private:
    QString fileName_;
    QString filter_;
    QString title_;
};

class TSaveDialog : public TOpenDialog {
    Q_OBJECT
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool Saving() const override { return true; }
};

// The dialog «Поиск»: one edit, «Найти далее» (the default button) and «Закрыть». It stays up
// while the user searches: each «Найти далее» with some text in the edit sets FindText and
// runs OnFind, whose errors are shown in the error box without closing the dialog. Execute
// returns when the user closes it. The edit keeps its text for the next showing.
class TFindDialog : public QObject {
    Q_OBJECT
public:
    explicit TFindDialog(QObject* owner);
    QString FindText() const { return findText_; }
    void SetFindText(const QString& text) { findText_ = text; }
    void Execute();
    TNotifyEvent OnFind;

private:
    void Find(const QString& text);
    QString findText_;
};

// Asks for a password in a dialog with a masked edit under the prompt, «OK» and «Отмена».
// True with the password typed when confirmed. The password is never recorded or shown.
bool InputPassword(const QString& prompt, QString& password);
