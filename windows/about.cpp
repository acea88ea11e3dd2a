/*
 * Lays out the about form in its constructor: a bevelled panel that holds the picture and the
 * texts, and below it one button, whose click is passed to the handler that closes the form.
 */
#include "windows/about.h"

#include "assets/Pictures.h"

// The constructor does not set this pointer, so whoever creates the form has to assign it.
TAboutBox* AboutBox = nullptr;

namespace {

TLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top,
                  int width, int height) {
    auto* label = new TLabel(parent);
    label->SetName(name);
    label->SetCaption(caption);
    label->SetBounds(left, top, width, height);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner) : TForm(owner) {
    setObjectName("AboutBox");
    SetCaption("О программе");
    SetBorderStyle(TBorderStyle::bsSingle);
    SetBorderIcons(0);
    SetPosition(TPosition::poScreenCenter);
    SetColor(Qt::white);
    SetFont("MS Sans Serif", 14);
    SetClientSize(367, 262);

    // The panel ends at 10 + 198 = 208, which leaves room for the button from 222 to 252 in a
    // client area 262 high. What sits on the panel is placed from the panel's corner, not the
    // form's.
    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetBounds(10, 10, 346, 198);
    Panel1->SetBevelInner(TBevelCut::bvRaised);
    Panel1->SetBevelOuter(TBevelCut::bvLowered);
    Panel1->SetColor(Qt::white);
    Panel1->SetTabOrder(0);

    ProgramIcon = new TImage(Panel1);
    ProgramIcon->SetName("ProgramIcon");
    ProgramIcon->SetBounds(10, 10, 80, 70);
    ProgramIcon->SetStretch(true);
    ProgramIcon->SetPicture(IconPicture(), true);

    ProductName = MakeLabel(Panel1, "ProductName", "Программа тестирования", 108, 12, 182, 16);
    // The two literals are joined at compile time, so TESTING_VERSION has to be a string literal
    // macro, not a variable.
    Version = MakeLabel(Panel1, "Version", "Версия " TESTING_VERSION, 108, 36, 182, 16);
    Copyright = MakeLabel(Panel1, "Copyright", "© 2026 Авторы программы", 10, 154, 187, 16);
    Comments = MakeLabel(Panel1, "Comments", "105 вопросов, 17 шкал", 10, 176, 197, 16);
    // Without auto-size the label keeps its box of 197 by 16, so a text that wraps to a second
    // line needs a greater height here.
    Comments->SetAutoSize(false);
    Comments->SetWordWrap(true);

    OKButton = new TButton(this);
    OKButton->SetName("OKButton");
    OKButton->SetCaption("OK");
    OKButton->SetBounds(137, 222, 92, 30);
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->SetTabOrder(1);
    OKButton->OnClick = [this](TObject* sender) { OKButtonClick(sender); };
}

void TAboutBox::OKButtonClick(TObject*) {
    Close();
}
