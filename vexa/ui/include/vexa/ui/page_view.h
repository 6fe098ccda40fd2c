#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QVariantAnimation;

namespace vexa::ui {

class PageView;

// Drives a PageView: jump or animate to a page; hasClients() tells whether a view is attached.
class PageController : public QObject {
  Q_OBJECT

 public:
  explicit PageController(int initialPage = 0, QObject* parent = nullptr);

  bool hasClients() const { return view_ != nullptr; }
  int page() const { return page_; }
  int initialPage() const { return initialPage_; }
  // No animation; ignored for an index outside the view's pages.
  void jumpToPage(int page);
  // Slides unless the environment asks for reduced motion.
  void animateToPage(int page, int durationMs = 300);

 signals:
  void pageChanged(int page);

 private:
  friend class PageView;
  QPointer<PageView> view_;
  int initialPage_;
  int page_;
};

// Horizontally paged content. Pages are built on first visit and kept (their state survives
// going to another page). Swiping is left to the screens; the controller moves it.
class PageView : public QWidget {
  Q_OBJECT

 public:
  using Builder = std::function<QWidget*(int page, QWidget* parent)>;

  PageView(int pageCount, Builder builder, PageController* controller, QWidget* parent = nullptr);
  ~PageView() override;

  int pageCount() const { return count_; }
  int currentPage() const { return current_; }
  // The page's widget when it has been built.
  QWidget* pageWidget(int page) const;
  bool isAnimating() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class PageController;
  void showPage(int page, int durationMs);
  QWidget* ensurePage(int page);
  void placePages(qreal position);

  int count_;
  Builder builder_;
  QPointer<PageController> controller_;
  std::map<int, QPointer<QWidget>> pages_;
  int current_ = 0;
  qreal position_ = 0;
  QPointer<QVariantAnimation> animation_;
};

}  // namespace vexa::ui
