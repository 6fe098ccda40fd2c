#pragma once

#include "chrome/editor_chrome.h"
#include "chrome/shape_transition.h"
#include "model/sticky_paper.h"
#include "utils/listener_list.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace quillary_vexa {

class QuillaryUxPreferences;

// A sticky paper drawn over a box: its colour, then rows (and for grid columns) in the colour's
// darker shade, 8 points in from the paper's edges. Repaints only when given another paper.
class QuillaryPaperPreview : public QWidget {
  Q_OBJECT

 public:
  explicit QuillaryPaperPreview(QuillaryStickyPaper paper, QWidget* parent = nullptr);
  void setPaper(const QuillaryStickyPaper& paper);
  const QuillaryStickyPaper& paper() const { return paper_; }

  static void paint(QPainter& painter, QSizeF area, const QuillaryStickyPaper& paper);
  // 100 high, as wide as the paper's proportions make it, kept within 80..240.
  static QSizeF previewSize(const QuillaryStickyPaper& paper);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QuillaryStickyPaper paper_;
};

// A paper to pick: the candidate's preview inside a frame marked when it is the chosen one. A
// tap reports `onTap`; a long press reports `onHold` instead.
class QuillaryStickyTemplateTile : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kLongPressMs = 500;

  QuillaryStickyTemplateTile(QuillaryStickyPaper candidate, bool selected, QString name, QColor accent,
                             QColor outline, std::function<void()> onTap, std::function<void()> onHold,
                             QWidget* parent = nullptr);
  const QuillaryStickyPaper& candidate() const { return candidate_; }
  bool selected() const { return selected_; }
  // The outline as drawn now: the accent 2 wide when selected, else the outline colour 1 wide.
  const QuillaryShapeLook& outlineLook() const { return frame_->look(); }
  QVariantAnimation* outlineTransition() const { return frame_->animation(); }
  // For a tile made in place of one that drew `drawn`: its outline moves on from there over
  // 140 ms.
  void continueFrom(const QuillaryShapeLook& drawn);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QuillaryShapeLook restingLook() const;

  QuillaryStickyPaper candidate_;
  bool selected_;
  QColor accent_;
  QColor outline_;
  bool held_ = false;
  QuillaryShapeTransition* frame_;
};

// The sticky paper panel: a preview, the sticky note colours and a custom colour, the presets
// and the favourite and recent sticky papers; the check button answers the paper.
class QuillaryStickyPaperPicker : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::optional<QuillaryStickyPaper> initial{};  // the note being changed
    QuillaryUxPreferences* uxPreferences = nullptr;  // must outlive the panel
    QuillaryChromeConfiguration configuration{};
    std::function<void(QuillaryStickyPaper)> onSelected{};
    std::function<void()> onClose{};
    QuillaryTransientWrapper trackTransient{};
    // Where the paper being chosen lives when the panel may be built again while it is open
    // (a chrome refresh): a new picker starts from it and every choice is written back.
    std::shared_ptr<std::optional<QuillaryStickyPaper>> kept{};
  };

  explicit QuillaryStickyPaperPicker(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryStickyPaperPicker() override;

  const QuillaryStickyPaper& _paper() const { return _paper_; }
  void _choose(const QuillaryStickyPaper& paper);
  // The preset grid's columns for a body of this width.
  static int columnsFor(double width);
  // The panel's height in a view of this height with this much of it taken at the bottom.
  static double panelHeight(double viewHeight, double bottomInset);

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QuillaryStickyTemplateTile* tile(const QuillaryStickyPaper& paper, bool retainColor, QWidget* parent);
  QWidget* colors(QWidget* parent);

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  QuillaryStickyPaper _paper_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QScrollArea> scroll_;
  std::optional<QString> shownKey_;
  // The tiles of the last build, presets then stored papers: a tile made again in the same
  // place moves its outline on from what the old one drew.
  std::vector<QPointer<QuillaryStickyTemplateTile>> tiles_;
  talvo::Subscription listener_;
};

}  // namespace quillary_vexa
