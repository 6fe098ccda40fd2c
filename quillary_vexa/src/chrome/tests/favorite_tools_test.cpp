/*
 * Drives the favourites bar and its manager sheet with a preferences object that sits on an
 * in-memory store and a virtual clock. A test seeds favourites through ux, settles, then shows a
 * widget and finds its parts by key. Taps come back through callbacks that fill recalled or raise
 * the managed and closed counters, while edits made in the sheet are read back from ux. The
 * settling between a change and its check matters, because both the clock and the Qt event queue
 * may still hold work that the change started.
 */
#include "chrome/favorite_tools.h"
#include "testing/memory_ux_store.h"
#include "model/ux_preferences.h"
#include "tool_chrome_support.h"
#include "utils/virtual_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;
using T = QuillaryTool;

// A whole width gains ".0", but 0.75 keeps both its decimals, so the text is not simply rounded to
// one place.
TEST(FavoriteTextTest, WidthsKeepAFractionalDigit) {
  EXPECT_EQ(quillaryFavoriteWidthText(2), "2.0");
  EXPECT_EQ(quillaryFavoriteWidthText(2.5), "2.5");
  EXPECT_EQ(quillaryFavoriteWidthText(0.75), "0.75");
  EXPECT_EQ(quillaryFavoriteWidthText(40), "40.0");
}

class FavoriteToolsTest : public ToolChromeTest {
 protected:
  void SetUp() override {
    ToolChromeTest::SetUp();
    store = std::make_shared<MemoryQuillaryUxStore>(clock);
    // Store and preferences share one clock, so a single flush covers work that either has queued
    // on it.
    ux = std::make_unique<QuillaryUxPreferences>(store, clock);
    (void)ux->load();
    // The result of load() is dropped, so this flush and the pump give loading its chance to
    // finish before a test adds favourites.
    clock.flush();
    pumpEvents();
  }
  void TearDown() override {
    // Widgets were handed ux as a raw pointer, so the base tears down its part before ux is
    // released.
    ToolChromeTest::TearDown();
    ux.reset();
  }
  // The clock goes first, so that events posted by the work it runs are delivered by the pump in
  // the same call.
  void settle() {
    clock.flush();
    pumpEvents();
  }
  // Starts from the tool's default style and replaces just colour and width, so two calls with the
  // same arguments compare equal. The recall check relies on that.
  QuillaryToolFavorite favorite(T tool, quint32 color, double width = 2) const {
    QuillaryToolStyle style = quillaryDefaultToolStyle(tool);
    style.color = color;
    style.width = width;
    return {tool, style};
  }
  // Each call builds a new bar from the current preferences, which is why tests call it again
  // after a change. Without a list, inputs.tools stays unset; with one, the bar is limited to
  // those tools.
  QuillaryFavoriteTools* showBar(std::optional<QList<T>> tools = std::nullopt) {
    return showOnPage<QuillaryFavoriteTools>([=, this](QWidget* parent) {
      QuillaryFavoriteTools::Inputs inputs;
      inputs.preferences = preferences.get();
      inputs.ux = ux.get();
      inputs.onRecall = [this](QuillaryToolFavorite f) { recalled.push_back(f); };
      inputs.onManage = [this] { ++managed; };
      inputs.tools = tools;
      return new QuillaryFavoriteTools(inputs, parent);
    });
  }
  QuillaryFavoriteToolsManager* showSheet() {
    return sheet_ = showOnPage<QuillaryFavoriteToolsManager>([this](QWidget* parent) {
      auto* sheet = new QuillaryFavoriteToolsManager({.preferences = preferences.get(), .ux = ux.get(),
                                                      .onClose = [this] { ++closed; }},
                                                     parent);
      sheet->setMinimumSize(420, 400);
      return sheet;
    });
  }
  // The search is limited to the sheet shown last, because a test may call showSheet() several
  // times and every sheet uses the same keys.
  QWidget* inSheet(const QString& key) const { return findByKey(sheet_, key); }
  QWidget* saveButton() const { return inSheet("quillary-favorites-save"); }

  QuillaryFavoriteToolsManager* sheet_ = nullptr;

