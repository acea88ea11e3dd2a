#pragma once

// Helpers for tests that drive windows on the offscreen platform.

#include "platform/forms/Forms.h"

#include <QApplication>
#include <QPointer>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace GuiTest {

// The checks queued by InNextModal that have not run yet.
inline int& PendingModalChecks() {
    static int pending = 0;
    return pending;
}

// True when the modal window is on its way out: hidden, or a form whose modal result is set
// (its showing hides it once the loop returns).
inline bool ModalEnding(QWidget* modal) {
    if (!modal->isVisible())
        return true;
    auto* form = qobject_cast<TForm*>(modal);
    return form && form->ModalResult() != mrNone;
}

// Runs check with the next modal window once its own loop runs (for ShowModal and real
// message boxes, which return only when the window closes). It retries on later turns of the
// loop until a modal window is up and active, a bounded number of times; check then gets
// the window, or nullptr if none came up.
//
// A check is expected to end the showing, or to queue the check that will. When it does
// neither (its expected way out failed, or an assertion in it returned early), the window
// is closed here and the test fails, so that it fails at once instead of waiting in the
// modal loop until CTest's timeout.
inline void InNextModal(std::function<void(QWidget* modal)> check, int tries = 200) {
    ++PendingModalChecks();
    QTimer::singleShot(0, qApp, [check = std::move(check), tries]() mutable {
        --PendingModalChecks();
        QWidget* modal = QApplication::activeModalWidget();
        bool ready = modal && modal->isVisible() && QApplication::activeWindow() == modal;
        if (!ready && tries > 0) {
            InNextModal(std::move(check), tries - 1);
            return;
        }
        const QPointer<QWidget> watched = modal;
        check(modal);
        if (watched && PendingModalChecks() == 0 && !ModalEnding(watched)) {
            ADD_FAILURE() << "the modal window \"" << watched->windowTitle().toStdString()
                          << "\" was left open; closed by the test";
            watched->close();
        }
    });
}

// A key press and release sent to the widget, as a user would type it there.
inline void PressKey(QWidget* widget, Qt::Key key,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
}

// A key press sent where the keyboard focus is (the active window if nothing has it).
inline void PressKeyOnFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, key, modifiers);
}

// A shortcut typed into a window: it reaches the window's shortcuts as a real key would.
inline void PressShortcut(QWidget* window, const QKeySequence& sequence) {
    QTest::keySequence(window, sequence);
}

// The first visible top-level window of the class, or nullptr.
template <class T> T* FindTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// The push button with this text (accelerator marks ignored) inside window, or nullptr.
inline QPushButton* FindButton(QWidget* window, const QString& text) {
    if (!window)
        return nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text().remove('&') == text)
            return button;
    return nullptr;
}

// Lets posted events run (layout, activation) without waiting for anything.
inline void ProcessEvents() {
    QCoreApplication::processEvents();
}

} // namespace GuiTest
