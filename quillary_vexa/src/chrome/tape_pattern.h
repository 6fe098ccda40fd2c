#pragma once

#include "chrome/editor_chrome.h"
#include "model/motion.h"
#include "model/tool_types.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

class QPainter;

namespace quillary_vexa {

// Paints a capsule of tape of `color` with the pattern's motifs in the tape's ink, clipped to
// the capsule, and its border (`selectedColor`, 1.8 wide, when selected). No image is cached.
void paintQuillaryTapePreview(QPainter& painter, QSizeF size, QuillaryTapePattern pattern,
                              quint32 color, quint32 selectedColor, bool selected);

// A box of `size` showing one tape pattern; repaints only when an input changes.
class QuillaryTapePatternPreview : public QWidget {
  Q_OBJECT

 public:
  QuillaryTapePatternPreview(QuillaryTapePattern pattern, quint32 color, quint32 selectedColor,
                             bool selected, QSize size, QWidget* parent = nullptr);
  QuillaryTapePattern pattern() const { return pattern_; }
  bool selected() const { return selected_; }
  void setInputs(QuillaryTapePattern pattern, quint32 color, quint32 selectedColor, bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QuillaryTapePattern pattern_;
  quint32 color_;
  quint32 selectedColor_;
  bool selected_;
};

// The palette strip's tape button: the current pattern on its face (never selected), a menu of
// the offered patterns marking the current one.
class QuillaryTapePatternButton : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryTapePattern pattern = QuillaryTapePattern::plain;
    std::vector<QuillaryTapePattern> patterns;
    quint32 color = 0xFF8CCBC3;
    quint32 selectedColor = 0xFF295CDB;
    quint32 surfaceColor = 0xFFFFFFFF;
    bool enabled = true;
    double radius = 20;
    std::chrono::milliseconds duration{180};
    QuillaryMotionConfiguration motion = kQuillaryMotion;
    std::function<QString(QuillaryTapePattern)> labelFor;
    std::function<void(QuillaryTapePattern)> onChanged;
    QuillaryTransientWrapper trackTransient;
  };

  explicit QuillaryTapePatternButton(Inputs inputs, QWidget* parent = nullptr);
  // Opens the menu; completes when it closed (after onChanged for a chosen pattern).
  QCoro::Task<void> openMenu();

 private:
  Inputs inputs_;
};

}  // namespace quillary_vexa
