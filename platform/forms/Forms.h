#pragma once

#include "Controls.h"

#include <QIcon>
#include <QWidget>

class QEventLoop;
class QMenuBar;
class QVBoxLayout;
class TMainMenu;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = int;
enum class TPosition { poDesigned, poScreenCenter };
enum class TFormStyle { fsNormal, fsStayOnTop };

// A top-level window: a menu bar when it has a menu, and a client area that holds the
// controls created with the form as their parent. Geometry is in design pixels.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* owner = nullptr);
    ~TForm() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    // Screen position of the window's top-left corner, for poDesigned.
    void SetDesignedPosition(int left, int top);
    void SetBorderStyle(TBorderStyle style);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderIcons(TBorderIcons icons);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetPosition(TPosition position) { position_ = position; }
    TPosition Position() const { return position_; }
    void SetFormStyle(TFormStyle style);
    void SetColor(const QColor& color);
    // "MS Sans Serif" and the like are asked for by name; the application substitutes a
    // font of like widths (TApplication), else Qt the desktop's sans-serif. The height is in
    // design pixels.
    void SetFont(const QString& family, int pixelHeight);
    void SetIcon(const QIcon& icon) { setWindowIcon(icon); }
    void SetMenu(TMainMenu* menu);
    TMainMenu* Menu() const { return menu_; }
    void SetShowHint(bool show) { showHint_ = show; }
    QWidget* ClientArea() const { return client_; }

    bool Visible() const { return isVisible(); }
    void SetVisible(bool visible) { setVisible(visible); }
    // Places the window (poScreenCenter at every showing, poDesigned at the first); hiding a
    // modal form ends its showing.
    void setVisible(bool visible) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Closes the window as its close box would; a modal showing ends with mrCancel. A close
    // request of the window manager is ignored where the form has no close box (no
    // biSystemMenu).
    void Close() { close(); }
    // Paints the window now and puts it on the display, without the message loop; on a
    // display that maps windows late it first waits (briefly) for this one to show.
    void Repaint();

    // Shows the form modally and returns its modal result once it closes.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    // A result other than mrNone ends a modal showing.
    void SetModalResult(int result);
    bool Modal() const { return loop_ != nullptr; }

    QWidget* ActiveControl() const;
    void SetActiveControl(QWidget* control);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnActivate; // at the start of every showing

    // Called by the application right after construction and right before deletion; an
    // exception from the handler is shown in the standard error box.
    void DoCreate();
    void DoDestroy();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyWindowFlags();
    void ApplySize();
    void PlaceOnScreen();
    bool FixedSize() const;

    QVBoxLayout* layout_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    QSize designClient_;
    TMainMenu* menu_ = nullptr;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TPosition position_ = TPosition::poDesigned;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    QPoint designedPosition_;
    bool showHint_ = false;
    bool placed_ = false;
    int modalResult_ = mrNone;
    QEventLoop* loop_ = nullptr;
};
