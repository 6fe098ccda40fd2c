#pragma once

#include "chrome/editor_chrome.h"
#include "chrome/shape_transition.h"
#include "chrome/tool_dock.h"
#include "model/tool_types.h"
#include "utils/listener_list.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa::ui {
class PageStorage;
}

namespace quillary_vexa {

class QuillaryPaletteSettingsTransition;
class QuillaryToolPreferences;

// The floating palette: the active tool's settings strip, the favourites bar when given and
// the dock, in a rounded panel at most 460 wide. Rebuilt whenever the tool preferences notify.
class QuillaryToolPalette : public QWidget {
  Q_OBJECT

 public:
  using ViewBuilder = std::function<QWidget*(QWidget* parent)>;
  struct Inputs {
    QuillaryToolPreferences* preferences = nullptr;  // must outlive the palette
    std::function<void(QuillaryTool)> onToolPressed{};
    std::function<void(QuillaryTool, QuillaryToolStylePatch)> onStyleChanged{};
    bool enabled = true;
    bool showSettings = true;
    ViewBuilder textModePicker{};  // the text box tool's strip
    ViewBuilder favorites{};       // the favourites bar; none shows no bar
    std::function<void()> onDrawingTool{};
    QuillaryTransientWrapper onTransientRoute{};
    QuillaryChromeConfiguration configuration{};
    std::optional<QList<QuillaryTool>> tools{};
    std::function<void()> onMoreTools{};
    std::function<void()> onFavorites{};
    vexa::ui::PageStorage* storage = nullptr;  // the strips' scroll positions
    // What the palette this one replaces drew: the new one's shape moves on from there.
    std::optional<QuillaryShapeLook> drawnShape{};
  };

  static constexpr int kMaxWidth = 460;

  explicit QuillaryToolPalette(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryToolPalette() override;

  // The width the floating layout offers; the palette takes at most 460 of it.
  void setAvailableWidth(double width);
  QuillaryToolDock* dock() const { return dock_; }
  // The strip shown for the active tool; null for none.
  QWidget* strip() const;
  QSize sizeHint() const override;
  // Its panel's fill and outline as drawn now; a change of them moves over 200 ms.
  const QuillaryShapeLook& shapeLook() const { return shape_->look(); }
  QVariantAnimation* shapeTransition() const { return shape_->animation(); }

 protected:
  // Built before it was placed, it may have read another locale; the view's holds.
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  QWidget* _strip(QuillaryTool tool, QWidget* parent);
  QuillaryShapeLook panelLook() const;

  Inputs inputs_;
  QuillaryShapeTransition* shape_;
  QuillaryChromeConfiguration configuration_;
  double available_ = kMaxWidth;
  QuillaryPaletteSettingsTransition* transition_ = nullptr;
  std::optional<QuillarySelectionMode> shownMode_;  // the select strip's mode as last drawn
  QWidget* stripDivider_ = nullptr;
  QWidget* favorites_ = nullptr;
  QuillaryToolDock* dock_ = nullptr;
  std::optional<QuillaryTool> shownTool_{};
  talvo::Subscription listener_;
};

// Places the palette (centred, above the bottom inset or at the top offset) and the selection
// overlay (the room above the palette) over the page area.
class QuillaryFloatingTools : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryToolPalette* palette = nullptr;  // taken over; objectName "palette"
    QWidget* overlay = nullptr;               // taken over; objectName "selection"
    double margin = 12;
    double bottomInset = 0;
    std::optional<double> topOffset{};
    std::function<void(double)> onMeasured{};  // the palette's height, after the frame
  };

  explicit QuillaryFloatingTools(Inputs inputs, QWidget* parent = nullptr);

  // Lays out again only when one of them changed.
  void setInsets(double bottomInset, std::optional<double> topOffset);
  QuillaryToolPalette* palette() const { return palette_; }
  QWidget* overlay() const { return overlay_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void _layout();

  Inputs inputs_;
  QPointer<QuillaryToolPalette> palette_;
  QPointer<QWidget> overlay_;
  bool reportPending_ = false;
};

}  // namespace quillary_vexa
