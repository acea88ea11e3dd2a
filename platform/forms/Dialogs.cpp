#include "platform/forms/Dialogs.h"

#include "platform/data/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <optional>

namespace {

// A queued answer: a button's modal result, or a text typed and confirmed.
struct QueuedAnswer {
    int result = mrOk;
    std::optional<QString> text;
};

struct FacadeState {
    bool headless = false;
    std::deque<QueuedAnswer> answers;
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
    // The pair goes first: "a\r\nb" must become one line break, and replacing the lone CR first
    // would make two.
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

// The window a dialog is centred on: the active one, but not the splash window, which stays
// on top at the top left and is soon gone; over none, a dialog is centred on the screen, as
// the message boxes are.
QWidget* DialogOwner() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return nullptr;
    return active;
}

// Qt's chooser comes up small, its columns sized for short English texts, and cuts the size,
// type and date of a file: room for them, scaled as the program's windows are, and those
// columns widened to what they show once a folder is read.
void FitFileChooser(QFileDialog& dialog) {
    QSize size(ScalePixels(1000), ScalePixels(600));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size.expandedTo(dialog.sizeHint()));
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files)
        return;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [view] {
        // The name, the first, takes the room left.
        for (int column = 1; column < view->header()->count(); ++column)
            view->resizeColumnToContents(column);
    });
}

// The button Enter presses: the one asked for when the box has it, else OK or Yes.
TMsgDlgBtn DefaultButton(TMsgDlgButtons buttons, TMsgDlgBtn asked) {
    if (asked != 0 && (buttons & asked))
        return asked;
    for (TMsgDlgBtn button : {mbOK, mbYes, mbCancel, mbNo})
        if (buttons & button)
            return button;
    return mbOK;
}

int ResultOf(TMsgDlgBtn button) {
    switch (button) {
    case mbCancel:
        return mrCancel;
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    default:
        return mrOk;
    }
}

int ExecMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    box.setIcon(icon);
    if (!(buttons & (mbOK | mbCancel | mbYes | mbNo)))
        buttons = mbOK;
    struct Shown {
        TMsgDlgBtn button;
        const char* caption;
        QMessageBox::ButtonRole role;
    };
    const Shown order[] = {{mbYes, "Да", QMessageBox::YesRole},
                           {mbNo, "Нет", QMessageBox::NoRole},
                           {mbOK, "OK", QMessageBox::AcceptRole},
                           {mbCancel, "Cancel", QMessageBox::RejectRole}};
    std::vector<std::pair<QPushButton*, TMsgDlgBtn>> made;
    for (const Shown& shown : order)
        if (buttons & shown.button)
            made.emplace_back(box.addButton(QString::fromUtf8(shown.caption), shown.role),
                              shown.button);
    const TMsgDlgBtn enter = DefaultButton(buttons, defaultButton);
    // Esc and the close box answer Cancel where there is one, else No, else the only button.
    const TMsgDlgBtn escape = (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : enter;
    for (const auto& [button, which] : made) {
        if (which == enter)
            box.setDefaultButton(button);
        if (which == escape)
            box.setEscapeButton(button);
    }
    KeepAboveStayOnTopWindows(box);
    box.exec();
    for (const auto& [button, which] : made)
        if (box.clickedButton() == button)
            return ResultOf(which);
    return ResultOf(escape);
}

int ExecPrintDialog(const QString& caption, bool setup, const QString& fileName = QString()) {
    QPrintDialog dialog(&Printer());
    // Qt proposes ~/print.pdf as it shows; the program's own name goes into the dialog's file
    // edit once it is up.
    if (!fileName.isEmpty() && Printer().outputFileName().isEmpty())
        QTimer::singleShot(0, &dialog, [&dialog, fileName] {
            if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
                edit->setText(QDir::toNativeSeparators(fileName));
        });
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
    MessageBoxes::Run(TBoxKind::Message, caption, text, mbOK, [&] {
        return ExecMessageBox(QMessageBox::NoIcon, caption, text, mbOK, mbOK);
    });
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
               TMsgDlgBtn defaultButton) {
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
    const int byDefault = ResultOf(DefaultButton(buttons, defaultButton));
    return MessageBoxes::Run(
        kind, caption, text, buttons,
        [&] { return ExecMessageBox(icon, caption, text, buttons, defaultButton); }, byDefault);
}

