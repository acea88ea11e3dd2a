#include "platform/forms/ScrollBars.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// QScrollBar's own description of its look, which it gives only to its subclasses.
struct TScrollBarOption : QScrollBar {
    static QStyleOptionSlider Of(const QScrollBar* bar) {
        QStyleOptionSlider option;
        const auto init = &TScrollBarOption::initStyleOption;
        (bar->*init)(&option);
        // A bar neither hovered nor pressed: every part drawn, none of them highlighted.
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        return option;
    }
};

// Everything the style's drawing of a bar depends on. The bar's place is taken as the pixels
// of its slider, not its value: over thousands of records most moves leave the slider where it
// was, and such a bar is copied as well. Its ends count apart, since an arrow at the end of
// its range may be drawn otherwise.
QString PictureKey(const QScrollBar* bar, const QStyleOptionSlider& option, qreal ratio) {
    const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                      QStyle::SC_ScrollBarSlider, bar);
    const int ends = (option.sliderValue <= option.minimum ? 1 : 0) |
                     (option.sliderValue >= option.maximum ? 2 : 0) |
                     (option.minimum == option.maximum ? 4 : 0);
    return QString::asprintf("TScrollBar:%p:%d:%d:%g:%x:%d:%llx:%d:%d:%d:%d:%d:%d:%d",
                             bar->style(), option.rect.width(), option.rect.height(), ratio,
                             unsigned(option.state), int(option.direction),
                             static_cast<unsigned long long>(option.palette.cacheKey()),
                             int(option.orientation), slider.x(), slider.y(), slider.width(),
                             slider.height(), ends, int(option.upsideDown));
}

class TScrollBarPictures : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* bar = qobject_cast<QScrollBar*>(watched);
        if (event->type() != QEvent::Paint || !bar || bar->underMouse() || bar->isSliderDown() ||
            QApplication::mouseButtons() != Qt::NoButton)
            return false;
        const QStyleOptionSlider option = TScrollBarOption::Of(bar);
        const qreal ratio = bar->devicePixelRatio();
        const QString key = PictureKey(bar, option, ratio);
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            picture = QPixmap(option.rect.size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            bar->style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, bar);
            painter.end();
            QPixmapCache::insert(key, picture);
        }
        QPainter(bar).drawPixmap(0, 0, picture);
        return true;
    }
};

} // namespace

void KeepScrollBarPictures(QAbstractScrollArea* area) {
    auto* pictures = new TScrollBarPictures(area);
    area->verticalScrollBar()->installEventFilter(pictures);
    area->horizontalScrollBar()->installEventFilter(pictures);
}
