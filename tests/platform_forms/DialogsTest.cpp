// The message box facade: headless answers and the record of what was shown, the real
// boxes driven with keys, errors at dispatch, and the printer dialogs.
#include "platform/forms/Dialogs.h"
#include "platform/data/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"
#include "tests/support/GuiTest.h"

#include <QAbstractItemDelegate>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Copies out kind, caption and text and leaves each box's defaultResult behind. Tuples compare
// with ==, so a test can match the whole record, order included, in one check.
std::vector<std::tuple<TBoxKind, QString, QString>> Flatten(const std::vector<TShownBox>& boxes) {
    std::vector<std::tuple<TBoxKind, QString, QString>> result;
    for (const TShownBox& box : boxes)
        result.emplace_back(box.kind, box.caption, box.text);
    return result;
}

// Sorted because a message box lays its buttons out by the platform's convention. Expected lists
// must therefore be in sorted order too: "Cancel" before "OK", "Да" before "Нет".
QStringList ButtonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

} // namespace

// The expected title is built from the executable's own name, so renaming the test program doesn't
// break it. A program started as /bin/myTests.exe gives "myTests" and then "Mytests": the capital
// inside the name is lowered as well.
TEST(Application, TitleIsTheProgramNameWithOnlyTheFirstLetterCapital) {
    QString name = QFileInfo(QCoreApplication::arguments().at(0)).completeBaseName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(Application->Title(), name.left(1).toUpper() + name.mid(1).toLower());
    // Both names must point to one object, so Qt calls through qApp and calls through Application
    // reach the same state.
    EXPECT_EQ(Application, qApp);
}

// Runs each kind of box with no window and then reads the record back. A queued answer serves one
// box only, so what each call returns depends on the order of the EnqueueAnswer calls and the
// boxes.
TEST(Headless, BoxesAreRecordedAndTakeQueuedAnswersOrTheirDefault) {
    const QString title = Application->Title();
    ShowMessage("Введена недопустимая дата!\r31 апреля 1980");
    // Taken by the first question. The second, worded the same, finds the queue empty and falls
    // back to its default, OK.
    MessageBoxes::EnqueueAnswer(mrCancel);
    int first = MessageDlg("Прервать тестирование?", TMsgDlgType::mtConfirmation, mbOKCancel);
    int second = MessageDlg("Прервать тестирование?", TMsgDlgType::mtConfirmation, mbOKCancel);
    ShowException("Ошибка чтения поля «FIO» запроса Query1.");
    TPrinterSetupDialog setup(nullptr);
    TPrintDialog print(nullptr);
    bool setupConfirmed = setup.Execute();
    // Queued only after setup.Execute() has run, so the setup dialog shows its default and the
    // print dialog shows a confirmed one.
    MessageBoxes::EnqueueAnswer(mrOk);
    bool printConfirmed = print.Execute();

    EXPECT_EQ(first, mrCancel);
    EXPECT_EQ(second, mrOk);
    EXPECT_FALSE(setupConfirmed) << "a printer dialog defaults to Cancel";
    EXPECT_TRUE(printConfirmed);
    using Box = std::tuple<TBoxKind, QString, QString>;
    // The record keeps the message with its \r as passed in. The conversion to a line break
    // belongs to the real box, which the next test checks.
    EXPECT_EQ(Flatten(MessageBoxes::TakeShown()),
              (std::vector<Box>{
                  {TBoxKind::Message, title, "Введена недопустимая дата!\r31 апреля 1980"},
                  {TBoxKind::Confirmation, "Confirm", "Прервать тестирование?"},
                  {TBoxKind::Confirmation, "Confirm", "Прервать тестирование?"},
                  {TBoxKind::Error, title, "Ошибка чтения поля «FIO» запроса Query1."},
                  {TBoxKind::PrinterSetup, "Настройка печати", ""},
                  {TBoxKind::Print, "Печать", ""},
              }));
    // TakeShown hands the record over and empties it, so a second call straight after finds
    // nothing.
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    // Hidden windows count here too, so the check also needs earlier tests in the same process to
    // have destroyed theirs.
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0) << "nothing was put on screen";
}

