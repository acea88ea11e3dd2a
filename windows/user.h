#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"

#include <QString>

// The respondent details dialog "Свойства": who is about to take the test. "ОК" checks the
// date of birth, the name and the profession, in that order, and reports the first fault;
// when all pass it marks a test as starting (CurrentQuestion 1) and closes with result 1.
class TForm3 : public TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner);

    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TEdit* Edit1;         // name, "Фамилия И.О."
    TComboBox* ComboBox1; // sex
    TComboBox* ComboBox2; // day
    TComboBox* ComboBox3; // month
    TComboBox* ComboBox4; // year, rebuilt at each showing
    TEdit* Edit2;         // profession
    TButton* Button1;     // "ОК"
    TButton* Button2;     // "Отмена"

    void FormActivate(TObject* sender);
    void Button1Click(TObject* sender);
    void Button2Click(TObject* sender);
};

extern TForm3* Form3;

// The current calendar year, as read at the latest showing of the dialog; the year list
// runs from it 100 years back.
extern int CurrentYear;
// The date of the latest refused entry, as the invalid-date message shows it.
extern QString EnteredDateText;

bool IsLeapYear(int year);
// True when day does not exceed the length of month (1 to 12) in year.
bool IsValidDate(int day, int month, int year);
// True for the 32 capital letters "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ" only (not Ё).
bool IsUpperCyrillic(QChar letter);
// True when text, of length characters, reads surname, space, initial, dot, initial, dot.
bool IsValidShortName(const QString& text, int length);
