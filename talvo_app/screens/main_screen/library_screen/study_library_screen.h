#pragma once

#include "screens/main_screen/widgets/study_services.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vexa::ui {
class Navigator;
}

namespace talvo {

class StudySearchField;

// How the two destination cards share a width `available` wide.
struct LibraryCardsLayout {
  bool stacked = false;
  bool compact = false;
};
LibraryCardsLayout libraryCardsLayoutFor(qreal available, qreal textScale);

// A large entry card of the library: icon box, title over subtitle, forward arrow.
class LibraryDestination : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString title;
    QString subtitle;
    char32_t icon = 0;
    std::function<void()> onTap;
    bool compact = false;
    bool accent = false;
  };
  LibraryDestination(Fields fields, QWidget* parent = nullptr);
  const Fields& fields() const { return fields_; }

 private:
  Fields fields_;
};

// The two cards side by side or stacked, by the width they get.
class LibraryDestinationPair : public QWidget {
  Q_OBJECT

 public:
  LibraryDestinationPair(LibraryDestination::Fields notebooks, LibraryDestination::Fields downloads,
                         QWidget* parent = nullptr);
  const LibraryCardsLayout& layoutNow() const { return layout_; }
  LibraryDestination* card(int index) const { return cards_[index]; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void rebuild(int width);
  LibraryCardsLayout layout_;
  LibraryDestination::Fields fields_[2];
  LibraryDestination* cards_[2] = {nullptr, nullptr};
  int builtWidth_ = -1;
};

// Page 5 of the shell: notebooks and downloads, the modules of the catalogue and the recently
// read books, on a nested navigator of its own.
class StudyLibraryScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StudyLibraryScreen(QWidget* parent = nullptr);
  ~StudyLibraryScreen() override;

  vexa::ui::Navigator* navigator() const { return navigator_; }
  // The shown content (the nested navigator's first page).
  QWidget* content() const { return content_; }
  // The recent entries shown now; none while the first read is pending.
  const std::optional<QList<StudyRecentEntry>>& recent() const { return recent_; }

 private:
  QWidget* buildContent(QWidget* parent);
  void _buildLibrary();
  void _refresh();
  QCoro::Task<void> loadRecent(int generation);
  QCoro::Task<void> openModule(qint64 moduleId);

  vexa::ui::Navigator* navigator_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* dynamic_ = nullptr;
  QWidget* dynamicHost_ = nullptr;
  StudySearchField* search_ = nullptr;
  QString query_;
  std::optional<QList<StudyRecentEntry>> recent_;
  int recentGeneration_ = 0;
  std::optional<qint64> identity_;
  Subscription homeSubscription_;
  Subscription userSubscription_;
  Subscription changesSubscription_;
  Mounted mounted_;
};

}  // namespace talvo
