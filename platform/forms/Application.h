#pragma once

#include "Forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QTranslator>
#include <exception>
#include <memory>
#include <vector>

// The application object: creates the lasting windows, runs the message loop until the
// main window closes, and shows every exception that reaches an event's dispatch in the
// standard error box.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Loads Qt's own translations for the user's language (LC_ALL, LC_MESSAGES, LANG), so
    // that the standard print and printer-setup dialogs speak it; the program's own texts
    // are never translated. Without them installed, Qt's texts stay in English.
    void Initialize();
    // The program file's name without folder and extension, every letter after the first
    // in lower case.
    QString Title() const { return title_; }

    // Creates a window owned by the application and stores it in reference; the first
    // window so created becomes the main window. Its OnCreate runs at once; an exception
    // from it is shown and the window is completed.
    template <class T> void CreateForm(T*& reference) {
        reference = new T(nullptr);
        Adopt(reference);
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main window and dispatches input until it closes; then runs every owned
    // window's OnDestroy and deletes it, last created first.
    void Run();
    void ProcessMessages() { processEvents(); }
    void Terminate();
    void ShowException(const std::exception& error);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs an event handler, showing any exception it throws.
    static void Dispatch(const std::function<void()>& handler);

private:
    void Adopt(TForm* form);

    void DestroyForms();

    QString title_;
    std::unique_ptr<QTranslator> qtTranslator_;
    TForm* mainForm_ = nullptr;
    QEventLoop* mainLoop_ = nullptr; // while Run dispatches
    std::vector<TForm*> forms_;
};

extern TApplication* Application;