// The real boxes, as a user sees and answers them.
TEST(RealBoxes, PlainMessageAndConfirmationLookAndAnswerAsTheProgramExpects) {
    // From here the calls open true modal boxes and don't return until something answers them.
    MessageBoxes::SetHeadless(false);
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString defaultButton;
    } seen;
    // Copies everything to be checked while the box is still up, since the box isn't available
    // once the call that showed it has returned. With no default button the text stays empty
    // instead of reading through a null pointer.
    auto look = [&seen](QMessageBox* box) {
        seen = {box->windowTitle(), box->text(), box->icon(), ButtonTexts(box),
                box->defaultButton() ? box->defaultButton()->text() : QString()};
    };

    // The callback has to be registered before ShowMessage, which blocks until the box is
    // answered. It runs from inside the box's own event loop.
    GuiTest::InNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A failed ASSERT leaves only this lambda, not the test. The checks after the call still
        // run then, on whatever `seen` held before.
        ASSERT_NE(box, nullptr);
        look(box);
        GuiTest::PressKey(box, Qt::Key_Return);
    });
    ShowMessage("Следует заполнить поле в формате Фамилия И.О.\rПример: Иванов А.В.");
    EXPECT_EQ(seen.title, Application->Title());
    // The \r given to ShowMessage arrives in the box as \n, so the example stands on a line of its
    // own.
    EXPECT_EQ(seen.text, "Следует заполнить поле в формате Фамилия И.О.\nПример: Иванов А.В.");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QStringList({"OK"}));

    // One way of answering the same OK/Cancel question and the result it must give. Esc and
    // closing the window both have to count as Cancel, never as consent.
    struct Answer {
        const char* how;
        std::function<void(QMessageBox*)> act;
        int result;
    };
    const Answer answers[] = {
        {"Enter", [](QMessageBox* box) { GuiTest::PressKey(box, Qt::Key_Return); }, mrOk},
        {"Esc", [](QMessageBox* box) { GuiTest::PressKey(box, Qt::Key_Escape); }, mrCancel},
        {"close box", [](QMessageBox* box) { box->close(); }, mrCancel},
        {"click Cancel",
         [](QMessageBox* box) {
             QTest::mouseClick(GuiTest::FindButton(box, "Cancel"), Qt::LeftButton);
         },
         mrCancel},
        {"click OK",
         [](QMessageBox* box) {
             QTest::mouseClick(GuiTest::FindButton(box, "OK"), Qt::LeftButton);
         },
         mrOk},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.how);
        GuiTest::InNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            look(box);
            answer.act(box);
        });
        // No default button is passed, and the checks below expect OK to be it, which is why Enter
        // gives mrOk.
        int result = MessageDlg("Вы действительно хотите прервать тестирование?",
                                TMsgDlgType::mtConfirmation, mbOKCancel);
        EXPECT_EQ(result, answer.result);
        EXPECT_EQ(seen.title, "Confirm");
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.buttons, QStringList({"Cancel", "OK"}));
        EXPECT_EQ(seen.defaultButton, "OK");
    }
    // Real boxes are recorded as headless ones are: one plain message and five confirmations make
    // 6.
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 1u + std::size(answers));
}

