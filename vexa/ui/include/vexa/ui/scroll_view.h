#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <memory>

class QLabel;

namespace vexa::ui {

// Which way the user moves the content: forward is toward the start (the offset falls),
// reverse toward the end (the offset grows); idle when no user scroll is under way.
enum class UserScrollDirection { idle, forward, reverse };

// Scroll offsets kept by key ("subject-books", "quick-settings-<tool>") for views that are
// rebuilt, so they come back where the user left them.
class PageStorage : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool contains(const QString& key) const { return offsets_.contains(key); }
  int offset(const QString& key) const { return offsets_.value(key, 0); }
  void setOffset(const QString& key, int offset) { offsets_.insert(key, offset); }

 private:
  QHash<QString, int> offsets_;
};

// A vertical scroll area that reports what the screens react to: scroll start, each change
// with its delta and whether a pointer drag made it, the user's scroll direction, overscroll at
// the top (wheel or drag pulling past the start) and the end of a scroll. Dragging the content
// with the left button scrolls it as a touch drag would. Programmatic offsets are not user
// scrolls.
class ScrollView : public QScrollArea {
  Q_OBJECT

 public:
  explicit ScrollView(QWidget* parent = nullptr);

  int scrollOffset() const;
  // Not a user scroll: no direction change.
  void setScrollOffset(int offset);
  int extentBefore() const { return scrollOffset(); }
  int extentAfter() const;
  int maxScrollExtent() const;
  UserScrollDirection userScrollDirection() const { return direction_; }
  bool isDragging() const { return dragging_; }

  // Saves the offset under `key` on every change and restores it now (when stored).
  void setPageStorage(PageStorage* storage, const QString& key);

  // Feeds a drag step as the pointer would (positive dy pulls the content down).
  void dragBy(int dy);
  void endDrag();

 signals:
  void scrollStarted(bool byDrag);
  void scrollUpdated(int delta, bool byDrag);
  void userScrollDirectionChanged(vexa::ui::UserScrollDirection direction);
  void overscrolled(int amount, bool byDrag);  // pulled past the start by `amount` pixels
  void scrollEnded();

 protected:
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void setDirection(UserScrollDirection direction);
  void userScrollTo(int offset, bool byDrag);

  UserScrollDirection direction_ = UserScrollDirection::idle;
  bool programmatic_ = false;
  bool dragging_ = false;
  bool scrolling_ = false;
  bool lastByDrag_ = false;
  QPoint dragLast_;
  int lastOffset_ = 0;
  QPointer<PageStorage> storage_;
  QString storageKey_;
};

// Pull-to-refresh around a ScrollView: pulling past the top by `threshold` pixels (wheel or
// drag) or trigger() runs the refresh callback once; further pulls while it runs are ignored.
class RefreshIndicator : public QWidget {
  Q_OBJECT

 public:
  using OnRefresh = std::function<QCoro::Task<void>()>;

  RefreshIndicator(ScrollView* scrollView, OnRefresh onRefresh, QWidget* parent = nullptr);

  ScrollView* scrollView() const { return scrollView_; }
  bool isRefreshing() const { return refreshing_; }
  void setThreshold(int pixels) { threshold_ = pixels; }
  // Starts a refresh as a pull would; completes when it is done (at once when one runs).
  QCoro::Task<void> trigger();

 signals:
  void refreshStarted();
  void refreshFinished();

 private:
  void onOverscroll(int amount);
  QCoro::Task<void> run();

  ScrollView* scrollView_;
  OnRefresh onRefresh_;
  QLabel* indicator_;
  int threshold_ = 80;
  int pulled_ = 0;
  bool refreshing_ = false;
};

}  // namespace vexa::ui

Q_DECLARE_METATYPE(vexa::ui::UserScrollDirection)
