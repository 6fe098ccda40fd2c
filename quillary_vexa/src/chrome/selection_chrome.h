#pragma once

// The floating panel beside selected drawings: what can be done to them, their style menus and
// a selected sticky note's paper, in a row of 48-pixel cells with the rest under "More".

#include "chrome/editor_chrome.h"
#include "chrome/selection_style.h"
#include "model/selection_style.h"
#include "model/sticky_paper.h"
#include "model/tool_types.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace quillary_vexa {

// What the overlay reads of the engine state (the editor copies it from each new state).
struct QuillarySelectionFacts {
  std::optional<QRectF> selectionRect{};
  int64_t selectionCount = 0;
  bool selectionBusy = false;
  bool imageCropping = false;
  bool selectionLocked = false;
  bool canEditSelectedText = false;
  bool canEditSelectedImage = false;
  bool canFlipSelectedImage = false;
  bool canLockSelectedImage = false;
  bool canReorderSelection = false;
  bool canStepReorderSelection = false;
  bool canGroupSelection = false;
  bool canUngroupSelection = false;
  bool canCopySelection = false;
  bool canCutSelection = false;
  std::optional<QuillaryStickyPaper> selectedStickyPaper{};
  std::optional<QuillarySelectionStyleState> selectionStyle{};
};

// The offered actions in their fixed order, and the offered style properties (colour, width,
// opacity, fill; none without a style).
std::vector<QuillarySelectionAction> quillaryOfferedSelectionActions(const QuillarySelectionFacts& facts);
std::vector<QuillarySelectionStyleProperty> quillaryOfferedSelectionProperties(
    const std::optional<QuillarySelectionStyleState>& style);
bool quillarySelectionPanelVisible(const QuillarySelectionFacts& facts);

// Where the panel sits in an overlay of `size`: its left and top edges and its width, for
// `entries` offered entries (actions, properties and the paper).
struct QuillarySelectionPanelPlacement {
  double left = 0;
  double top = 0;
  double width = 0;
  bool operator==(const QuillarySelectionPanelPlacement&) const = default;
};
QuillarySelectionPanelPlacement quillarySelectionPanelPlacement(const std::optional<QRectF>& selection, int entries,
                                                                QSizeF size, double top);

// An entry of the context actions: the sticky paper, a style property or an action.
struct QuillaryContextEntry {
  enum class Kind { paper, style, action };
  Kind kind = Kind::action;
  QuillarySelectionStyleProperty property = QuillarySelectionStyleProperty::color;
  QuillarySelectionAction action = QuillarySelectionAction::deselect;
  bool operator==(const QuillaryContextEntry&) const = default;
};
struct QuillaryContextLayout {
  std::vector<QuillaryContextEntry> row;   // shown as cells
  std::vector<QuillaryContextEntry> more;  // in the More menu, in order
};
// The entries for an inner panel width `innerWidth`.
QuillaryContextLayout quillaryContextLayout(const std::vector<QuillarySelectionAction>& actions,
                                            const std::vector<QuillarySelectionStyleProperty>& properties,
                                            bool hasStickyPaper, double innerWidth);

// The row of cells and its More menu.
class QuillaryContextActions : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::vector<QuillarySelectionAction> actions{};
    std::vector<QuillarySelectionStyleProperty> properties{};
    std::optional<QuillarySelectionStyleState> style{};
    bool hasStickyPaper = false;
    std::function<void()> onChangeStickyPaper{};
    QuillarySelectionStyleMenu::Change onStyleChanged{};
    std::function<void(QuillarySelectionAction)> onAction{};
    QuillaryChromeConfiguration configuration{};
    QuillaryTransientWrapper trackTransient{};
  };

  // Laid out for the inner width `width`.
  QuillaryContextActions(Inputs inputs, double width, QWidget* parent = nullptr);

  // The action's symbol in its colour: the foreground, red 0xFFD32F2F for delete.
  static QWidget* actionIcon(QuillarySelectionAction action, const QuillaryChromeConfiguration& configuration,
                             QWidget* parent);
  static QColor actionColor(QuillarySelectionAction action, const QuillaryChromeConfiguration& configuration,
                            const QWidget* view);

  // Opens the More menu; completes when it closed.
  QCoro::Task<void> openMore();
  const QuillaryContextLayout& entries() const { return layout_; }

 private:
  QWidget* cell(const QuillaryContextEntry& entry);
  QuillarySelectionStyleMenu::Inputs styleInputs(QuillarySelectionStyleProperty property, bool inMore) const;

  Inputs inputs_;
  QuillaryContextLayout layout_;
};

// Shows the panel next to the selection while the state offers one; while hidden it lets
// pointer input through to the page underneath.
class QuillarySelectionOverlay : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillarySelectionFacts state{};
    std::function<void(QuillarySelectionAction)> onAction{};
    QuillarySelectionStyleMenu::Change onStyleChanged{};
    std::function<void()> onChangeStickyPaper{};
    QuillaryTransientWrapper trackTransient{};
    double top = 0;  // the bottom edge of the editor's top chrome
    QuillaryChromeConfiguration configuration{};
  };

  explicit QuillarySelectionOverlay(Inputs inputs, QWidget* parent = nullptr);
  ~QuillarySelectionOverlay() override;

  // A new engine state: rebuilt from it.
  void setInputs(Inputs inputs);
  bool panelVisible() const { return visible_; }
  // The raised surface ("selection-actions"), or null while hidden.
  QWidget* panel() const { return panel_; }
  // The panel's place in the overlay (its surface, without the shadow margin).
  QuillarySelectionPanelPlacement placement() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void place();

  Inputs inputs_;
  bool visible_ = false;
  QPointer<QWidget> panel_;
  QVariantAnimation* switcher_ = nullptr;
  QPointer<QWidget> holder_;
};

}  // namespace quillary_vexa
