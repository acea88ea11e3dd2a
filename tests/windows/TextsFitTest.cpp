// Every text of every window fits the control that shows it, at 96 and at 120 pixels per
// inch: captions, labels, buttons, radio buttons, group box titles and the entries of the
// lists. The widths are the designed ones; the windows scale them with their fonts, so a
// text that is wider than its place means a font wider than the one the layout was made for.
#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"
#include "tests/support/GuiTest.h"
#include "windows/about.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QFontInfo>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One text in its place: the pixels it needs and the pixels it has.
struct Fit {
    std::string what;
    int needed;
    int room;
};

int Advance(const QWidget* control, const QString& text) {
    return control->fontMetrics().horizontalAdvance(text);
}

std::string NameOf(const QWidget* control, const QString& text) {
    return control->window()->objectName().toStdString() + "." +
           control->objectName().toStdString() + " \"" + text.toStdString() + "\"";
}

// A label in the width the layout gives it (a self-sizing label grows past it instead of
// clipping, over whatever stands beside it).
Fit LabelFit(const TLabel* label, int designWidth) {
    return {NameOf(label, label->Caption()), Advance(label, label->Caption()),
            ScalePixels(designWidth)};
}

Fit ButtonFit(const TButton* button) {
    const QStyle* style = button->style();
    QStyleOptionButton option;
    option.initFrom(button);
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return {NameOf(button, button->Caption()),
            Advance(button, button->Caption()) + margin + 2 * frame, button->width()};
}

Fit RadioFit(const TRadioButton* radio) {
    const QStyle* style = radio->style();
    QStyleOptionButton option;
    option.initFrom(radio);
    const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, radio);
    const int spacing = style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, radio);
    return {NameOf(radio, radio->Caption()), indicator + spacing + Advance(radio, radio->Caption()),
            radio->width()};
}

Fit GroupBoxFit(const TGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->Caption();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return {NameOf(box, box->Caption()), title.right() + 1, box->width()};
}

// Every entry of a list in the field that shows the chosen one (the combo box draws the text
// one pixel in from each side of it).
std::vector<Fit> ListFits(const TComboBox* list) {
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    std::vector<Fit> fits;
    for (int i = 0; i < list->count(); ++i)
        fits.push_back(
            {NameOf(list, list->itemText(i)), Advance(list, list->itemText(i)) + 2, field.width()});
    return fits;
}

// The program's windows as start-up makes them (without a database: no creation handler
// runs), laid out for the density of the current scale factor.
struct Windows {
    Windows() {
        Form1 = new TForm1(nullptr);
        AboutBox = new TAboutBox(nullptr);
        Form3 = new TForm3(nullptr);
        Form3->FormActivate(Form3); // the year list is built at each showing
    }
    ~Windows() {
        delete Form3;
        delete AboutBox;
        delete Form1;
        Form3 = nullptr;
        AboutBox = nullptr;
        Form1 = nullptr;
    }
};

std::vector<Fit> EveryText() {
    std::vector<Fit> fits = {
        // The main window: the question controls as laid out, before a run fills them.
        LabelFit(Form1->Label1, 552),
        LabelFit(Form1->Label2, 41),
        GroupBoxFit(Form1->GroupBox1),
        RadioFit(Form1->RadioButton1),
        RadioFit(Form1->RadioButton2),
        RadioFit(Form1->RadioButton3),
        ButtonFit(Form1->Button1),
        ButtonFit(Form1->Button2),
        // The about box.
        LabelFit(AboutBox->ProductName, 182),
        LabelFit(AboutBox->Version, 182),
        LabelFit(AboutBox->Copyright, 187),
        LabelFit(AboutBox->Comments, 197),
        ButtonFit(AboutBox->OKButton),
        // The respondent dialog.
        LabelFit(Form3->Label1, 95),
        LabelFit(Form3->Label2, 26),
        LabelFit(Form3->Label3, 107),
        LabelFit(Form3->Label4, 78),
        ButtonFit(Form3->Button1),
        ButtonFit(Form3->Button2),
    };
    for (const TComboBox* list :
         {Form3->ComboBox1, Form3->ComboBox2, Form3->ComboBox3, Form3->ComboBox4})
        for (const Fit& fit : ListFits(list))
            fits.push_back(fit);
    return fits;
}

class TextsFit : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { SetScaleFactor(GetParam() / 120.0); }
    void TearDown() override { SetScaleFactor(0); }
};

TEST_P(TextsFit, NoTextOfAnyWindowIsWiderThanItsControl) {
    Windows windows;
    // "MS Sans Serif" is not on Linux: the font drawn in its place.
    const QFontInfo drawn(Form3->font());
    SCOPED_TRACE("drawn in " + drawn.family().toStdString() + ", " +
                 std::to_string(drawn.pixelSize()) + " px");
    const std::vector<Fit> fits = EveryText();
    ASSERT_GT(fits.size(), 100u); // the lists' entries are there
    for (const Fit& fit : fits)
        EXPECT_LE(fit.needed, fit.room) << fit.what << " at " << GetParam() << " DPI";
}

INSTANTIATE_TEST_SUITE_P(Dpi, TextsFit, ::testing::Values(96, 120));

} // namespace
