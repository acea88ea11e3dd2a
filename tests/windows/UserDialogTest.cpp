// The respondent dialog as the user meets it: its layout, the lists it offers at each
// showing, the order of its three checks with their exact messages, and every way out.
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/GuiTest.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QApplication>
#include <QDate>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The opening of the refused-date message; the carriage return parts it from the entered date,
// which each expectation appends, as in DateMessage + "31 апреля 1980".
const QString DateMessage = QStringLiteral("Введена недопустимая дата!") + '\r';
const QString NameMessage = QStringLiteral("Следует заполнить поле в формате Фамилия И.О.") + '\r' +
                            QStringLiteral("Пример: Иванов А.В.");
const QString ProfessionMessage = QStringLiteral("Пожалуйста, заполните корректно поле Профессия!");

// A character outside the Basic Multilingual Plane, so QString stores it as a surrogate pair and
// its size() is 2.
const QString Emoji = QStringLiteral("\U0001F600");

// In the genitive, as a date reads them. Month m stands at index m - 1, and the dialog's month
// list must hold the same texts in the same order.
const QStringList Months = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                            "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

// What the user puts in; year 0 stands for the current year.
struct Entry {
    QString name;
    // The index in ComboBox1: 0 is Мужской, 1 is Женский.
    int sex = 0;
    // Day and month count from 1, so their list indexes are one less.
    int day = 1;
    int month = 1;
    int year = 0;
    QString profession;
};

// Compares the year as a plain number: an entry with year 0 does not equal one read back with the
// current year, so the 0 has to be replaced before comparing.
bool operator==(const Entry& a, const Entry& b) {
    return a.name == b.name && a.sex == b.sex && a.day == b.day && a.month == b.month &&
           a.year == b.year && a.profession == b.profession;
}

// Lets GoogleTest print both entries when a comparison fails; it is found because it shares the
// namespace of Entry.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << '"' << e.name.toStdString() << "\" " << e.sex << ' ' << e.day << '.' << e.month
               << '.' << e.year << " \"" << e.profession.toStdString() << '"';
}

