#pragma once

#include "chrome/editor_chrome.h"
#include "chrome/shape_transition.h"
#include "model/tool_types.h"
#include "utils/listener_list.h"
#include "vexa/ui/environment.h"

#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace talvo {
class ChangeNotifier;
}

namespace quillary_vexa {

// How much room the chrome has: compact below 600 wide, short below 560 high; a bottom sheet
// only on a compact layout of a platform that is not a desktop one (Linux counts as desktop).
struct QuillaryEditorLayout {
  QSizeF size;
  vexa::ui::TargetPlatform platform = vexa::ui::TargetPlatform::windows;

  bool compact() const { return size.width() < 600; }
  bool short_() const { return size.height() < 560; }
  bool bottomSheet() const;

  // The tools a dock of `slotCount` shows when its last slot holds the button for the rest: the
  // first slotCount - 1 tools, the last of them replaced by the active tool when it would be hidden.
  static QList<QuillaryTool> dockTools(const QList<QuillaryTool>& tools, QuillaryTool active, int slotCount);
};

// Where an adaptive panel's frame lies in a window of `window` size.
struct QuillaryPanelPlacement {
  QRectF frame;
  double maxHeight = 0;
  bool bottomSheet = false;
};

struct QuillaryPanelSpace {
  QSizeF window;
  vexa::ui::TargetPlatform platform = vexa::ui::TargetPlatform::windows;
  QMarginsF safeArea{};
  double keyboard = 0;  // the on-screen keyboard's inset at the bottom
};

// The frame of a panel whose content (with its inner margins) would be `preferredHeight` high:
// a full-width bottom sheet on a phone-sized layout, else a panel at most `width` wide near the
// anchor's centre, pushed below an upper anchor or lifted above a lower one by at most a
// quarter of the usable height.
QuillaryPanelPlacement quillaryPlacePanel(const QuillaryPanelSpace& space, std::optional<QRectF> anchor,
                                          double width, double preferredHeight);

// The frame of every chrome panel over the page. Its content comes from `build` and is made
// again whenever `refresh` notifies; without an editor it is an empty box.
class QuillaryAdaptivePanel : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::function<QWidget*(QWidget* context)> build;
    QuillaryChromeConfiguration configuration;
    std::optional<QRectF> anchor;
    double width = 380;
    bool scrollable = true;
    talvo::ChangeNotifier* refresh = nullptr;
    QPointer<QObject> owner;  // the panel shows nothing once this is gone
  };

  // Room around the frame for its shadow: the panel's widget is the frame grown by this much.
  static constexpr int kShadowMargin = 14;

  explicit QuillaryAdaptivePanel(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryAdaptivePanel() override;

  // The frame for a window (the route's area) of `window` size.
  QuillaryPanelPlacement placement(QSizeF window) const;
  QWidget* content() const { return content_; }
  int builds() const { return builds_; }
  // The frame's fill and outline as drawn now; a change of them moves over 200 ms.
  const QuillaryShapeLook& shapeLook() const { return shape_->look(); }
  QVariantAnimation* shapeTransition() const { return shape_->animation(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildContent();
  QuillaryShapeLook frameLook() const;

  Inputs inputs_;
  QuillaryShapeTransition* shape_;
  QScrollArea* scroll_ = nullptr;
  QWidget* holder_ = nullptr;
  QPointer<QWidget> content_;
  int builds_ = 0;
  talvo::Subscription refreshListener_;
};

// A panel's title row with its Close button.
class QuillaryPanelHeading : public QWidget {
  Q_OBJECT

 public:
  QuillaryPanelHeading(const QString& title, const QuillaryChromeConfiguration& configuration,
                       std::function<void()> onClose, QWidget* parent = nullptr);
};

}  // namespace quillary_vexa
