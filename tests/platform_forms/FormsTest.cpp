// Forms and controls: scaling of layouts, placement in the client area, tab order, modal
// showing and its results, Enter and Esc, activation, window decorations.
#include "platform/forms/Forms.h"
#include "platform/data/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Menus.h"
#include "platform/forms/ScrollBars.h"
#include "tests/support/GuiTest.h"

#include <QAbstractScrollArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QResizeEvent>
#include <QTest>
#include <QTextDocument>
#include <QMessageBox>
#include <QScreen>
#include <cmath>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

namespace {

// Expected sizes in these tests are worked out from this density, apart from ScaleFactor() itself.
// It needs a running QGuiApplication with a screen, because primaryScreen() is null without one.
double Dpi() {
    return QGuiApplication::primaryScreen()->logicalDotsPerInch();
}

// A small dialog like the program's: an edit, OK (default, result 1), Cancel (cancel,
// result 2), and a third plain button; each handler counts its runs.
class TestDialog : public TForm {
public:
    // With withCancel false the Cancel pointer stays null and tab order 2 is left unused, so an
    // action run on such a dialog must not touch d.Cancel.
    explicit TestDialog(bool withCancel = true) : TForm(nullptr) {
        SetCaption("Проба");
        SetBorderStyle(TBorderStyle::bsSingle);
        SetBorderIcons(biSystemMenu);
        SetPosition(TPosition::poScreenCenter);
        SetClientSize(300, 120);
        Edit = new TEdit(this);
        Edit->SetBounds(8, 8, 200, 24);
        Edit->SetTabOrder(0);
        Ok = new TButton(this);
        Ok->SetCaption("ОК");
        Ok->SetBounds(8, 80, 80, 25);
        // The default flag lets Enter reach this button while the edit has the focus; the modal
        // result is what then ends the showing.
        Ok->SetDefault(true);
        Ok->SetModalResult(mrOk);
        Ok->SetTabOrder(1);
        Ok->OnClick = [this](TObject*) { okClicks++; };
        if (withCancel) {
            Cancel = new TButton(this);
            Cancel->SetCaption("Отмена");
            Cancel->SetBounds(96, 80, 80, 25);
            Cancel->SetCancel(true);
            Cancel->SetModalResult(mrCancel);
            Cancel->SetTabOrder(2);
            Cancel->OnClick = [this](TObject*) { cancelClicks++; };
        }
        Other = new TButton(this);
        Other->SetCaption("Другое");
        Other->SetBounds(184, 80, 80, 25);
        Other->SetTabOrder(3);
        // This button has no modal result of its own, so a click leaves the dialog open unless
        // otherSetsResult is on. The flag is read at the click, which lets a test switch it after
        // construction.
        Other->OnClick = [this](TObject*) {
            otherClicks++;
            if (otherSetsResult)
                SetModalResult(7);
        };
        // Counts activations across showings; a test that assigns its own OnActivate replaces this
        // handler, and the count then stays at 0.
        OnActivate = [this](TObject*) { activations++; };
    }

    TEdit* Edit = nullptr;
    TButton* Ok = nullptr;
    TButton* Cancel = nullptr;
    TButton* Other = nullptr;
    int okClicks = 0;
    int cancelClicks = 0;
    int otherClicks = 0;
    int activations = 0;
    bool otherSetsResult = false;
};

// Both scroll bars of a box of ours, pixel for pixel as those of a box of Qt's own in the
// same state.
void ExpectScrollBarsDrawnAlike(QAbstractScrollArea* ours, QAbstractScrollArea* qts) {
    // Each grab renders the bar afresh, so the widgets must already be in the state to compare. A
    // failure names the bar that differs instead of printing two images.
    EXPECT_TRUE(ours->horizontalScrollBar()->grab().toImage() ==
                qts->horizontalScrollBar()->grab().toImage())
        << "horizontal";
    EXPECT_TRUE(ours->verticalScrollBar()->grab().toImage() ==
                qts->verticalScrollBar()->grab().toImage())
        << "vertical";
}

} // namespace

