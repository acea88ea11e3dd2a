#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"

// The about box "О программе": names the program. OK, by a click or by Enter, is the only
// way out; it has no close box and Esc does nothing.
class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner);

    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* ProductName;
    TLabel* Copyright; // the maker's notice
    TLabel* Comments;  // one line about the program
    TButton* OKButton;

    void OKButtonClick(TObject* sender);
};

extern TAboutBox* AboutBox;
