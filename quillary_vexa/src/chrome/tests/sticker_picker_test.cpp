/*
 * Drives the sticker picker in a test window, with preferences kept in an in-memory store and time
 * on a virtual clock. A test shows the picker, acts on it through taps, search text or direct
 * calls, and reads the outcome from the displayed stickers, from widgets found by key, and from
 * the lists that the host callbacks fill. Changes reach the widgets through the clock and the Qt
 * event queue, so settle() has to come between an action and the checks that depend on it. The
 * asset bundles are set through static functions and so outlast a picker; the fixture sets them
 * before each test and clears them after it.
 */
#include "chrome/icons.h"
#include "chrome/sticker_picker.h"
#include "chrome_test_support.h"
#include "model/ux_preferences.h"
#include "testing/memory_ux_store.h"
#include "utils/virtual_clock.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/lazy_list.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;

// Keeps the order of the stickers, so comparisons check the sequence as well as the members.
QStringList namesOf(const std::vector<QuillarySticker>& stickers) {
  QStringList names;
  for (const QuillarySticker& sticker : stickers) names << sticker.name();
  return names;
}

class StickerPickerTest : public ChromeWindowTest {
 protected:
  void SetUp() override {
    ChromeWindowTest::SetUp();
    // These hand over the address of a bundle the fixture owns, which is why TearDown sets both
    // back to null before the fixture goes away.
    QuillarySymbolIcon::setAssets(&assets_);
    QuillarySticker::setAssets(&assets_);
    store = std::make_shared<MemoryQuillaryUxStore>(clock);
    ux = std::make_unique<QuillaryUxPreferences>(store, clock);
    (void)ux->load();
    settle();
  }
  // The base class tears down first, while the preferences and assets given to the picker still
  // exist. The preferences go next, ahead of the store and clock they were built with.
  void TearDown() override {
    ChromeWindowTest::TearDown();
    ux.reset();
    QuillarySticker::setAssets(nullptr);
    QuillarySymbolIcon::setAssets(nullptr);
  }
  // The clock goes first, so that widget events posted by its tasks are delivered by the pump in
  // the same call.
  void settle() {
    clock.flush();
    pumpEvents();
  }
  // Each call builds a new picker and points `picker` at it, so key() searches the latest one
  // only. The `selected` and `closed` records are not reset and carry over from one call to the
  // next within a test.
  QuillaryStickerPicker* show(QSize size = QSize(560, 640)) {
    picker = showOnPage<QuillaryStickerPicker>([this](QWidget* parent) {
      QuillaryStickerPicker::Inputs inputs;
      inputs.onSelected = [this](const QuillarySticker& sticker) { selected << sticker.id(); };
      inputs.onClose = [this] { ++closed; };
      inputs.uxPreferences = ux.get();
      return new QuillaryStickerPicker(inputs, parent);
    });
    picker->setFixedSize(size);
    settle();
    return picker;
  }
  QWidget* key(const QString& name) const { return findByKey(picker, name); }
  void type(const QString& text) {
    picker->setSearchText(text);
    settle();
  }

  // Declared ahead of the store and the preferences, which are constructed with it, so it is
  // destroyed after them.
  talvo::VirtualClock clock;
  std::shared_ptr<MemoryQuillaryUxStore> store;
  std::unique_ptr<QuillaryUxPreferences> ux;
  vexa::FolderAssetBundle assets_{QUILLARY_VEXA_ASSETS};
  QuillaryStickerPicker* picker = nullptr;
  QStringList selected;
  int closed = 0;
};