TEST(Scaling, LayoutsAndFontsScaleByLogicalDpiOver120) {
    EXPECT_DOUBLE_EQ(ScaleFactor(), Dpi() / 120.0);
    // Whole design pixels at this screen's density, rounded to the nearest pixel.
    struct Case {
        int design;
        // Worked by hand as design * 0.8 and rounded: 13 gives 10.4 and so 10, 16 gives 12.8 and
        // so 13, 601 gives 480.8 and so 481.
        int at96;
    };
    const Case cases[] = {{0, 0},   {2, 2},    {8, 6},     {13, 10},
                          {16, 13}, {120, 96}, {601, 481}, {377, 302}};
    for (const Case& c : cases) {
        // At 96 DPI the hand-worked column is used, which does not depend on the formula under
        // test. At other densities the formula stands in: at 144 DPI, 13 * 1.2 = 15.6 gives 16.
        int expected = Dpi() == 96.0 ? c.at96 : int(std::lround(c.design * Dpi() / 120.0));
        EXPECT_EQ(ScalePixels(c.design), expected) << c.design;
    }

    TForm form;
    form.SetBorderStyle(TBorderStyle::bsSingle);
    form.SetFont("MS Sans Serif", 13);
    form.SetClientSize(601, 377);
    auto* label = new TLabel(&form);
    // A label that sizes itself takes its width from its caption, and this one has none, so the
    // bounds set next would not hold.
    label->SetAutoSize(false);
    label->SetBounds(2, 64, 552, 65);
    EXPECT_EQ(form.ClientArea()->size(), QSize(ScalePixels(601), ScalePixels(377)));
    EXPECT_EQ(form.ClientWidth(), 601);
    EXPECT_EQ(form.ClientHeight(), 377);
    EXPECT_EQ(label->geometry(),
              QRect(ScalePixels(2), ScalePixels(64), ScalePixels(552), ScalePixels(65)));
    // Design values come back as they were given, even where scaling rounds.
    EXPECT_EQ(QRect(label->Left(), label->Top(), label->Width(), label->Height()),
              QRect(2, 64, 552, 65));
    // The font is asked for by name; its height is scaled like the layout.
    EXPECT_EQ(label->font().family(), "MS Sans Serif");
    // The label is given no font of its own, so this also checks that it takes the form's. At 96
    // DPI the 13 becomes 10 pixels.
    EXPECT_EQ(label->font().pixelSize(), ScalePixels(13));
}

TEST(Layout, ControlsOfAFormSitInItsClientAreaBelowTheMenuBar) {
    TForm form;
    // The client size is set before there is a menu bar. The last check wants it unchanged once
    // the bar is in, so the window has to grow by the bar's height instead of giving up client
    // space.
    form.SetClientSize(300, 200);
    auto* menu = new TMainMenu(&form);
    auto* item = new TMenuItem(&form);
    item->SetCaption("&Тест");
    menu->Add(item);
    form.SetMenu(menu);
    auto* group = new TGroupBox(&form);
    group->SetBounds(20, 40, 200, 100);
    auto* radio = new TRadioButton(group);
    radio->SetBounds(9, 32, 150, 20);
    form.Show();
    // The bar's height and the client area's offset are settled only when the window is laid out
    // and shown, so the geometry is read after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QMenuBar* bar = form.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The group was created with the form as its parent, yet it ends up a child of the client
    // area; that is what keeps its coordinates clear of the menu bar.
    EXPECT_EQ(group->parentWidget(), form.ClientArea());
    EXPECT_EQ(form.ClientArea()->y(), bar->height());
    // Mapping through the parents gives the position in the whole window: at 96 DPI that is 16
    // across and the bar's height plus 32 down.
    EXPECT_EQ(group->mapTo(&form, QPoint(0, 0)),
              QPoint(ScalePixels(20), bar->height() + ScalePixels(40)));
    // Inside another control the position is relative to that control.
    EXPECT_EQ(radio->parentWidget(), group);
    // Each level is scaled by itself: 9 and 32 become 7 and 26 at 96 DPI, whatever the group's own
    // offset is.
    EXPECT_EQ(radio->pos(), QPoint(ScalePixels(9), ScalePixels(32)));
    EXPECT_EQ(form.ClientArea()->size(), QSize(ScalePixels(300), ScalePixels(200)));
}

TEST(Layout, AutoSizeLabelTakesItsTextsWidth) {
    TForm form;
    form.SetFont("MS Sans Serif", 13);
    auto* label = new TLabel(&form);
    label->SetCaption("Пол");
    // Only the left and top of these bounds last; the width of 200 gives way to the text's width,
    // as the checks below show.
    label->SetBounds(16, 64, 200, 16);
    // As wide as the text, give or take the pixel a glyph may reach past its advance.
    auto fits = [label](const QString& text) {
        // The metrics are those of the label's own font at the time of the call, so the same check
        // serves for both captions.
        int advance = label->fontMetrics().horizontalAdvance(text);
        return label->width() >= advance && label->width() <= advance + 2;
    };
    int shortWidth = label->width();
    EXPECT_TRUE(fits("Пол")) << label->width();
    // No bounds are set after this, so the new width has to come from the caption change alone,
    // with the left and top staying where they were.
    label->SetCaption("Программа тестирования");
    EXPECT_TRUE(fits("Программа тестирования")) << label->width();
    EXPECT_GT(label->width(), shortWidth);
    EXPECT_EQ(label->pos(), QPoint(ScalePixels(16), ScalePixels(64)));
}

