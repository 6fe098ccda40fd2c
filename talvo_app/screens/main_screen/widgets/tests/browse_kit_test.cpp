/*
 * Tests the browse widgets and home cards in a real window, with the icons and English texts
 * loaded from the test asset folder. Each fixture test builds a widget, passes it through show(),
 * then reads its accessors or taps it. Timed behaviour runs on manual timers, so time moves only
 * when a test advances it and no test has to wait for real seconds.
 */
#include "design_system/talvo_motion.h"
#include "localization/translate.h"
#include "screens/main_screen/widgets/home_cards.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace talvo {
namespace {

using namespace std::chrono_literals;

// A shown window with the shipped icons and English texts, motion on virtual timers.
class KitTest : public ::testing::Test {
 protected:
  // The order matters: icons and translations are installed before a test builds its first widget,
  // and the environment and timers are attached to the window before anything is added to it.
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    bundle = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    vexa::ui::IconRegistry::setInstance(icons.get());
    translate = std::make_shared<Translate>(Locale(QStringLiteral("en")), bundle);
    ASSERT_TRUE(runLoad());
    Translate::setCurrent(translate);
    window = std::make_unique<QWidget>();
    window->resize(500, 800);
    environment = new vexa::ui::Environment(window.get());
    environment->setWindowSize({500, 800});
    // Reduced motion is switched off explicitly because the carousel does not advance by itself
    // when it is on.
    environment->setReducedMotion(false);
    environment->setScope(window.get());
    provideMotionTimers(window.get(), timers);
    new QVBoxLayout(window.get());
  }
  // The window goes first, so its widgets are destroyed while the translations and icon registry
  // they were built with are still installed.
  void TearDown() override {
    window.reset();
    Translate::setCurrent(nullptr);
    vexa::ui::IconRegistry::setInstance(nullptr);
  }
  // Pumps the event loop until the load is done, for at most 200 rounds, so a load that hangs
  // fails the assertion in SetUp instead of blocking the run.
  bool runLoad() {
    auto probe = vexa::ui::testing::observe(translate->load());
    for (int i = 0; i < 200 && !probe->done; ++i) vexa::ui::testing::pumpEvents();
    return probe->done;
  }
  // Adding the widget to the layout makes the window its owner, so tests don't delete what they
  // show. Earlier widgets stay in the window until TearDown, and the returned pointer is valid
  // until then.
  template <typename W>
  W* show(W* widget) {
    window->layout()->addWidget(widget);
    window->show();
    vexa::ui::testing::pumpEvents();
    return widget;
  }

  std::shared_ptr<vexa::FolderAssetBundle> bundle;
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  std::shared_ptr<Translate> translate;
  std::unique_ptr<QWidget> window;
  vexa::ui::Environment* environment = nullptr;
  vexa::ui::testing::ManualUiTimers timers;
};

// The rules are tried in order and the first match wins, so a name that fits two of them gets the
// earlier icon. "Anatomy" and the empty name match no rule and get the book icon, 15460.
TEST(StudySubjectIcon, RulesInOrderOnTheLowerCasedName) {
  const std::pair<const char*, char32_t> cases[] = {
      {"Cardiovascular Histology", 16370},  // rule 1 wins over rule 5
      {"CARDIO", 16370},
      {"Human Physiology", 15706},
      {"فسيولوجيا", 15706},
      {"Pharmacology", 17229},
      {"أدوية", 17229},
      {"Pathology", 15727},
      {"Histology", 15727},
      {"Organic Chemistry", 15795},
      {"CNS drugs", 15511},
      {"Respiratory", 17126},
      {"Blood Bank", 15431},
      {"مقدمة في الدمج", 15431},  // the two letters inside a longer word
      {"قلب ودم", 16370},          // an earlier rule matched first
      {"Anatomy", 15460},
      {"", 15460},
  };
  // The names include Arabic literals, so they are decoded as UTF-8; the raw name is printed on
  // failure to identify the case.
  for (const auto& [name, icon] : cases)
    EXPECT_EQ(studySubjectIcon(QString::fromUtf8(name)), icon) << name;
}

TEST_F(KitTest, BookCountsSayBookOnlyForOne) {
  EXPECT_EQ(studyBookCount(0), QStringLiteral("0 books"));
  EXPECT_EQ(studyBookCount(1), QStringLiteral("1 book"));
  EXPECT_EQ(studyBookCount(2), QStringLiteral("2 books"));
}

