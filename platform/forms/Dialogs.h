#pragma once

#include "Controls.h"

#include <QObject>
#include <QString>
#include <deque>
#include <exception>
#include <vector>

class QPrinter;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbOK = 1, mbCancel = 2 };
using TMsgDlgButtons = int;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// A plain message: the application's title as caption, the text, no icon, one "OK".
void ShowMessage(const QString& text);
// A message of the given kind; mtConfirmation has the question icon and the caption
// "Confirm". Returns mrOk or mrCancel; closing the box without a button gives mrCancel.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
// The standard error box: the application's title as caption, the message, one "OK".
void ShowException(const QString& message);
// What an error box says for error: an Exception's own message, else the text of what().
QString ErrorMessage(const std::exception& error);

// Every message box and standard dialog goes through here, so that a test can answer the
// next boxes and read back what was shown, with no window manager. A text is recorded as the
// program gave it (a lone CR included); the real box shows a CR as a line break. Boxes are
// recorded in both modes.
enum class TBoxKind { Message, Confirmation, Error, PrinterSetup, Print };

struct TShownBox {
    TBoxKind kind;
    QString caption;
    QString text;
};

class MessageBoxes {
public:
    // Headless: boxes are never put on screen. A box takes the next queued answer, or its
    // default (OK, and for the printer dialogs Cancel) when none is queued.
    static void SetHeadless(bool headless);
    static bool Headless();
    static void EnqueueAnswer(int modalResult);
    // The boxes shown since the last call, oldest first.
    static std::vector<TShownBox> TakeShown();
    // The text of the last box shown, also while it is still up, and how many boxes have been
    // shown since the program started.
    static QString LastText();
    static long long BoxesShown();
    static void Reset();

    // Used by the functions above and the dialogs below.
    static int Run(TBoxKind kind, const QString& caption, const QString& text,
                   TMsgDlgButtons buttons, const std::function<int()>& showReal);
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
    bool Execute();
};