TEST(Layout, VisibleIsTheControlsOwnFlagAndTabOrderChainsControls) {
    TForm form;
    form.SetClientSize(300, 200);
    auto* a = new TEdit(&form);
    auto* b = new TEdit(&form);
    auto* c = new TButton(&form);
    auto* hidden = new TEdit(&form);
    // The tab orders run against the order of creation, so the expected chain b, c, a cannot come
    // about just from the controls being made in that order.
    a->SetTabOrder(2);
    b->SetTabOrder(0);
    c->SetTabOrder(1);
    hidden->SetTabOrder(3);
    hidden->Hide();
    // On a hidden form the controls still say whether they will show.
    EXPECT_TRUE(a->Visible());
    // QWidget::isVisible() is false for both edits until the form shows, so it could not tell them
    // apart here.
    EXPECT_FALSE(hidden->Visible());

    form.Show();
    // Waiting for exposure would not be enough: hasFocus() is true only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(b->hasFocus());
    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_TRUE(c->hasFocus());
    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_TRUE(a->hasFocus());
    // The next in order after a is the hidden edit with 3; it is passed over and the chain wraps
    // round to b with 0.
    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_TRUE(b->hasFocus()) << "the hidden edit takes no focus";
}

// How a modal showing ends, and which handlers ran.
TEST(ShowModal, ResultsOfEachWayOut) {
    struct Case {
        const char* name;
        bool withCancel;
        std::function<void(TestDialog&)> act; // run inside the modal loop
        int result;
        // How often each button's handler is to run. These counts tell apart ways out that share a
        // result: the close box and the Cancel button both give mrCancel, but only the button runs
        // its handler.
        int ok, cancel, other;
    };
    const Case cases[] = {
        {"click on OK", true, [](TestDialog& d) { QTest::mouseClick(d.Ok, Qt::LeftButton); }, mrOk,
         1, 0, 0},
        {"Space on the focused Cancel", true,
         [](TestDialog& d) {
             d.Cancel->setFocus();
             GuiTest::PressKeyOnFocus(Qt::Key_Space);
         },
         mrCancel, 0, 1, 0},
        {"SetModalResult in a handler", true,
         [](TestDialog& d) {
             // Set before the click because the handler reads the flag while it runs; without it
             // the click would count but leave the dialog open.
             d.otherSetsResult = true;
             d.Other->click();
         },
         7, 0, 0, 1},
        {"close box", true, [](TestDialog& d) { d.close(); }, mrCancel, 0, 0, 0},
        {"Esc presses Cancel", true,
         [](TestDialog& d) { GuiTest::PressKeyOnFocus(Qt::Key_Escape); }, mrCancel, 0, 1, 0},
        {"Enter in the edit presses the default button", true,
         [](TestDialog& d) {
             d.Edit->setFocus();
             GuiTest::PressKeyOnFocus(Qt::Key_Return);
         },
         mrOk, 1, 0, 0},
        {"Enter on the focused Cancel presses Cancel", true,
         [](TestDialog& d) {
             // OK is still the default button here, so the case shows that a focused button takes
             // Enter ahead of the default one.
             d.Cancel->setFocus();
             GuiTest::PressKeyOnFocus(Qt::Key_Return);
         },
         mrCancel, 0, 1, 0},
        {"keypad Enter on another focused button presses that one", true,
         [](TestDialog& d) {
             d.otherSetsResult = true;
             d.Other->setFocus();
             // Qt gives the keypad's Enter a key code of its own, apart from Key_Return, so both
             // have to be handled.
             GuiTest::PressKeyOnFocus(Qt::Key_Enter, Qt::KeypadModifier);
         },
         7, 0, 0, 1},
        {"Esc without a Cancel button does nothing", false,
         [](TestDialog& d) {
             // The dialog must still be the active modal window after Esc. The click on OK then
             // ends the loop, since ShowModal would otherwise not return.
             GuiTest::PressKeyOnFocus(Qt::Key_Escape);
             EXPECT_TRUE(d.isVisible());
             EXPECT_EQ(QApplication::activeModalWidget(), &d);
             d.Ok->click();
         },
         mrOk, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for each case, so the handler counts start at 0 and no result is carried
        // over.
        TestDialog dialog(c.withCancel);
        bool ran = false;
        // Has to be arranged before ShowModal, which returns only when the dialog has closed. The
        // captured locals outlive the call because the whole showing happens within this scope.
        GuiTest::InNextModal([&](QWidget* modal) {
            // A failed ASSERT returns from this lambda only, before ran is set.
            ASSERT_EQ(modal, &dialog);
            ran = true;
            c.act(dialog);
        });
        int result = dialog.ShowModal();
        EXPECT_TRUE(ran);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.ModalResult(), c.result);
        // The three counts are compared as one list, in the order OK, Cancel, Other, so a failure
        // prints them together.
        EXPECT_EQ(std::vector<int>({dialog.okClicks, dialog.cancelClicks, dialog.otherClicks}),
                  std::vector<int>({c.ok, c.cancel, c.other}));
        // Hidden, not destroyed, and no longer modal.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(ShowModal, ActivationRunsOncePerShowingNotAfterItsOwnMessageBox) {
    TestDialog dialog;
    // The first showing opens a real message box from a button and closes it again.
    dialog.Other->OnClick = [](TObject*) {
        // The test needs a real window that takes the activation from the dialog. The setting is
        // static and so shared with other tests, which is why it is switched back as soon as the
        // box has closed.
        MessageBoxes::SetHeadless(false);
        // Queued ahead of ShowMessage, which blocks until the box is closed; this callback is what
        // closes it.
        GuiTest::InNextModal([](QWidget* box) {
            ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
            GuiTest::PressKey(box, Qt::Key_Return);
        });
        ShowMessage("Сообщение");
        MessageBoxes::SetHeadless(true);
    };
    // Stays -1 if the inner callback never runs, which the check for 1 then reports.
    int activationsInside = -1;
    GuiTest::InNextModal([&](QWidget*) {
        // The click returns only after the message box has opened and closed, since the handler
        // runs within it.
        dialog.Other->click();
        // Queued only now that the box is gone, so the next modal window found is the dialog
        // itself, back in its loop. By then a reactivation caused by the closing box would have
        // been counted.
        GuiTest::InNextModal([&](QWidget* modal) {
            EXPECT_EQ(modal, &dialog);
            activationsInside = dialog.activations;
            dialog.Ok->click();
        });
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_EQ(activationsInside, 1);
    EXPECT_EQ(dialog.activations, 1);

    // The same dialog shown a second time: the count goes from 1 to 2, and the result is mrCancel,
    // so the mrOk of the first showing does not linger.
    GuiTest::InNextModal([&](QWidget*) { dialog.close(); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(dialog.activations, 2);
}

TEST(ShowModal, ActivationMaySetTheResultAtOnce) {
    TestDialog dialog;
    // Nothing is queued to close this dialog, so ShowModal can return only if it honours a result
    // set while the form is being activated and does not reset it afterwards.
    dialog.OnActivate = [&](TObject*) { dialog.SetModalResult(mrOk); };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ShowModal, AVisibleFormCannotBeShownModally) {
    TestDialog dialog;
    dialog.Show();
    // The form was put on screen by Show(), so the modal call must refuse with an exception
    // instead of entering a loop. The form is still showing afterwards and is hidden by hand.
    EXPECT_THROW(dialog.ShowModal(), Exception);
    dialog.Hide();
}

TEST(Placement, ScreenCentreAndDesignedPosition) {
    // The area free of taskbars and the like. It need not start at 0, 0, so its origin is added to
    // the expected position below.
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    TForm centred;
    centred.SetBorderStyle(TBorderStyle::bsSingle);
    centred.SetPosition(TPosition::poScreenCenter);
    centred.SetClientSize(367, 262);
    centred.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&centred));
    // Example at 96 DPI: the client of 367 by 262 becomes 294 by 210 pixels. In a free area of
    // 1920 by 1040 starting at 0, 0 the position is (1626 / 2, 830 / 2), that is (813, 415).
    QPoint expected(screen.x() + (screen.width() - centred.width()) / 2,
                    screen.y() + (screen.height() - centred.height()) / 2);
    EXPECT_EQ(centred.pos(), expected);
    // Moved by the user, hidden and shown again: centred again.
    centred.move(expected + QPoint(60, 40));
    // Makes sure the move took effect; without that, finding the form centred after the second
    // Show() would prove nothing.
    ASSERT_NE(centred.pos(), expected);
    centred.Hide();
    centred.Show();
    EXPECT_EQ(centred.pos(), expected);

    TForm designed;
    designed.SetBorderStyle(TBorderStyle::bsNone);
    // The position is in design pixels and scales like a size: (256, 154) becomes (205, 123) at 96
    // DPI. With no border, the window's size is also exactly the client size, 205 by 154.
    designed.SetDesignedPosition(256, 154);
    designed.SetClientSize(256, 192);
    designed.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designed));
    EXPECT_EQ(designed.pos(), QPoint(ScalePixels(256), ScalePixels(154)));
    EXPECT_EQ(designed.size(), QSize(ScalePixels(256), ScalePixels(192)));
}

TEST(Decoration, BorderStylesAndIconsBecomeWindowFlags) {
    struct Case {
        const char* name;
        TBorderStyle style;
        TBorderIcons icons;
        TFormStyle formStyle;
        Qt::WindowFlags present;
        Qt::WindowFlags absent;
        // Whether the user is kept from resizing the window, seen in Qt as equal minimum and
        // maximum sizes.
        bool fixed;
    };
    // Two rows are less obvious: the about box has a title bar but no buttons, as its icons are 0,
    // and the splash asks for biSystemMenu yet gets no close button, because it has no border to
    // carry one.
    const Case cases[] = {
        {"main window", TBorderStyle::bsSingle, biSystemMenu | biMinimize, TFormStyle::fsNormal,
         Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint,
         Qt::WindowMaximizeButtonHint | Qt::FramelessWindowHint, true},
        {"about box", TBorderStyle::bsSingle, 0, TFormStyle::fsNormal, Qt::WindowTitleHint,
         Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowMaximizeButtonHint,
         true},
        {"splash", TBorderStyle::bsNone, biSystemMenu, TFormStyle::fsStayOnTop,
         Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, Qt::WindowCloseButtonHint, true},
        {"sizeable", TBorderStyle::bsSizeable, biSystemMenu | biMinimize | biMaximize,
         TFormStyle::fsNormal, Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint,
         Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBorderStyle(c.style);
        form.SetBorderIcons(c.icons);
        form.SetFormStyle(c.formStyle);
        form.SetClientSize(200, 100);
        form.Show();
        Qt::WindowFlags flags = form.windowFlags();
        // Comparing with the whole mask demands every bit of it; a test for non-zero would pass
        // with a single one. The next check demands that none of the absent bits is set.
        EXPECT_EQ(flags & c.present, c.present);
        EXPECT_EQ(flags & c.absent, Qt::WindowFlags());
        EXPECT_EQ(form.minimumSize() == form.maximumSize(), c.fixed);
        form.Hide();
    }
}

TEST(Controls, RichEditKeepsTheExactTextAndShowsLineBreaks) {
    TForm form;
    auto* edit = new TRichEdit(&form);
    edit->SetReadOnly(true);
    edit->SetScrollBars(TScrollStyle::ssBoth);
    // Holds Windows line breaks and an empty paragraph, the two things a round trip through Qt's
    // document could alter.
    const QString text = "Описание 1\r\nНизкий 1\r\n\r\nОписание 2\r\nВысокий 2";
    edit->SetText(text);
    EXPECT_EQ(edit->Text(), text);
    // The box hands its text to the Qt document when it is painted, so toPlainText() is read only
    // after this.
    edit->grab(); // painted, as on screen
    // Qt's document has plain \n breaks, so Text() cannot be answered from it: the string as set
    // has to be kept separately.
    EXPECT_EQ(edit->toPlainText(), "Описание 1\nНизкий 1\n\nОписание 2\nВысокий 2");
    // Four line breaks make five blocks, the empty one in the middle included.
    EXPECT_EQ(edit->document()->blockCount(), 5);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    edit->SetText(QString());
    EXPECT_EQ(edit->Text(), QString());
}

// Texts set one after another before the box is painted are laid out once, the last of them;
// what the program reads back is the text set, at every moment.
TEST(Controls, RichEditLaysOutOnlyTheTextItShows) {
    TForm form;
    form.SetClientSize(300, 200);
    auto* edit = new TRichEdit(&form);
    edit->SetBounds(0, 0, 200, 100);
    edit->SetText("Первый");
    form.Show();
    // Lets the first painting happen, which puts the first text into the document. The check after
    // it sets the starting point for the counting.
    QApplication::processEvents();
    ASSERT_EQ(edit->toPlainText(), "Первый");

    int changes = 0; // each new text in the box, and so each layout of one
    // Connected after the first text is in, so only later changes count.
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, [&] { ++changes; });
    const QStringList texts = {"Второй\r\nтекст", "Третий", "Четвёртый\r\nи последний"};
    for (const QString& text : texts) {
        edit->SetText(text);
        // While the document still holds the first text, Text() already has to give the new one.
        EXPECT_EQ(edit->Text(), text);
    }
    EXPECT_EQ(changes, 0);
    // repaint() paints before it returns, unlike update(), so the document can be checked straight
    // afterwards. Of the three waiting texts only the last arrives.
    edit->repaint();
    EXPECT_EQ(edit->toPlainText(), "Четвёртый\nи последний");
    // One new text may raise the signal more than once, so the number is only required to be above
    // 0 and is kept as the mark for the second repaint.
    const int afterPaint = changes;
    EXPECT_GT(afterPaint, 0);
    edit->repaint();
    EXPECT_EQ(changes, afterPaint) << "a painting with no new text lays nothing out";

    // A key, a click or a resize that comes before the painting finds the new text there.
    edit->SetText("Пятый");
    // Sent straight to the box, the event runs its resize handling without changing its real
    // geometry. No painting comes in between, so the handler itself must bring the text in.
    QResizeEvent resize(QSize(210, 100), edit->size());
    QApplication::sendEvent(edit, &resize);
    EXPECT_EQ(edit->toPlainText(), "Пятый");
    edit->SetText("Шестой");
    // End only moves the cursor, so the new text in the document can come only from the key
    // handling fetching it first.
    QTest::keyClick(edit, Qt::Key_End);
    EXPECT_EQ(edit->toPlainText(), "Шестой");
    form.Hide();
}

// A scroll bar repainted from its kept pictures shows each of its states as the style draws
// it on a bar of Qt's own: at each position, range and page, enabled or not.
TEST(Controls, ScrollBarsFromKeptPicturesLookAsTheStyleDrawsThem) {
    TForm form;
    form.SetClientSize(400, 400);
    auto* kept = new QAbstractScrollArea(&form);
    auto* plain = new QAbstractScrollArea(&form);
    kept->setGeometry(0, 0, 200, 150);
    plain->setGeometry(0, 200, 200, 150);
    // Only this area gets the kept pictures; the other, of equal size, is left to the style and
    // serves as the reference.
    KeepScrollBarPictures(kept);
    for (QAbstractScrollArea* area : {kept, plain}) {
        // With a range of 0 a bar shown only as needed would vanish, and the first case would have
        // nothing to compare.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    form.Show();
    QApplication::processEvents();
    struct TCase {
        int Maximum, PageStep, Value;
        bool Enabled;
    };
    // The order matters, as the bars go from one state straight to the next. Some states return
    // later, such as 100, 10, 0 and the values beside the ends of the long range, so a picture
    // kept from before must still be right on reuse.
    const TCase cases[] = {{0, 10, 0, true},    {100, 10, 0, true},  {100, 10, 50, true},
                           {100, 10, 100, true}, {100, 40, 100, true}, {300, 40, 100, true},
                           {300, 40, 100, false}, {100, 10, 0, true},
                           // A range of millions: neighbouring values share the slider's pixels,
                           // the ends do not share the look of the values beside them.
                           {5000000, 7, 2500000, true}, {5000000, 7, 2500001, true},
                           {5000000, 7, 1, true}, {5000000, 7, 0, true},
                           {5000000, 7, 4999999, true}, {5000000, 7, 5000000, true},
                           {5000000, 7, 4999999, true}, {5000000, 7, 1, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.Maximum << ", page " << c.PageStep
                                        << ", value " << c.Value << ", enabled " << c.Enabled);
        for (QAbstractScrollArea* area : {kept, plain})
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                // The range goes first because setValue() clamps to the current one: coming from a
                // maximum of 100, the value 2500000 would end up as 100.
                bar->setRange(0, c.Maximum);
                bar->setPageStep(c.PageStep);
                bar->setValue(c.Value);
                bar->setEnabled(c.Enabled);
            }
        ExpectScrollBarsDrawnAlike(kept, plain);
    }
    form.Hide();
}

// The box's scroll bars are copied from pictures kept per look: each look, as it changes,
// is exactly what the style draws for a box of Qt's own in the same state.
TEST(Controls, RichEditScrollBarsLookAsTheStyleDrawsThem) {
    TForm form;
    form.SetClientSize(500, 300);
    auto* edit = new TRichEdit(&form);
    auto* plain = new QPlainTextEdit(&form);
    edit->SetBounds(0, 0, 200, 100);
    // Copied from the box's scaled geometry, so both have the same size in pixels and wrap their
    // text alike, whatever the density.
    plain->setGeometry(edit->geometry().translated(0, 150));
    edit->SetReadOnly(true);
    plain->setReadOnly(true);
    edit->SetScrollBars(TScrollStyle::ssBoth);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    form.Show();
    QApplication::processEvents();

    QStringList paragraphs;
    for (int i = 1; i <= 17; ++i)
        paragraphs << QString("Описание %1: текст, который переносится по словам в строки").arg(i);
    struct TCase {
        const char* Name;
        QString Text;
        bool Enabled;
        // A function and not a number, because the bar's maximum is known only once the text has
        // been laid out.
        int (*Value)(QScrollBar*);
    };
    const auto top = [](QScrollBar*) { return 0; };
    const auto middle = [](QScrollBar* bar) { return bar->maximum() / 2; };
    const auto end = [](QScrollBar* bar) { return bar->maximum(); };
    // The short text comes back after the long ones, so a look seen before has to be shown
    // correctly again after others. The disabled case keeps the text and position of the half-way
    // one, changing only the enabled state.
    const TCase cases[] = {
        {"no text", QString(), true, top},
        {"a short text", "Коротко", true, top},
        {"a long text, at its top", paragraphs.join("\r\n"), true, top},
        {"a long text, half way down", paragraphs.join("\r\n"), true, middle},
        {"a long text, at its end", paragraphs.join("\r\n"), true, end},
        {"disabled", paragraphs.join("\r\n"), false, middle},
        {"a short text again", "Коротко", true, top},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        edit->SetText(c.Text);
        // A copy, because replace() changes the string in place and the case is const.
        QString shown = c.Text;
        plain->setPlainText(shown.replace("\r\n", "\n"));
        edit->setEnabled(c.Enabled);
        plain->setEnabled(c.Enabled);
        // The box lays its text out when painted; before that its scroll bar would still have the
        // range of the previous text.
        edit->repaint();
        plain->repaint();
        // Equal ranges show that both boxes broke the text into the same lines. Without that, a
        // difference in the pictures would say nothing about the drawing.
        ASSERT_EQ(edit->verticalScrollBar()->maximum(), plain->verticalScrollBar()->maximum());
        edit->verticalScrollBar()->setValue(c.Value(edit->verticalScrollBar()));
        plain->verticalScrollBar()->setValue(c.Value(plain->verticalScrollBar()));
        ASSERT_EQ(edit->verticalScrollBar()->value(), plain->verticalScrollBar()->value());
        ExpectScrollBarsDrawnAlike(edit, plain);
    }
    form.Hide();
}

TEST(Controls, ComboBoxListStyleAndEntries) {
    TForm form;
    auto* box = new TComboBox(&form);
    box->SetStyle(TComboBoxStyle::csDropDownList);
    box->SetItemHeight(16);
    box->Items()->Add("Мужской");
    box->Items()->Add("Женский");
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->Items()->Count(), 2);
    EXPECT_EQ(box->Items()->Strings(1), "Женский");
    // With two entries the valid indexes are 0 and 1; one past the end throws instead of giving an
    // empty string.
    EXPECT_THROW(box->Items()->Strings(2), std::out_of_range);
    box->SetItemIndex(1);
    EXPECT_EQ(box->Text(), "Женский");
    box->Items()->Clear();
    // Entry 1 was selected, so clearing the list must also drop the selection, to -1.
    EXPECT_EQ(box->ItemIndex(), -1);
}

