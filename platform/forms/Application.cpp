#include "platform/forms/Application.h"

#include "platform/forms/Dialogs.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <algorithm>

TApplication* Application = nullptr;

namespace {

QString TitleFromProgram(const char* argv0) {
    QString name = QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "")).completeBaseName();
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    title_ = TitleFromProgram(argc > 0 ? argv[0] : nullptr);
    // The message loop ends when the main window closes, not when the last one does.
    setQuitOnLastWindowClosed(false);
    // The layouts' widths were made for "MS Sans Serif", which Linux lacks; the desktop's
    // sans-serif is much wider and clips month names and labels. Liberation Sans Narrow
    // (Debian's fonts-liberation) keeps every text inside its place at 96 and 120 DPI.
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans Narrow", "Liberation Sans"});
    Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {
    if (qtTranslator_)
        return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(), "qt", "_", folder) && installTranslator(translator.get()))
        qtTranslator_ = std::move(translator);
}

void TApplication::Adopt(TForm* form) {
    forms_.push_back(form);
    if (!mainForm_)
        mainForm_ = form;
    form->DoCreate();
}

void TApplication::Run() {
    if (mainForm_) {
        // A loop of our own, not exec(): quitting the application would also end every
        // box shown afterwards by the handler that closed the main window, unanswered.
        QEventLoop loop;
        mainLoop_ = &loop;
        mainForm_->Show();
        // The main window may have been closed while it was being shown.
        if (mainForm_->isVisible())
            loop.exec();
        mainLoop_ = nullptr;
    }
    DestroyForms();
}

void TApplication::DestroyForms() {
    // Last created first; a form's OnDestroy may still use the forms created before it.
    std::vector<TForm*> forms;
    forms.swap(forms_);
    for (auto form = forms.rbegin(); form != forms.rend(); ++form) {
        (*form)->DoDestroy();
        delete *form;
    }
    mainForm_ = nullptr;
}

// Ends the message loop once the handler that asked for it returns; a box it shows until
// then still waits for the user.
void TApplication::Terminate() {
    if (mainLoop_)
        mainLoop_->exit();
}

void TApplication::ShowException(const std::exception& error) {
    ::ShowException(ErrorMessage(error));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ::ShowException(ErrorMessage(error));
    } catch (...) {
        ::ShowException("Неизвестная ошибка.");
    }
    return false;
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ::ShowException(ErrorMessage(error));
    } catch (...) {
        ::ShowException("Неизвестная ошибка.");
    }
}
