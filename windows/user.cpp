/*
 * Collects a respondent's name, sex, date of birth and profession in a dialog, and lets a test
 * begin only when the date, name and profession pass their checks. Each activation rebuilds the
 * year list and resets the four lists, so the handler for "ОК" can turn list positions back into
 * day, month and year. The outcome leaves in two ways: the modal result, and the question number
 * written into the main window's menu item. Form1 and its N1 must therefore exist before either
 * button is pressed.
 */
#include "windows/user.h"

#include "assets/Pictures.h"
#include "platform/forms/Dialogs.h"
#include "windows/newtest.h"

#include <QDate>
#include <QIcon>

TForm3* Form3 = nullptr;
int CurrentYear = 0;
QString EnteredDateText;

namespace {

// The order fixes the month number, which is the list position plus one. The refused-date message
// also shows these words between day and year, as in "31 апреля 2020".
const char* const MonthNames[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                  "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

// Positions and lengths count characters, as the database's widths do: a character beyond
// the 16-bit range (an emoji) is one character, not two.
int CharacterCount(const QString& text) {
    return static_cast<int>(text.toStdU32String().size());
}

// The character at a position counted from 1; 0 outside the text, which passes none of the
// tests below.
char32_t CharAt(const std::u32string& text, int position) {
    return position >= 1 && position <= static_cast<int>(text.size()) ? text[position - 1] : 0;
}

// IsUpperCyrillic for a character of any range; none beyond 16 bits is a capital.
bool IsCapital(char32_t letter) {
    // The range test must come before the cast, which keeps only the low 16 bits: U+10410 would
    // become U+0410, the capital "А", and pass.
    return letter <= 0xFFFF && IsUpperCyrillic(QChar(static_cast<char16_t>(letter)));
}

// CurrentQuestion lives in the Tag of the main window's "&Тест" item.
void SetCurrentQuestion(int question) {
    Form1->N1->SetTag(question);
}

TLabel* MakeLabel(TForm* form, const char* name, const QString& caption, int left, int top,
                  int width, int height) {
    auto* label = new TLabel(form);
    label->SetName(name);
    label->SetCaption(caption);
    label->SetBounds(left, top, width, height);
    return label;
}

TComboBox* MakeList(TForm* form, const char* name, int left, int top, int width, int tabOrder) {
    auto* list = new TComboBox(form);
    list->SetName(name);
    list->SetStyle(TComboBoxStyle::csDropDownList);
    list->SetItemHeight(16);
    list->SetBounds(left, top, width, 24);
    list->SetTabOrder(tabOrder);
    return list;
}

TEdit* MakeEdit(TForm* form, const char* name, int top, int tabOrder) {
    auto* edit = new TEdit(form);
    edit->SetName(name);
    edit->SetBounds(192, top, 225, 24);
    edit->SetTabOrder(tabOrder);
    return edit;
}

} // namespace

bool IsLeapYear(int year) {
    // 2024 is a leap year by the first part and 2000 by the last, while 1900 fails both.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsValidDate(int day, int month, int year) {
    static const int monthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the index into monthLengths between 0 and 11.
    if (month < 1 || month > 12)
        return false;
    const int length = month == 2 && IsLeapYear(year) ? 29 : monthLengths[month - 1];
    return day <= length;
}

bool IsUpperCyrillic(QChar letter) {
    static const QString capitals = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    return !letter.isNull() && capitals.contains(letter);
}

bool IsValidShortName(const QString& text, int length) {
    const std::u32string characters = text.toStdU32String();
    const size_t space = characters.find(U' ');
    // Counted from 1, with 0 for no space. In "Иванов А.В.", 11 characters long, the space is at
    // 7, which is length - 4; a surname that itself contains a space fails because only the first
    // space is compared.
    const int firstSpace = space == std::u32string::npos ? 0 : static_cast<int>(space) + 1;
    // The test against 0 matters for "А.В.": with length 4 and no space, 0 equals length - 4, and
    // the dots and capitals would all match. For shorter texts CharAt answers 0 at positions below
    // 1, so nothing is read outside the string.
    return firstSpace != 0 && firstSpace == length - 4 && CharAt(characters, length) == U'.' &&
           CharAt(characters, length - 2) == U'.' && IsCapital(CharAt(characters, 1)) &&
           IsCapital(CharAt(characters, length - 1)) && IsCapital(CharAt(characters, length - 3));
}

TForm3::TForm3(QWidget* owner) : TForm(owner) {
    setObjectName("Form3");
    SetCaption("Свойства");
    SetBorderStyle(TBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu);
    SetPosition(TPosition::poScreenCenter);
    SetFont("MS Sans Serif", 13);
    SetIcon(QIcon(IconPicture()));
    SetClientSize(436, 236);

    Label1 = MakeLabel(this, "Label1", "Фамилия И.О.", 16, 24, 95, 16);
    Label2 = MakeLabel(this, "Label2", "Пол", 16, 64, 26, 16);
    Label3 = MakeLabel(this, "Label3", "Дата рождения", 16, 112, 107, 16);
    Label4 = MakeLabel(this, "Label4", "Профессия", 16, 152, 78, 16);

    Edit1 = MakeEdit(this, "Edit1", 16, 0);

    ComboBox1 = MakeList(this, "ComboBox1", 192, 56, 225, 1);
    ComboBox1->Items()->Add("Мужской");
    ComboBox1->Items()->Add("Женский");

    ComboBox2 = MakeList(this, "ComboBox2", 192, 104, 57, 2);
    // All 31 days are offered whatever the month, so a choice such as 30 February is caught only
    // when "ОК" is pressed.
    for (int day = 1; day <= 31; ++day)
        ComboBox2->Items()->Add(QString::number(day));

    ComboBox3 = MakeList(this, "ComboBox3", 256, 104, 81, 3);
    for (const char* month : MonthNames)
        ComboBox3->Items()->Add(QString::fromUtf8(month));

    // Stays empty here; FormActivate fills it, because its years depend on the current date.
    ComboBox4 = MakeList(this, "ComboBox4", 352, 104, 65, 4);

    Edit2 = MakeEdit(this, "Edit2", 144, 5);

    // Unlike Button2, this button gets no modal result of its own: Button1Click sets one only
    // after the checks pass, so a refused entry leaves the dialog open.
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetCaption("ОК");
    Button1->SetBounds(112, 192, 97, 25);
    Button1->SetTabOrder(6);
    Button1->SetDefault(true);
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

    Button2 = new TButton(this);
    Button2->SetName("Button2");
    Button2->SetCaption("Отмена");
    Button2->SetBounds(224, 192, 97, 25);
    Button2->SetTabOrder(7);
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);
    Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };

    OnActivate = [this](TObject* sender) { FormActivate(sender); };
}

