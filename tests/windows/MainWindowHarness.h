#pragma once

// The program's lasting windows over a fixture database, made as start-up makes them but
// without the message loop, and the user's ways of working them: keys on the focused
// control, the respondent dialog filled in and confirmed, answers chosen and sent.

#include "platform/data/DataSet.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/DatabaseFixture.h"
#include "windows/about.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Readable failures: gtest prints Qt's strings and values as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* os) {
    *os << value.typeName() << ' ' << value.toString().toStdString();
}

// Closes whatever modal window a failed test left up, so that the next one starts clean.
inline void CloseLeftoverModals() {
    for (int i = 0; i < 10; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->close();
        QApplication::processEvents();
    }
}

// Sends a key to the control that has the keyboard focus, as a user's key press goes.
inline void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        target = Form1;
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

// Types text into a widget key by key, Cyrillic letters included (QTest::keyClicks takes
// ASCII only).
inline void TypeText(QWidget* widget, const QString& text) {
    for (QChar letter : text) {
        const Qt::Key key = letter.isLetterOrNumber() && letter.unicode() < 128
                                ? Qt::Key(letter.toUpper().unicode())
                                : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(letter), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(letter), Qt::NoModifier);
    }
}

inline void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "the window did not become active";
}

// The main window, the about box and the respondent dialog, each the program's one instance.
class ProgramWindows {
public:
    // answers and texts: those of the boxes and dialogs that the windows' creation shows (the
    // offer to make a missing database, a server's password), queued first.
    explicit ProgramWindows(const std::vector<int>& answers = {}, const QStringList& texts = {}) {
        MessageBoxes::SetHeadless(true);
        MessageBoxes::Reset();
        for (int answer : answers)
            MessageBoxes::EnqueueAnswer(answer);
        for (const QString& text : texts)
            MessageBoxes::EnqueueText(text);
        Form1 = new TForm1(nullptr);
        Form1->DoCreate();
        AboutBox = new TAboutBox(nullptr);
        AboutBox->DoCreate();
        Form3 = new TForm3(nullptr);
        Form3->DoCreate();
    }
    ~ProgramWindows() {
        CloseLeftoverModals();
        delete Form3;
        Form3 = nullptr;
        delete AboutBox;
        AboutBox = nullptr;
        if (Form1) {
            Form1->DoDestroy();
            delete Form1;
        }
        Form1 = nullptr;
        MessageBoxes::Reset();
    }
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Shows the main window with the keyboard, as after start-up.
    void Show() { Activate(Form1); }
};

// Whether the main window has all five queries open, as after a start-up that connected.
inline bool AllQueriesOpen() {
    for (TQuery* query :
         {Form1->Query1, Form1->Query2, Form1->Query3, Form1->Query4, Form1->Query5})
        if (!query->Active())
            return false;
    return true;
}

// The respondent's entries in the dialog.
struct RespondentEntry {
    QString FIO = "Петров П.П.";
    int Sex = 0; // 0 "Мужской", 1 "Женский"
    int Day = 5;
    int Month = 3;
    int Year = 1980;
    QString Status = "инженер";
};

// Fills in the respondent dialog when it next shows and confirms it with OK, or cancels it.
// Records whether it showed; destroyed before a dialog came up, it does nothing.
class DialogAnswer {
public:
    enum class Action { Accept, Cancel };

