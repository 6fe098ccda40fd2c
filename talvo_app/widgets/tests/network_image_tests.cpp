/*
 * Tests how wide pictures are decoded and how the network image moves from loading to loaded or
 * failed. Requests go over HTTPS to a fake backend run by the fixture, through a cache owned by
 * the test, so both the phase and the number of requests can be checked. Because the transfers are
 * real, the tests pump events until the phase changes instead of stepping timers.
 */
#include "widgets/app_network_image.h"
#include "widgets/image_cache.h"

#include "design_system/talvo_motion.h"
#include "fake_backend/fake_backend.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

TEST(DecodeWidth, Table) {
  struct Case {
    std::optional<qreal> width;
    qreal ratio;
    std::optional<int> decoded;
  };
  // The result is width times ratio, 100 x 1.5 = 150, held between 1 and 2048: 5000 becomes 2048
  // and 0.2 becomes 1. A missing, infinite or zero width gives no decode width.
  const Case cases[] = {
      {100, 1.5, 150},
      {5000, 1, 2048},
      {std::nullopt, 1, std::nullopt},
      {std::numeric_limits<qreal>::infinity(), 2, std::nullopt},
      {0, 1, std::nullopt},
      {0.2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width.value_or(-1));
    EXPECT_EQ(decodeWidthFor(c.width, c.ratio), c.decoded);
  }
}

AppNetworkImage::Fields imageFields(QString url, std::optional<qreal> width = std::nullopt,
                                    std::optional<qreal> height = std::nullopt) {
  AppNetworkImage::Fields fields;
  fields.url = std::move(url);
  fields.width = width;
  fields.height = height;
  return fields;
}

// Limited to 10 seconds of real time. The condition is asked once more after the loop, so a change
// made by the last pump still counts.
bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) vexa::ui::testing::pumpEvents();
  return done();
}

class NetworkImage : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    backend.start();
    // The cache gets the backend's test authority file, which lets it verify the HTTPS connection.
    cache = std::make_unique<AppImageCache>(
        QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    window = std::make_unique<QWidget>();
    window->resize(600, 400);
    environment = new vexa::ui::Environment(window.get());
    environment->setScope(window.get());
    provideMotionTimers(window.get(), timers);
    column = new QVBoxLayout(window.get());
  }
  QString url(const char* path) const {
    return QString::fromStdString(backend.origin()) + QString::fromLatin1(path);
  }

  // Destroyed in reverse order: the window and its images go first, then the cache they point to,
  // and the backend last.
  fake_backend::FakeBackend backend;
  std::unique_ptr<AppImageCache> cache;
  vexa::ui::testing::ManualUiTimers timers;
  std::unique_ptr<QWidget> window;
  vexa::ui::Environment* environment = nullptr;
  QVBoxLayout* column = nullptr;
};

TEST_F(NetworkImage, CoverOverHttpsIsDecodedAtItsWidthOnce) {
  // With the ratio fixed at 1, a width of 48 decodes to 48 pixels whatever the screen is.
  environment->setDevicePixelRatio(1.0);
  AppNetworkImage::Fields fields = imageFields(url("/media/covers/book-1.png"), 48, 64);
  auto* first = new AppNetworkImage(fields, window.get(), cache.get());
  auto* second = new AppNetworkImage(fields, window.get(), cache.get());
  column->addWidget(first);
  column->addWidget(second);
  window->show();
  EXPECT_EQ(first->phase(), AppNetworkImage::Phase::loading);
  ASSERT_TRUE(waitUntil([&] { return first->phase() != AppNetworkImage::Phase::loading; }));
  ASSERT_EQ(first->phase(), AppNetworkImage::Phase::loaded);
  EXPECT_EQ(first->requestedDecodeWidth(), std::optional<int>(48));
  EXPECT_EQ(first->image().width(), 48);
  // Has no wait of its own: one request serves both widgets, so the second must be loaded by the
  // time the first is.
  EXPECT_EQ(second->phase(), AppNetworkImage::Phase::loaded);
  EXPECT_EQ(cache->requestsStarted(), 1);
  EXPECT_GT(cache->memoryBytes(), 0);

  // From memory at once.
  auto* third = new AppNetworkImage(fields, window.get(), cache.get());
  column->addWidget(third);
  third->show();
  // No events are pumped after the widget is created, so loaded here means the picture did not
  // wait for a transfer.
  EXPECT_EQ(third->phase(), AppNetworkImage::Phase::loaded);
  EXPECT_EQ(cache->requestsStarted(), 1);
}

TEST_F(NetworkImage, MissingPictureShowsTheFallbackOrTheErrorWidget) {
  auto* plain = new AppNetworkImage(imageFields(url("/media/covers/book-999999.png"), 120, 90), window.get(),
                                    cache.get());
  AppNetworkImage::Fields custom = imageFields(url("/media/covers/book-999999.png"), 60, 40);
  custom.errorWidget = [](QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("custom-error"));
    return w;
  };
  auto* withError = new AppNetworkImage(custom, window.get(), cache.get());
  column->addWidget(plain);
  column->addWidget(withError);
  window->show();
  ASSERT_TRUE(waitUntil([&] {
    return plain->phase() != AppNetworkImage::Phase::loading &&
           withError->phase() != AppNetworkImage::Phase::loading;
  }));
  EXPECT_EQ(plain->phase(), AppNetworkImage::Phase::failed);
  // Without an errorWidget there is no error view, but the failed image keeps its 120 by 90 size.
  EXPECT_EQ(plain->errorView(), nullptr);
  EXPECT_EQ(plain->size(), QSize(120, 90));
  ASSERT_NE(withError->errorView(), nullptr);
  EXPECT_EQ(withError->errorView()->objectName(), QStringLiteral("custom-error"));
  EXPECT_EQ(withError->errorView()->size(), QSize(60, 40));
}

TEST_F(NetworkImage, NoWidthInAnUnboundedParentDecodesAtFullSize) {
  auto* scroll = new QScrollArea(window.get());
  // Keeps the scroll area from stretching the row to its viewport, so the image gets no width from
  // outside.
  scroll->setWidgetResizable(false);
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  auto* image = new AppNetworkImage(imageFields(url("/media/covers/module-1.png")), row, cache.get());
  layout->addWidget(image);
  scroll->setWidget(row);
  column->addWidget(scroll);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return image->phase() != AppNetworkImage::Phase::loading; }));
  EXPECT_EQ(image->requestedDecodeWidth(), std::nullopt);
  ASSERT_EQ(image->phase(), AppNetworkImage::Phase::loaded);
  EXPECT_EQ(image->image().width(), 96);  // the served cover's own width
}

}  // namespace
}  // namespace talvo::testing
