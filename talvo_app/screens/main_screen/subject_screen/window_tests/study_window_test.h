#pragma once

// A browse page's test in a real window under Xvfb, once per language: the app's fonts and
// network images, and shots under build/screenshots/<name>_<language>.png for a person to
// look at.

#include "theme/talvo_fonts.h"
#include "widgets/image_cache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace talvo::testing {

inline void waitInWindow(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename PageFixture>
class StudyWindowTest : public PageFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    this->locale = QString::fromLatin1(this->GetParam());
    PageFixture::SetUp();
    loadTalvoFonts(*this->bundle);
    images = std::make_unique<AppImageCache>(QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    AppImageCache::setInstance(images.get());
  }
  void TearDown() override {
    PageFixture::TearDown();
    AppImageCache::setInstance(nullptr);
    images.reset();
  }
  void shoot(const QString& name) {
    waitInWindow(1200);  // covers arrive over the network
    this->settle();
    const QString path =
        QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + this->locale + QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(this->window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
  std::unique_ptr<AppImageCache> images;
};

}  // namespace talvo::testing
