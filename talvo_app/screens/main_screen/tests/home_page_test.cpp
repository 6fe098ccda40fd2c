/*
 * Tests the home page inside the app shell over the fake backend: loading the catalogue, failing
 * and retrying, searching, the counts on the tiles, and what is cleared when the member changes or
 * signs out. Data reaches the page through the home, user, note and app bar cubits and through the
 * offline reads, and the tests look at the resulting widgets by key. Tests of a first load sign in
 * and script the reply before opening the shell, then wait for the cubit's state themselves. The
 * greeting test hosts the page's content alone, with a clock of its own.
 */
#include "screens/main_screen/tests/shell_host.h"
#include "testing/backend_fixture.h"
#include "screens/main_screen/widgets/home_cards.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "vexa/ui/scroll_view.h"

#include <QDateTime>

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;

// Holds back one reply without replacing it, so the first load stays visible for a while and then
// succeeds.
fake_backend::ScriptedFailure late(std::chrono::milliseconds by) {
  fake_backend::ScriptedFailure slow;
  slow.delay = by;
  slow.times = 1;
  return slow;
}

class HomeTest : public ShellTest {
 protected:
  // Types through the field as a user would. The old text is cleared first, since typing adds to
  // what is there; an empty text therefore just ends the search.
  void search(const QString& text) {
    homeContent()->searchField()->field()->clear();
    if (!text.isEmpty()) vexa::ui::testing::typeText(homeContent()->searchField()->field(), text);
    settle();
  }
  QString tileSubtitle(const char* key) {
    auto tiles = keyed<StudyUtilityTile>(homeContent(), QString::fromLatin1(key));
    return tiles.size() == 1 ? tiles[0]->subtitle() : QStringLiteral("<none>");
  }
};

TEST_F(HomeTest, FourPlaceholdersWhileTheFirstCatalogueLoads) {
  signIn();
  backend_->scriptFailure("GET /api/v2/home", late(600ms));
  openShell({500, 900}, false);
  // The content may not exist yet while the shell is being built, so it is checked before its
  // inputs are read.
  ASSERT_TRUE(waitFor([this] { return homeContent() && homeContent()->inputs().loading; }));
  EXPECT_EQ(homeContent()->gridCardCount(), 4);
  // Placeholders carry the same key as real module cards, so this count shows that four cards were
  // built, not that modules were loaded.
  EXPECT_EQ(keyed<ModuleCardWidget>(homeContent(), QStringLiteral("module-card")).size(), 4);
  ASSERT_TRUE(waitFor([] { return std::holds_alternative<HomeSuccess>(AppBloc::homeCubit().state()); }));
  EXPECT_EQ(homeContent()->gridCardCount(), 2);
}

TEST_F(HomeTest, AFirstFailureShowsTheUnavailableSurfaceAndAnEmptyGrid) {
  signIn();
  backend_->scriptFailure("GET /api/v2/home", scriptedReply(500, ""));
  openShell({500, 900}, false);
  // The shell is opened without waiting for a good load, which would not come here.
  ASSERT_TRUE(waitFor([] { return std::holds_alternative<HomeError>(AppBloc::homeCubit().state()); }));
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-unavailable")).size(), 1);
  EXPECT_EQ(homeContent()->gridCardCount(), 0);
  // Retrying loads the catalogue and the surface goes.
  backend_->clearFailures();
  // The scripted refusal has to be lifted before this tap, or the retry could meet it as well.
  vexa::ui::testing::tap(keyed(homeContent(), QStringLiteral("home-retry")).value(0));
  ASSERT_TRUE(waitFor([] { return std::holds_alternative<HomeSuccess>(AppBloc::homeCubit().state()); }));
  EXPECT_TRUE(keyed(homeContent(), QStringLiteral("home-unavailable")).isEmpty());
  EXPECT_EQ(homeContent()->gridCardCount(), 2);
}