TEST(Controls, ProgressBarStepsWithinItsRange) {
    TForm form;
    auto* bar = new TProgressBar(&form);
    bar->SetMax(100);
    // The second 100 is a step from the maximum, which stays there instead of going on to 125.
    for (int expected : {25, 50, 75, 100, 100}) {
        bar->StepBy(25);
        EXPECT_EQ(bar->Position(), expected);
    }
    EXPECT_FALSE(bar->isTextVisible());
}

// The radio buttons of one parent exclude each other, by code, by click and by the arrow
// keys, and the Tab key enters their group at the checked one and leaves it at once.
TEST(Controls, RadioButtonsOfOneParentExcludeEachOther) {
    TForm form;
    form.SetClientSize(300, 200);
    auto* before = new TButton(&form);
    // The name also becomes Qt's objectName, by which state() reports the focused control.
    before->SetName("before");
    before->SetBounds(8, 8, 80, 24);
    before->SetTabOrder(0);
    auto* group = new TGroupBox(&form);
    group->SetBounds(8, 40, 200, 120);
    group->SetTabOrder(1);
    std::vector<TRadioButton*> answers;
    for (int i = 0; i < 3; ++i) {
        auto* answer = new TRadioButton(group);
        answer->SetName("r" + QString::number(i + 1));
        answer->SetCaption("Ответ " + QString::number(i + 1));
        answer->SetBounds(9, 20 + 30 * i, 150, 24);
        // These orders count within the group; on the form the group as a whole stands at 1,
        // between the two buttons.
        answer->SetTabOrder(i);
        answers.push_back(answer);
    }
    auto* after = new TButton(&form);
    after->SetName("after");
    after->SetBounds(8, 168, 80, 24);
    after->SetTabOrder(2);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Gives the checked buttons and the focused control as one string, such as "r1 | before". All
    // checked buttons are listed, so two at once would show as "r1,r2"; none leaves the left side
    // empty.
    auto state = [&] {
        QStringList checked;
        for (TRadioButton* answer : answers)
            if (answer->Checked())
                checked << answer->Name();
        QWidget* focus = QApplication::focusWidget();
        return checked.join(',') + " | " + (focus ? focus->objectName() : QString("-"));
    };
    auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Captured by value, because the returned function runs long after the parameters are
        // gone.
        return [=] { GuiTest::PressKeyOnFocus(pressed, modifiers); };
    };
    // Each step starts from the state the one before left. Checking by code leaves the focus
    // alone, while a click or an arrow key moves both. Shift+Tab comes back from "after" to r2,
    // the checked one, not to the last. Unchecking r3 by code has no effect, since one of the
    // group stays checked.
    const std::vector<std::pair<std::function<void()>, QString>> steps = {
        {[] {}, " | before"},
        {[&] { answers[0]->SetChecked(true); }, "r1 | before"},
        {key(Qt::Key_Tab), "r1 | r1"},
        {key(Qt::Key_Down), "r2 | r2"},
        {key(Qt::Key_Down), "r3 | r3"},
        {key(Qt::Key_Up), "r2 | r2"},
        {key(Qt::Key_Tab), "r2 | after"},
        {key(Qt::Key_Tab, Qt::ShiftModifier), "r2 | r2"},
        {[&] { answers[0]->SetChecked(true); }, "r1 | r2"},
        {[&] { QTest::mouseClick(answers[2], Qt::LeftButton); }, "r3 | r3"},
        {[&] { answers[2]->SetChecked(false); }, "r3 | r3"},
        {key(Qt::Key_Space), "r3 | r3"},
        {[&] { answers[1]->SetChecked(true); }, "r2 | r3"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].first();
        EXPECT_EQ(state(), steps[i].second) << "step " << i;
    }
}

