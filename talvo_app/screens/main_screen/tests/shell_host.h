#pragma once

// The main shell's test host: the fake backend over HTTPS, the real holders with the demo
// student signed in by e-mail, and stand-ins for the reader services the shell reads (recent
// entries per member, offline records, a prefetch that counts its starts and stops).

#include "screens/auth/tests/page_host.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "screens/main_screen/home_screen.h"
#include "screens/main_screen/library_screen/study_library_screen.h"
#include "screens/main_screen/main_screen.h"
#include "screens/main_screen/my_app_bar.h"
#include "screens/main_screen/widgets/study_services.h"
#include "platform/quillary/quillary_repository.h"
#include "state/commerce_cubits.h"
#include "state/home_cubit.h"
#include "state/login_cubit.h"
#include "state/navigator_cubit.h"
#include "state/note_cubit.h"
#include "state/user_cubit.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/text_field.h"
#include "widgets/connectivity_indicator.h"

#include <map>

namespace talvo::testing {

class RecordingActivityStore final : public StudyRecentBooks {
 public:
  std::map<qint64, QList<StudyRecentEntry>> byMember;
  int loads = 0;

  // Looks up the user at the time of the call, so a change of member takes effect at the next
  // load. No user, a user without an id and a member without entries all give an empty list.
  QCoro::Task<QList<StudyRecentEntry>> load() override {
    ++loads;
    const auto& user = AppBloc::userCubit().state();
    if (!user || !user->id) co_return QList<StudyRecentEntry>();
    auto found = byMember.find(*user->id);
    co_return found == byMember.end() ? QList<StudyRecentEntry>() : found->second;
  }
  // As the reader does when it records a position.
  void record(qint64 member, StudyRecentEntry entry) {
    // The newest entry goes first, and a member without a list gets one here.
    byMember[member].prepend(std::move(entry));
    // The new value is what tells listeners to load again. It has to come after the list is
    // changed, or a listener that loads at once would read the old entries.
    changes().setValue(changes().value() + 1);
  }
};

class CountingPrefetch final : public StudyPrefetch {
 public:
  int starts = 0, stops = 0;
  void start() override { ++starts; }
  void stop() override { ++stops; }
};

inline StudyRecentEntry activity(qint64 id, const char* name, const char* description, int page,
                                   int pages) {
  StudyRecentEntry entry;
  entry.book.id = id;
  entry.book.name = QString::fromUtf8(name);
  entry.book.description = QString::fromUtf8(description);
  entry.page = page;
  entry.pages = pages;
  return entry;
}

class ShellTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    activityStore = std::make_shared<RecordingActivityStore>();
    // One book, at page 12 of 48. The word "cardiac" is in its description but not in its name,
    // and the library search test depends on that.
    activityStore->byMember[fake_backend::demo::kMemberId] = {
        activity(9, "Heart and Circulation", "Demo book on the cardiac cycle.", 12, 48)};
    StudyRecentBooks::setInstance(activityStore);
    prefetch = std::make_shared<CountingPrefetch>();
    StudyPrefetch::setInstance(prefetch);
    setStudyOfflineBooks([this](QuillaryRepository& repository) -> QCoro::Task<std::vector<Json>> {
      ++offlineReads;
      offlineKinds.push_back(repository.kind());
      offlineBases.push_back(repository.apiBase().toString());
      // The read is counted before the throw, so a failing read still ends the wait in openShell.
      if (offlineFails) throw std::runtime_error("store unreadable");
      co_return offlineRecords;
    });
  }
  void TearDown() override {
    window.reset();
    vexa::ui::testing::pumpEvents();
    StudyRecentBooks::setInstance(nullptr);
    StudyPrefetch::setInstance(nullptr);
    // The installed function holds this fixture's pointer and must not outlive it.
    setStudyOfflineBooks({});
    PageTest::TearDown();
  }

  void signIn() {
    setUpHolders();
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
  }

  // Signs in when nobody is, then shows the shell; waits for the catalogue.
  MainScreen* openShell(QSize size = {500, 900}, bool waitForCatalogue = true) {
    if (!manager) signIn();
    host([this](QWidget* parent) { return new MainScreen(parent, &clock, &connectivity); }, size);
    appNavigatorKey().attach(navigator);
    shell = current<MainScreen>();
    if (waitForCatalogue) {
      EXPECT_TRUE(waitFor([] { return std::holds_alternative<HomeSuccess>(AppBloc::homeCubit().state()); }));
      // The counter is never reset, so for a second shell in the same test this is already true.
      EXPECT_TRUE(waitFor([this] { return offlineReads > 0; }));
    }
    return shell;
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(shell->page(0)); }
  StudyHomeContent* homeContent() const { return home() ? home()->content() : nullptr; }
  StudyLibraryScreen* library() const { return qobject_cast<StudyLibraryScreen*>(shell->page(5)); }

  template <typename T = QWidget>
  QList<T*> keyed(const QWidget* root, const QString& key) const {
    QList<T*> found;
    for (T* widget : root->findChildren<T*>(key))
      if (widget->isVisibleTo(window.get())) found.append(widget);
    return found;
  }

  void selectPage(int page) {
    shell->selectPage(page);
    settle();
  }

  std::shared_ptr<RecordingActivityStore> activityStore;
  std::shared_ptr<CountingPrefetch> prefetch;
  std::vector<Json> offlineRecords;
  bool offlineFails = false;
  int offlineReads = 0;
  std::vector<QuillaryDocumentKind> offlineKinds;
  std::vector<QString> offlineBases;
  ConnectivitySource connectivity;
  MainScreen* shell = nullptr;
};

}  // namespace talvo::testing