void ShowException(const QString& message) {
    QString caption = AppTitle();
    MessageBoxes::Run(TBoxKind::Error, caption, message, mbOK, [&] {
        return ExecMessageBox(QMessageBox::Critical, caption, message, mbOK, mbOK);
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
    State().answers.push_back({modalResult, std::nullopt});
}

void MessageBoxes::EnqueueText(const QString& text) {
    State().answers.push_back({mrOk, text});
}

void MessageBoxes::Record(TBoxKind kind, const QString& caption, const QString& text,
                          int defaultResult) {
    FacadeState& state = State();
    state.shown.push_back({kind, caption, text, defaultResult});
    state.lastText = text;
    ++state.boxesShown;
}

bool MessageBoxes::TakeText(QString& text) {
    FacadeState& state = State();
    if (state.answers.empty() || !state.answers.front().text)
        return false;
    text = *state.answers.front().text;
    state.answers.pop_front();
    return true;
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

// Clears the queued answers and the record but leaves the headless mode as it was.
void MessageBoxes::Reset() {
    State().answers.clear();
    State().shown.clear();
}

int MessageBoxes::Run(TBoxKind kind, const QString& caption, const QString& text,
                      TMsgDlgButtons buttons, const std::function<int()>& showReal,
                      int defaultResult) {
    FacadeState& state = State();
    const bool cancelFirst = kind == TBoxKind::PrinterSetup || kind == TBoxKind::Print;
    if (defaultResult == mrNone)
        defaultResult = cancelFirst ? mrCancel : mrOk;
    Record(kind, caption, text, defaultResult);
    if (!state.headless)
        return showReal();
    // A text waits for the dialog that asks for one.
    if (!state.answers.empty() && !state.answers.front().text) {
        const int answer = state.answers.front().result;
        state.answers.pop_front();
        return answer;
    }
    return defaultResult;
}

QPrinter& Printer() {
    static QPrinter* printer = nullptr;
    if (!printer) {
        printer = new QPrinter();
        // Gone before the application object, which it needs.
        qAddPostRoutine([] {
            // The pointer is static, so a lambda without captures can reach it, as
            // qAddPostRoutine() takes a plain function. Setting it to null makes a later call
            // build a new printer rather than use the deleted one.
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
    return MessageBoxes::Run(TBoxKind::Print, caption, fileName_, mbOKCancel,
                             [&] { return ExecPrintDialog(caption, false, fileName_); }) == mrOk;
}

TOpenDialog::TOpenDialog(QObject* owner) : QObject(owner) {}

bool TOpenDialog::Execute() {
    const TBoxKind kind = Saving() ? TBoxKind::SaveFile : TBoxKind::OpenFile;
    MessageBoxes::Record(kind, title_, fileName_, mrOk);
    // Headless: a queued text is the file chosen; none, and the chooser is cancelled.
    if (MessageBoxes::Headless())
        return MessageBoxes::TakeText(fileName_);
    // Qt's own chooser, the same on every desktop and driven by keys in tests.
    QFileDialog dialog(DialogOwner(), title_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(Saving() ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (Saving())
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!filter_.isEmpty())
        dialog.setNameFilters(filter_.split(QStringLiteral(";;")));
    const QFileInfo proposed(fileName_);
    if (!fileName_.isEmpty()) {
        dialog.setDirectory(proposed.absolutePath());
        if (!proposed.isDir())
            dialog.selectFile(proposed.fileName());
    }
    FitFileChooser(dialog);
    KeepAboveStayOnTopWindows(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName_ = dialog.selectedFiles().front();
    // A name typed without an extension takes the one of the filter chosen, "(*.xlsx)".
    static const QRegularExpression extension(QStringLiteral("\\(\\*(\\.[A-Za-z0-9]+)"));
    const QRegularExpressionMatch pattern = extension.match(dialog.selectedNameFilter());
    if (Saving() && QFileInfo(fileName_).suffix().isEmpty() && pattern.hasMatch())
        fileName_ += pattern.captured(1);
    return true;
}

namespace {

// The real dialog «Поиск». It stays up across searches; a search's error is shown over it.
void ExecFindDialog(const QString& caption, QString& text,
                    const std::function<void(const QString&)>& find) {
    QDialog dialog(DialogOwner());
    dialog.setWindowTitle(caption);
    // Room for a whole name, as the grid's column shows it.
    dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 45);
    auto* label = new QLabel(QStringLiteral("&Фамилия или её часть:"), &dialog);
    auto* edit = new QLineEdit(text, &dialog);
    edit->setObjectName(QStringLiteral("FindText"));
    edit->setMaxLength(60);
    label->setBuddy(edit);
    auto* findNext = new QPushButton(QStringLiteral("Найти &далее"), &dialog);
    findNext->setObjectName(QStringLiteral("FindNext"));
    findNext->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), &dialog);
    close->setObjectName(QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(findNext);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(findNext, &QPushButton::clicked, &dialog, [&] {
        text = edit->text();
        if (!text.trimmed().isEmpty())
            find(text);
        edit->setFocus();
        edit->selectAll();
    });
    edit->selectAll();
    edit->setFocus();
    KeepAboveStayOnTopWindows(dialog);
    dialog.exec();
    text = edit->text();
}

} // namespace

TFindDialog::TFindDialog(QObject* owner) : QObject(owner) {}

// A search that fails is reported over the dialog, which stays for the next try.
void TFindDialog::Find(const QString& text) {
    findText_ = text;
    if (!OnFind)
        return;
    try {
        OnFind(this);
    } catch (const std::exception& error) {
        ShowException(ErrorMessage(error));
    }
}

void TFindDialog::Execute() {
    const QString caption = QStringLiteral("Поиск");
    MessageBoxes::Record(TBoxKind::Find, caption, findText_, mrNone);
    if (!MessageBoxes::Headless()) {
        ExecFindDialog(caption, findText_, [this](const QString& text) { Find(text); });
        return;
    }
    // Headless: each queued text is one «Найти далее» with it; then the dialog closes.
    QString text;
    while (MessageBoxes::TakeText(text))
        if (!text.trimmed().isEmpty())
            Find(text);
}

bool InputPassword(const QString& prompt, QString& password) {
    const QString caption = QStringLiteral("Подключение к базе данных");
    MessageBoxes::Record(TBoxKind::Password, caption, prompt, mrOk);
    if (MessageBoxes::Headless())
        return MessageBoxes::TakeText(password);
    QDialog dialog(DialogOwner());
    dialog.setWindowTitle(caption);
    auto* label = new QLabel(prompt, &dialog);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("Password"));
    edit->setEchoMode(QLineEdit::Password);
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();
    KeepAboveStayOnTopWindows(dialog);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed)
        password = edit->text();
    edit->clear();
    return confirmed;
}
