#include "platform/forms/Controls.h"

#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"
#include "platform/forms/ScrollBars.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double forcedScaleFactor = 0.0;

} // namespace

void SetScaleFactor(double factor) {
    forcedScaleFactor = factor;
}

double ScaleFactor() {
    if (forcedScaleFactor > 0.0)
        return forcedScaleFactor;
    // A layout is scaled once: the factor of the screen the program starts on.
    static double factor = 0.0;
    if (factor == 0.0) {
        QScreen* screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
        if (!screen)
            return 96.0 / 120.0;
        factor = screen->logicalDotsPerInch() / 120.0;
    }
    return factor;
}

int ScalePixels(int designPixels) {
    return static_cast<int>(std::lround(designPixels * ScaleFactor()));
}

namespace {

// Screen pixels back to design pixels, for a size that did not come from SetBounds.
int UnscalePixels(int pixels) {
    return static_cast<int>(std::lround(pixels / ScaleFactor()));
}

TControl* AsControl(QWidget* widget) {
    return dynamic_cast<TControl*>(widget);
}

// The focusable controls under root, each parent's children ordered by their TabOrder
// (controls without one keep their creation order, after those with one).
void CollectTabChain(QWidget* root, std::vector<QWidget*>& chain) {
    std::vector<QWidget*> children;
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && AsControl(widget))
            children.push_back(widget);
    }
    std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) {
        int orderA = AsControl(a)->TabOrder();
        int orderB = AsControl(b)->TabOrder();
        if (orderA < 0)
            orderA = INT32_MAX;
        if (orderB < 0)
            orderB = INT32_MAX;
        return orderA < orderB;
    });
    for (QWidget* widget : children) {
        if (widget->focusPolicy() & Qt::TabFocus)
            chain.push_back(widget);
        CollectTabChain(widget, chain);
    }
}

class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

} // namespace

QWidget* ArrangeTabOrder(QWidget* window) {
    QWidget* root = window;
    if (auto* form = qobject_cast<TForm*>(window))
        root = form->ClientArea();
    std::vector<QWidget*> chain;
    CollectTabChain(root, chain);
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    for (QWidget* widget : chain)
        if (widget->isVisibleTo(window) && widget->isEnabledTo(window))
            return widget;
    return nullptr;
}

// --- TControl ---

QString TControl::Name() const {
    return self_->objectName();
}

void TControl::SetName(const QString& name) {
    self_->setObjectName(name);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    design_ = QRect(left, top, width, height);
    self_->setGeometry(ScalePixels(left), ScalePixels(top), ScalePixels(width),
                       ScalePixels(height));
    BoundsChanged();
}

// The design value when the widget still has the geometry SetBounds gave it; otherwise the
// screen value turned back into design pixels.
int TControl::Left() const {
    return self_->x() == ScalePixels(design_.x()) ? design_.x() : UnscalePixels(self_->x());
}

int TControl::Top() const {
    return self_->y() == ScalePixels(design_.y()) ? design_.y() : UnscalePixels(self_->y());
}

int TControl::Width() const {
    return self_->width() == ScalePixels(design_.width()) ? design_.width()
                                                          : UnscalePixels(self_->width());
}

int TControl::Height() const {
    return self_->height() == ScalePixels(design_.height()) ? design_.height()
                                                            : UnscalePixels(self_->height());
}

// The control's own flag, whatever its parent's state: a control on a hidden form is still
// Visible.
bool TControl::Visible() const {
    QWidget* parent = self_->parentWidget();
    return parent ? self_->isVisibleTo(parent) : !self_->isHidden();
}

void TControl::SetVisible(bool visible) {
    self_->setVisible(visible);
}

bool TControl::Enabled() const {
    return !self_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled) {
    self_->setEnabled(enabled);
}

void TControl::SetTabOrder(int tabOrder) {
    tabOrder_ = tabOrder;
    ArrangeTabOrder(self_->window());
}

bool TControl::Focused() const {
    return self_->hasFocus();
}

void TControl::SetFocus() {
    self_->setFocus(Qt::OtherFocusReason);
}

QWidget* TControl::ClientParent(QWidget* parent) {
    if (auto* form = qobject_cast<TForm*>(parent))
        return form->ClientArea();
    return parent;
}

// --- TLabel ---

TLabel::TLabel(QWidget* parent) : QLabel(ClientParent(parent)), TControl(this) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    FitText();
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitText();
}

void TLabel::SetWordWrap(bool wrap) {
    setWordWrap(wrap);
    FitText();
}

void TLabel::BoundsChanged() {
    FitText();
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitText();
}

// AutoSize: the label takes its text's size; with word wrap it keeps its width and takes
// the height of the wrapped text.
void TLabel::FitText() {
    if (!autoSize_)
        return;
    if (wordWrap()) {
        resize(width(), std::max(heightForWidth(width()), fontMetrics().height()));
    } else {
        QSize size = fontMetrics().size(Qt::TextSingleLine, text());
        resize(std::max(size.width(), 1), std::max(size.height(), fontMetrics().height()));
    }
}

// --- TEdit ---

TEdit::TEdit(QWidget* parent) : QLineEdit(ClientParent(parent)), TControl(this) {
    // No length limit of its own (Qt's default cuts a text at 32,767 units).
    setMaxLength(std::numeric_limits<int>::max());
}

// --- TStrings and TComboBox ---

void TStrings::Add(const QString& text) {
    owner_->addItem(text);
}

void TStrings::Clear() {
    owner_->clear();
}

int TStrings::Count() const {
    return owner_->count();
}

