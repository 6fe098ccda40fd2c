// The reader's update notice and host-action tiles in a real window under Xvfb, in English and
// Arabic; the screenshots land in the build folder for a person to look at.
#include "design_system/talvo_button.h"
#include "platform/quillary/ui/talvo_editor_symbol_icon.h"
#include "platform/quillary/ui/talvo_quillary_update_notice.h"
#include "platform/quillary/ui/talvo_reader_action.h"
#include "services/tests/release_policy_test_support.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_theme.h"
#include "utils/json.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo {
namespace {

using fake_backend::FakeBackend;
using quillary_vexa::QuillaryIconSymbol;

// Handles events for the whole time instead of sleeping, so that replies, coroutines and repaints
// go on meanwhile.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The launcher stays null, which stands for the desktop's browser. It is not reached in this test:
// installed build 100 equals the policy's latest build, so the attempts end before a launch.
TalvoQuillaryUpdateNotice::Options noticeOptions(const FakeBackend& server) {
  TalvoQuillaryUpdateNotice::Options o;
  o.client = testing::releasePolicyClient(server, QStringLiteral("100"));
  return o;
}

// Returns an empty window with its locale already in place. Content must be added afterwards,
// because the notice and the tiles read their strings and theme through the parent while being
// constructed.
std::unique_ptr<QWidget> window(const QString& locale, QSize size) {
  auto w = std::make_unique<QWidget>();
  auto* environment = new vexa::ui::Environment(w.get());
  environment->setLocale(locale);
  environment->setReducedMotion(true);
  environment->setScope(w.get());
  environment->attachWindow(w.get());
  w->resize(size);
  w->setAutoFillBackground(true);
  QPalette palette = w->palette();
  // The theme is looked up through the window itself, so this follows the environment's setup.
  palette.setColor(QPalette::Window, Theme::of(w.get()).colorScheme.surface);
  w->setPalette(palette);
  return w;
}

void shoot(QWidget* w, const QString& name) {
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
  const QImage image = vexa::ui::testing::screenshot(w, path);
  // Checks the image and then the file, so a capture that was taken but not written fails too.
  EXPECT_FALSE(image.isNull()) << name.toStdString();
  EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString();
}

// Gives up after ten seconds without reporting it. The callers then assert failed(), which stays
// false while an attempt is unfinished, so a hang still fails the test. The last wait leaves time
// for the failure text to be laid out and painted.
void settle(const TalvoQuillaryUpdateNotice& notice) {
  QElapsedTimer timer;
  timer.start();
  while (notice.opening() && timer.elapsed() < 10000) wait(20);
  wait(200);
}

TEST(ReaderNoticeWindow, Screenshots) {
  // Comes before the application is created, since Qt cannot open its X11 connection without a
  // display.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  vexa::ui::testing::ensureApplication();
  // Declared before the registry that points to it, so it is destroyed after it. Fonts and icons
  // are both in place before the first widget is made.
  vexa::FolderAssetBundle assets(TALVO_TEST_ASSET_DIR);
  loadTalvoFonts(assets);
  vexa::ui::IconRegistry icons(&assets);
  vexa::ui::IconRegistry::setInstance(&icons);
  FakeBackend server;
  server.start();
  // The installed build is already the latest: every attempt fails.
  testing::setReleasePolicy(server, Json{{"platform", "windows"}, {"enabled", true},
                                         {"minimum_build", 0}, {"latest_build", 100},
                                         {"notice_enabled", true},
                                         {"store_url", "https://127.0.0.1/#downloads"}});

  // Two scenes per language give four screenshots, each with the locale at the end of its name.
  for (const QString locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    const bool ar = locale == QLatin1String("ar");
    {
      auto w = window(locale, QSize(900, 640));
      auto* layout = new QVBoxLayout(w.get());
      layout->setContentsMargins(0, 0, 0, 0);
      auto* notice = new TalvoQuillaryUpdateNotice(false, noticeOptions(server), w.get());
      layout->addWidget(notice);
      w->show();
      wait(100);
      notice->button()->fields().onPressed();
      settle(*notice);
      ASSERT_TRUE(notice->failed());
      // The window is 900 wide and the button expands, so only the page's width limit keeps it
      // within 460.
      EXPECT_LE(notice->button()->width(), 460);
      EXPECT_EQ(notice->layoutDirection(), ar ? Qt::RightToLeft : Qt::LeftToRight);
      shoot(w.get(), QStringLiteral("reader_update_notice_") + locale);
    }
    {
      auto w = window(locale, QSize(480, 420));
      auto* layout = new QVBoxLayout(w.get());
      layout->setContentsMargins(16, 16, 16, 16);
      layout->setSpacing(8);
      auto* notice = new TalvoQuillaryUpdateNotice(true, noticeOptions(server), w.get());
      layout->addWidget(notice);
      layout->addWidget(new TalvoReaderAction(
          {&talvoEditorSymbolGlyph(QuillaryIconSymbol::cloud),
           ar ? QStringLiteral("مذاكرة دون إنترنت") : QStringLiteral("Study offline"),
           ar ? QStringLiteral("احفظ نسخة مشفّرة على هذا الجهاز")
              : QStringLiteral("Keep an encrypted copy on this device"),
           [] {}},
          w.get()));
      // Kept in a variable for the chevron check below; its empty callback makes it the disabled
      // tile of the pair.
      auto* disabled = new TalvoReaderAction(
          {&talvoEditorSymbolGlyph(QuillaryIconSymbol::reading),
           ar ? QStringLiteral("إصدارات الملاحظات") : QStringLiteral("Note versions"),
           ar ? QStringLiteral("راجع نسخة محفوظة دون تغيير ملاحظاتك الحالية.")
              : QStringLiteral("Review a saved version without changing your current notes."),
           {}},
          w.get());
      layout->addWidget(disabled);
      // Takes up the spare height, so the notice and the tiles stay together at the top.
      layout->addStretch();
      w->show();
      wait(100);
      notice->button()->fields().onPressed();
      settle(*notice);
      ASSERT_TRUE(notice->failed());
      EXPECT_EQ(disabled->chevron()->isMirrored(), ar);
      shoot(w.get(), QStringLiteral("reader_actions_") + locale);
    }
  }
  // The registry is a local of this test, so the global pointer is cleared before it goes out of
  // scope.
  vexa::ui::IconRegistry::setInstance(nullptr);
}

}  // namespace
}  // namespace talvo
