#pragma once

// The report painted onto a device that records what is drawn instead of writing a PDF: each
// mark of the chart with its kind and centre, and each dashed line, in page coordinates, so
// that a test can check the marks against the scores they stand for.

#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <vector>

// A mark as drawn: a filled square, a ring, or a polygon of so many corners, filled or hollow.
struct TDrawnMark {
    enum class TKind { Square, Ring, Polygon };
    TKind Kind = TKind::Square;
    int Corners = 0;     // a polygon's
    bool Filled = false; // with a brush of its own colour, not white
    QColor Colour;       // the brush of a filled mark, the pen of a hollow one
    QPointF Centre;
    int Page = 1;
};

struct TDrawnLine {
    QLineF Line;
    bool Dashed = false;
    int Page = 1;
};

class TRecordingEngine : public QPaintEngine {
public:
    TRecordingEngine() : QPaintEngine(AllFeatures) {}
    std::vector<TDrawnMark> Marks;
    std::vector<TDrawnLine> Lines;
    int Page = 1;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    void drawPath(const QPainterPath&) override {}

    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i)
            Add(TDrawnMark::TKind::Square, 0, Mapped(rects[i]).center());
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i)
            Add(TDrawnMark::TKind::Square, 0, Mapped(QRectF(rects[i])).center());
    }
    void drawEllipse(const QRectF& rect) override {
        Add(TDrawnMark::TKind::Ring, 0, Mapped(rect).center());
    }
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode || count < 3)
            return; // the profile's line, not a mark
        QPointF sum;
        for (int i = 0; i < count; ++i)
            sum += painter()->transform().map(points[i]);
        Add(TDrawnMark::TKind::Polygon, count, sum / count);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        std::vector<QPointF> real(points, points + count);
        drawPolygon(real.data(), count, mode);
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i)
            Lines.push_back({painter()->transform().map(lines[i]),
                             painter()->pen().style() == Qt::DashLine, Page});
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QLineF line(lines[i]);
            drawLines(&line, 1);
        }
    }

private:
    QRectF Mapped(const QRectF& rect) const { return painter()->transform().mapRect(rect); }
    void Add(TDrawnMark::TKind kind, int corners, const QPointF& centre) {
        const QBrush brush = painter()->brush();
        const bool filled = brush.style() != Qt::NoBrush && brush.color() != Qt::white;
        Marks.push_back({kind, corners, filled, filled ? brush.color() : painter()->pen().color(),
                         centre, Page});
    }
};

// A PDF writer whose pages are recorded rather than written.
class TRecordingWriter : public QPdfWriter {
public:
    // The file is never opened: the pages go to the recording engine.
    TRecordingWriter() : QPdfWriter(QStringLiteral("/dev/null")) { setResolution(600); }
    bool newPage() override {
        ++engine_.Page;
        return true;
    }
    TRecordingEngine& Engine() { return engine_; }

protected:
    QPaintEngine* paintEngine() const override { return &engine_; }

private:
    mutable TRecordingEngine engine_;
};