// The text is judged without its outer spaces. Each part of the home that a real search hides has
// to stay.
TEST_F(HomeTest, SpacesAreNoSearch) {
  openShell();
  search(QStringLiteral("   "));
  EXPECT_FALSE(homeContent()->searching());
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-banner-carousel")).size(), 1);
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("study-resume-card")).size(), 1);
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-redeem")).size(), 1);
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-downloads-tile")).size(), 1);
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-notes-tile")).size(), 1);
}

TEST_F(HomeTest, SearchIgnoresCaseAndFindsSubjectsAndRecentBooksByDescription) {
  openShell();
  search(QStringLiteral("ORGANIC"));
  EXPECT_TRUE(homeContent()->searching());
  EXPECT_EQ(homeContent()->gridCardCount(), 0);  // no module name holds it
  auto subjects = keyed<StudySubjectRow>(homeContent(), QStringLiteral("home-subject-match"));
  ASSERT_EQ(subjects.size(), 1);
  EXPECT_TRUE(keyed(homeContent(), QStringLiteral("home-book-match")).isEmpty());
  EXPECT_TRUE(keyed(homeContent(), QStringLiteral("home-banner-carousel")).isEmpty());
  EXPECT_TRUE(keyed(homeContent(), QStringLiteral("home-redeem")).isEmpty());

  // Opening the subject stacks it over its module; back lands on the module, again on home.
  vexa::ui::testing::tap(subjects[0]);
  settle();
  vexa::ui::Navigator* nested = home()->navigator();
  // Home, module and subject: the module is put in between although the subject was opened
  // straight from the search.
  ASSERT_EQ(nested->routes().size(), 3u);
  EXPECT_EQ(nested->currentRoute()->widget()->objectName(), QStringLiteral("SubjectScreen"));
  EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::subjectScreen);
  // Taken before going back, so that the read made on reaching home can be told apart from earlier
  // ones.
  const int readsBefore = offlineReads;
  // Back is given to the outer navigator, which has to pass it to the nested one while that still
  // has pages to leave.
  ASSERT_TRUE(navigator->handleBackRequest());
  ASSERT_TRUE(waitFor([&] { return AppBloc::appbarCubit().state() == AppbarState::moduleScreen; }));
  EXPECT_EQ(nested->currentRoute()->widget()->objectName(), QStringLiteral("ModuleScreen"));
  ASSERT_TRUE(navigator->handleBackRequest());
  ASSERT_TRUE(waitFor([&] { return AppBloc::appbarCubit().state() == AppbarState::init; }));
  EXPECT_FALSE(shell->appBar()->redeemButton());
  // Reaching home again reloads the offline summary, as books may have been downloaded further in.
  ASSERT_TRUE(waitFor([&] { return offlineReads > readsBefore; }));

  search(QStringLiteral(""));
  search(QStringLiteral("CARDIAC"));
  EXPECT_TRUE(keyed(homeContent(), QStringLiteral("home-subject-match")).isEmpty());
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-book-match")).size(), 1);

  // One letter more than the match above: the whole text has to occur, not just its beginning.
  search(QStringLiteral("CARDIACX"));
  EXPECT_EQ(keyed(homeContent(), QStringLiteral("home-no-results")).size(), 1);
}

TEST_F(HomeTest, TheNotebookTileCountsNotebooksOnceLoaded) {
  // Done before the shell opens, so that one notebook is left and the singular wording is tested.
  backend_->withState([](fake_backend::BackendState& state) { state.notes.erase(2); });
  openShell();
  runTask(AppBloc::noteCubit().loadNotes());
  settle();
  EXPECT_EQ(tileSubtitle("home-notes-tile"), QStringLiteral("1 notebook"));
  // The tile opens the notebooks page.
  vexa::ui::testing::tap(keyed(homeContent(), QStringLiteral("home-notes-tile")).value(0));
  settle();
  EXPECT_EQ(shell->pageView()->currentPage(), 2);

  // Before the notebooks are loaded, and with several.
  selectPage(0);
  StudyHomeInputs inputs = homeContent()->inputs();
  // No value means not loaded yet, which shows the general label; a count of zero would be a
  // different statement.
  inputs.notebookCount.reset();
  homeContent()->setInputs(inputs);
  settle();
  EXPECT_EQ(tileSubtitle("home-notes-tile"), study::text(QStringLiteral("study_open_notes")));
  inputs.notebookCount = 2;
  // Inputs are set straight on the content, so this checks the wording without needing more
  // notebooks on the backend.
  homeContent()->setInputs(inputs);
  settle();
  EXPECT_EQ(tileSubtitle("home-notes-tile"), QStringLiteral("2 notebooks"));
}

