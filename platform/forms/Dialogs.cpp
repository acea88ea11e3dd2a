#include "platform/forms/Dialogs.h"

#include "platform/data/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace {

struct FacadeState {
    bool headless = false;
    std::deque<int> answers;
    std::vector<TShownBox> shown;
    QString lastText;
    long long boxesShown = 0;
};

FacadeState& State() {
    static FacadeState state;
    return state;
}

QString AppTitle() {
    return Application ? Application->Title() : QCoreApplication::applicationName();
}

// The program writes a lone CR for a line break.
QString DisplayText(QString text) {
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// A box must not come up behind a window that stays on top (the splash window at start-up).
void KeepAboveStayOnTopWindows(QWidget& box) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &box && window->isVisible() &&
            window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            return;
        }
}

int ExecMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   TMsgDlgButtons buttons) {
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    box.setIcon(icon);
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    if ((buttons & mbOK) || !(buttons & mbCancel))
        ok = box.addButton("OK", QMessageBox::AcceptRole);
    if (buttons & mbCancel)
        cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(ok ? ok : cancel);
    // Esc and the close box answer Cancel where there is one.
    box.setEscapeButton(cancel ? cancel : ok);
    KeepAboveStayOnTopWindows(box);
    box.exec();
    return ok && box.clickedButton() == ok ? mrOk : mrCancel;
}

int ExecPrintDialog(const QString& caption, bool setup) {
    QPrintDialog dialog(&Printer());
    dialog.setWindowTitle(caption);
    // Printing offers all pages only: no page range, no selection, no help; a PDF file is
    // one of the printers to choose, for a report to file or send.
    dialog.setOptions(setup ? QAbstractPrintDialog::PrintShowPageSize
                            : QAbstractPrintDialog::PrintToFile);
    if (setup)
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText("OK");
    KeepAboveStayOnTopWindows(dialog);
    // The dialog writes the choice into the printer only when accepted.
    return dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
}

} // namespace

void ShowMessage(const QString& text) {
    QString caption = AppTitle();
    MessageBoxes::Run(TBoxKind::Message, caption, text, mbOK,
                      [&] { return ExecMessageBox(QMessageBox::NoIcon, caption, text, mbOK); });
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    QString caption = AppTitle();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    TBoxKind kind = TBoxKind::Message;
    switch (type) {
    case TMsgDlgType::mtConfirmation:
        caption = "Confirm";
        icon = QMessageBox::Question;
        kind = TBoxKind::Confirmation;
        break;
    case TMsgDlgType::mtWarning:
        caption = "Warning";
        icon = QMessageBox::Warning;
        break;
    case TMsgDlgType::mtError:
        caption = "Error";
        icon = QMessageBox::Critical;
        kind = TBoxKind::Error;
        break;
    case TMsgDlgType::mtInformation:
        caption = "Information";
        icon = QMessageBox::Information;
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    return MessageBoxes::Run(kind, caption, text, buttons,
                             [&] { return ExecMessageBox(icon, caption, text, buttons); });
}

void ShowException(const QString& message) {
    QString caption = AppTitle();
    MessageBoxes::Run(TBoxKind::Error, caption, message, mbOK, [&] {
        return ExecMessageBox(QMessageBox::Critical, caption, message, mbOK);
    });
}

QString ErrorMessage(const std::exception& error) {
    if (auto* exception = dynamic_cast<const Exception*>(&error))
        return exception->Message();
    return QString::fromUtf8(error.what());
}

void MessageBoxes::SetHeadless(bool headless) {
    State().headless = headless;
}

bool MessageBoxes::Headless() {
    return State().headless;
}

void MessageBoxes::EnqueueAnswer(int modalResult) {
    State().answers.push_back(modalResult);
}

std::vector<TShownBox> MessageBoxes::TakeShown() {
    std::vector<TShownBox> shown;
    shown.swap(State().shown);
    return shown;
}

QString MessageBoxes::LastText() {
    return State().lastText;
}

long long MessageBoxes::BoxesShown() {
    return State().boxesShown;
}

void MessageBoxes::Reset() {
    State().answers.clear();
    State().shown.clear();
}

int MessageBoxes::Run(TBoxKind kind, const QString& caption, const QString& text,
                      TMsgDlgButtons buttons, const std::function<int()>& showReal) {
    FacadeState& state = State();
    state.shown.push_back({kind, caption, text});
    state.lastText = text;
    ++state.boxesShown;
    if (!state.headless)
        return showReal();
    if (!state.answers.empty()) {
        int answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }
    bool printer = kind == TBoxKind::PrinterSetup || kind == TBoxKind::Print;
    return printer ? mrCancel : mrOk;
}

QPrinter& Printer() {
    static QPrinter* printer = nullptr;
    if (!printer) {
        printer = new QPrinter();
        // Gone before the application object, which it needs.
        qAddPostRoutine([] {
            delete printer;
            printer = nullptr;
        });
    }
    return *printer;
}

TPrinterSetupDialog::TPrinterSetupDialog(QObject* owner) : QObject(owner) {}

bool TPrinterSetupDialog::Execute() {
    const QString caption = "Настройка печати";
    return MessageBoxes::Run(TBoxKind::PrinterSetup, caption, QString(), mbOKCancel,
                             [&] { return ExecPrintDialog(caption, true); }) == mrOk;
}

TPrintDialog::TPrintDialog(QObject* owner) : QObject(owner) {}

bool TPrintDialog::Execute() {
    const QString caption = "Печать";
    return MessageBoxes::Run(TBoxKind::Print, caption, QString(), mbOKCancel,
                             [&] { return ExecPrintDialog(caption, false); }) == mrOk;
}