TEST_F(StickerPickerTest, SectionPackAndQueryDecideWhatIsShown) {
  // One row sets up a state and lists what must follow. A query of blanks counts as no query: the
  // pack list stays, with no grid, no displayed stickers and no empty text. A query that matches
  // nothing does switch to the grid, with the centred text.
  struct Case {
    const char* locale;
    const char* section;
    const char* openPack;  // null: none
    const char* query;
    int count;
    bool grid;
    const char* empty;  // the centred text, or null when the content shows
  };
  const Case cases[] = {
      {"en", "recent", nullptr, "", 0, true, "No matching stickers"},
      {"en", "favorites", nullptr, "", 0, true, "No matching stickers"},
      {"en", "all", nullptr, "animals", 48, true, nullptr},
      {"en", "all", nullptr, "cat", 2, true, nullptr},
      {"en", "all", "fluent-animals", "face", 47, true, nullptr},
      {"en", "all", "fluent-animals", "", 48, true, nullptr},
      {"en", "all", nullptr, "   ", 0, false, nullptr},
      {"en", "all", nullptr, "no such sticker", 0, true, "No matching stickers"},
      {"ar", "all", nullptr, "حيوانات", 48, true, nullptr},
      {"ar", "all", nullptr, "قلم", 1, true, nullptr},
      {"ar", "recent", nullptr, "", 0, true, "لا توجد ملصقات مطابقة"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " / " + (c.openPack ? c.openPack : "-") + " / " + c.query + " / " + c.locale);
    // The language is set before show(), so the picker is built in it from the start.
    environment->setLocale(QString::fromLatin1(c.locale));
    show();
    // The section comes before the pack because choosing a section chip closes an open pack.
    picker->chooseSection(QString::fromLatin1(c.section));
    if (c.openPack) picker->openPack(QString::fromLatin1(c.openPack));
    type(QString::fromUtf8(c.query));
    EXPECT_EQ(static_cast<int>(picker->displayedStickers().size()), c.count);
    EXPECT_EQ(picker->showsGrid(), c.grid);
    EXPECT_EQ(picker->emptyText(), c.empty ? QString::fromUtf8(c.empty) : QString());
    auto* empty = qobject_cast<QLabel*>(key("sticker-empty"));
    EXPECT_EQ(empty->isVisible(), c.empty != nullptr);
    // The grid has one item per sticker, while the pack list has 19 entries whatever the displayed
    // count, which is 0 there.
    if (!c.empty) EXPECT_EQ(picker->content()->itemCount(), c.grid ? c.count : 19);
    EXPECT_EQ(key("sticker-search-clear")->isVisible(), !QString::fromUtf8(c.query).trimmed().isEmpty());
  }
}

TEST_F(StickerPickerTest, CatFindsBothCatsAndPenShowsTranslated) {
  show();
  type("Cat");
  // The query is held in lower case, so the capital typed here makes no difference.
  EXPECT_EQ(picker->query(), "cat");
  EXPECT_EQ(namesOf(picker->displayedStickers()), QStringList({"Cat", "Smiling Cat With Heart-Eyes"}));
  environment->setLocale(QStringLiteral("ar"));
  show();
  type("قلم");
  ASSERT_EQ(picker->displayedStickers().size(), 1u);
  // The id is the same in every language; only the name shown in the tooltip is translated.
  EXPECT_EQ(picker->displayedStickers()[0].id(), "fluent-pen_3d");
  EXPECT_EQ(key("sticker-fluent-pen_3d")->toolTip(), "قلم");
}

TEST_F(StickerPickerTest, SearchingInsideAnOpenPackKeepsItsTitleAndBackKeepsTheMatches) {
  show();
  // The list builds widgets only for entries in view, so the animals entry has to be scrolled to
  // before key() can find its button.
  picker->content()->scrollToIndex(14);
  settle();
  ASSERT_NE(key("sticker-pack-open-fluent-animals"), nullptr);
  tap(key("sticker-pack-open-fluent-animals"));
  settle();
  ASSERT_EQ(picker->openPackId(), QString("fluent-animals"));
  type("face");
  EXPECT_EQ(picker->displayedStickers().size(), 47u);
  EXPECT_EQ(qobject_cast<QLabel*>(key("sticker-picker-title"))->text(), "Animals");
  tap(key("sticker-picker-back"));
  settle();
  EXPECT_FALSE(picker->openPackId().has_value());
  EXPECT_EQ(picker->displayedStickers().size(), 47u);
  EXPECT_EQ(qobject_cast<QLabel*>(key("sticker-picker-title"))->text(), "Stickers");
  // A chip, even the selected one, closes a pack and keeps the search.
  picker->openPack(QStringLiteral("fluent-animals"));
  tap(key("sticker-section-all"));
  settle();
  EXPECT_FALSE(picker->openPackId().has_value());
  EXPECT_EQ(picker->query(), "face");
}