    explicit DialogAnswer(const RespondentEntry& entry, Action action = Action::Accept)
        : entry_(entry), action_(action) {
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    bool Shown() const { return shown_; }
    bool Accepted() const { return accepted_; }

private:
    void Answer() {
        if (!Form3 || !Form3->isVisible())
            return;
        shown_ = true;
        if (action_ == Action::Cancel) {
            Form3->Button2->Click();
            return;
        }
        Form3->Edit1->setFocus();
        Form3->Edit1->clear();
        TypeText(Form3->Edit1, entry_.FIO);
        Form3->ComboBox1->SetItemIndex(entry_.Sex);
        Form3->ComboBox2->SetItemIndex(entry_.Day - 1);
        Form3->ComboBox3->SetItemIndex(entry_.Month - 1);
        for (int i = 0; i < Form3->ComboBox4->Items()->Count(); ++i)
            if (Form3->ComboBox4->Items()->Strings(i) == QString::number(entry_.Year))
                Form3->ComboBox4->SetItemIndex(i);
        Form3->Edit2->clear();
        TypeText(Form3->Edit2, entry_.Status);
        Form3->Button1->Click();
        accepted_ = Form3->ModalResult() == mrOk;
        if (!accepted_) {
            ADD_FAILURE() << "the dialog refused the entries: "
                          << Form3->Edit1->Text().toStdString() << " / "
                          << Form3->Edit2->Text().toStdString() << " / "
                          << Form3->ComboBox4->Text().toStdString() << " / modal result "
                          << Form3->ModalResult() << " / boxes "
                          << MessageBoxes::TakeShown().size();
            Form3->Button2->Click();
        }
    }

    RespondentEntry entry_;
    Action action_;
    QTimer timer_;
    bool shown_ = false;
    bool accepted_ = false;
};

// Starts a run with F3 and the dialog; true when the dialog showed and took the entries.
inline bool StartRun(const RespondentEntry& entry = {}) {
    DialogAnswer answer(entry);
    Press(Qt::Key_F3);
    // With no window manager, nothing hands the keyboard back to the main window once the
    // dialog has gone; do what one would.
    if (Form1 && Form1->isVisible() && QApplication::activeWindow() != Form1)
        Activate(Form1);
    return answer.Shown() && answer.Accepted();
}

// Chooses answer 0, 1 or 2 of the question on screen with the arrow keys, from the first
// answer that has the focus, and sends it with Enter.
inline void AnswerByKeys(int choice) {
    for (int i = 0; i < choice; ++i)
        Press(Qt::Key_Down);
    Press(Qt::Key_Return);
}

// A click on an answer's round mark, where a user clicks.
inline void ClickAnswer(TRadioButton* answer) {
    QTest::mouseClick(answer, Qt::LeftButton, Qt::NoModifier, QPoint(5, answer->height() / 2));
}

// The same with the mouse: a click on the answer, then on "Ответить".
inline void AnswerByMouse(int choice) {
    TRadioButton* answers[] = {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3};
    ClickAnswer(answers[choice]);
    if (!answers[choice]->Checked())
        ADD_FAILURE() << "the click did not choose answer " << choice;
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
}

// The sums a run must store, computed from the points in the database: element 0 the
// total, element k (1..17) scale k; question q belongs to scale ((q - 1) mod 17) + 1.
inline std::array<int, 18> ExpectedSums(const DatabaseFixture& db,
                                        const std::function<int(int)>& choiceOf) {
    std::array<int, 18> sums{};
    for (const QVariantList& row : db.Rows("select Question, A1, B1, C1 from Balls")) {
        const int question = row[0].toInt();
        const int points = row[1 + choiceOf(question)].toInt();
        sums[(question - 1) % 17 + 1] += points;
        sums[0] += points;
    }
    return sums;
}

// The stored sums of a record in the same layout: Balls first, then S1..S17.
inline std::array<int, 18> StoredSums(const DatabaseFixture& db, qlonglong id) {
    const QVariantList row = db.Row("select Balls, S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, "
                                    "S12, S13, S14, S15, S16, S17 from Employer where ID = ?",
                                    {id});
    std::array<int, 18> sums{};
    for (int i = 0; i < 18 && i < row.size(); ++i)
        sums[i] = row[i].toInt();
    return sums;
}

// The interpretation the generated content gives for scores S1..S17, built from the
// thresholds as the results view states them.
inline QString ExpectedInterpretation(const std::array<int, 17>& scores) {
    static const int thresholds[17] = {7, 9, 5, 8, 6, 6, 8, 8, 8, 5, 7, 6, 6, 8, 6, 7, 7};
    QStringList lines;
    for (int k = 0; k < 17; ++k) {
        lines << "Описание " + QString::number(k);
        lines << (scores[k] < thresholds[k] ? "Низкий " : "Высокий ") + QString::number(k);
    }
    return lines.join("\r\n");
}

// The question controls that show exactly while a run is in progress.
inline std::vector<TControl*> QuestionControls() {
    return {Form1->Label1, Form1->GroupBox1, Form1->ProgressBar1,
            Form1->Label2, Form1->Button1,   Form1->Button2};
}

inline bool AllVisible(const std::vector<TControl*>& controls, bool visible) {
    for (TControl* control : controls)
        if (control->Visible() != visible)
            return false;
    return true;
}

// Records every close request the main window accepts.
class CloseWatch : public QObject {
public:
    explicit CloseWatch(QWidget* window) { window->installEventFilter(this); }
    int Closes() const { return closes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            ++closes_;
        return false;
    }

private:
    int closes_ = 0;
};

// The kinds and texts of the boxes shown since the last call, one line each.
inline QStringList ShownBoxes() {
    QStringList lines;
    for (const TShownBox& box : MessageBoxes::TakeShown()) {
        QString kind;
        switch (box.kind) {
        case TBoxKind::Message:
            kind = "message";
            break;
        case TBoxKind::Confirmation:
            kind = "confirmation";
            break;
        case TBoxKind::Error:
            kind = "error";
            break;
        case TBoxKind::PrinterSetup:
            kind = "printer setup";
            break;
        case TBoxKind::Print:
            kind = "print";
            break;
        case TBoxKind::Find:
            kind = "find";
            break;
        case TBoxKind::Password:
            kind = "password";
            break;
        case TBoxKind::OpenFile:
            kind = "open file";
            break;
        case TBoxKind::SaveFile:
            kind = "save file";
            break;
        }
        lines << kind + " [" + box.caption + "] " + box.text;
    }
    return lines;
}
