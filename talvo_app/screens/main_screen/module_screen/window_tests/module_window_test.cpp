// The module page's subjects tab with its continue-reading cards, and the options sheet of a
// folder, in a real window under Xvfb, in English and Arabic (right to left), over the fake
// backend; the screenshots land in the build folder for a person to look at.
#include "screens/main_screen/module_screen/tests/module_host.h"
#include "theme/talvo_fonts.h"
#include "utils/error_reporting.h"
#include "vexa/ui/toasts.h"
#include "widgets/image_cache.h"

#include <QFileInfo>

namespace talvo::testing {
namespace {

void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ModuleWindow : public ModuleTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    locale = QString::fromLatin1(GetParam());
    ModuleTest::SetUp();
    loadTalvoFonts(*bundle);
    images = std::make_unique<AppImageCache>(QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    AppImageCache::setInstance(images.get());
  }
  void TearDown() override {
    ModuleTest::TearDown();
    AppImageCache::setInstance(nullptr);
    images.reset();
  }
  void shoot(const QString& name) {
    wait(1200);  // covers arrive over the network
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale + QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
  std::unique_ptr<AppImageCache> images;
};

TEST_P(ModuleWindow, SubjectsWithRecentBooksAndAFolderSheet) {
  signIn();
  QList<StudyRecentEntry> entries;
  for (qint64 id : {1, 2}) {
    StudyRecentEntry entry;
    entry.book.id = id;
    entry.book.subjectId = 1;
    entry.book.name = id == 1 ? QStringLiteral("Organic Chemistry Notes") : QStringLiteral("Reaction Mechanisms");
    entry.page = 12 * int(id);
    entry.pages = 48;
    entries.append(entry);
  }
  positions->entries = entries;
  openModule(1, 0, {560, 1000});
  ASSERT_TRUE(waitFor([this] { return screen->content()->recentCards().size() == 1; }));
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  shoot(QStringLiteral("module_subjects"));

  runTask(screen->folders().createFolder(1, QStringLiteral("Revision sheets")));
  const Subjects folder = folderNamed(QStringLiteral("Revision sheets"));
  ASSERT_NE(folder.id, 0);
  runTask(screen->_addFilesToFolder(folder, {{writeFile(QStringLiteral("week-1.pdf"), "%PDF-1"), QStringLiteral("week-1.pdf"), 6}}));
  vexa::ui::ToastHost::of(screen).hideCurrentSnackBar();
  screen->content()->selectTab(true);
  detach(screen->_showFolderOptions(folder), QStringLiteral("options"));
  ASSERT_TRUE(waitFor([this] { return vexa::ui::testing::findByKey<QWidget>(window.get(), QStringLiteral("ModuleFolderOptions")); }));
  shoot(QStringLiteral("module_folder_options"));
  navigator->maybePop();
  settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, ModuleWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
