#include "platform/forms/Forms.h"

#include "platform/data/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Menus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

TForm::TForm(QWidget* owner) : QWidget(owner, Qt::Window) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    client_ = new QWidget(this);
    client_->setObjectName("ClientArea");
    layout_->addWidget(client_);
    ApplyWindowFlags();
}

TForm::~TForm() {
    if (loop_)
        loop_->exit();
}

bool TForm::FixedSize() const {
    return borderStyle_ != TBorderStyle::bsSizeable;
}

void TForm::SetClientSize(int width, int height) {
    // Kept unscaled, so that ApplySize() can work the size out again after a change of border or
    // menu.
    designClient_ = QSize(width, height);
    ApplySize();
}

void TForm::ApplySize() {
    if (!designClient_.isValid())
        return;
    QSize size(ScalePixels(designClient_.width()), ScalePixels(designClient_.height()));
    if (FixedSize()) {
        // The client area is fixed and the layout makes the window follow, menu bar included.
        client_->setFixedSize(size);
        layout_->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        // Undoes the limits a fixed style left on the client area and the window; otherwise a form
        // switched to bsSizeable could not be resized.
        client_->setMinimumSize(0, 0);
        client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        layout_->setSizeConstraint(QLayout::SetDefaultConstraint);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // A menu bar may wrap onto more rows in a narrow window, so its height is asked for at
        // this width. A negative answer means no preference and counts as 0.
        int menuHeight = menuBar_ ? menuBar_->heightForWidth(size.width()) : 0;
        resize(size.width(), size.height() + std::max(menuHeight, 0));
        client_->resize(size);
    }
    layout_->activate();
}

// The designed width comes back exactly while the widget still has its scaled size, as dividing by
// the scale could round to a neighbouring value. Otherwise the width is divided and rounded: 300
// pixels at a factor of 1.5 give 200.
int TForm::ClientWidth() const {
    int width = client_->width();
    if (designClient_.isValid() && width == ScalePixels(designClient_.width()))
        return designClient_.width();
    return static_cast<int>(std::lround(width / ScaleFactor()));
}

int TForm::ClientHeight() const {
    int height = client_->height();
    if (designClient_.isValid() && height == ScalePixels(designClient_.height()))
        return designClient_.height();
    return static_cast<int>(std::lround(height / ScaleFactor()));
}

void TForm::SetDesignedPosition(int left, int top) {
    designedPosition_ = QPoint(left, top);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    ApplyWindowFlags();
    ApplySize();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle style) {
    formStyle_ = style;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == TBorderStyle::bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // Only the buttons asked for: no border icons means no close button either.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderIcons_ & biSystemMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (borderIcons_ & biMinimize)
                flags |= Qt::WindowMinimizeButtonHint;
            if ((borderIcons_ & biMaximize) && !FixedSize())
                flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (formStyle_ == TFormStyle::fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // setWindowFlags() hides a shown window, so unchanged flags are left alone and a visible form
    // is shown again below. That show() centres a poScreenCenter form anew.
    if (flags == windowFlags())
        return;
    bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void TForm::SetColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(true);
}

void TForm::SetFont(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    // Qt does not accept a pixel size of 0 or less.
    font.setPixelSize(std::max(ScalePixels(pixelHeight), 1));
    setFont(font);
}

void TForm::SetMenu(TMainMenu* menu) {
    menu_ = menu;
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        // The menu belongs in the window: the layout's sizes count it.
        menuBar_->setNativeMenuBar(false);
        layout_->setMenuBar(menuBar_);
    }
    menuBar_->clear();
    menuBar_->setVisible(menu != nullptr);
    if (menu)
        menu->AttachTo(this, menuBar_);
    ApplySize();
}

void TForm::setVisible(bool visible) {
    // A centred window is centred at every showing, wherever the user last moved it; a
    // designed position is taken at the first showing only.
    if (visible && !isVisible() && (!placed_ || position_ == TPosition::poScreenCenter)) {
        PlaceOnScreen();
        placed_ = true;
    }
    QWidget::setVisible(visible);
    if (!visible && loop_) {
        // Hiding without a result counts as cancelling; a result set before is kept.
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        loop_->exit();
    }
}

