#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"

// The splash window: a borderless black window with the night-sky picture and the bar that
// start-up advances while it creates the program's windows.
class TForm2 : public TForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);

    TProgressBar* ProgressBar1;
    TImage* Image1;
};
