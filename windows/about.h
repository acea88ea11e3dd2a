#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"

// The about box "О программе": names the program and its version. OK, by a click or by
// Enter, is the only way out; it has no close box, the window manager's close request is
// ignored, and Esc does nothing.
class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner);

    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* ProductName;
    TLabel* Version; // the program's version, under its name
    TLabel* Copyright; // the maker's notice
    TLabel* Comments;  // one line about the program
    TButton* OKButton;

    void OKButtonClick(TObject* sender);
};

extern TAboutBox* AboutBox;