// The count and the listed books are set independently, so a test can make them agree, differ or
// leave one at zero.
Subjects subject(bool local, const QString& cover, qint64 count, int listed) {
  Subjects s;
  s.id = 7;
  s.name = QStringLiteral("Blood Bank");
  s.isLocal = local;
  s.coverImage = cover;
  s.booksCount = count;
  for (int i = 0; i < listed; ++i) s.books.append(Books{});
  return s;
}

TEST_F(KitTest, SubjectRowsCountTheirBooksOnceAndMarkLocalFolders) {
  // The server's count and the listed books name the same books: a subject sent with both
  // counts each book once; either alone still counts.
  const struct {
    qint64 count;
    int listed;
    const char* shown;
  } counts[] = {{2, 2, "2 books"}, {3, 2, "3 books"}, {0, 2, "2 books"}, {1, 0, "1 book"}};
  // Each expected text is the larger of the two numbers: 3 and 2 give 3, 0 and 2 give 2. Adding
  // them would show 4 books for the first case, where both are 2.
  for (const auto& row : counts) {
    EXPECT_EQ(show(new StudySubjectRow(subject(false, QString(), row.count, row.listed), [] {}, false))->countText(),
              QString::fromLatin1(row.shown))
        << row.count << "+" << row.listed;
  }
  auto* server = show(new StudySubjectRow(subject(false, QString(), 3, 2), [] {}, false));
  EXPECT_EQ(server->tileFill(), QColor::fromRgba(0xFFF7F3FA));
  EXPECT_FALSE(server->showsCover());
  EXPECT_TRUE(server->chevron());
  EXPECT_FALSE(server->folderButton());

  // The cover address points at the local machine, so the test depends on no outside server.
  // showsCover() is expected to be true as soon as the row is shown.
  const QString cover = QStringLiteral("https://127.0.0.1:9/cover.png");
  int taps = 0;
  auto* local = show(new StudySubjectRow(subject(true, cover, 0, 1), [&taps] { ++taps; }, false));
  EXPECT_EQ(local->countText(), QStringLiteral("1 book"));
  EXPECT_EQ(local->tileFill(), QColor::fromRgba(0xFFFFF4F0));
  EXPECT_TRUE(local->showsCover());
  ASSERT_TRUE(local->folderButton());
  EXPECT_FALSE(local->folderButton()->isEnabled());
  EXPECT_FALSE(local->chevron());
  // The disabled button hands its tap to the row.
  vexa::ui::testing::tap(local->folderButton());
  EXPECT_EQ(taps, 1);

  // Same local subject and cover as above, but the last argument suppresses the cover even though
  // an address is set.
  auto* suppressed = show(new StudySubjectRow(subject(true, cover, 0, 0), [] {}, true));
  EXPECT_FALSE(suppressed->showsCover());
}

// The choice follows the book's cover address: an empty one gives the icon, a set one makes
// showsImage() true.
TEST_F(KitTest, ABookWithoutCoverShowsOnlyTheIcon) {
  Books book;
  book.name = QStringLiteral("Atlas");
  EXPECT_FALSE(show(new StudyBookCover(book, 40, 54))->showsImage());
  book.coverImage = QStringLiteral("https://127.0.0.1:9/atlas.png");
  EXPECT_TRUE(show(new StudyBookCover(book, 40, 54))->showsImage());
}

// Ids and order values start at 1, while the carousel's indexes start at 0, so banner 1 is at
// index 0.
QList<BannerModel> banners(int count) {
  QList<BannerModel> list;
  for (int i = 1; i <= count; ++i) {
    BannerModel banner;
    banner.id = i;
    banner.image = QStringLiteral("https://127.0.0.1:9/banner-%1.png").arg(i);
    banner.order = i;
    list.append(banner);
  }
  return list;
}

// The 20 seconds cover two of the eight-second periods that would move a longer carousel. Asking
// for index 1, which a single banner doesn't have, must leave the index at 0.
TEST_F(KitTest, OneBannerHasNoDotsAndNeverAdvances) {
  auto* carousel = show(new HomeBannerCarousel(banners(1)));
  EXPECT_FALSE(carousel->dots());
  vexa::ui::testing::advance(timers, 20s);
  EXPECT_EQ(carousel->currentIndex(), 0);
  carousel->showBanner(1);
  EXPECT_EQ(carousel->currentIndex(), 0);
}