// A question with «Да» and «Нет», and a confirmation whose default is Cancel: the buttons, the
// one Enter presses and what Esc answers.
TEST(RealBoxes, YesNoQuestionAndCancelByDefaultAnswerAsAsked) {
    MessageBoxes::SetHeadless(false);
    // `shown` is in the sorted order of ButtonTexts. `enter` is the default button's text, checked
    // apart from `result` because Esc must give its answer whatever the default is: in the second
    // case the default is "Да" and the result is mrNo.
    struct Case {
        const char* how;
        TMsgDlgButtons buttons;
        TMsgDlgBtn defaultButton;
        Qt::Key key;
        QStringList shown;
        QString enter;
        int result;
    };
    const Case cases[] = {
        {"yes by Enter", mbYesNo, mbYes, Qt::Key_Return, {"Да", "Нет"}, "Да", mrYes},
        {"no by Esc", mbYesNo, mbYes, Qt::Key_Escape, {"Да", "Нет"}, "Да", mrNo},
        {"cancel by Enter",
         mbOKCancel,
         mbCancel,
         Qt::Key_Return,
         {"Cancel", "OK"},
         "Cancel",
         mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QStringList buttons;
        QString enter;
        GuiTest::InNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            buttons = ButtonTexts(box);
            enter = box->defaultButton() ? box->defaultButton()->text() : QString();
            GuiTest::PressKey(box, c.key);
        });
        const int result =
            MessageDlg("Создать?", TMsgDlgType::mtConfirmation, c.buttons, c.defaultButton);
        EXPECT_EQ(buttons, c.shown);
        EXPECT_EQ(enter, c.enter);
        EXPECT_EQ(result, c.result);
    }
    MessageBoxes::SetHeadless(true);
    // Drops the three boxes recorded above, so that they don't turn up in a later test's
    // TakeShown.
    MessageBoxes::Reset();
}

// Headless, a box with buttons answers its default button and leaves queued texts to the
// dialogs that ask for one; a password dialog with no text queued is cancelled.
TEST(Headless, DefaultsFollowTheDefaultButtonAndTextsWaitForTheirDialog) {
    // Starts from an empty record and empty queues, since the count of exactly four boxes below
    // would include leftovers.
    MessageBoxes::Reset();
    // Queued ahead of two questions on purpose: neither may use it up, and InputPassword must
    // still find it.
    MessageBoxes::EnqueueText("секрет");
    EXPECT_EQ(MessageDlg("Удалить?", TMsgDlgType::mtConfirmation, mbOKCancel, mbCancel), mrCancel);
    EXPECT_EQ(MessageDlg("Создать?", TMsgDlgType::mtConfirmation, mbYesNo), mrYes);
    QString password;
    EXPECT_TRUE(InputPassword("Пароль для psych@db:5432/testing", password));
    EXPECT_EQ(password, "секрет");
    // Given a value beforehand to show that a cancelled dialog leaves the caller's string alone
    // instead of clearing it.
    QString again = "прежний";
    EXPECT_FALSE(InputPassword("Пароль для psych@db:5432/testing", again));
    EXPECT_EQ(again, "прежний");
    const std::vector<TShownBox> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 4u);
    // The record also keeps the result each box would give by default, which here equals what the
    // calls returned.
    EXPECT_EQ(shown[0].defaultResult, mrCancel);
    EXPECT_EQ(shown[1].defaultResult, mrYes);
    EXPECT_EQ(shown[2].kind, TBoxKind::Password);
    EXPECT_EQ(shown[2].text, "Пароль для psych@db:5432/testing")
        << "the prompt, never the password";
}

// An exception from OnClick is caught where the mouse event is delivered, and turned into an error
// box. Two clicks in a row show that the form still takes input after the first error.
TEST(Dispatch, AnErrorInAButtonHandlerIsShownAndTheFormGoesOn) {
    TForm form;
    form.SetClientSize(200, 100);
    auto* button = new TButton(&form);
    button->SetBounds(8, 8, 100, 25);
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        // The counter goes up before the throw, so failed clicks count too. Click 1 throws the
        // program's own error type; clicks 2 and 3 throw a plain standard exception, whose text
        // must be shown just the same.
        if (++clicks == 1)
            throw EDatabaseError("Запрос Query1: поле «S1» не найдено.");
        throw std::runtime_error("plain failure");
    };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // Run straight, the handler's error reaches the caller.
    EXPECT_THROW(button->Click(), std::runtime_error);
    using Box = std::tuple<TBoxKind, QString, QString>;
    // Two boxes for three runs of the handler: the direct Click() passed its error to the caller
    // and showed nothing.
    EXPECT_EQ(Flatten(MessageBoxes::TakeShown()),
              (std::vector<Box>{
                  {TBoxKind::Error, Application->Title(), "Запрос Query1: поле «S1» не найдено."},
                  {TBoxKind::Error, Application->Title(), "plain failure"},
              }));
    EXPECT_EQ(clicks, 3);
}