TEST_F(HomeTest, BlockedOfflineRecordsDoNotCount) {
  offlineFails = true;
  openShell();
  // A failing read leaves the count unknown.
  EXPECT_EQ(home()->offlineCount(), std::nullopt);
  // Each read asks a book repository on the backend's version 2 base.
  ASSERT_FALSE(offlineKinds.empty());
  EXPECT_EQ(offlineKinds.back(), QuillaryDocumentKind::book);
  EXPECT_EQ(offlineBases.back(), QString::fromStdString(backend_->origin()) + QStringLiteral("/api/v2/"));
  EXPECT_EQ(tileSubtitle("home-downloads-tile"), study::text(QStringLiteral("study_manage_downloads")));

  offlineFails = false;
  offlineRecords = {Json{{"book_id", 9}, {"blocked", true}}, Json{{"book_id", 3}, {"blocked", false}},
                    Json{{"book_id", 4}}};
  // Changing the fake's records tells the page nothing, so the summary is read again by hand.
  runTask(home()->_loadSummaries());
  settle();
  // Book 9 is blocked and left out. Book 3 says it is not blocked and book 4 says nothing, and
  // both count: 3 records give 2.
  EXPECT_EQ(home()->offlineCount(), 2);
  EXPECT_EQ(home()->offlineBookIds(), (QSet<qint64>{3, 4}));
  EXPECT_EQ(tileSubtitle("home-downloads-tile"), QStringLiteral("2 books"));
  auto cards = keyed<StudyResumeCard>(homeContent(), QStringLiteral("study-resume-card"));
  ASSERT_EQ(cards.size(), 1);
  EXPECT_FALSE(cards[0]->showsDownloaded());  // book 9 is blocked

  // The same book without the blocked mark, so only that mark can explain the different badge.
  offlineRecords = {Json{{"book_id", 9}}};
  runTask(home()->_loadSummaries());
  settle();
  cards = keyed<StudyResumeCard>(homeContent(), QStringLiteral("study-resume-card"));
  ASSERT_EQ(cards.size(), 1);
  EXPECT_TRUE(cards[0]->showsDownloaded());
}

TEST_F(HomeTest, ResumingReloadsTheSummaryWhenTheReaderCloses) {
  openShell();
  const int reads = offlineReads;
  vexa::ui::testing::tap(keyed(homeContent(), QStringLiteral("study-resume-card")).value(0));
  settle();
  ASSERT_EQ(navigator->currentRoute()->widget()->objectName(), QStringLiteral("BookReaderScreen"));
  // Opening the reader reads nothing; the summary is reloaded once the reader has closed.
  EXPECT_EQ(offlineReads, reads);
  navigator->pop();
  ASSERT_TRUE(waitFor([&] { return offlineReads > reads; }));
}