  talvo::VirtualClock clock;
  std::shared_ptr<MemoryQuillaryUxStore> store;
  std::unique_ptr<QuillaryUxPreferences> ux;
  std::vector<QuillaryToolFavorite> recalled;
  int managed = 0;
  int closed = 0;
};

TEST_F(FavoriteToolsTest, BarNumbersSupportedFavouritesWithoutGaps) {
  ux->addFavorite(favorite(T::marker, 0xFFFFFF00));
  ux->addFavorite(favorite(T::pen, 0xFF295CDB));
  ux->addFavorite(favorite(T::tape, 0xFF238B72, 1.5));
  settle();
  // The marker is stored first but is not in this list, so pen becomes number 1 and tape number 2.
  // The hand is listed but has no favourite, so it adds no tile.
  QuillaryFavoriteTools* bar = showBar(QList<T>{T::pen, T::tape, T::hand});
  ASSERT_EQ(bar->shown().size(), 2u);
  QWidget* first = findByKey(bar, "quillary-favorite-1");
  QWidget* second = findByKey(bar, "quillary-favorite-2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(findByKey(bar, "quillary-favorite-3"), nullptr);
  EXPECT_EQ(first->toolTip(), "Pen · 2.0 · Blue");
  EXPECT_EQ(second->toolTip(), "Study tape · 1.5 · Green");
  EXPECT_EQ(qobject_cast<QLabel*>(findByKey(second, "quillary-favorite-number"))->text(), "2");
  tap(second);
  ASSERT_EQ(recalled.size(), 1u);
  EXPECT_EQ(recalled[0], favorite(T::tape, 0xFF238B72, 1.5));
}

TEST_F(FavoriteToolsTest, EmptyBarInvitesToSave) {
  QuillaryFavoriteTools* bar = showBar();
  QWidget* hint = findByKey(bar, "quillary-favorites-empty");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(hint)->text(), "Save your favorite tools");
}

TEST_F(FavoriteToolsTest, RecalledFavouriteIsOutlinedUntilTheWidthChanges) {
  const QuillaryToolFavorite pen = favorite(T::pen, 0xFF295CDB, 4);
  ux->addFavorite(pen);
  settle();
  // Being stored is not enough for an outline: the current tool and style must equal the
  // favourite.
  EXPECT_FALSE(findByKey(showBar(), "quillary-favorite-1")->property("selected").toBool());
  (void)preferences->recall(pen.tool, pen.style);
  pumpEvents();
  EXPECT_TRUE(findByKey(showBar(), "quillary-favorite-1")->property("selected").toBool());
  // Width 3 against the stored 4 is enough to break the match, though tool and colour are
  // unchanged.
  patch(T::pen, {.width = 3});
  EXPECT_FALSE(findByKey(showBar(), "quillary-favorite-1")->property("selected").toBool());
}

TEST_F(FavoriteToolsTest, LongPressManagesInsteadOfRecalling) {
  ux->addFavorite(favorite(T::pen, 0xFF295CDB));
  settle();
  auto* tile = qobject_cast<QPushButton*>(findByKey(showBar(), "quillary-favorite-1"));
  ASSERT_NE(tile, nullptr);
  QTest::mousePress(tile, Qt::LeftButton);
  // The press is held in real time, since qWait runs the Qt event loop; the extra 100 ms leaves
  // room for a late timer.
  QTest::qWait(QuillaryFavoriteTools::kLongPressMs + 100);
  QTest::mouseRelease(tile, Qt::LeftButton);
  pumpEvents();
  EXPECT_EQ(managed, 1);
  // The release that ends a long press must not count as a click too.
  EXPECT_TRUE(recalled.empty());
}

