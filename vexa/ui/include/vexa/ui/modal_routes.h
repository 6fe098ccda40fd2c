#pragma once

#include "vexa/ui/overlay_geometry.h"
#include "vexa/ui/route.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

namespace vexa::ui {

struct BarrierOptions {
  QColor color{0, 0, 0, 138};
  bool dismissible = true;                  // a tap on the barrier asks the route to pop
  // The barrier's accessible name; empty: the toolkit's "Close" in the language of its place.
  QString label;
};

// An overlay route: a barrier over everything below it in its navigator (it takes every pointer
// event there) and the content placed by contentGeometry().
class ModalRoute : public Route {
  Q_OBJECT

 public:
  using ContentBuilder = std::function<QWidget*(QWidget* parent)>;
  ModalRoute(ContentBuilder builder, BarrierOptions barrier, RouteSettings settings);

  bool opaque() const override { return false; }
  const BarrierOptions& barrierOptions() const { return barrier_; }
  void setBarrierDismissible(bool dismissible) { barrier_.dismissible = dismissible; }
  QWidget* barrier() const { return barrierWidget_; }
  QWidget* content() const { return content_; }

 protected:
  QWidget* createWidget(QWidget* parent) override;
  void layout(const QRect& area) override;
  void applyTransition(qreal t) override;
  void finishTransition() override;
  QWidget* focusTarget() const override { return content_; }

  virtual QRect contentGeometry(const QRect& area, const QWidget* content) const = 0;
  // Where the content sits at transition progress t, relative to its settled place.
  virtual QPoint contentOffset(qreal t, const QRect& settled) const;
  virtual bool fadesContent() const { return true; }

 private:
  friend class ModalBarrier;
  ContentBuilder builder_;
  BarrierOptions barrier_;
  QPointer<QWidget> barrierWidget_;
  QPointer<QWidget> content_;
  QRect contentRect_;
};

// A dialog centred in the navigator; fades in while sliding up from 2.5 % of its height.
class DialogRoute : public ModalRoute {
  Q_OBJECT

 public:
  DialogRoute(ContentBuilder builder, BarrierOptions barrier = {}, DialogLayout layout = {},
              RouteSettings settings = {});
  RouteTransition transition() const override { return RouteTransition::fade; }
  int transitionDurationMs() const override { return 150; }

 protected:
  QRect contentGeometry(const QRect& area, const QWidget* content) const override;
  QPoint contentOffset(qreal t, const QRect& settled) const override;

 private:
  DialogLayout layout_;
};

// A modal bottom sheet: anchored to the bottom edge, sliding up.
class ModalBottomSheetRoute : public ModalRoute {
  Q_OBJECT

 public:
  ModalBottomSheetRoute(ContentBuilder builder, BarrierOptions barrier = {},
                        SheetLayout layout = {}, RouteSettings settings = {});
  RouteTransition transition() const override { return RouteTransition::slideUp; }
  int transitionDurationMs() const override { return 250; }

 protected:
  QRect contentGeometry(const QRect& area, const QWidget* content) const override;
  QPoint contentOffset(qreal t, const QRect& settled) const override;
  bool fadesContent() const override { return false; }

 private:
  SheetLayout layout_;
};

// An entry of a pop-up menu: an item that closes the menu with `value` (showing `text`, or the
// face `content` builds, with `text` as its tooltip and accessible name), or a live control
// (built by `control`) that stays interactive, leaves the menu open and is never the menu's
// value.
struct PopupMenuEntry {
  QString key;  // objectName of the entry's widget
  QString text;
  QVariant value;
  bool enabled = true;
  int height = 48;  // 0: the entry's own height
  std::function<QWidget*(QWidget* parent)> control;
  std::function<QWidget*(QWidget* parent)> content;
};

struct PopupMenuOptions {
  int minWidth = 112;
  int maxWidth = 280;
  QColor background{Qt::white};
  int openDurationMs = 180;
  // The item whose value equals this one is marked as the current value (property
  // "vexaInitial" and a faint highlight); an invalid value marks none.
  QVariant initialValue;
  int radius = 4;     // corner radius of the menu's surface
  int elevation = 8;  // depth of its shadow; 0 draws none
  // False: the menu opens and closes without moving the keyboard focus (a text being edited
  // keeps it, and an input-method composition goes on).
  bool takeFocus = true;
};

// A pop-up menu beside an anchor rectangle (in the navigator's coordinates), over a clear
// barrier that closes it with null.
class PopupMenuRoute : public ModalRoute {
  Q_OBJECT

 public:
  PopupMenuRoute(QRect anchor, std::vector<PopupMenuEntry> entries, PopupMenuOptions options = {},
                 RouteSettings settings = {});
  RouteTransition transition() const override { return RouteTransition::fade; }
  int transitionDurationMs() const override { return options_.openDurationMs; }
  bool takesFocus() const override { return options_.takeFocus; }

 protected:
  QWidget* createWidget(QWidget* parent) override;
  QRect contentGeometry(const QRect& area, const QWidget* content) const override;

 private:
  QWidget* buildMenu(QWidget* parent);

  QRect anchor_;
  std::vector<PopupMenuEntry> entries_;
  PopupMenuOptions options_;
};

// Shows an overlay on the root navigator of `context` and returns its result.
QCoro::Task<QVariant> showDialog(QWidget* context, ModalRoute::ContentBuilder builder,
                                 BarrierOptions barrier = {}, DialogLayout layout = {});
QCoro::Task<QVariant> showModalBottomSheet(QWidget* context, ModalRoute::ContentBuilder builder,
                                           BarrierOptions barrier = {}, SheetLayout layout = {});
// The menu opens beside `anchor` (a widget inside the navigator).
QCoro::Task<QVariant> showMenu(QWidget* anchor, std::vector<PopupMenuEntry> entries,
                               PopupMenuOptions options = {});

}  // namespace vexa::ui