// Records the position a bar has each time it is painted.
class PaintedPositions : public QObject {
public:
    explicit PaintedPositions(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    // Hands over what was recorded and starts afresh, so each call covers only the paintings since
    // the last one.
    std::vector<int> Take() { return std::exchange(positions_, {}); }

protected:
    // Runs before the bar handles the event, so the value noted is the one about to be drawn.
    // Returning false lets the painting go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Paint)
            positions_.push_back(bar_->value());
        return false;
    }

private:
    QProgressBar* bar_;
    std::vector<int> positions_;
};

// A new position is painted by the window's next painting, the same one not again; what is
// painted is what Qt's own bar shows at that position.
TEST(Controls, ProgressBarPaintsEachNewPositionAsQtsBarShowsIt) {
    TForm form;
    form.SetClientSize(240, 60);
    auto* bar = new TProgressBar(&form);
    bar->SetBounds(8, 8, 201, 17);
    bar->SetMin(1);
    bar->SetMax(105);
    // Lives on the stack although it has a parent: declared after the form, it is destroyed first
    // and takes itself out of the client area, so the form does not delete it again.
    QProgressBar plain(form.ClientArea());
    plain.setGeometry(bar->geometry().translated(0, 30));
    plain.setRange(1, 105);
    // The program's bar shows no percentage, so the reference must not either, or the pictures
    // would differ.
    plain.setTextVisible(false);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    PaintedPositions painted(bar);
    // Lets paintings still due from the showing go by; they are then thrown away so that the first
    // step counts only its own.
    QApplication::processEvents();
    painted.Take();

    struct Step {
        int position;
        int shown;
        bool painted;
    };
    // 200 is beyond the maximum and shows as 105, so setting 105 after it is no change and must
    // paint nothing.
    const Step steps[] = {{2, 2, true},    {3, 3, true},     {3, 3, false},  {50, 50, true},
                          {104, 104, true}, {200, 105, true}, {105, 105, false}, {1, 1, true}};
    for (const Step& step : steps) {
        bar->SetPosition(step.position);
        EXPECT_EQ(bar->Position(), step.shown);
        QApplication::processEvents();
        const std::vector<int> positions = painted.Take();
        if (step.painted) {
            ASSERT_FALSE(positions.empty()) << "position " << step.position << " not painted";
            // Several paintings may come for one step; the last of them decides what is on screen.
            EXPECT_EQ(positions.back(), step.shown);
        } else {
            EXPECT_TRUE(positions.empty()) << "position " << step.position << " painted again";
        }
        plain.setValue(step.shown);
        EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage()) << "at " << step.shown;
        painted.Take(); // the grab's own painting
    }
}