// Unlike Click(), DoCreate and DoDestroy catch the handler's error themselves even when called
// directly. If either let it through, the test would end there with an uncaught exception.
TEST(Dispatch, ErrorsInCreateAndDestroyHandlersAreShown) {
    TForm form;
    form.OnCreate = [](TObject*) { throw Exception("Не удалось открыть базу данных «Test»."); };
    form.OnDestroy = [](TObject*) { throw Exception("Не удалось закрыть запрос Query5."); };
    form.DoCreate();
    form.DoDestroy();
    using Box = std::tuple<TBoxKind, QString, QString>;
    EXPECT_EQ(Flatten(MessageBoxes::TakeShown()),
              (std::vector<Box>{
                  {TBoxKind::Error, Application->Title(), "Не удалось открыть базу данных «Test»."},
                  {TBoxKind::Error, Application->Title(), "Не удалось закрыть запрос Query5."},
              }));
}

TEST(RealBoxes, PrintDialogOffersAFileAsItsOnlyOptionAndCancelLeavesThePrinter) {
    MessageBoxes::SetHeadless(false);
    // Taken before the dialog opens, to compare with the name after Esc.
    QString printerBefore = Printer().printerName();
    QAbstractPrintDialog::PrintDialogOptions options;
    QString title;
    GuiTest::InNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QPrintDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Compared as a whole set further down, so an added option such as a page range or a
        // selection fails the test just as a lost PrintToFile does.
        options = dialog->options();
        title = dialog->windowTitle();
        GuiTest::PressKey(dialog, Qt::Key_Escape);
    });
    TPrintDialog print(nullptr);
    EXPECT_FALSE(print.Execute());
    EXPECT_EQ(title, "Печать");
    // A PDF file is one of the printers, so that a report can be printed to one.
    EXPECT_EQ(options, QAbstractPrintDialog::PrintToFile);
    EXPECT_EQ(Printer().printerName(), printerBefore);
}

// The password dialog asked for at start-up comes up over the screen's middle, not over the
// splash window in its corner; over the main window it is centred on that.
TEST(RealBoxes, ThePasswordDialogIsCentredOnTheScreenOrTheWindowBehindIt) {
    MessageBoxes::SetHeadless(false);
    // A guard rather than a last line, because a failed ASSERT returns from the test early and
    // would leave later tests opening real boxes.
    const auto headlessAgain = qScopeGuard([] { MessageBoxes::SetHeadless(true); });
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* behind;
        bool stayOnTop;
        bool centredOnScreen;
    };
    for (const Case c :
         {Case{"the splash window", true, true}, Case{"the main window", false, false}}) {
        SCOPED_TRACE(c.behind);
        QWidget window;
        // The frameless and stay-on-top flags are the only difference between the two windows;
        // place and size are equal. The dialog's choice of centre can therefore rest only on them.
        window.setWindowFlag(Qt::FramelessWindowHint, c.stayOnTop);
        window.setWindowFlag(Qt::WindowStaysOnTopHint, c.stayOnTop);
        // Near the corner, so that the two possible centres lie far apart. On a 1920x1080 screen
        // starting at 0,0 the window's centre is 219,169 and the screen's 959,539, a distance of
        // 740 + 370 = 1110 against the 8 allowed.
        window.setGeometry(screen.left() + 20, screen.top() + 20, 400, 300);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        // The window system may not grant activation, so Qt is then told directly. Without an
        // active window the second case would have nothing to centre on.
        if (QApplication::activeWindow() != &window)
            QApplication::setActiveWindow(&window);
        ASSERT_EQ(QApplication::activeWindow(), &window);
        QPoint centre;
        GuiTest::InNextModal([&](QWidget* modal) {
            ASSERT_NE(modal, nullptr);
            // Measured before Esc, while the dialog still stands where it was placed.
            centre = modal->frameGeometry().center();
            GuiTest::PressKey(modal, Qt::Key_Escape);
        });
        QString password;
        EXPECT_FALSE(InputPassword("Пароль для psych@db:5432/testing", password));
        const QPoint expected = c.centredOnScreen ? screen.center() : window.geometry().center();
        // The distance is the sum of both axes. The dialog is measured with its frame and the
        // window without, and centres round to whole pixels, so a small difference is accepted.
        EXPECT_LE((centre - expected).manhattanLength(), 8)
            << "centre " << centre.x() << ',' << centre.y() << ", expected " << expected.x() << ','
            << expected.y();
    }
    MessageBoxes::Reset();
}

