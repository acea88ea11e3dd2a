/*
 * Builds a form's Qt menus from trees of TMenuItem. An item is plain data until AttachTo() gives
 * it a QAction or QMenu; from then on its setters pass changes on to the action. Attaching walks
 * down the tree, and a triggered action comes back through TApplication::Dispatch() to Click().
 */
#include "platform/forms/Menus.h"

#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TMainMenu::TMainMenu(QObject* owner) : QObject(owner) {}

void TMainMenu::Add(TMenuItem* item) {
    // Kept in the list too, so that an item added before the bar is known gets attached later by
    // AttachTo().
    items_.push_back(item);
    if (bar_)
        item->AttachTo(form_, bar_);
}

void TMainMenu::AttachTo(TForm* form, QMenuBar* bar) {
    form_ = form;
    bar_ = bar;
    for (TMenuItem* item : items_)
        item->AttachTo(form, bar);
}

TMenuItem::TMenuItem(QObject* owner) : QObject(owner) {}

void TMenuItem::SetCaption(const QString& caption) {
    caption_ = caption;
    if (action_ && !action_->isSeparator())
        action_->setText(caption);
}

void TMenuItem::SetShortCut(const QKeySequence& shortCut) {
    shortCut_ = shortCut;
    // A submenu's action takes no shortcut, here as in AttachTo().
    if (action_ && !subMenu_)
        action_->setShortcut(shortCut);
}

void TMenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (action_)
        action_->setEnabled(enabled);
}

void TMenuItem::Add(TMenuItem* item) {
    items_.push_back(item);
    if (subMenu_)
        item->AttachTo(form_, subMenu_);
}

void TMenuItem::Click() {
    // Tested here as well, because Click() can be called directly, without going through the
    // action.
    if (enabled_ && OnClick)
        OnClick(this);
}

void TMenuItem::AttachTo(TForm* form, QWidget* container) {
    form_ = form;
    if (IsSeparator()) {
        action_ = new QAction(container);
        action_->setSeparator(true);
        container->addAction(action_);
        return;
    }
    // Having children at this moment decides between a submenu and a plain command, so children
    // are added before attaching.
    if (!items_.empty()) {
        subMenu_ = new QMenu(caption_, container);
        subMenu_->setFont(form->font());
        action_ = subMenu_->menuAction();
        action_->setEnabled(enabled_);
        container->addAction(action_);
        for (TMenuItem* item : items_)
            item->AttachTo(form, subMenu_);
        return;
    }
    action_ = new QAction(caption_, container);
    action_->setShortcut(shortCut_);
    // The shortcut works whenever the window is active, with the menu closed.
    action_->setShortcutContext(Qt::WindowShortcut);
    action_->setEnabled(enabled_);
    container->addAction(action_);
    form->addAction(action_);
    connect(action_, &QAction::triggered, this,
            [this] { TApplication::Dispatch([this] { Click(); }); });
}