// A picture in design pixels: centred it keeps its place at every density; an icon with
// Stretch is drawn at its own size at the top-left corner.
TEST(Controls, ImageDrawsItsPictureCentredOrAnIconAtTheTopLeft) {
    TForm form;
    form.SetBorderStyle(TBorderStyle::bsNone);
    form.SetColor(Qt::black);
    form.SetClientSize(40, 40);
    auto* image = new TImage(&form);
    image->SetAlign(TAlign::alClient);
    image->SetCenter(true);
    QPixmap red(10, 10);
    red.fill(Qt::red);
    image->SetPicture(red);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(image->size(), form.ClientArea()->size());

    QImage shot = image->grab().toImage();
    // At 96 DPI the picture is 8 pixels in an area of 32, so it starts at 12. Pixels 12 and 19 on
    // the diagonal are red, 11 and 20 just outside it are black.
    int side = ScalePixels(10);
    int origin = (ScalePixels(40) - side) / 2;
    EXPECT_EQ(shot.pixelColor(origin, origin), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(origin + side - 1, origin + side - 1), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(origin - 1, origin - 1), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(origin + side, origin + side), QColor(Qt::black));

    QPixmap icon(4, 4);
    icon.fill(Qt::blue);
    // Centring is still on from before, so the icon has to override it as well as Stretch. Its 4
    // pixels are not scaled either: at 96 DPI they would shrink to 3 and leave (3, 3) black.
    image->SetPicture(icon, true);
    image->SetStretch(true);
    shot = image->grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(4, 4), QColor(Qt::black));
}