QString TStrings::Strings(int index) const {
    if (index < 0 || index >= owner_->count())
        throw std::out_of_range("list index out of bounds");
    return owner_->itemText(index);
}

TComboBox::TComboBox(QWidget* parent)
    : QComboBox(ClientParent(parent)), TControl(this), items_(this) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    setEditable(style == TComboBoxStyle::csDropDown);
    if (isEditable())
        setInsertPolicy(QComboBox::NoInsert);
}

void TComboBox::SetItemHeight(int designPixels) {
    setItemDelegate(new FixedHeightDelegate(ScalePixels(designPixels), this));
}

// --- TButton ---

TButton::TButton(QWidget* parent) : QPushButton(ClientParent(parent)), TControl(this) {
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this,
            [this] { TApplication::Dispatch([this] { Click(); }); });
}

void TButton::SetDefault(bool isDefault) {
    default_ = isDefault;
    setDefault(isDefault);
}

void TButton::Click() {
    if (OnClick)
        OnClick(this);
    if (modalResult_ != mrNone)
        if (auto* form = qobject_cast<TForm*>(window()))
            form->SetModalResult(modalResult_);
}

// --- TRadioButton, TGroupBox ---

// The radio buttons of one parent exclude each other, as Qt's auto-exclusive ones do. In a
// button group of that parent the button checked is known: checking another one does not
// search the parent's children for it, twice, as an auto-exclusive button does.
TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(ClientParent(parent)), TControl(this) {
    QWidget* owner = parentWidget();
    auto* group = owner->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    if (group == nullptr)
        group = new QButtonGroup(owner);
    group->addButton(this);
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(ClientParent(parent)), TControl(this) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        TApplication::Dispatch([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

TDateTimePicker::TDateTimePicker(QWidget* parent)
    : QDateEdit(ClientParent(parent)), TControl(this) {
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    setDate(QDate::currentDate());
}

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(ClientParent(parent)), TControl(this) {}

// --- TPanel ---

TPanel::TPanel(QWidget* parent) : QFrame(ClientParent(parent)), TControl(this) {
    setFrameShape(QFrame::NoFrame);
}

void TPanel::SetBevelInner(TBevelCut bevel) {
    bevelInner_ = bevel;
    update();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
    bevelOuter_ = bevel;
    update();
}

void TPanel::SetColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(true);
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect rect = this->rect().adjusted(0, 0, -1, -1);
    auto drawBevel = [&](TBevelCut bevel) {
        if (bevel == TBevelCut::bvNone)
            return;
        QColor light = palette().color(QPalette::Light);
        QColor dark = palette().color(QPalette::Dark);
        QColor topLeft = bevel == TBevelCut::bvRaised ? light : dark;
        QColor bottomRight = bevel == TBevelCut::bvRaised ? dark : light;
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.adjust(1, 1, -1, -1);
    };
    drawBevel(bevelOuter_);
    drawBevel(bevelInner_);
}

// --- TImage ---

TImage::TImage(QWidget* parent) : QWidget(ClientParent(parent)), TControl(this) {}

void TImage::SetPicture(const QPixmap& picture, bool isIcon) {
    picture_ = picture;
    isIcon_ = isIcon;
    update();
}

void TImage::SetAlign(TAlign align) {
    align_ = align;
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
        if (align_ == TAlign::alClient) {
            parentWidget()->installEventFilter(this);
            setGeometry(parentWidget()->rect());
        }
    }
}

bool TImage::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    if (event->type() == QEvent::ParentChange)
        SetAlign(align_);
    return QWidget::event(event);
}

bool TImage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && align_ == TAlign::alClient)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    if (isIcon_ && stretch_) {
        // An icon is never stretched: its own size, at the top-left corner.
        painter.drawPixmap(0, 0, picture_);
        return;
    }
    if (stretch_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), picture_);
        return;
    }
    // The picture's pixels are design pixels like the rest of the layout, so it keeps its
    // place among the controls on every screen; at 120 DPI it is drawn pixel for pixel.
    QSize size(ScalePixels(picture_.width()), ScalePixels(picture_.height()));
    QPoint origin(0, 0);
    if (center_)
        origin = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (size == picture_.size()) {
        painter.drawPixmap(origin, picture_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(origin, size), picture_);
    }
}

// --- TProgressBar ---

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(ClientParent(parent)), TControl(this) {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void TProgressBar::SetPosition(int position) {
    const int value = std::clamp(position, minimum(), maximum());
    if (value == this->value())
        return;
    setValue(value);
    // Qt itself repaints the bar only once the change fills a chunk of its groove.
    update();
}

// Qt formats the percentage through the locale at every change of the position, for the
// style to draw; with the text hidden nothing draws it (a screen reader reads the value).
QString TProgressBar::text() const {
    return isTextVisible() ? QProgressBar::text() : QString();
}

// --- TRichEdit ---

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(ClientParent(parent)), TControl(this) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    KeepScrollBarPictures(this);
}

void TRichEdit::SetText(const QString& text) {
    text_ = text;
    textShown_ = false;
    update();
}

void TRichEdit::ShowText() {
    if (textShown_)
        return;
    textShown_ = true;
    QString shown = text_;
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    setPlainText(shown);
}

bool TRichEdit::event(QEvent* event) {
    ShowText();
    return QPlainTextEdit::event(event);
}

// The text area is painted also by itself, without the frame around it.
bool TRichEdit::viewportEvent(QEvent* event) {
    ShowText();
    return QPlainTextEdit::viewportEvent(event);
}

void TRichEdit::SetScrollBars(TScrollStyle style) {
    bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
    bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TRichEdit::SetWordWrap(bool wrap) {
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
