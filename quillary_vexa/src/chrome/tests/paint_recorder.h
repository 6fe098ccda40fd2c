/*
 * Lets a test check exact geometry: a QPainter opened on the recorder passes its drawing to a
 * private engine, which appends each shape to the recorder's public vectors. The engine claims all
 * features, so QPainter hands it transforms, pens, brushes and clips as state instead of emulating
 * them. updateState() keeps the latest of each, and the draw methods apply them when a shape
 * arrives.
 */
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <memory>
#include <vector>

namespace quillary_vexa::testing {

// A paint device that keeps what is drawn on it, in device coordinates, instead of pixels:
// filled rectangles with their colour, lines with the pen's width, ellipses with their box.
class PaintRecorder : public QPaintDevice {
 public:
  struct Rect {
    QRectF rect;
    QColor color;
  };
  struct Line {
    QLineF line;
    double width;  // in device units
    QColor color;
  };
  struct Ellipse {
    QRectF box;
    QColor color;
  };

  // The engine keeps a plain pointer back to the recorder, which owns it, so that pointer does not
  // outlive its target.
  explicit PaintRecorder(QSize size) : size_(size), engine_(std::make_unique<Engine>(this)) {}
  ~PaintRecorder() override = default;

  QPaintEngine* paintEngine() const override { return engine_.get(); }

  // Each list is in drawing order, and tests index into it on that basis.
  std::vector<Rect> rects;
  std::vector<Line> lines;
  std::vector<Ellipse> ellipses;
  int other = 0;  // paths, polygons and images
  QRectF clip;    // the last clip rectangle set, in device coordinates

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      // Qt reads this ratio as an integer multiplied by a fixed scale, so a ratio of 1 is the
      // scale itself; a plain 1 would mean almost zero.
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(PaintRecorder* owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
      // QPainter flags just what changed, so unflagged parts keep their earlier value. The
      // transform is read first because the clip below is mapped with it.
      if (state.state() & DirtyTransform) transform_ = state.transform();
      if (state.state() & DirtyPen) pen_ = state.pen();
      if (state.state() & DirtyBrush) brush_ = state.brush();
      if (state.state() & (DirtyClipPath | DirtyClipRegion)) {
        const QRectF clip = (state.state() & DirtyClipPath) ? state.clipPath().boundingRect()
                                                            : QRectF(state.clipRegion().boundingRect());
        // A restore clears the clip; the last clip set is the one kept.
        if (!clip.isEmpty()) owner_->clip = transform_.mapRect(clip);
      }
    }
    void drawRects(const QRectF* rects, int count) override {
      for (int i = 0; i < count; ++i) owner_->rects.push_back({transform_.mapRect(rects[i]), brush_.color()});
    }
    void drawLines(const QLineF* lines, int count) override {
      for (int i = 0; i < count; ++i) {
        // m22 is the vertical scale, which sets the thickness of a horizontal line: a pen of 2
        // under a scale of 0.25 is recorded as 0.5.
        owner_->lines.push_back({transform_.map(lines[i]), pen_.widthF() * transform_.m22(), pen_.color()});
      }
    }
    void drawEllipse(const QRectF& box) override {
      owner_->ellipses.push_back({transform_.mapRect(box), brush_.color()});
    }
    // Counted instead of ignored, so a test can assert that nothing else was drawn.
    void drawPath(const QPainterPath&) override { ++owner_->other; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++owner_->other; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++owner_->other; }

   private:
    PaintRecorder* owner_;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
  };

  QSize size_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace quillary_vexa::testing