TEST_F(HomeTest, AnotherMemberResetsBrowseContextsRecentEntriesAndTheCatalogue) {
  openShell();
  offlineRecords = {Json{{"book_id", 3}}};
  runTask(home()->_loadSummaries());
  ASSERT_EQ(home()->offlineCount(), 1);
  AppBloc::appbarCubit().setBrowseContext(0, 1);
  // A context for page 5 while page 0 is shown: it is kept, but the app bar still follows page 0.
  AppBloc::appbarCubit().setBrowseContext(5, 2, 3);
  ASSERT_EQ(AppBloc::appbarCubit().state(), AppbarState::moduleScreen);
  ASSERT_EQ(home()->recentEntries().size(), 1);

  // The other member studies Anatomy (faculty 2, year 3) and has read nothing; her store
  // answers late so the cleared state can be seen.
  backend_->withState([](fake_backend::BackendState& state) {
    // The backend has to know the member before a token can be issued for her below.
    fake_backend::Member other;
    other.id = 2;
    other.email = "other@talvo.test";
    other.firstName = "Sara";
    other.facilityId = 2;
    other.academicYearId = 3;
    state.members[other.id] = other;
  });
  // With reads failing, the count can only stay unknown. Otherwise the record of book 3 would be
  // read again and give 1, hiding whether the old count had been cleared.
  offlineFails = true;
  UserModel other;
  other.id = 2;
  other.firstName = QStringLiteral("Sara");
  other.facilityId = 2;
  other.academicYearId = 3;
  other.token = QString::fromStdString(backend_->issueToken(2));
  runTask(AppBloc::userCubit().onSaveUser(other));
  // Checked without waiting: the reset belongs to the switch itself and must not depend on the new
  // catalogue arriving.
  EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::init);
  EXPECT_EQ(AppBloc::appbarCubit().page(), 0);
  EXPECT_EQ(home()->offlineCount(), std::nullopt);
  ASSERT_TRUE(waitFor([] {
    const auto& modules = AppBloc::homeCubit().modules();
    return modules.size() == 1 && modules[0].name == QStringLiteral("Anatomy");
  }));
  EXPECT_TRUE(home()->recentEntries().isEmpty());
  // Only the end is compared, because the first part depends on the time of day.
  EXPECT_TRUE(homeContent()->greetingText().endsWith(QStringLiteral(", Sara")));
  EXPECT_TRUE(keyed(homeContent(), QStringLiteral("study-resume-card")).isEmpty());
}

TEST_F(HomeTest, SigningOutClearsTheHomeWithoutAskingForACatalogue) {
  openShell();
  // Gives the sign-out something to reset.
  AppBloc::appbarCubit().setBrowseContext(0, 1);
  backend_->clearRequestLog();
  shownToasts.clear();
  runTask(AppBloc::userCubit().onDeleteUser());
  settle();
  QElapsedTimer timer;
  // That nothing happens cannot be waited for, so 300 ms are left in which a late request or
  // message would show.
  timer.start();
  while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::init);
  EXPECT_TRUE(home()->recentEntries().isEmpty());
  EXPECT_EQ(home()->offlineCount(), std::nullopt);
  for (const auto& request : backend_->requestLog()) EXPECT_NE(request.path, "/api/v2/home");
  EXPECT_TRUE(shownToasts.empty());
}

TEST_F(HomeTest, TheGreetingFollowsTheLocalClock) {
  signIn();
  struct Case {
    int hour, minute;
    const char* key;
  };
  // Both sides of each boundary: 11:59 is still morning and 12:00 afternoon, 16:59 is still
  // afternoon and 17:00 evening.
  for (const Case& c : {Case{11, 59, "Good morning"}, Case{12, 0, "Good afternoon"},
                        Case{16, 59, "Good afternoon"}, Case{17, 0, "Good evening"}}) {
    // The hour is chosen in local time and handed over as UTC, so the page has to convert it back
    // and the test holds in any time zone.
    VirtualClock at(QDateTime(QDate(2026, 3, 2), QTime(c.hour, c.minute), Qt::LocalTime).toUTC());
    host([&at](QWidget* parent) { return new StudyHomeContent({}, at, parent); });
    auto* content = current<StudyHomeContent>();
    StudyHomeInputs inputs;
    // A name made of spaces counts as no name, so the greeting must end without a comma.
    inputs.greetingName = QStringLiteral("  ");
    content->setInputs(inputs);
    EXPECT_EQ(content->greetingText(), study::text(QString::fromLatin1(c.key))) << c.hour;
    inputs.greetingName = QStringLiteral("Mona");
    content->setInputs(inputs);
    EXPECT_EQ(content->greetingText(), study::text(QString::fromLatin1(c.key)) + QStringLiteral(", Mona"));
    // The content was given this round's clock, so its window is destroyed before the clock goes
    // out of scope.
    window.reset();
  }
}

}  // namespace
}  // namespace talvo::testing