TEST_F(FavoriteToolsTest, SaveIsOfferedOnlyForANewSavableStyleBelowTheLimit) {
  showSheet();
  EXPECT_TRUE(saveButton()->isEnabled());
  tap(saveButton());
  settle();
  ASSERT_EQ(ux->favorites().size(), 1u);
  EXPECT_EQ(ux->favorites()[0], quillaryCurrentFavorite(*preferences));
  // The sheet rebuilt itself: the same style cannot be saved twice.
  EXPECT_FALSE(saveButton()->isEnabled());
  patch(T::pen, {.width = 6});
  showSheet();
  EXPECT_TRUE(saveButton()->isEnabled());

  // Just one favourite is stored here, so the limit cannot be the reason that these two tools are
  // refused.
  for (T tool : {T::select, T::hand}) {
    SCOPED_TRACE(quillaryName(tool));
    select(tool);
    showSheet();
    EXPECT_FALSE(saveButton()->isEnabled());
  }
  // The marker's style is not stored yet, which leaves the full list as the one reason for the
  // disabled button below.
  select(T::marker);
  // One favourite was saved above, so starting at 1 adds seven more and reaches eight. Putting i
  // into the colour keeps them distinct, from 0xFF000001 to 0xFF000007.
  for (int i = 1; i < kQuillaryFavoriteLimit; ++i) ux->addFavorite(favorite(T::pen, 0xFF000000 + i));
  settle();
  ASSERT_EQ(ux->favorites().size(), 8u);
  showSheet();
  EXPECT_FALSE(saveButton()->isEnabled());
}

TEST_F(FavoriteToolsTest, FailedWriteOffersRetryUntilAWriteSucceeds) {
  showSheet();
  // The sheet is already open when the write fails, so the error has to appear in it without
  // reopening.
  store->setRefuseWrites(true);
  ux->addFavorite(favorite(T::pen, 0xFF295CDB));
  settle();
  ASSERT_NE(inSheet("quillary-favorites-error"), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(inSheet("quillary-favorites-error"))->text(), "Could not save preferences.");
  QWidget* retry = inSheet("quillary-favorites-retry");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(qobject_cast<QPushButton*>(retry)->text(), "Retry");
  // Writes must be accepted again before the tap, or the retry would fail like the first attempt.
  store->setRefuseWrites(false);
  tap(retry);
  settle();
  EXPECT_EQ(inSheet("quillary-favorites-error"), nullptr);
  EXPECT_EQ(inSheet("quillary-favorites-retry"), nullptr);
}

TEST_F(FavoriteToolsTest, RowsMoveAndRemoveWithinTheirEnds) {
  ux->addFavorite(favorite(T::pen, 0xFF202634));
  ux->addFavorite(favorite(T::marker, 0xFFFFFF00));
  ux->addFavorite(favorite(T::tape, 0xFF238B72));
  settle();
  showSheet();
  // Looks the row up afresh on every call, because the sheet rebuilds after a change and an
  // earlier pointer may be stale. Rows count from 0, while the tiles of the bar count from 1.
  const auto button = [this](int row, const char* key) {
    return findByKey(inSheet(QStringLiteral("quillary-favorite-row-%1").arg(row)), QString::fromLatin1(key));
  };
  EXPECT_FALSE(button(0, "favorite-earlier")->isEnabled());
  EXPECT_TRUE(button(0, "favorite-later")->isEnabled());
  EXPECT_TRUE(button(2, "favorite-earlier")->isEnabled());
  EXPECT_FALSE(button(2, "favorite-later")->isEnabled());
  // Badges: white on graphite, black on yellow.
  EXPECT_TRUE(findByKey(inSheet("quillary-favorite-row-0"), "quillary-favorite-badge")->styleSheet().contains("#ffffff"));
  EXPECT_TRUE(findByKey(inSheet("quillary-favorite-row-1"), "quillary-favorite-badge")->styleSheet().contains("#000000"));
  // Moving pen one place later turns pen, marker, tape into marker, pen, tape.
  tap(button(0, "favorite-later"));
  settle();
  EXPECT_EQ(ux->favorites()[0].tool, T::marker);
  EXPECT_EQ(ux->favorites()[1].tool, T::pen);
  tap(button(2, "favorite-remove"));
  settle();
  ASSERT_EQ(ux->favorites().size(), 2u);
  EXPECT_EQ(inSheet("quillary-favorite-row-2"), nullptr);
  // With tape gone, pen in row 1 is the last row and can no longer move later.
  EXPECT_FALSE(button(1, "favorite-later")->isEnabled());
  tap(inSheet("quillary-heading-close"));
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace quillary_vexa::testing