void TForm3::FormActivate(TObject*) {
    // Kept in a global so that Button1Click counts back from the same year the list was built
    // with, even if the calendar year changes meanwhile.
    CurrentYear = QDate::currentDate().toString("yyyy").toInt();
    ComboBox4->Items()->Clear();
    // Newest first, 101 entries, so position n means CurrentYear - n.
    for (int year = CurrentYear; year >= CurrentYear - 100; --year)
        ComboBox4->Items()->Add(QString::number(year));
    // The text fields are not reset here, only the lists.
    ComboBox1->SetItemIndex(0);
    ComboBox2->SetItemIndex(0);
    ComboBox3->SetItemIndex(0);
    ComboBox4->SetItemIndex(0);
}

void TForm3::Button1Click(TObject*) {
    const int day = ComboBox2->ItemIndex() + 1;
    const int month = ComboBox3->ItemIndex() + 1;
    // With CurrentYear 2024, position 24 gives 2000.
    const int year = CurrentYear - ComboBox4->ItemIndex();
    const bool dateValid = IsValidDate(day, month, year);
    const bool nameValid = IsValidShortName(Edit1->Text(), CharacterCount(Edit1->Text()));

    if (!dateValid) {
        EnteredDateText =
            QString::number(day) + ' ' + ComboBox3->Text() + ' ' + QString::number(year);
        ShowMessage(QStringLiteral("Введена недопустимая дата!") + '\r' + EnteredDateText);
    } else if (!nameValid) {
        ShowMessage(QStringLiteral("Следует заполнить поле в формате Фамилия И.О.") + '\r' +
                    QStringLiteral("Пример: Иванов А.В."));
    } else if (CharacterCount(Edit2->Text()) > 3) {
        // Set before the modal result, so the question number is already 1 when the dialog closes.
        SetCurrentQuestion(1);
        SetModalResult(mrOk);
    } else {
        ShowMessage(QStringLiteral("Пожалуйста, заполните корректно поле Профессия!"));
    }
}

// The button's own modal result (2) ends the showing.
void TForm3::Button2Click(TObject*) {
    SetCurrentQuestion(0);
}
