#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace talvo {

enum class TalvoWindowClass { compact, medium, expanded, wide };
QString toString(TalvoWindowClass windowClass);

// The width rules of every page, from the window's width (the environment's window size, never
// a widget's own width). The static functions on a width are the rules themselves; the ones on
// a widget read its environment.
struct TalvoResponsive {
  static TalvoWindowClass windowClassFor(qreal windowWidth);
  static qreal pageMaxWidthFor(TalvoWindowClass windowClass);
  static qreal pageGutterFor(qreal windowWidth);
  static int gridColumnsFor(qreal windowWidth, int maxColumns, qreal tileWidth);

  static qreal windowWidth(const QWidget* context);
  static TalvoWindowClass windowClass(const QWidget* context);
  static bool isCompact(const QWidget* context);
  static bool isTablet(const QWidget* context);
  static bool isDesktop(const QWidget* context);
  static qreal pageMaxWidth(const QWidget* context);
  static qreal pageGutter(const QWidget* context);
  static int gridColumnsFor(const QWidget* context, int maxColumns, qreal tileWidth);
};

// A band centred across its parent's width, at most `maxWidth` wide, padded 20 (compact
// window) or 28 at each side, its child stretched across; as tall as the child.
class TalvoPageWidth : public QWidget {
  Q_OBJECT

 public:
  TalvoPageWidth(QWidget* child, qreal maxWidth = 840, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  qreal maxWidth() const { return maxWidth_; }
  // The child's place for the current width.
  QRect childRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  qreal sidePadding() const;
  int childWidthFor(int width) const;

  QWidget* child_;
  qreal maxWidth_;
  bool hooked_ = false;
};

// Marks the main shell's subtree: its dock needs `clearance` at the bottom. It never tells
// its dependants when it is set again.
struct TalvoDockScope {
  qreal clearance = 0;

  static void provide(QWidget* host, qreal clearance = 0);
  // Nothing outside a scope; inside, 0.
  static std::optional<qreal> maybeClearanceOf(const QWidget* context, QObject* dependant = nullptr,
                                               std::function<void()> onChange = {});
};

}  // namespace talvo
