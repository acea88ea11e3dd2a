#pragma once

#include <QColor>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QString>
#include <functional>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TAlign { alNone, alClient };
enum class TAlignment { taLeftJustify, taCenter, taRightJustify };

// Layouts are given in pixels of a 120-pixels-per-inch screen; this turns them into pixels
// of the screen in use (logical DPI / 120).
int ScalePixels(int designPixels);
double ScaleFactor();
// Lays out the windows made from now on for another density than the screen's (factor =
// DPI / 120; 0 goes back to the screen's), as for measuring a layout at 96 and 120 DPI.
void SetScaleFactor(double factor);

// Chains the focusable controls of a window in the order of their TabOrder, parent by parent,
// and returns the first of them that can take the focus now (nullptr if none).
QWidget* ArrangeTabOrder(QWidget* window);

// What every visible control shares. It is a mixin beside the Qt widget it describes; the
// widget is owned by its parent widget (Qt parent ownership), the control's owner.
// A control created with a TForm as its parent goes into the form's client area.
class TControl {
public:
    explicit TControl(QWidget* self) : self_(self) {}
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    QString Name() const;
    void SetName(const QString& name);
    // Position and size in design pixels (120 per inch), relative to the parent's client area.
    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    bool Visible() const;
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool enabled);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    // Position in the Tab chain among the controls of the same parent, counted from 0.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int tabOrder);
    bool Focused() const;
    void SetFocus();
    QWidget* Widget() const { return self_; }

    // The parent to give a Qt widget: a form's client area when the parent is a form.
    static QWidget* ClientParent(QWidget* parent);

protected:
    // Called after SetBounds, for controls that fit themselves to their content.
    virtual void BoundsChanged() {}

private:
    QWidget* self_;
    QRect design_;
    int tag_ = 0;
    int tabOrder_ = -1;
};

class TLabel : public QLabel, public TControl {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    // AutoSize on: the label takes its text's size (its width grows with a longer caption).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return wordWrap(); }
    void SetWordWrap(bool wrap);

protected:
    void BoundsChanged() override;
    void changeEvent(QEvent* event) override;

private:
    void FitText();

    bool autoSize_ = true;
};

// A one-line edit with no length limit.
class TEdit : public QLineEdit, public TControl {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent);
    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }
};

// The entries of a list control, in the order in which they were added.
class TStrings {
public:
    explicit TStrings(QComboBox* owner) : owner_(owner) {}
    void Add(const QString& text);
    void Clear();
    int Count() const;
    QString Strings(int index) const;
    QString operator[](int index) const { return Strings(index); }

private:
    QComboBox* owner_;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public QComboBox, public TControl {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent);
    TStrings* Items() { return &items_; }
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index) { setCurrentIndex(index); }
    QString Text() const { return currentText(); }
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    void SetItemHeight(int designPixels);

private:
    TStrings items_;
    TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
};

// A push button. Default: Enter presses it (unless another button has the focus).
// Cancel: Esc presses it. A ModalResult other than 0 ends the form's modal showing.
class TButton : public QPushButton, public TControl {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Default() const { return default_; }
    void SetDefault(bool isDefault);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool isCancel) { cancel_ = isCancel; }
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    // Presses the button as a user would: OnClick, then the modal result.
    void Click();

    TNotifyEvent OnClick;

private:
    bool default_ = false;
    bool cancel_ = false;
    int modalResult_ = 0;
};

class TRadioButton : public QRadioButton, public TControl {
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

// A check box with its caption on the right.
class TCheckBox : public QCheckBox, public TControl {
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    TNotifyEvent OnClick; // after the user has changed the mark
};

// A date, typed as dd.mm.yyyy or picked from a calendar that drops down.
class TDateTimePicker : public QDateEdit, public TControl {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent);
    QDate Date() const { return date(); }
    void SetDate(const QDate& date) { setDate(date); }
};

class TGroupBox : public QGroupBox, public TControl {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent);
    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public QFrame, public TControl {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);
    void SetBevelInner(TBevelCut bevel);
    void SetBevelOuter(TBevelCut bevel);
    void SetColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBevelCut bevelInner_ = TBevelCut::bvNone;
    TBevelCut bevelOuter_ = TBevelCut::bvRaised;
};

// A picture. Center draws it centred and unscaled; Stretch scales a picture to the area,
// except an icon, which is drawn at its own size at the top-left corner.
class TImage : public QWidget, public TControl {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);
    void SetPicture(const QPixmap& picture, bool isIcon = false);
    const QPixmap& Picture() const { return picture_; }
    void SetCenter(bool center) {
        center_ = center;
        update();
    }
    void SetStretch(bool stretch) {
        stretch_ = stretch;
        update();
    }
    void SetAlign(TAlign align);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPixmap picture_;
    bool isIcon_ = false;
    bool center_ = false;
    bool stretch_ = false;
    TAlign align_ = TAlign::alNone;
};

// A bar whose new position is painted at the window's next painting, as every other change
// of a control is (the splash window, which runs no message loop, repaints itself).
class TProgressBar : public QProgressBar, public TControl {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent);
    int Min() const { return minimum(); }
    void SetMin(int value) { setMinimum(value); }
    int Max() const { return maximum(); }
    void SetMax(int value) { setMaximum(value); }
    int Position() const { return value(); }
    void SetPosition(int position);
    void StepBy(int delta) { SetPosition(Position() + delta); }
    // The text shown on the bar; none while it is hidden.
    QString text() const override;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A read-only capable text box. Text() gives back exactly the text last set, line breaks
// (CR LF) included.
//
// Laying a text out is most of what showing it costs, so the text set goes into the box at
// the box's next event, which is its painting when nothing else comes first (a key, a click,
// a resize, its showing): texts set faster than the screen is painted, as while Down is held
// in a grid whose rows each set one, are laid out once, the last of them.
class TRichEdit : public QPlainTextEdit, public TControl {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent);
    QString Text() const { return text_; }
    void SetText(const QString& text);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
    void SetScrollBars(TScrollStyle style);
    void SetWordWrap(bool wrap);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void ShowText();

    QString text_;
    bool textShown_ = true; // whether the box holds text_
};
