#pragma once

#include "Controls.h"

#include <QKeySequence>
#include <QObject>
#include <vector>

class QAction;
class QMenu;
class TForm;

// The main menu of a form: its top-level items become the menu bar.
class TMainMenu : public QObject {
    Q_OBJECT
public:
    explicit TMainMenu(QObject* owner);
    void Add(class TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return items_; }
    // Called by TForm::SetMenu.
    void AttachTo(TForm* form, class QMenuBar* bar);

private:
    std::vector<TMenuItem*> items_;
    TForm* form_ = nullptr;
    QMenuBar* bar_ = nullptr;
};

// A menu item. "&" in the caption marks the access key; the caption "-" makes a separator.
// A disabled item does nothing, by click, access key or shortcut.
class TMenuItem : public QObject {
    Q_OBJECT
public:
    explicit TMenuItem(QObject* owner);

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QKeySequence ShortCut() const { return shortCut_; }
    void SetShortCut(const QKeySequence& shortCut);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    bool IsSeparator() const { return caption_ == "-"; }

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return items_; }
    // Runs OnClick as a click on the item would, if the item is enabled.
    void Click();

    TNotifyEvent OnClick;

    QAction* Action() const { return action_; }
    QMenu* SubMenu() const { return subMenu_; }
    void AttachTo(TForm* form, QWidget* container);

private:
    QString caption_;
    QKeySequence shortCut_;
    bool enabled_ = true;
    int tag_ = 0;
    std::vector<TMenuItem*> items_;
    QAction* action_ = nullptr;
    QMenu* subMenu_ = nullptr;
    TForm* form_ = nullptr;
};
