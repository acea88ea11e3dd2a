/*
 * Builds the splash window: a small borderless form that stays on top, with a progress bar over a
 * picture.
 */
#include "app/start.h"

#include "assets/Pictures.h"

TForm2::TForm2(QWidget* owner) : TForm(owner) {
    setObjectName("Form2");
    SetBorderStyle(TBorderStyle::bsNone);
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetPosition(TPosition::poDesigned);
    SetDesignedPosition(256, 154);
    SetColor(Qt::black);
    SetClientSize(256, 192);

    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->SetName("ProgressBar1");
    ProgressBar1->SetBounds(8, 160, 241, 20);
    ProgressBar1->SetMin(0);
    // Start-up's four steps of 25 fill this range exactly.
    ProgressBar1->SetMax(100);
    ProgressBar1->SetPosition(0);
    ProgressBar1->SetTabOrder(0);

    Image1 = new TImage(this);
    Image1->SetName("Image1");
    Image1->SetBounds(0, 0, 256, 192);
    Image1->SetAlign(TAlign::alClient);
    Image1->SetCenter(true);
    // Unstretched, the 145-pixel-high picture is centred in 192, ending near y = 168, so the bar
    // at 160 overlaps its bottom edge.
    Image1->SetStretch(false);
    Image1->SetPicture(SplashPicture());

    // The bar is drawn over the picture, though the picture is created after it.
    ProgressBar1->raise();
}