// The steps add up around the eight-second period: 7.9 s is just short of it and 8.1 s just past
// it, so the index becomes 1. A further 150 ms outlasts the dot animation, and the last 8 s reach
// 16.25 s, past the second switch, which wraps from the last banner to index 0.
TEST_F(KitTest, TwoBannersAdvanceEveryEightSecondsAndWrap) {
  auto* carousel = show(new HomeBannerCarousel(banners(2)));
  ASSERT_TRUE(carousel->dots());
  vexa::ui::testing::advance(timers, 7900ms);
  EXPECT_EQ(carousel->currentIndex(), 0);
  vexa::ui::testing::advance(timers, 200ms);
  EXPECT_EQ(carousel->currentIndex(), 1);
  // The dots grow over 120 ms.
  EXPECT_LT(carousel->dots()->dotWidth(1), 22);
  vexa::ui::testing::advance(timers, 150ms);
  EXPECT_EQ(carousel->dots()->dotWidth(1), 22);
  EXPECT_EQ(carousel->dots()->dotWidth(0), 7);
  vexa::ui::testing::advance(timers, 8s);
  EXPECT_EQ(carousel->currentIndex(), 0);
}

TEST_F(KitTest, ReducedMotionNeverAdvancesAndMovesDotsAtOnce) {
  // Set before the carousel is built, so it starts out under reduced motion.
  environment->setReducedMotion(true);
  auto* carousel = show(new HomeBannerCarousel(banners(2)));
  vexa::ui::testing::advance(timers, 30s);
  EXPECT_EQ(carousel->currentIndex(), 0);
  carousel->showBanner(1);
  EXPECT_EQ(carousel->currentIndex(), 1);
  // No time is advanced after showBanner(), so the full width of 22 has to be there at once.
  EXPECT_EQ(carousel->dots()->dotWidth(1), 22);
}

StudyRecentEntry entry(int page, int pages, const QString& description) {
  StudyRecentEntry e;
  e.book.id = 9;
  e.book.name = QStringLiteral("Heart and Circulation");
  e.book.description = description;
  e.page = page;
  e.pages = pages;
  return e;
}

// Progress is the page divided by the page count: 12 of 48 gives 0.25 and 48 of 48 gives 1.0. The
// second card has an empty description and false as its last argument, so both optional parts must
// be gone.
TEST_F(KitTest, ResumeCardFillsItsBarByPageAndRunsItsAction) {
  int resumed = 0;
  auto* quarter = show(new StudyResumeCard(entry(12, 48, QStringLiteral("Cardiac cycle")),
                                           [&resumed] { ++resumed; }, true));
  EXPECT_DOUBLE_EQ(quarter->progress(), 0.25);
  EXPECT_TRUE(quarter->showsDescription());
  EXPECT_TRUE(quarter->showsDownloaded());
  EXPECT_EQ(quarter->pageText(), QStringLiteral("Page 12 of 48"));
  vexa::ui::testing::tap(quarter);
  EXPECT_EQ(resumed, 1);

  auto* full = show(new StudyResumeCard(entry(48, 48, QString()), [] {}, false));
  EXPECT_DOUBLE_EQ(full->progress(), 1.0);
  EXPECT_FALSE(full->showsDescription());
  EXPECT_FALSE(full->showsDownloaded());
}

TEST_F(KitTest, ModuleCardsAlternateWarmAndCoolAndCountSubjects) {
  ModuleModel bare;
  bare.name = QStringLiteral("Anatomy");
  ModuleModel withSubjects = bare;
  withSubjects.subjects.append(Subjects{});
  withSubjects.subjects.append(Subjects{});
  // Even positions are warm and odd ones cool, counting from 0.
  const bool warm[] = {true, false, true, false};
  for (int position = 0; position < 4; ++position) {
    auto* card = show(new ModuleCardWidget(position, bare));
    ASSERT_TRUE(card->emblem());
    EXPECT_EQ(card->emblem()->isWarm(), warm[position]) << position;
    EXPECT_FALSE(card->showsSubjectCount());
  }
  EXPECT_TRUE(show(new ModuleCardWidget(0, withSubjects))->showsSubjectCount());
  // A card without a module is still a valid widget and reports itself as a placeholder.
  EXPECT_TRUE(show(new ModuleCardWidget(0, std::nullopt))->isPlaceholder());
}

}  // namespace
}  // namespace talvo
