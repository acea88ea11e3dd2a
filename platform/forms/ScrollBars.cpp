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

// Everything the style's drawing of a bar depends on.
QString PictureKey(const QScrollBar* bar, const QStyleOptionSlider& option, qreal ratio) {
    return QString::asprintf(
        "TScrollBar:%p:%d:%d:%g:%x:%d:%llx:%d:%d:%d:%d:%d:%d:%d:%d", bar->style(),
        option.rect.width(), option.rect.height(), ratio, unsigned(option.state),
        int(option.direction), static_cast<unsigned long long>(option.palette.cacheKey()),
        int(option.orientation), option.minimum, option.maximum, option.sliderPosition,
        option.sliderValue, option.singleStep, option.pageStep, int(option.upsideDown));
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
