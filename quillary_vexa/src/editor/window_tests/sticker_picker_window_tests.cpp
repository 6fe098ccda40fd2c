// The sticker picker in a bottom sheet over the editor in a real window under Xvfb, in English
// and Arabic: the pack list, and the grid of the Animals pack. The screenshots land in the
// build folder.

#include "chrome/icons.h"
#include "chrome/sticker_picker.h"
#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"
#include "model/stickers.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Keeps the event loop turning for the given real time, which settle() does not promise. Each pass
// handles events for at most about 5 ms, so the total can run slightly over; with 0 it returns at
// once.
void pumpEvents(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class StickerPickerWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Skipping here leaves the test body out, but TearDown() still runs, so it must cope with assets
  // that were never set.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    QuillarySymbolIcon::setAssets(&assets_);
    QuillarySticker::setAssets(&assets_);
  }
  // Both classes hold a pointer to assets_, which dies with the fixture. Clearing them here keeps
  // that pointer from reaching into the next test.
  void TearDown() override {
    QuillarySticker::setAssets(nullptr);
    QuillarySymbolIcon::setAssets(nullptr);
  }
  QString locale() const { return QString::fromLatin1(GetParam()); }

  // Opens the picker the way the editor's insert action does: a bottom sheet at 84 % of the
  // height whose picker closes it with the chosen sticker's id.
  QuillaryStickerPicker* openSheet(EditorTestHost& host, QuillaryEditor* editor) {
    QPointer<QuillaryEditor> held(editor);
    // The cast drops the fraction: with a navigator 760 high, 0.84 gives 638.4 and the sheet
    // becomes 638 high.
    const int height = static_cast<int>(0.84 * host.navigator->height());
    auto builder = [held, height](QWidget* parent) -> QWidget* {
      auto* sheet = new QWidget(parent);
      sheet->setObjectName(QStringLiteral("sticker-sheet"));
      sheet->setFixedHeight(height);
      // A plain child widget paints no background of its own, so without this the content behind
      // the sheet would show through.
      sheet->setAutoFillBackground(true);
      auto* column = new QVBoxLayout(sheet);
      column->setContentsMargins(0, 8, 0, 0);
      QuillaryStickerPicker::Inputs inputs;
      inputs.configuration = held->inputs().configuration;
      // The picker works on the editor's own preferences, not on a copy, so the editor has to
      // outlive it.
      inputs.uxPreferences = &held->uxPreferences();
      // Looks up the route when a sticker is chosen, not when the sheet is built. The id passed to
      // close() becomes the result that sheet_ records.
      inputs.onSelected = [sheet](const QuillarySticker& sticker) {
        if (auto* route = vexa::ui::Route::of(sheet)) route->close(sticker.id());
      };
      // Closes without a sticker id, which sets a dismissed sheet apart from one where a sticker
      // was chosen.
      inputs.onClose = [sheet] {
        if (auto* route = vexa::ui::Route::of(sheet)) route->close();
      };
      QWidget* picker = new QuillaryStickerPicker(inputs, sheet);
      // The column takes the widget that _trackTransient() returns, which need not be the picker
      // itself. That is why the picker is searched for by key at the end.
      column->addWidget(held->_trackTransient(picker, false));
      return sheet;
    };
    // The probe is stored in the fixture because the sheet closes long after this method has
    // returned, and the test then reads the result from it.
    sheet_ = vexa::ui::testing::observe(vexa::ui::showModalBottomSheet(editor, builder));
    host.settle();
    return findByKey<QuillaryStickerPicker>(host.navigator, QStringLiteral("quillary-sticker-picker"));
  }

  // Settles, gives the window 300 ms of real time to paint, settles again and then writes the
  // picture, for example reader_stickers_en.png.
  void shot(EditorTestHost& host, const char* name) {
    host.settle();
    pumpEvents(300);
    host.settle();
    const QString path = QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/%1_%2.png").arg(QLatin1String(name), locale());
    EXPECT_FALSE(vexa::ui::testing::screenshot(host.root.get(), path).isNull());
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }

  vexa::FolderAssetBundle assets_{QUILLARY_VEXA_ASSETS};
  std::shared_ptr<vexa::ui::testing::TaskProbe<QVariant>> sheet_;
};

// Follows one path through the picker: the pack list first, then the grid of one pack, then a tap
// on a sticker that closes the sheet with its id.
TEST_P(StickerPickerWindowTest, PackListThenAnimalsGridThenChoosing) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 760)});
  QuillaryEditor* editor = host.show();
  host.settle();
  ASSERT_TRUE(editor->ready());
  QuillaryStickerPicker* picker = openSheet(host, editor);
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->showsGrid());
  EXPECT_EQ(picker->layoutDirection(), locale() == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
  shot(host, "reader_stickers");

  // The row must be scrolled into view before it can be found and tapped. The index depends on the
  // order of the packs, so a pack added before this one may call for a new number.
  picker->content()->scrollToIndex(14);
  host.settle();
  QWidget* animals = findByKey(picker, QStringLiteral("sticker-pack-open-fluent-animals"));
  ASSERT_NE(animals, nullptr);
  tap(animals);
  host.settle();
  ASSERT_TRUE(picker->showsGrid());
  // Tied to the contents of the bundled pack: adding or removing one of its stickers changes this
  // number.
  EXPECT_EQ(picker->displayedStickers().size(), 48u);
  shot(host, "reader_stickers_animals");

  // The key is "sticker-" followed by the sticker's id, the same id the sheet must return below.
  QWidget* cat = findByKey(picker, QStringLiteral("sticker-fluent-cat_3d"));
  ASSERT_NE(cat, nullptr);
  tap(cat);
  host.settle();
  pumpEvents(300);
  host.settle();
  // Checked with an assertion because the next line reads the value, which is there once the sheet
  // has closed.
  ASSERT_TRUE(sheet_->done);
  EXPECT_EQ(sheet_->value->toString(), "fluent-cat_3d");
}

INSTANTIATE_TEST_SUITE_P(Locales, StickerPickerWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
