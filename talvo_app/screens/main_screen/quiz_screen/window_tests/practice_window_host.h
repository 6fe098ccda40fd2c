#pragma once

// The practice window tests' host: the practice pages' host in English or Arabic with the
// app's fonts and image cache, and `shoot` for a screenshot in the build folder.

#include "screens/main_screen/quiz_screen/tests/practice_host.h"

#include "theme/talvo_fonts.h"
#include "widgets/image_cache.h"

#include <QFileInfo>

namespace talvo::testing {

inline void waitMs(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class PracticeWindowHost : public PracticeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    locale = QString::fromLatin1(GetParam());
    PracticeTest::SetUp();
    loadTalvoFonts(*bundle);
    images = std::make_unique<AppImageCache>(QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    AppImageCache::setInstance(images.get());
  }
  void TearDown() override {
    PracticeTest::TearDown();
    AppImageCache::setInstance(nullptr);
    images.reset();
  }
  void shoot(const QString& name) {
    waitMs(800);  // images arrive over the network
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale + QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
  std::unique_ptr<AppImageCache> images;
};

}  // namespace talvo::testing
