// Qt's own texts in the user's language, the program's own in its own words. CTest runs this
// file under a Russian locale and under the C locale, and names the language it expects in
// TESTING_EXPECTED_LANGUAGE.
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/GuiTest.h"
#include "tests/support/QtPrinters.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPrintDialog>
#include <gtest/gtest.h>

namespace {

struct Expected {
    const char* language;
    QString standardCancel;   // a button box's standard Cancel button
    QStringList printButtons; // the buttons of the print dialog, sorted
    QStringList setupButtons; // the buttons of the printer-setup dialog, sorted
};

const Expected& ExpectedTexts() {
    static const Expected table[] = {
        {"ru",
         "Отмена",
         {"&Параметры >>", "&Печать", "Отмена"},
         {"&Параметры >>", "OK", "Отмена", "С&войства"}},
        {"en",
         "Cancel",
         {"&Options >>", "&Print", "Cancel"},
         {"&Options >>", "Cancel", "OK", "P&roperties"}},
    };
    const QString language = qEnvironmentVariable("TESTING_EXPECTED_LANGUAGE");
    for (const Expected& expected : table)
        if (language == expected.language)
            return expected;
    ADD_FAILURE() << "TESTING_EXPECTED_LANGUAGE is \"" << language.toStdString()
                  << "\"; CTest sets it to ru or en";
    return table[1];
}

QStringList ButtonTexts(QWidget* window) {
    QStringList texts;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(button) && button->isVisible())
            texts << button->text();
    texts.sort();
    return texts;
}

// What the next modal window showed: its title and push buttons; it is then cancelled.
struct Seen {
    QString title;
    QStringList buttons;
};

void LookAndCancelNextModal(Seen& seen) {
    GuiTest::InNextModal([&seen](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        seen = {modal->windowTitle(), ButtonTexts(modal)};
        GuiTest::PressKey(modal, Qt::Key_Escape);
    });
}

class Translations : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        MessageBoxes::SetHeadless(false);
    }
};

} // namespace

TEST_F(Translations, QtStandardTextsAreInTheUsersLanguage) {
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), ExpectedTexts().standardCancel);
}

TEST_F(Translations, PrintDialogsKeepTheProgramsCaptionsAndSpeakTheUsersLanguage) {
    Seen print, setup;
    LookAndCancelNextModal(print);
    EXPECT_FALSE(TPrintDialog(nullptr).Execute());
    LookAndCancelNextModal(setup);
    EXPECT_FALSE(TPrinterSetupDialog(nullptr).Execute());

    EXPECT_EQ(print.title, "Печать");
    EXPECT_EQ(print.buttons, ExpectedTexts().printButtons);
    EXPECT_EQ(setup.title, "Настройка печати");
    EXPECT_EQ(setup.buttons, ExpectedTexts().setupButtons);
}

TEST_F(Translations, TheProgramsOwnBoxesAreNeverTranslated) {
    Seen confirmation, message;
    LookAndCancelNextModal(confirmation);
    EXPECT_EQ(MessageDlg("Прервать тестирование?", TMsgDlgType::mtConfirmation, mbOKCancel),
              mrCancel);
    LookAndCancelNextModal(message);
    ShowMessage("База данных повреждена! Нет вопроса 7!");

    EXPECT_EQ(confirmation.title, "Confirm");
    EXPECT_EQ(confirmation.buttons, QStringList({"Cancel", "OK"}));
    EXPECT_EQ(message.title, Application->Title());
    EXPECT_EQ(message.buttons, QStringList({"OK"}));
}
