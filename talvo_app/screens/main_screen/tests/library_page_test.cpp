/*
 * Drives the library page inside a running shell, with taps and typed text going through its own
 * widgets. Each test starts with openLibrary, which selects page 5 and waits for the recent books.
 * Widgets are then found by object name through keyed, so hidden ones count as absent. Results are
 * read from the page, from the nested and outer navigators and from the cubits in AppBloc.
 */
#include "screens/main_screen/tests/shell_host.h"
#include "screens/main_screen/widgets/study_browse_kit.h"

namespace talvo::testing {
namespace {

class LibraryTest : public ShellTest {
 protected:
  StudyLibraryScreen* openLibrary(QSize size) {
    openShell(size);
    selectPage(5);
    StudyLibraryScreen* page = library();
    // A plain EXPECT is used because gtest's ASSERT macros need a function that returns void. The
    // wait ends once the optional has a value, so an empty recent list also counts as loaded.
    EXPECT_TRUE(page && waitFor([page] { return page->recent().has_value(); }));
    return page;
  }
  LibraryCardsLayout cards(StudyLibraryScreen* page) {
    auto pairs = keyed<LibraryDestinationPair>(page, QStringLiteral("library-destinations"));
    // Both flags true is a mix that the layout table in the rules tests never gives. Without
    // exactly one visible pair, a check for side by side cards fails, and so does one for stacked
    // cards that are not compact.
    return pairs.size() == 1 ? pairs[0]->layoutNow() : LibraryCardsLayout{true, true};
  }
  // Keeps the order in which findChildren returns the rows, so comparing the lists checks the
  // sequence as well as the contents.
  QStringList recentIds(StudyLibraryScreen* page) {
    QStringList ids;
    for (QWidget* row : keyed(page, QStringLiteral("library-recent")))
      ids << row->property("bookId").toString();
    return ids;
  }
};

TEST_F(LibraryTest, CardsSitSideBySideCompactAtFiveHundredAndStackWhenNarrowOrLarge) {
  StudyLibraryScreen* page = openLibrary({500, 900});
  LibraryCardsLayout layout = cards(page);
  EXPECT_FALSE(layout.stacked);
  EXPECT_TRUE(layout.compact);
  resize({300, 900});
  layout = cards(page);
  EXPECT_TRUE(layout.stacked);
  EXPECT_FALSE(layout.compact);
  resize({1280, 900});
  EXPECT_FALSE(cards(page).stacked);
  environment->setTextScaleFactor(1.5);
  // The width grows by one pixel because Qt sends no resize event for an unchanged size. The cards
  // were side by side at 1280, so stacking here comes from the 1.5 text scale.
  resize({1281, 900});
  EXPECT_TRUE(cards(page).stacked);
}

TEST_F(LibraryTest, SearchMatchesModuleAndBookNamesOnlyAndKeepsTheCards) {
  StudyLibraryScreen* page = openLibrary({500, 900});
  auto* field = page->findChild<StudySearchField*>(QStringLiteral("study-search"));
  ASSERT_TRUE(field);
  vexa::ui::testing::typeText(field->field(), QStringLiteral("PHARMACOLOGY"));
  settle();
  EXPECT_EQ(keyed(page, QStringLiteral("library-module")).size(), 1);
  EXPECT_TRUE(keyed(page, QStringLiteral("library-recent")).isEmpty());
  // Typing adds to what the field holds, so the first query has to go before the second.
  field->field()->clear();
  // The description ("cardiac") is not searched here.
  vexa::ui::testing::typeText(field->field(), QStringLiteral("cardiac"));
  settle();
  EXPECT_TRUE(keyed(page, QStringLiteral("library-module")).isEmpty());
  EXPECT_TRUE(keyed(page, QStringLiteral("library-recent")).isEmpty());
  EXPECT_TRUE(keyed(page, QStringLiteral("library-recent-heading")).isEmpty());
  EXPECT_EQ(keyed(page, QStringLiteral("library-destination")).size(), 2);
}

TEST_F(LibraryTest, APositionRecordedWhileReadingShowsOnReturnWithoutARefresh) {
  StudyLibraryScreen* page = openLibrary({500, 900});
  EXPECT_EQ(recentIds(page), QStringList{QStringLiteral("9")});
  vexa::ui::testing::tap(keyed(page, QStringLiteral("library-recent")).value(0));
  settle();
  ASSERT_EQ(navigator->currentRoute()->widget()->objectName(), QStringLiteral("BookReaderScreen"));
  // Goes straight into the store while the reader covers the library. The member's list turns from
  // 9 into 4, 9, and the bumped change counter is the only signal.
  activityStore->record(fake_backend::demo::kMemberId, activity(4, "Pharmacology Essentials", "", 3, 20));
  navigator->pop();
  ASSERT_TRUE(waitFor([&] { return recentIds(page).size() == 2; }));
  EXPECT_EQ(recentIds(page), (QStringList{QStringLiteral("4"), QStringLiteral("9")}));
}

TEST_F(LibraryTest, ModulesOpenInsideTheLibraryAndTheNotebooksCardSwitchesPage) {
  StudyLibraryScreen* page = openLibrary({500, 900});
  vexa::ui::testing::tap(keyed(page, QStringLiteral("library-module")).value(0));
  settle();
  ASSERT_EQ(page->navigator()->routes().size(), 2u);
  EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::moduleScreen);
  EXPECT_EQ(AppBloc::appbarCubit().moduleId(), 1);
  // The request goes to the outer navigator, yet the module on the library's own navigator is what
  // closes.
  ASSERT_TRUE(navigator->handleBackRequest());
  ASSERT_TRUE(waitFor([] { return AppBloc::appbarCubit().state() == AppbarState::init; }));

  auto cardsNow = keyed<LibraryDestination>(page, QStringLiteral("library-destination"));
  ASSERT_EQ(cardsNow.size(), 2);
  vexa::ui::testing::tap(cardsNow[0]);
  settle();
  EXPECT_EQ(shell->pageView()->currentPage(), 2);
}

TEST_F(LibraryTest, AHomeErrorShowsTheRetryButtonWhichReloads) {
  StudyLibraryScreen* page = openLibrary({500, 900});
  EXPECT_TRUE(keyed(page, QStringLiteral("library-retry")).isEmpty());
  backend_->scriptFailure("GET /api/v2/home", fake_backend::ScriptedFailure{500});
  runTask(AppBloc::homeCubit().reinitialize());
  settle();
  ASSERT_TRUE(std::holds_alternative<HomeError>(AppBloc::homeCubit().state()));
  EXPECT_EQ(keyed(page, QStringLiteral("library-retry")).size(), 1);
  // Lifts the scripted 500 before the tap, so that the retry can get a normal answer.
  backend_->clearFailures();
  vexa::ui::testing::tap(keyed(page, QStringLiteral("library-retry")).value(0));
  ASSERT_TRUE(waitFor([] { return std::holds_alternative<HomeSuccess>(AppBloc::homeCubit().state()); }));
  EXPECT_EQ(keyed(page, QStringLiteral("library-module")).size(), 2);
}

}  // namespace
}  // namespace talvo::testing
