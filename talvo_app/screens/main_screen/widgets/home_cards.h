#pragma once

#include "design_system/talvo_tap_area.h"
#include "models/banner_model.h"
#include "models/module_model.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_services.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vexa::ui {
class UiTimer;
}

namespace talvo {

class MotionController;

// One banner's picture, covering its box.
class BannerCardWidget : public QWidget {
  Q_OBJECT

 public:
  explicit BannerCardWidget(const BannerModel& banner, QWidget* parent = nullptr);
  const BannerModel& banner() const { return banner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  BannerModel banner_;
  QWidget* image_;
};

// The dots under a carousel of several banners: the current one long and in the accent.
class BannerDots : public QWidget {
  Q_OBJECT

 public:
  BannerDots(int count, QWidget* parent = nullptr);
  void setCurrent(int index, bool animate);
  // The width the dot of `index` is drawn at now.
  qreal dotWidth(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_;
  int current_ = 0;
  int previous_ = 0;
  MotionController* motion_ = nullptr;
};

// The banners side by side, one per view; several wrap around and advance every 8 s unless
// motion is reduced.
class HomeBannerCarousel : public QWidget {
  Q_OBJECT

 public:
  explicit HomeBannerCarousel(QList<BannerModel> banners, QWidget* parent = nullptr);
  ~HomeBannerCarousel() override;

  int currentIndex() const { return current_; }
  int bannerCount() const { return int(banners_.size()); }
  BannerDots* dots() const { return dots_; }
  // A page change as the user's swipe makes it.
  void showBanner(int index);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool several() const { return banners_.size() > 1; }
  void scheduleAdvance();
  void placeCards();
  int viewHeight(int width) const;

  QList<BannerModel> banners_;
  QWidget* viewport_;
  std::vector<BannerCardWidget*> cards_;
  BannerDots* dots_ = nullptr;
  MotionController* slide_ = nullptr;
  std::unique_ptr<vexa::ui::UiTimer> advance_;
  int current_ = 0;
  int from_ = 0;
  int direction_ = 1;
  bool started_ = false;
  std::optional<QPoint> pressedAt_;
};

// The continue-reading card of the last book read.
class StudyResumeCard : public TalvoTapArea {
  Q_OBJECT

 public:
  StudyResumeCard(const StudyRecentEntry& entry, std::function<void()> onResume, bool downloaded,
                  QWidget* parent = nullptr);

  qreal progress() const { return progress_; }
  bool showsDescription() const { return description_ != nullptr; }
  bool showsDownloaded() const { return downloaded_ != nullptr; }
  QString pageText() const { return pageText_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal progress_ = 0;
  QWidget* description_ = nullptr;
  QWidget* downloaded_ = nullptr;
  QString pageText_;
};

// A shortcut tile: icon, title over subtitle, chevron.
class StudyUtilityTile : public StudySurface {
  Q_OBJECT

 public:
  StudyUtilityTile(char32_t icon, const QString& title, const QString& subtitle,
                   std::function<void()> onTap, QWidget* parent = nullptr);
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }

 private:
  QString title_, subtitle_;
};

// A module of the home grid, or a loading block without one.
class ModuleCardWidget : public QWidget {
  Q_OBJECT

 public:
  ModuleCardWidget(int position, std::optional<ModuleModel> module, QWidget* parent = nullptr);

  bool isPlaceholder() const { return !module_; }
  // The emblem of a module without a cover; null otherwise.
  StudyModuleEmblem* emblem() const { return emblem_; }
  bool showsSubjectCount() const { return subjectCount_ != nullptr; }

 private:
  std::optional<ModuleModel> module_;
  StudyModuleEmblem* emblem_ = nullptr;
  QWidget* subjectCount_ = nullptr;
};

// "study_page_of" with the entry's page and page count.
QString studyPageOf(int page, int pages);

}  // namespace talvo