TEST_F(StickerPickerTest, HeaderOnlyFromTwoHundredTenPixelsAndCloseCallsTheHost) {
  // The two heights sit on either side of the limit: at 209 the header is hidden, at 210 it shows.
  show(QSize(560, 209));
  EXPECT_FALSE(key("sticker-picker-header")->isVisible());
  EXPECT_FALSE(key("sticker-picker-close")->isVisible());
  show(QSize(560, 210));
  ASSERT_TRUE(key("sticker-picker-close")->isVisible());
  tap(key("sticker-picker-close"));
  EXPECT_EQ(closed, 1);
}

TEST_F(StickerPickerTest, PackListBuildsOnlyVisibleEntriesWithFiveThumbnailsEach) {
  // At this height the 19 entries do not all fit, which is what lets the built count be checked as
  // smaller than the item count.
  show(QSize(560, 500));
  vexa::ui::LazyListView* list = picker->content();
  ASSERT_FALSE(picker->showsGrid());
  EXPECT_EQ(list->itemCount(), 19);
  EXPECT_LT(list->builtCount(), 19);
  QWidget* first = list->itemWidget(0);
  ASSERT_NE(first, nullptr);
  int thumbnails = 0;
  // The prefix picks out the thumbnails of this entry and passes over its other buttons, such as
  // one that opens the pack.
  for (auto* button : first->findChildren<QPushButton*>()) thumbnails += button->objectName().startsWith("sticker-original-0-");
  EXPECT_EQ(thumbnails, 5);
  EXPECT_EQ(findByKey(first, "sticker-favorite-original-0-0"), nullptr);
}

TEST_F(StickerPickerTest, GridFavoriteButtonAppendsThenRemovesAndStopsAtSixtyFour) {
  // Added before the picker exists, so the cat tapped later must come second: favorites keep the
  // order in which they were added.
  ux->toggleStickerFavorite(QStringLiteral("fluent-dog_3d"));
  show();
  picker->openPack(QStringLiteral("fluent-animals"));
  settle();
  tap(key("sticker-favorite-fluent-cat_3d"));
  settle();
  EXPECT_EQ(ux->favoriteStickers(), QStringList({"fluent-dog_3d", "fluent-cat_3d"}));
  EXPECT_TRUE(key("sticker-favorite-fluent-cat_3d")->property("selected").toBool());
  EXPECT_EQ(key("sticker-favorite-fluent-cat_3d")->toolTip(), "Remove favorite");
  picker->chooseSection(QStringLiteral("favorites"));
  settle();
  EXPECT_EQ(namesOf(picker->displayedStickers()), QStringList({"Dog", "Cat"}));
  tap(key("sticker-favorite-fluent-cat_3d"));
  settle();
  EXPECT_EQ(namesOf(picker->displayedStickers()), QStringList({"Dog"}));

  // Fill the list to its limit; a further one is refused and nothing changes.
  for (size_t pack : {13u, 15u}) {
    // A toggle takes out an id that is already in the list, so these two packs must hold neither
    // the dog, which is the one favorite left, nor the cat, whose refusal is tested below.
    for (const QuillarySticker& sticker : quillaryBuiltInStickerPacks()[pack].stickers()) {
      // The size check stops the filling at the limit, so the setup does not itself rely on the
      // refusal under test.
      if (ux->favoriteStickers().size() < kQuillaryFavoriteStickerLimit) ux->toggleStickerFavorite(sticker.id());
    }
  }
  ASSERT_EQ(ux->favoriteStickers().size(), kQuillaryFavoriteStickerLimit);
  picker->chooseSection(QStringLiteral("all"));
  picker->openPack(QStringLiteral("fluent-animals"));
  settle();
  tap(key("sticker-favorite-fluent-cat_3d"));
  settle();
  EXPECT_EQ(ux->favoriteStickers().size(), kQuillaryFavoriteStickerLimit);
  EXPECT_FALSE(ux->favoriteStickers().contains("fluent-cat_3d"));
}

