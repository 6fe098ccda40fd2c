#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace vexa::ui {
class PageController;
class PageView;
}

namespace talvo {

class TalvoButton;
class TalvoStyledButton;
class IntroPageIndicator;
class MotionController;

// One intro page: its illustration (under "assets/images/illustrations/"), the picture shown
// when that cannot be read, and the keys of its title and body.
struct IntroPage {
  const char* illustration;
  const char* fallback;
  const char* title;
  const char* body;
};
extern const IntroPage kIntroPages[3];

// The intro pictures' height for an available height: 0.48 of it within [140, 300].
qreal introIllustrationHeight(qreal availableHeight);
inline constexpr qreal kIntroFallbackHeight = 180;

// The intro of a version's first start: three pages, then the sign-in choice.
class WelcomeScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit WelcomeScreen(QWidget* parent = nullptr);

  int pageIndex() const { return index_; }
  vexa::ui::PageController* pageController() const { return controller_; }
  vexa::ui::PageView* pageView() const { return pages_; }
  TalvoButton* mainButton() const { return main_; }
  TalvoStyledButton* skipButton() const { return skip_; }
  IntroPageIndicator* indicator() const { return indicator_; }

  void _next();
  void _finish();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setIndex(int index);
  void goTo(int index);

  int index_ = 0;
  std::optional<QPoint> dragStart_;
  vexa::ui::PageController* controller_ = nullptr;
  vexa::ui::PageView* pages_ = nullptr;
  TalvoButton* main_ = nullptr;
  TalvoStyledButton* skip_ = nullptr;
  IntroPageIndicator* indicator_ = nullptr;
};

// The illustration of an intro page, or its fallback at 180 pixels when it cannot be read.
class IntroIllustration final : public QWidget {
  Q_OBJECT

 public:
  IntroIllustration(QString asset, QString fallback, QWidget* parent = nullptr);
  bool showsFallback();
  // The height it takes now.
  qreal pictureHeight();
  void setAvailableHeight(qreal height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void resolve();

  QString asset_, fallback_;
  QImage image_;
  bool resolved_ = false;
  bool fallbackShown_ = false;
  qreal available_ = 0;
};

// The intro's three bars; the current one long in the primary colour.
class IntroPageIndicator final : public QWidget {
  Q_OBJECT

 public:
  explicit IntroPageIndicator(QWidget* parent = nullptr);
  void setPage(int page);
  int page() const { return page_; }
  // The drawn width of each bar now.
  qreal barWidth(int bar) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int page_ = 0;
  int from_ = 0;
  MotionController* motion_ = nullptr;
};

}  // namespace talvo
