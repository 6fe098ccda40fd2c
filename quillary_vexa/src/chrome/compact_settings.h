#pragma once

#include "chrome/editor_chrome.h"
#include "model/tool_types.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class QSlider;
class QVariantAnimation;

namespace vexa::ui {
class PageStorage;
}

namespace quillary_vexa {

// What a stroke sample draws.
struct QuillaryStrokePreviewInputs {
  quint32 color = 0xFF000000;
  double width = 2;
  double opacity = 1;
  bool marker = false;
  bool tape = false;
  QuillaryStrokePattern pattern = QuillaryStrokePattern::solid;
  std::optional<QuillaryShape> shape{};

  // The painted stroke width: clamped to [0.5, 8] ([0.5, 12] for a shape), times 5 for the
  // marker or tape.
  double strokeWidth() const;
  bool operator==(const QuillaryStrokePreviewInputs&) const = default;
};

// Distances along a contour of `length` where a dotted stroke of width `s` puts its discs:
// 0, 3s, 6s, ... up to and including the length.
std::vector<double> quillaryDotDistances(double length, double s);

void paintQuillaryStrokePreview(QPainter& painter, QSizeF size, const QuillaryStrokePreviewInputs& inputs);

// A painted stroke sample; repaints only when its inputs change.
class QuillaryStrokePreview : public QWidget {
  Q_OBJECT

 public:
  QuillaryStrokePreview(QuillaryStrokePreviewInputs inputs, QSize size, QWidget* parent = nullptr);
  const QuillaryStrokePreviewInputs& inputs() const { return inputs_; }
  void setInputs(const QuillaryStrokePreviewInputs& inputs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QuillaryStrokePreviewInputs inputs_;
};

// A width slider that follows the drag locally and reports once, on release, keeping the
// released value; then it closes the menu it sits in.
class QuillaryWidthControl : public QWidget {
  Q_OBJECT

 public:
  QuillaryWidthControl(double width, double max, quint32 color, std::function<void(double)> onChanged,
                       QWidget* parent = nullptr);
  double value() const { return _width; }
  // A rebuild with `width`: replaces the local value only when `width` differs from the last.
  void setWidth(double width);
  QSlider* slider() const { return slider_; }

 private:
  void _show();

  double given_;
  double max_;
  double _width;
  std::function<void(double)> onChanged_;
  QSlider* slider_ = nullptr;
  QLabel* text_ = nullptr;
};

// The derived values the strips and the style panel share.
struct QuillaryToolLimits {
  double widthFactor = 1;
  double widthMax = 40;
  std::vector<double> widthPresets;
  // Windows and macOS only.
  static bool desktop(const QWidget* view);
  static QuillaryToolLimits of(QuillaryTool tool, bool desktop);
  static std::vector<double> eraserPresets(bool desktop);
};

// The one-line strip of the ink tools (pen, marker, tape, shapes) above the dock. It keeps no
// state; each choice leaves as a one-field patch.
class QuillaryCompactToolSettings : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryTool tool = QuillaryTool::pen;
    QuillaryToolStyle style;
    QuillaryChromeConfiguration configuration;
    bool enabled = true;
    std::function<void(QuillaryToolStylePatch)> onChanged;
    QuillaryTransientWrapper trackTransient;
    vexa::ui::PageStorage* storage = nullptr;  // keeps the colour row's scroll per tool
  };

  explicit QuillaryCompactToolSettings(Inputs inputs, QWidget* parent = nullptr);

  // The strip's stroke sample, with `pattern` or the style's.
  QuillaryStrokePreviewInputs _sample(std::optional<QuillaryStrokePattern> pattern = std::nullopt) const;
  // Menus: each completes when its menu has closed.
  QCoro::Task<void> openLineStyleMenu();
  QCoro::Task<void> openShapeMenu();
  QCoro::Task<void> openWidthMenu();

 private:
  QWidget* _wrap(QWidget* content) const;
  void send(QuillaryToolStylePatch patch) const;

  Inputs inputs_;
  bool desktop_ = false;
};

// The eraser's strip: its two modes, radius presets and the way back to drawing.
class QuillaryCompactEraserSettings : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryToolStyle style;
    QuillaryChromeConfiguration configuration;
    bool enabled = true;
    std::function<void(QuillaryToolStylePatch)> onChanged;
    std::function<void()> onBackToDrawing;
  };

  explicit QuillaryCompactEraserSettings(Inputs inputs, QWidget* parent = nullptr);

 private:
  Inputs inputs_;
};

// Lets the strip grow and shrink when the tool changes; with a zero duration, or while hidden,
// the new strip simply replaces the old.
class QuillaryPaletteSettingsTransition : public QWidget {
  Q_OBJECT

 public:
  explicit QuillaryPaletteSettingsTransition(std::chrono::milliseconds duration, QWidget* parent = nullptr);
  ~QuillaryPaletteSettingsTransition() override;
  void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }
  // Shows `child` (taking it over); null shows nothing.
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  bool animating() const;

 private:
  std::chrono::milliseconds duration_;
  QPointer<QWidget> child_;
  QVariantAnimation* animation_ = nullptr;
};

}  // namespace quillary_vexa