TEST_F(StickerPickerTest, TapChoosesAndLongPressInThePackListTogglesTheFavorite) {
  show();
  tap(key("sticker-original-0-1"));
  EXPECT_EQ(selected, QStringList({"original-0-1"}));
  QPointer<QWidget> thumbnail = key("sticker-original-0-0");
  QTest::mousePress(thumbnail, Qt::LeftButton);
  // The hold runs in real time, not on the virtual clock, and goes 100 ms past the threshold so
  // that the long press has fired before the release.
  QTest::qWait(QuillaryStickerPicker::kLongPressMs + 100);
  // The favourite change rebuilds the list, so the pressed thumbnail may be gone by the release.
  if (thumbnail) QTest::mouseRelease(thumbnail, Qt::LeftButton);
  settle();
  EXPECT_EQ(ux->favoriteStickers(), QStringList({"original-0-0"}));
  // Still only the earlier tap: a press that toggled the favorite must not choose the sticker as
  // well.
  EXPECT_EQ(selected, QStringList({"original-0-1"}));
}

TEST_F(StickerPickerTest, RecentFollowsThePreferencesAndSkipsUnknownIds) {
  show();
  picker->chooseSection(QStringLiteral("recent"));
  settle();
  // The unknown id is used between two known ones, so skipping it must leave neither a gap nor an
  // extra item. The latest use comes first, which puts original-2-0 ahead of the cat.
  ux->useSticker(QStringLiteral("fluent-cat_3d"));
  ux->useSticker(QStringLiteral("a-sticker-no-longer-in-the-catalog"));
  ux->useSticker(QStringLiteral("original-2-0"));
  settle();
  EXPECT_EQ(namesOf(picker->displayedStickers()), QStringList({"Study Essentials 1", "Cat"}));
  EXPECT_EQ(picker->content()->itemCount(), 2);
  type("cat");
  EXPECT_EQ(namesOf(picker->displayedStickers()), QStringList({"Cat"}));
}

TEST_F(StickerPickerTest, MissingPictureShowsTheUnavailableSymbolAndStaysSelectable) {
  vexa::InMemoryAssetBundle nothing;
  // The empty bundle is a local, swapped in before show() so that the cells are built without
  // pictures. The fixture's bundle is put back further down, and a second show() builds cells that
  // have them.
  QuillarySticker::setAssets(&nothing);
  show();
  picker->openPack(QStringLiteral("fluent-animals"));
  settle();
  QWidget* cell = key("sticker-fluent-cat_3d");
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->property("imageUnavailable").toBool());
  EXPECT_NE(findByKey(cell, "sticker-image-unavailable"), nullptr);
  tap(cell);
  EXPECT_EQ(selected, QStringList({"fluent-cat_3d"}));
  QuillarySticker::setAssets(&assets_);
  show();
  picker->openPack(QStringLiteral("fluent-animals"));
  settle();
  EXPECT_FALSE(key("sticker-fluent-cat_3d")->property("imageUnavailable").toBool());
}

TEST_F(StickerPickerTest, AnotherPreferencesObjectTakesOverTheSubscription) {
  show();
  picker->chooseSection(QStringLiteral("favorites"));
  auto otherStore = std::make_shared<MemoryQuillaryUxStore>(clock);
  auto other = std::make_unique<QuillaryUxPreferences>(otherStore, clock);
  (void)other->load();
  settle();
  // Starting from the current inputs keeps the callbacks, so the preferences object is the only
  // thing that changes.
  QuillaryStickerPicker::Inputs inputs = picker->inputs();
  inputs.uxPreferences = other.get();
  picker->setInputs(inputs);
  // A change in the old object must no longer reach the picker; the one in the new object below
  // must.
  ux->toggleStickerFavorite(QStringLiteral("fluent-cat_3d"));
  settle();
  EXPECT_TRUE(picker->displayedStickers().empty());
  other->toggleStickerFavorite(QStringLiteral("fluent-dog_3d"));
  settle();
  EXPECT_EQ(namesOf(picker->displayedStickers()), QStringList({"Dog"}));
  EXPECT_EQ(picker->content()->itemCount(), 1);
  // The picker holds a plain pointer to `other`, a local of this test. The window therefore goes
  // first; left to TearDown, it would outlast the preferences.
  window.reset();
  other.reset();
}

}  // namespace
}  // namespace quillary_vexa::testing