// The file chooser has room for its columns, and the size, type and date of a file are
// shown whole.
TEST(RealBoxes, TheFileChooserShowsItsColumnsWhole) {
    MessageBoxes::SetHeadless(false);
    const auto headlessAgain = qScopeGuard([] { MessageBoxes::SetHeadless(true); });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Names of different lengths and types give the columns realistic texts. The later wait counts
    // on exactly these four files.
    for (const char* name : {"Копия базы 2027-01-02.db", "Результаты 2027-01-02.xlsx",
                             "Отчёты 2027-01-02.pdf", "заметки.txt"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1,331,200 bytes, large enough for the size column to hold more than a digit or two. The
        // file is closed, and its size settled, when `file` goes out of scope at the end of each
        // pass.
        file.write(QByteArray(1300 * 1024, 'x'));
    }
    TSaveDialog chooser(nullptr);
    chooser.SetTitle("Сохранить резервную копию");
    chooser.SetFilter("Все файлы (*)");
    // Opens the chooser in the prepared folder. This file doesn't exist, so the folder still lists
    // four rows.
    chooser.SetFileName(folder.filePath("Копия базы 2027-01-03.db"));
    QStringList cut;
    // Starts negative so that the last check fails if the callback never gets to measure; an empty
    // `cut` alone would look like success.
    int spare = -1;
    QSize size;
    GuiTest::InNextModal([&](QWidget* modal) {
        ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr);
        // Found by the object name that Qt's own file dialog gives its detail view. A native
        // system dialog has no such child.
        auto* view = modal->findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        size = modal->size();
        const QModelIndex root = view->rootIndex();
        // The texts of the files' size, type and date that their column cuts.
        auto cutTexts = [&] {
            QStringList texts;
            QStyleOptionViewItem option;
            option.initFrom(view);
            // Starts at 1 because column 0 is the file name, which may be shortened.
            for (int column = 1; column < view->header()->count(); ++column)
                for (int row = 0; row < view->model()->rowCount(root); ++row) {
                    const QModelIndex index = view->model()->index(row, column, root);
                    // The delegate's size hint is the width the cell needs. A column 80 wide whose
                    // cell asks for 95 puts that text in the list.
                    if (view->columnWidth(column) <
                        view->itemDelegateForIndex(index)->sizeHint(option, index).width())
                        texts << index.data().toString();
                }
            return texts;
        };
        // The folder is read in the background, and the columns are fitted once it is.
        const bool read = QTest::qWaitFor(
            [&] { return view->model()->rowCount(root) == 4 && cutTexts().isEmpty(); }, 3000);
        // With no rows there is nothing to be cut, so an unread folder would pass as a good one.
        // The placeholder text makes it fail and says why.
        cut = view->model()->rowCount(root) == 4 ? cutTexts() : QStringList("the folder unread");
        // Room left beside the columns: a viewport of 600 under columns totalling 640 gives -40,
        // which means sideways scrolling. Zero is an exact fit.
        spare = view->viewport()->width() - view->header()->length();
        // EXPECT and not ASSERT, so that Esc is still pressed after a failure. Leaving the lambda
        // here would keep the chooser open and Execute() would not return.
        EXPECT_TRUE(read);
        GuiTest::PressKey(modal, Qt::Key_Escape);
    });
    EXPECT_FALSE(chooser.Execute());
    EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(", ").toStdString();
    EXPECT_GE(spare, 0) << "the columns need scrolling; chooser " << size.width() << 'x'
                        << size.height();
    MessageBoxes::Reset();
}
