/*
 * Splits the study home page between a content widget, which holds one set of inputs and a set of
 * callbacks, and a screen, which holds the navigator, the activity data and the subscriptions.
 * Data enters the content as a single StudyHomeInputs value, and actions leave it through the
 * functions in StudyHomeActions. The screen's loading and opening steps are coroutines, so each
 * can suspend and resume later on.
 */
#pragma once

#include "models/banner_model.h"
#include "models/module_model.h"
#include "screens/main_screen/widgets/study_services.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace vexa::ui {
class Navigator;
class RefreshIndicator;
class ScrollView;
}  // namespace vexa::ui

namespace talvo {

class Clock;
class StudySearchField;

// The greeting's text key for a local hour.
QString homeGreetingKey(int hour);

// Calling an empty std::function throws std::bad_function_call, so a callback has to be set, or
// tested, before it is used.
struct StudyHomeActions {
  std::function<QCoro::Task<void>()> onRefresh;
  std::function<void(const ModuleModel&)> onOpenModule;
  std::function<void(const ModuleModel&, const Subjects&)> onOpenSubject;
  std::function<void(const StudyRecentEntry&)> onResume;
  std::function<void()> onOpenDownloads, onOpenNotes, onRedeem, onViewAll, onEditYear;
};

// The optional members keep "not known" apart from a real value: a notebookCount of 0 is a count,
// while an empty one is no answer yet.
struct StudyHomeInputs {
  QList<ModuleModel> modules;
  QList<BannerModel> banners;
  QList<StudyRecentEntry> recent;
  QSet<qint64> offlineBookIds;
  std::optional<int> notebookCount;
  std::optional<int> offlineCount;
  QString greetingName;
  QString academicYear;
  bool loading = false;
  std::optional<QString> errorMessage;
};

// The home page's content: greeting, banners, search, continue card, shortcuts, modules and
// the redeem row; searching swaps the middle for matches.
class StudyHomeContent : public QWidget {
  Q_OBJECT

 public:
  StudyHomeContent(StudyHomeActions actions, Clock& clock, QWidget* parent = nullptr);

  // Takes the complete set, so a caller that changes one field must supply the rest too, for
  // instance by copying inputs() first.
  void setInputs(StudyHomeInputs inputs);
  const StudyHomeInputs& inputs() const { return inputs_; }

  // The trimmed, lower-cased query; searching when it is not empty.
  QString query() const;
  bool searching() const { return !query().isEmpty(); }
  StudySearchField* searchField() const { return search_; }
  vexa::ui::ScrollView* scrollView() const { return scroll_; }
  vexa::ui::RefreshIndicator* refreshIndicator() const { return refresh_; }
  QString greetingText() const { return greeting_; }
  // The cards of the module grid now (placeholders included).
  int gridCardCount() const { return gridCount_; }

 private:
  void rebuild();
  void buildTop();
  void buildBottom();
  void addModuleGrid(const QList<ModuleModel>& modules);

  StudyHomeActions actions_;
  // Held by reference, so the clock must outlive this widget.
  Clock& clock_;
  StudyHomeInputs inputs_;
  QString rawQuery_;
  QString greeting_;
  int gridCount_ = 0;
  vexa::ui::ScrollView* scroll_ = nullptr;
  vexa::ui::RefreshIndicator* refresh_ = nullptr;
  StudySearchField* search_ = nullptr;
  QWidget* topHost_ = nullptr;
  QVBoxLayout* top_ = nullptr;
  QWidget* bottomHost_ = nullptr;
  QVBoxLayout* bottom_ = nullptr;
};

// Page 0 of the shell, on a nested navigator of its own.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  // The clock may be null here, while the content needs a reference, so a real clock must be at
  // hand before the content is created.
  explicit HomeScreen(QWidget* parent = nullptr, Clock* clock = nullptr);
  ~HomeScreen() override;

  vexa::ui::Navigator* navigator() const { return navigator_; }
  StudyHomeContent* content() const { return content_; }
  // A reference to the live member: copy it if the list must stay the same across a later load.
  const QList<StudyRecentEntry>& recentEntries() const { return recent_; }
  const QSet<qint64>& offlineBookIds() const { return offlineIds_; }
  std::optional<int> offlineCount() const { return offlineCount_; }

  QCoro::Task<void> _onRefresh();
  QCoro::Task<void> _loadActivity();
  QCoro::Task<void> _loadSummaries();
  // The arguments come by value because a coroutine can outlive the call that started it, and a
  // reference parameter could then dangle.
  QCoro::Task<void> _openModule(ModuleModel module);
  QCoro::Task<void> _openSubject(ModuleModel module, Subjects subject);
  QCoro::Task<void> _resume(StudyRecentEntry entry);
  QCoro::Task<void> _openDownloads();

 private:
  QWidget* buildPage(QWidget* parent);
  void refreshContent();
  QCoro::Task<void> closeModuleLater(QCoro::Task<void> closed);

  Clock* clock_;
  vexa::ui::Navigator* navigator_ = nullptr;
  StudyHomeContent* content_ = nullptr;
  QList<StudyRecentEntry> recent_;
  QSet<qint64> offlineIds_;
  std::optional<int> offlineCount_;
  std::optional<qint64> identity_;
  Subscription userSub_, homeSub_, userContentSub_, noteSub_, changesSub_;
  // Members are destroyed in reverse order, so as the last one this goes first, before the
  // subscriptions and the data above them.
  Mounted mounted_;
};

}  // namespace talvo