void TForm::PlaceOnScreen() {
    layout_->activate();
    adjustSize();
    // adjustSize() fits the window to its contents, which would lose the design size of a
    // resizable form.
    if (designClient_.isValid() && !FixedSize())
        ApplySize();
    if (position_ == TPosition::poScreenCenter) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect area = screen->availableGeometry();
        // Centred in the part of the screen left free by panels: in an area 1920 wide starting at
        // 0, a window 800 wide goes to x = 560.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    } else {
        move(ScalePixels(designedPosition_.x()), ScalePixels(designedPosition_.y()));
    }
}

void TForm::Repaint() {
    repaint();
    if (QGuiApplication::platformName() == "offscreen")
        return;
    // A real display maps a new window when its window manager gets round to it, and what
    // is painted before that is lost. Wait for the window to be exposed (not for ever: a
    // display may never show it), paint it, and hand the drawing to the display, since
    // no message loop may run for a while (start-up). User input stays queued.
    constexpr int exposeWaitMs = 2000;
    QElapsedTimer waited;
    waited.start();
    QWindow* window = windowHandle();
    // Tested anew in each round, because handling events may hide the window. A null handle,
    // before there is a native window, skips the wait.
    while (window && isVisible() && !window->isExposed() && waited.elapsed() < exposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!window->isExposed())
            QThread::msleep(5);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int TForm::ShowModal() {
    if (loop_)
        throw Exception("Окно «" + windowTitle() + "» уже показано в модальном режиме.");
    if (isVisible())
        throw Exception("Окно «" + windowTitle() +
                        "» уже на экране и не может быть показано в модальном режиме.");
    modalResult_ = mrNone;
    QEventLoop loop;
    // Set before show(), so that a handler run by it already sees a modal form. An exit() called
    // before exec() would be forgotten, which is why the result is tested before the loop starts.
    loop_ = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    // The activation handler may already have ended the showing.
    if (modalResult_ == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    // Cleared before hide(), so that setVisible() does not treat this as the end of a modal
    // showing, and because the loop dies with this call.
    loop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    // The loop can also end with no result set, as when the application quits; the caller still
    // gets mrCancel.
    if (modalResult_ == mrNone)
        modalResult_ = mrCancel;
    return modalResult_;
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && loop_)
        loop_->exit();
}

QWidget* TForm::ActiveControl() const {
    return focusWidget();
}

void TForm::SetActiveControl(QWidget* control) {
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

void TForm::DoCreate() {
    TApplication::Dispatch([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

void TForm::DoDestroy() {
    TApplication::Dispatch([this] {
        if (OnDestroy)
            OnDestroy(this);
    });
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a minimized window being restored,
    // and is not a new showing.
    if (event->spontaneous())
        return;
    QWidget* first = ArrangeTabOrder(this);
    // The control focused at an earlier showing keeps the focus if it can still take input;
    // otherwise the first in tab order gets it.
    QWidget* focus = focusWidget();
    if (first && (!focus || !focus->isVisibleTo(this) || !focus->isEnabled()))
        first->setFocus(Qt::TabFocusReason);
    TApplication::Dispatch([this] {
        if (OnActivate)
            OnActivate(this);
    });
}

void TForm::closeEvent(QCloseEvent* event) {
    // A form without a system menu has no close box: the window manager's close request
    // (some draw a close button whatever the hints say, and Alt+F4 asks it too) is ignored,
    // so that its own buttons stay the only way out. The form's own Close still closes it.
    if (event->spontaneous() && !(borderIcons_ & biSystemMenu)) {
        event->ignore();
        return;
    }
    event->accept();
    if (loop_) {
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        loop_->exit();
    }
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

// Keys arrive here when the focused control does not accept them, so a control that uses Enter
// itself keeps it from the default button.
void TForm::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, which is therefore masked out. Shift+Enter is not
    // plain and goes on to QWidget.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        TButton* target = nullptr;
        if (key == Qt::Key_Escape) {
            for (TButton* button : client_->findChildren<TButton*>())
                if (button->Cancel() && button->isVisible() && button->isEnabled())
                    target = button;
        } else {
            // Enter presses the focused button; otherwise the default one.
            target = qobject_cast<TButton*>(QApplication::focusWidget());
            // focusWidget() covers the whole application, so a button in another window must not
            // count.
            if (target && target->window() != this)
                target = nullptr;
            if (!target)
                for (TButton* button : client_->findChildren<TButton*>())
                    if (button->Default() && button->isVisible() && button->isEnabled())
                        target = button;
        }
        if (target) {
            event->accept();
            target->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
