// The signed-in home at 500 wide (bottom bar) and the library at 1280 wide (rail) in a real
// window under Xvfb, in English and Arabic (right to left), over the fake backend; the
// screenshots land in the build folder for a person to look at.
#include "screens/main_screen/tests/shell_host.h"
#include "theme/talvo_fonts.h"
#include "widgets/image_cache.h"

#include <QFileInfo>

namespace talvo::testing {
namespace {

void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class MainWindow : public ShellTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
    offlineRecords = {Json{{"book_id", 9}}};
    images = std::make_unique<AppImageCache>(
        QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    AppImageCache::setInstance(images.get());
  }
  void TearDown() override {
    ShellTest::TearDown();
    AppImageCache::setInstance(nullptr);
    images.reset();
  }
  std::unique_ptr<AppImageCache> images;
  void shoot(const QString& name) {
    // Covers and banners arrive over the network.
    wait(1500);
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/main_") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
};

TEST_P(MainWindow, HomeOnANarrowWindowAndLibraryOnAWideOne) {
  openShell({500, 900});
  EXPECT_EQ(window->layoutDirection(),
            locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  AppBloc::cartCubit().addItem([] {
    Books book;
    book.id = 2;
    book.name = QStringLiteral("Organic Reactions Workbook");
    book.price = QStringLiteral("120");
    return book;
  }());
  settle();
  EXPECT_FALSE(shell->scaffold() == nullptr);
  EXPECT_EQ(shell->bottomBar()->objectName(), QStringLiteral("mobile-nav"));
  shoot(QStringLiteral("home"));

  resize({1280, 800});
  selectPage(5);
  ASSERT_TRUE(waitFor([this] { return library() && library()->recent().has_value(); }));
  shoot(QStringLiteral("library"));
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
