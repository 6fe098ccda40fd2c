#pragma once

#include "chrome/editor_chrome.h"
#include "chrome/shape_transition.h"
#include "model/tool_types.h"
#include "utils/listener_list.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QVariantAnimation;

namespace quillary_vexa {

class QuillaryToolPreferences;

// The symbol of a tool in the dock, the favourites bar and the grid; shapes by their shape.
QuillaryIconSymbol quillaryToolSymbol(QuillaryTool tool, QuillaryShape shape = QuillaryShape::rectangle);

// The configuration's tools in its order, keeping those the engine supports (all for none).
QList<QuillaryTool> quillaryVisibleTools(const QuillaryChromeConfiguration& configuration,
                                         const std::optional<QList<QuillaryTool>>& supported);

// The tools a dock of `slotCount` shows when its last slot holds the button for the rest: the
// first slotCount - 1, the last of them replaced by the active tool when it would be hidden.
QList<QuillaryTool> quillaryDockTools(const QList<QuillaryTool>& tools, QuillaryTool active, int slotCount);

// What a dock of `slotCount` slots shows: with 1 <= slotCount < tools, the first slotCount - 1
// tools with the active one in the last place when it would be hidden, and the rest hidden
// behind "More tools"; otherwise every tool. A row of no slots scrolls.
struct QuillaryDockRow {
  QList<QuillaryTool> shown;
  QList<QuillaryTool> hidden;
  bool scrolls = false;

  static QuillaryDockRow of(const QList<QuillaryTool>& tools, QuillaryTool active, int slotCount);
  // floor((available - 44) / 44), every tool when unbounded; at most 6 in a window under 600.
  static int slotCount(std::optional<double> available, double windowWidth, int toolCount);
};

// A tool's icon: its symbol at 26 with an 18-wide underline below it when selected, in the
// tool's ink colour for the ink tools and the accent otherwise.
class QuillaryToolIcon : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    bool selected = false;
    std::optional<QColor> idleColor{};
    QColor accentColor{};
    QColor inkColor{};
    QuillaryTool tool = QuillaryTool::pen;
    QuillaryShape shape = QuillaryShape::rectangle;
    QuillaryChromeConfiguration configuration{};
  };

  explicit QuillaryToolIcon(Inputs inputs, QWidget* parent = nullptr);
  static bool usesInkColor(QuillaryTool tool);
  QColor markColor() const;
  // The colour the symbol is drawn in.
  QColor symbolColor() const;
  const Inputs& inputs() const { return inputs_; }
  // How far the underline has grown in: 0 none, 1 all 18 wide in the mark colour; 1 when
  // selected, 0 otherwise, unless the dock moves it.
  double underline() const { return underline_; }
  void setUnderline(double amount);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Inputs inputs_;
  double underline_ = 0;
};

// A segmented choice: an icon button with its label as tooltip, accent-tinted when selected.
class QuillaryModeButton : public QPushButton {
  Q_OBJECT

 public:
  struct Inputs {
    QString label{};
    QuillaryIconSymbol symbol = QuillaryIconSymbol::pen;
    double iconSize = 22;
    bool selected = false;
    QuillaryChromeConfiguration configuration{};
    std::function<void()> onPressed{};  // none: disabled
    // Whether the button this one replaces was drawn selected: its background and border then
    // move to the new state over 140 ms. None: drawn as it is at once.
    std::optional<bool> wasSelected{};
  };

  explicit QuillaryModeButton(Inputs inputs, QWidget* parent = nullptr);
  bool selected() const { return inputs_.selected; }
  // The tint drawn now: 1 fully selected, 0 not.
  double tint() const { return tint_; }
  QVariantAnimation* tintTransition() const { return fade_; }

 private:
  void setTint(double amount);

  Inputs inputs_;
  double tint_ = 0;
  QVariantAnimation* fade_;
};

// The row of tool buttons under the palette; rebuilt whenever the tool preferences notify.
class QuillaryToolDock : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryToolPreferences* preferences = nullptr;  // must outlive the dock
    std::function<void(QuillaryTool)> onToolPressed{};
    bool enabled = true;
    QuillaryChromeConfiguration configuration{};
    std::optional<QList<QuillaryTool>> tools{};  // the engine's tools; none for all
    std::function<void()> onMoreTools{};
    std::function<void()> onFavorites{};
    // What the dock this one replaces drew: the new one's panel moves on from there.
    std::optional<QuillaryShapeLook> drawnShape{};
  };

  explicit QuillaryToolDock(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryToolDock() override;

  // The width the dock may take; none is unbounded.
  void setAvailableWidth(std::optional<double> width);
  const QuillaryDockRow& row() const { return row_; }
  QString _label(QuillaryTool tool) const;
  // The highlight of a shown tool's button as drawn now, and the 140 ms move that carries it
  // from the tool left to the tool taken.
  double emphasis(QuillaryTool tool) const;
  QVariantAnimation* selectionFade() const { return fade_; }
  // The row's rounded panel as drawn now; a change of its colour moves over 200 ms.
  const QuillaryShapeLook& shapeLook() const { return shape_->look(); }
  QVariantAnimation* shapeTransition() const { return shape_->animation(); }

 protected:
  // Built before it was placed, it may have read another locale; the view's holds.
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  QWidget* _button(QuillaryTool tool, QWidget* parent);
  QuillaryToolIcon* _icon(QuillaryTool tool, QWidget* parent) const;
  // The highlight of each shown tool button, 0 to 1: its background and underline.
  void emphasize(QuillaryTool tool, double amount);

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  std::optional<double> available_{};
  QuillaryDockRow row_;
  QWidget* content_ = nullptr;
  talvo::Subscription listener_;
  // A change of tool moves the highlight from the old button to the new one over 140 ms.
  std::map<QuillaryTool, double> emphasis_;
  std::map<QuillaryTool, double> fadeFrom_;
  bool built_ = false;
  QVariantAnimation* fade_;
  QuillaryShapeTransition* shape_;
};

// The grid of every tool in the all-tools panel: three columns from 250 wide, else two.
class QuillaryAllTools : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QList<QuillaryTool> tools{};
    QuillaryTool tool = QuillaryTool::pen;
    std::function<void(QuillaryTool)> onSelected{};
    QuillaryChromeConfiguration configuration{};
  };

  explicit QuillaryAllTools(Inputs inputs, QWidget* parent = nullptr);
  static int columnsFor(std::optional<double> width);
  int columns() const { return columnsFor(width()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place(int width);

  Inputs inputs_;
  QList<QWidget*> tiles_;
};

}  // namespace quillary_vexa