// Types text into widget key by key. QTest::keyClicks takes Latin-1 only; a Cyrillic
// letter is sent as the key event a Russian keyboard layout produces, with its text.
void Type(QWidget* widget, const QString& text) {
    // Goes by UTF-16 units, so a character made of two of them would arrive as two key events. The
    // texts typed in these tests have one unit per character.
    for (QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

int ThisYear() {
    return QDate::currentDate().year();
}

// Has to run inside a showing: activation rebuilds the year list and puts the lists back to their
// first entries, so values set earlier would be lost.
void Fill(const Entry& entry) {
    Form3->Edit1->SetText(entry.name);
    Form3->ComboBox1->SetItemIndex(entry.sex);
    Form3->ComboBox2->SetItemIndex(entry.day - 1);
    Form3->ComboBox3->SetItemIndex(entry.month - 1);
    // The years run downwards from CurrentYear, so the index is the distance back. With
    // CurrentYear 2025, 1980 is index 45 and year 0 gives index 0. CurrentYear must already be set
    // by the activation.
    Form3->ComboBox4->SetItemIndex(CurrentYear - (entry.year == 0 ? ThisYear() : entry.year));
    Form3->Edit2->SetText(entry.profession);
}

// The entries as the caller reads them after the dialog closes.
Entry Read() {
    Entry entry;
    entry.name = Form3->Edit1->Text();
    entry.sex = Form3->ComboBox1->ItemIndex();
    entry.day = Form3->ComboBox2->ItemIndex() + 1;
    entry.month = Form3->ComboBox3->ItemIndex() + 1;
    // Taken from the text and not from the index, so this does not lean on the same CurrentYear
    // arithmetic as Fill. An empty text would give 0.
    entry.year = Form3->ComboBox4->Text().toInt();
    entry.profession = Form3->Edit2->Text();
    return entry;
}

// The texts of the boxes shown since the last call, each as caption and text.
QStringList ShownBoxes() {
    // Taking the boxes also empties the record, so a test that calls this between two presses can
    // tell which press showed what.
    QStringList shown;
    for (const TShownBox& box : MessageBoxes::TakeShown()) {
        // A box of another kind fails the test but is still listed, so the comparison in the
        // caller shows its text too.
        EXPECT_EQ(box.kind, TBoxKind::Message) << box.text.toStdString();
        shown << box.caption + " | " + box.text;
    }
    return shown;
}

// Builds an expected box in the form ShownBoxes returns, so comparing the two checks the caption
// against the application title as well as the text.
QString Box(const QString& text) {
    return Application->Title() + " | " + text;
}

// A window manager activates a window as it is shown; the offscreen platform does so only
// for a window's first showing.
void Activate(QWidget* window) {
    // A fatal failure here leaves only this function; ShowAndDo still runs its actions and closes
    // the dialog, so the test does not hang.
    ASSERT_NE(window, nullptr);
    // Asks for activation the ordinary way first, and forces it only if the processed events did
    // not bring it. Without an active window QApplication::focusWidget() is null, and the tests
    // that send keys to it would have no target.
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::processEvents();
        if (QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
    }
    ASSERT_EQ(QApplication::activeWindow(), window);
}

// What one showing came to. The result alone does not tell a refusal from a cancel: a dialog that
// ShowAndDo had to close also ends with mrCancel, and stayedOpen marks that case.
struct Showing {
    int result = mrNone;
    bool stayedOpen = false; // the actions left the dialog up
};

// Shows Form3 modally and acts inside the showing, as the user would; if the dialog is
// still up after the actions, notes it and closes it by its close box.
Showing ShowAndDo(const std::function<void()>& actions) {
    Showing showing;
    // Set up before ShowModal, which returns only when the dialog has closed. The lambda may
    // capture by reference because showing and actions outlive that call.
    GuiTest::InNextModal([&](QWidget* modal) {
        Activate(modal);
        actions();
        // Lets events queued by the actions take effect before the dialog's state is judged.
        QApplication::processEvents();
        // A dialog that already has a modal result is on its way out, even if it is still visible,
        // and does not count as left open.
        showing.stayedOpen = Form3->isVisible() && Form3->ModalResult() == mrNone;
        // Without this a refused entry would keep ShowModal waiting for ever.
        if (showing.stayedOpen)
            Form3->close();
    });
    showing.result = Form3->ShowModal();
    return showing;
}

class UserDialog : public ::testing::Test {
protected:
    // The dialog reaches only the main window's N1, where CurrentQuestion lives; the main
    // window's creation handler does not run, so no database is needed.
    static void SetUpTestSuite() { Form1 = new TForm1(nullptr); }
    static void TearDownTestSuite() {
        delete Form1;
        Form1 = nullptr;
    }
    // A new dialog for each test, but Form1 is shared by the suite: the tag has to be cleared,
    // since an accepted dialog leaves it at 1, and boxes recorded by an earlier test are dropped.
    void SetUp() override {
        Form3 = new TForm3(nullptr);
        Form1->N1->SetTag(0);
        MessageBoxes::Reset();
    }
    void TearDown() override {
        delete Form3;
        Form3 = nullptr;
        // A modal window left over would block input to the windows of the next test.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
};

TEST_F(UserDialog, IsLaidOutAsDesigned) {
    EXPECT_EQ(Form3->Caption(), "Свойства");
    EXPECT_EQ(Form3->BorderStyle(), TBorderStyle::bsSingle);
    EXPECT_EQ(Form3->BorderIcons(), biSystemMenu);
    EXPECT_EQ(Form3->Position(), TPosition::poScreenCenter);
    // ClientWidth and ClientHeight stay in design units at any scale factor; the size of the
    // client area below is in real pixels, hence ScalePixels.
    EXPECT_EQ(Form3->ClientWidth(), 436);
    EXPECT_EQ(Form3->ClientHeight(), 236);
    EXPECT_EQ(Form3->ClientArea()->size(), QSize(ScalePixels(436), ScalePixels(236)));
    EXPECT_FALSE(Form3->windowIcon().isNull());

    const QStringList labels = {Form3->Label1->Caption(), Form3->Label2->Caption(),
                                Form3->Label3->Caption(), Form3->Label4->Caption()};
    EXPECT_EQ(labels, QStringList({"Фамилия И.О.", "Пол", "Дата рождения", "Профессия"}));
    EXPECT_EQ(Form3->Button1->Caption(), QString::fromUtf8("\u041E\u041A")); // Cyrillic "ОК"
    EXPECT_EQ(Form3->Button2->Caption(), "Отмена");
    EXPECT_TRUE(Form3->Button1->Default());
    EXPECT_FALSE(Form3->Button1->Cancel());
    // OK has no result of its own, so pressing it does not close the dialog by itself: the entries
    // have to pass the checks first. Отмена closes at once through its mrCancel.
    EXPECT_EQ(Form3->Button1->ModalResult(), mrNone);
    EXPECT_TRUE(Form3->Button2->Cancel());
    EXPECT_EQ(Form3->Button2->ModalResult(), mrCancel);

    // Left, top, width, height and tab order of each control that takes the focus.
    struct Place {
        TControl* control;
        int left, top, width, height, tabOrder;
    };
    const std::vector<Place> places = {
        {Form3->Edit1, 192, 16, 225, 24, 0},     {Form3->ComboBox1, 192, 56, 225, 24, 1},
        {Form3->ComboBox2, 192, 104, 57, 24, 2}, {Form3->ComboBox3, 256, 104, 81, 24, 3},
        {Form3->ComboBox4, 352, 104, 65, 24, 4}, {Form3->Edit2, 192, 144, 225, 24, 5},
        {Form3->Button1, 112, 192, 97, 25, 6},   {Form3->Button2, 224, 192, 97, 25, 7},
    };
    for (const Place& p : places) {
        const auto name = p.control->Name().toStdString();
        EXPECT_EQ(p.control->Left(), p.left) << name;
        EXPECT_EQ(p.control->Top(), p.top) << name;
        EXPECT_EQ(p.control->Width(), p.width) << name;
        EXPECT_EQ(p.control->Height(), p.height) << name;
        EXPECT_EQ(p.control->TabOrder(), p.tabOrder) << name;
    }
    const std::vector<std::pair<TLabel*, QPoint>> labelPlaces = {{Form3->Label1, {16, 24}},
                                                                 {Form3->Label2, {16, 64}},
                                                                 {Form3->Label3, {16, 112}},
                                                                 {Form3->Label4, {16, 152}}};
    for (const auto& [label, at] : labelPlaces)
        EXPECT_EQ(QPoint(label->Left(), label->Top()), at) << label->Name().toStdString();

    // Tab walks the entries in the order the form is read (the lists' own inner widgets
    // aside).
    std::set<QWidget*> entries;
    // Keyed by the underlying widget, because the focus chain is walked in QWidget pointers.
    for (const Place& p : places)
        entries.insert(p.control->Widget());
    QStringList chain;
    QWidget* widget = Form3->Edit1;
    // The focus chain is a ring. The walk starts and ends at Edit1, so the test for the end has to
    // come after the first step.
    do {
        if (entries.count(widget))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != Form3->Edit1);
    EXPECT_EQ(chain, QStringList({"Edit1", "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4",
                                  "Edit2", "Button1", "Button2"}));
}

// Two showings of the same dialog: the second one starts from where the first was dragged to, and
// so proves that centring is applied again and not just when the window is first made.
TEST_F(UserDialog, ShowsCentredOnTheScreenAtEveryShowing) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* showing : {"first", "after a move"}) {
        SCOPED_TRACE(showing);
        QRect frame;
        ShowAndDo([&] {
            // Taken before the move, so it is the place the dialog chose for itself.
            frame = Form3->frameGeometry();
            Form3->move(Form3->pos() + QPoint(90, 70)); // the user drags it away
            QTest::keyClick(Form3->Edit1, Qt::Key_Escape);
        });
        const QPoint offset = frame.center() - screen.center();
        // The larger of the two offsets counts, in pixels: (2, -3) gives 3 and passes, (0, 4)
        // fails.
        EXPECT_LE(std::max(std::abs(offset.x()), std::abs(offset.y())), 3)
            << frame.x() << "," << frame.y() << " on " << screen.width() << "x"
            << screen.height();
    }
}

TEST_F(UserDialog, ListsAreFixedDropDownListsFilledAtCreation) {
    QStringList days;
    // The list offers 31 days whatever the month, so a date such as 31 April can be picked and it
    // is left to OK to refuse it.
    for (int day = 1; day <= 31; ++day)
        days << QString::number(day);
    const std::vector<std::pair<TComboBox*, QStringList>> lists = {
        {Form3->ComboBox1, {"Мужской", "Женский"}},
        {Form3->ComboBox2, days},
        {Form3->ComboBox3, Months},
        {Form3->ComboBox4, {}}, // built at each showing
    };
    for (const auto& [list, expected] : lists) {
        QStringList items;
        for (int i = 0; i < list->Items()->Count(); ++i)
            items << list->Items()->Strings(i);
        EXPECT_EQ(items, expected) << list->Name().toStdString();
        EXPECT_EQ(list->Style(), TComboBoxStyle::csDropDownList);
        EXPECT_FALSE(list->isEditable());
    }
    EXPECT_EQ(Form3->Edit1->Text(), "");
    EXPECT_EQ(Form3->Edit2->Text(), "");
}

TEST_F(UserDialog, OkChecksDateThenNameThenProfessionAndReportsOnlyTheFirstFault) {
    struct Case {
        const char* what;
        Entry entry;
        QStringList messages; // empty: accepted
    };
    // Read once, so that the table and the expectations below use the same year.
    const int year = ThisYear();
    // Rows with several faults pin the order of the checks: "31 April, all wrong" also has an
    // empty name and profession, yet expects the date message alone. Others pin the limits: a
    // profession needs four characters, so "Шеф" is refused, while four spaces pass because they
    // are not trimmed. Ё is refused as the first letter but taken inside a surname, as in "Сёмин";
    // in Unicode it lies outside the range from А to Я.
    const std::vector<Case> cases = {
        {"all valid", {"Иванов А.В.", 0, 5, 3, 1980, "Врач"}, {}},
        {"the example, a woman", {"Иванов А.В.", 1, 12, 7, 1975, "Инженер"}, {}},
        {"29 February 1996", {"Ю А.Б.", 0, 29, 2, 1996, "Врач"}, {}},
        {"29 February 2000", {"Иванова-Петрова Е.С.", 1, 29, 2, 2000, "Врач"}, {}},
        {"31 December of this year", {"Сёмин А.Б.", 0, 31, 12, 0, "Врач"}, {}},
        {"the earliest year", {"Иванов А.В.", 0, 1, 1, year - 100, "Врач"}, {}},
        {"four spaces", {"Иванов А.В.", 0, 30, 4, 1980, "    "}, {}},
        {"29 February 2001",
         {"Иванов А.В.", 0, 29, 2, 2001, "Врач"},
         {DateMessage + "29 февраля 2001"}},
        {"31 April, all wrong", {"", 0, 31, 4, 1980, ""}, {DateMessage + "31 апреля 1980"}},
        {"31 June", {"Иванов А.В.", 0, 31, 6, 1990, "Врач"}, {DateMessage + "31 июня 1990"}},
        {"31 September", {"Иванов Ан.В.", 0, 31, 9, 1990, ""}, {DateMessage + "31 сентября 1990"}},
        {"31 November", {"Иванов А.В.", 0, 31, 11, 2001, "Врач"}, {DateMessage + "31 ноября 2001"}},
        {"empty name", {"", 0, 1, 1, 1980, "Врач"}, {NameMessage}},
        {"name and profession wrong", {"иванов А.В.", 0, 1, 1, 1980, "Вр"}, {NameMessage}},
        {"double initial", {"Иванов Ан.В.", 0, 1, 1, 1980, "Врач"}, {NameMessage}},
        {"Ё first", {"Ёлкин А.Б.", 0, 1, 1, 1980, "Врач"}, {NameMessage}},
        {"Latin initials", {"Иванов A.B.", 0, 1, 1, 1980, "Врач"}, {NameMessage}},
        {"space after the name", {"Иванов А.В. ", 0, 1, 1, 1980, "Врач"}, {NameMessage}},
        {"three characters", {"Иванов А.В.", 0, 1, 1, 1980, "Шеф"}, {ProfessionMessage}},
        {"empty profession", {"Иванов А.В.", 0, 1, 1, 1980, ""}, {ProfessionMessage}},
        // Lengths count characters: an emoji is one, though it is two units of UTF-16.
        {"two emoji", {"Иванов А.В.", 0, 1, 1, 1980, Emoji + Emoji}, {ProfessionMessage}},
        {"three characters, one an emoji",
         {"Иванов А.В.", 0, 1, 1, 1980, "Ш" + Emoji + "ф"},
         {ProfessionMessage}},
        {"four characters, one an emoji", {"Иванов А.В.", 0, 1, 1, 1980, "Шеф" + Emoji}, {}},
        {"an emoji in the surname", {"Ива" + Emoji + "нов А.В.", 0, 1, 1, 1980, "Врач"}, {}},
        {"an emoji for an initial",
         {"Иванов " + Emoji + ".В.", 0, 1, 1, 1980, "Врач"},
         {NameMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An accepted case leaves 1 behind, which would hide whether a refused one wrote the tag.
        Form1->N1->SetTag(0);
        // Read returns the actual year, so the 0 that stands for the current one is replaced in a
        // copy before comparing.
        Entry expected = c.entry;
        if (expected.year == 0)
            expected.year = year;
        Entry afterPress;
        const Showing showing = ShowAndDo([&] {
            Fill(c.entry);
            QTest::mouseClick(Form3->Button1, Qt::LeftButton);
            // Read while the dialog is still in its showing, before ShowAndDo closes a refused
            // one.
            afterPress = Read();
        });

        // Stays empty for an accepted entry, so the comparison then demands that no box was shown
        // at all.
        QStringList messages;
        for (const QString& text : c.messages)
            messages << Box(text);
        EXPECT_EQ(ShownBoxes(), messages);
        // Refused or not, nothing the user entered is changed by the press.
        EXPECT_EQ(afterPress, expected);
        if (c.messages.isEmpty()) {
            EXPECT_FALSE(showing.stayedOpen);
            EXPECT_EQ(showing.result, mrOk);
            // Acceptance puts the run on its first question.
            EXPECT_EQ(Form1->N1->Tag(), 1);
            // The entries must outlive the closing, since the caller reads them only after
            // ShowModal returns.
            EXPECT_EQ(Read(), expected);
        } else {
            EXPECT_TRUE(showing.stayedOpen);
            // This result comes from ShowAndDo closing the dialog, not from the press of OK.
            EXPECT_EQ(showing.result, mrCancel);
            EXPECT_EQ(Form1->N1->Tag(), 0);
        }
        EXPECT_FALSE(Form3->isVisible());
    }
}

TEST_F(UserDialog, TheEditsHaveNoLengthLimit) {
    // Beyond Qt's own default limit of 32,767.
    const QString longName = QString(40000, QChar(u'ж'));
    // Setting the text and typing are tried one after the other, since a maximum length would cut
    // the first to fit and ignore the second.
    for (TEdit* edit : {Form3->Edit1, Form3->Edit2}) {
        SCOPED_TRACE(edit->Name().toStdString());
        edit->SetText(longName);
        EXPECT_EQ(edit->Text().size(), longName.size());
        // Puts the cursor at the end with nothing selected; a selection would be replaced by the
        // typed letter and the length would not grow by one.
        edit->end(false);
        Type(edit, "ц");
        EXPECT_EQ(edit->Text().size(), longName.size() + 1);
    }
}

TEST_F(UserDialog, RefusedDateIsKeptForItsMessage) {
    ShowAndDo([] {
        Fill({"Иванов А.В.", 0, 31, 4, 1980, "Врач"});
        Form3->Button1->Click();
    });
    // Checked after the dialog has closed: the refused date stays readable outside the showing.
    EXPECT_EQ(EnteredDateText, "31 апреля 1980");
    EXPECT_EQ(ShownBoxes(), QStringList({Box(DateMessage + "31 апреля 1980")}));
}

TEST_F(UserDialog, ACorrectedEntryIsAcceptedOnTheNextPress) {
    QStringList afterFirst;
    const Showing showing = ShowAndDo([&] {
        Fill({"Иванов А.В.", 0, 1, 1, 1980, "Шеф"});
        Form3->Button1->Click();
        // Takes the box of the first press now, so the check after the showing sees only what the
        // second press brought up.
        afterFirst = ShownBoxes();
        Form3->Edit2->SetText("Шофёр");
        Form3->Button1->Click();
    });
    EXPECT_EQ(afterFirst, QStringList({Box(ProfessionMessage)}));
    EXPECT_EQ(ShownBoxes(), QStringList());
    EXPECT_EQ(showing.result, mrOk);
    EXPECT_EQ(Form1->N1->Tag(), 1);
}

TEST_F(UserDialog, EveryShowingRebuildsTheYearsAndResetsTheListsButKeepsTheEdits) {
    // Differs from the first entry in all four lists, so a list that was not reset cannot pass
    // unnoticed in the second showing.
    const Entry first = {"Петров П.П.", 1, 10, 5, ThisYear() - 30, "Инженер"};
    // Fatal on failure, because the rest of the test relies on a first showing that was accepted
    // and left its values behind.
    ASSERT_EQ(ShowAndDo([&] {
                  Fill(first);
                  Form3->Button1->Click();
              }).result,
              mrOk);

    QStringList years;
    std::vector<int> selected;
    Entry second;
    int yearAtActivation = 0;
    const Showing showing = ShowAndDo([&] {
        // This and the lists are read inside the showing, after the activation has rebuilt them
        // and before Esc ends it.
        yearAtActivation = CurrentYear;
        for (int i = 0; i < Form3->ComboBox4->Items()->Count(); ++i)
            years << Form3->ComboBox4->Items()->Strings(i);
        selected = {Form3->ComboBox1->ItemIndex(), Form3->ComboBox2->ItemIndex(),
                    Form3->ComboBox3->ItemIndex(), Form3->ComboBox4->ItemIndex()};
        second = Read();
        QTest::keyClick(Form3->Edit1, Qt::Key_Escape);
    });

    EXPECT_EQ(yearAtActivation, ThisYear());
    QStringList expectedYears;
    // Both ends are included, which makes 101 entries: in 2025 the list runs from 2025 to 1925.
    for (int year = ThisYear(); year >= ThisYear() - 100; --year)
        expectedYears << QString::number(year);
    EXPECT_EQ(years, expectedYears);
    EXPECT_EQ(selected, std::vector<int>({0, 0, 0, 0}));
    // The lists are back at their first entries, so sex 1 has become 0 and 10 May has become 1
    // January of this year, while name and profession are those of the first showing.
    EXPECT_EQ(second, Entry({"Петров П.П.", 0, 1, 1, ThisYear(), "Инженер"}));
    EXPECT_EQ(showing.result, mrCancel);
}

TEST_F(UserDialog, EscCancelAndTheCloseBoxEndWithResultTwo) {
    struct Case {
        const char* way;
        std::function<void()> act;
        // Starting from 7 tells a way out that writes 0 from one that leaves the tag alone;
        // starting from 0, both would end the same.
        int questionBefore;
        int questionAfter;
    };
    const std::vector<Case> cases = {
        {"Esc", [] { QTest::keyClick(Form3->Edit1, Qt::Key_Escape); }, 0, 0},
        {"Esc from a list", [] { QTest::keyClick(Form3->ComboBox3, Qt::Key_Escape); }, 7, 0},
        {"Отмена", [] { QTest::mouseClick(Form3->Button2, Qt::LeftButton); }, 0, 0},
        {"Отмена sets 0", [] { QTest::mouseClick(Form3->Button2, Qt::LeftButton); }, 7, 0},
        {"Enter on Отмена",
         [] {
             // The focus has to be on Отмена, or Enter would press OK, the default button, and the
             // valid entry would be accepted.
             Form3->Button2->SetFocus();
             QTest::keyClick(Form3->Button2, Qt::Key_Return);
         },
         7, 0},
        {"close box", [] { Form3->close(); }, 0, 0},
        // The close box runs no handler of the dialog, so it writes nothing.
        {"close box runs no handler", [] { Form3->close(); }, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Form1->N1->SetTag(c.questionBefore);
        const Showing showing = ShowAndDo([&] {
            // A valid entry, so that a way out which ran OK by mistake would end in mrOk and tag 1
            // instead of passing as a refusal.
            Fill({"Иванов А.В.", 0, 1, 1, 1980, "Врач"});
            c.act();
        });
        EXPECT_FALSE(showing.stayedOpen);
        EXPECT_EQ(showing.result, mrCancel);
        EXPECT_EQ(Form1->N1->Tag(), c.questionAfter);
        EXPECT_FALSE(Form3->isVisible());
        EXPECT_EQ(ShownBoxes(), QStringList());
    }
}

TEST_F(UserDialog, EnterInAnyEntryPressesOk) {
    const std::vector<std::pair<const char*, QWidget*>> places = {
        {"Edit1", Form3->Edit1}, {"ComboBox1", Form3->ComboBox1}, {"ComboBox4", Form3->ComboBox4},
        {"Edit2", Form3->Edit2}, {"Button1", Form3->Button1},
    };
    for (const auto& [name, widget] : places) {
        SCOPED_TRACE(name);
        Form1->N1->SetTag(0);
        // The init-capture is needed because C++ before C++20 does not let a lambda capture a
        // structured binding directly.
        const Showing showing = ShowAndDo([&, widget = widget] {
            Fill({"Иванов А.В.", 0, 1, 1, 1980, "Врач"});
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_Return);
        });
        EXPECT_EQ(showing.result, mrOk);
        EXPECT_EQ(Form1->N1->Tag(), 1);
    }
}

// The whole dialog by keys, as a user works it: type, Tab, pick entries with the arrow
// keys, Enter.
TEST_F(UserDialog, FilledInByKeysAndAcceptedWithEnter) {
    QString focusAtStart;
    // Should OK refuse the entries, the showing closes the dialog itself and the test fails.
    const Showing showing = ShowAndDo([&] {
        // Read before the test sets the focus itself, to see where the dialog puts it; the null
        // check keeps a dialog without focus a plain test failure.
        focusAtStart =
            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        // Looks up the focused widget again for each press, so after a Tab the next key goes to
        // the control the focus moved to.
        auto key = [](Qt::Key k, int times = 1) {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(QApplication::focusWidget(), k);
        };
        Form3->Edit1->SetFocus();
        Type(Form3->Edit1, "Сидорова О.Н.");
        key(Qt::Key_Tab);
        key(Qt::Key_Down); // Женский
        key(Qt::Key_Tab);
        // The list starts at 1 after the activation, so 28 steps down reach 29.
        key(Qt::Key_Down, 28); // 29
        key(Qt::Key_Tab);
        key(Qt::Key_Down); // февраля
        key(Qt::Key_Tab);
        // Back to the nearest leap year in the list.
        int back = 0;
        // 29 February needs a leap year to be accepted. With CurrentYear 2026 this gives 2, and
        // two presses lead to 2024; in a leap year it gives 0 and no key is sent.
        while (!IsLeapYear(CurrentYear - back))
            ++back;
        key(Qt::Key_Down, back);
        key(Qt::Key_Tab);
        Type(QApplication::focusWidget(), "Водитель");
        key(Qt::Key_Return);
    });

    EXPECT_EQ(focusAtStart, "Edit1");
    EXPECT_EQ(ShownBoxes(), QStringList());
    EXPECT_FALSE(showing.stayedOpen);
    EXPECT_EQ(showing.result, mrOk);
    EXPECT_EQ(Form1->N1->Tag(), 1);
    // Worked out anew from the clock, so the expected year does not depend on the dialog's
    // CurrentYear or on the number of presses.
    int leap = ThisYear();
    while (!IsLeapYear(leap))
        --leap;
    EXPECT_EQ(Read(), Entry({"Сидорова О.Н.", 1, 29, 2, leap, "Водитель"}));
}

} // namespace
