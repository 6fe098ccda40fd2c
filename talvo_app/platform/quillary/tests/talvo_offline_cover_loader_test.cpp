// The offline cover loader against the fake backend's image route: sizes, limits, refused
// addresses and the deadline.

#include "platform/quillary/talvo_offline_cover_loader.h"

#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using fake_backend::FakeBackend;
using testing::runTask;

// Checks how a cover is reduced to a small PNG, and the HTTPS download that feeds this step. The
// plain tests call the size and thumbnail functions directly with generated images. The loader
// tests put bytes into the fake backend, load them by address and look at the result and at the
// number of requests. One backend serves the whole suite, so scripted failures and the request log
// are cleared before each test. A virtual clock replaces the real one only where the deadline is
// tested.
QByteArray encoded(QSize size, const char* format = "png") {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(40, 90, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The CRC-32 that PNG chunks use, one bit at a time. When the lowest bit is set, 0u - 1u gives all
// ones and the polynomial is mixed in; otherwise the mask is zero. The cast to quint8 keeps bytes
// above 127 from being sign-extended.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= quint8(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG with another size in its header (and a header checksum that matches it).
QByteArray withHeaderSize(QByteArray png, quint32 width, quint32 height) {
  // Offsets count from the chunk's type: 4 bytes of type, then width at 4 and height at 8. The 13
  // data bytes end at 17, where the checksum stands.
  const int ihdr = png.indexOf("IHDR");
  // Writes the value with its highest byte first, as PNG wants it: 40000 becomes 00 00 9C 40.
  auto put = [&png](int at, quint32 value) {
    for (int i = 0; i < 4; ++i) png[at + i] = char(value >> (24 - 8 * i));
  };
  put(ihdr + 4, width);
  put(ihdr + 8, height);
  // Must come last, since the checksum covers the type and the new sizes, 17 bytes in all.
  put(ihdr + 17, crc32(png.mid(ihdr, 17)));
  return png;
}

QSize sizeOf(const QByteArray& png) { return QImage::fromData(png, "PNG").size(); }

class OfflineCoverLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    // Static, so the server is started once for the suite. The images stay in its state between
    // tests, and serving a name again replaces the earlier bytes.
    backend_ = new FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }
  void SetUp() override {
    backend_->clearFailures();
    backend_->clearRequestLog();
  }

  // Serves `bytes` at an address of its own.
  static QString serve(const std::string& name, const QByteArray& bytes) {
    backend_->withState([&](fake_backend::BackendState& state) {
      // The type is announced as image/png whatever the bytes are, so the loader cannot rely on
      // the header to spot a wrong body.
      state.avatars[name] = {"image/png", bytes.toStdString()};
    });
    return QString::fromStdString(backend_->origin() + "/media/avatars/" + name);
  }

  TalvoOfflineCoverLoaderSettings settings(TimerFactory* timers = nullptr) {
    TalvoOfflineCoverLoaderSettings settings;
    // The backend's certificate comes from a test authority, which the loader must be told to
    // accept.
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    settings.timers = timers;
    return settings;
  }

  static size_t requests() { return backend_->requestLog().size(); }

  static FakeBackend* backend_;
};

FakeBackend* OfflineCoverLoaderTest::backend_ = nullptr;

TEST(OfflineCoverSize, ScalesIntoTheBoxWithoutEnlarging) {
  struct Case {
    QSize source, expected;
  };
  // The smaller of the two factors applies to both sides, and it is at most 1. 3x3000 shrinks by
  // 0.06 to a width of 0.18, which is raised to 1. 129x181 shrinks by 128/129 to a height of
  // 179.6, which rounds to 180.
  const Case cases[] = {{{1280, 1800}, {128, 180}}, {{100, 100}, {100, 100}},
                        {{3, 3000}, {1, 180}},      {{3000, 3}, {128, 1}},
                        {{256, 180}, {128, 90}},    {{129, 181}, {128, 180}}};
  for (const Case& c : cases) EXPECT_EQ(offlineCoverSize(c.source), c.expected) << c.source.width();
}

TEST(OfflineCoverThumbnail, DecodesAnyFormatAndRefusesWhatCannotBeDecoded) {
  EXPECT_EQ(sizeOf(*offlineCoverThumbnail(encoded({1280, 1800}, "jpg"))), QSize(128, 180));
  EXPECT_EQ(sizeOf(*offlineCoverThumbnail(encoded({3, 3000}))), QSize(1, 180));
  EXPECT_FALSE(offlineCoverThumbnail(QByteArray("not an image at all")));
  EXPECT_FALSE(offlineCoverThumbnail(QByteArray()));
  // A small file that claims a canvas far beyond the allocation limit is refused undecoded.
  const QByteArray bomb = withHeaderSize(encoded({16, 16}), 40000, 40000);
  QBuffer probe;
  probe.setData(bomb);
  probe.open(QIODevice::ReadOnly);
  ASSERT_EQ(QImageReader(&probe).size(), QSize(40000, 40000));  // the header itself is sound
  EXPECT_FALSE(offlineCoverThumbnail(bomb));
}

TEST(OfflineCoverThumbnail, AThumbnailAbove64KiBIsRefused) {
  // Already the size of the box, so scaling cannot make it smaller. Its 23040 pixels are 92160
  // bytes of noise, which PNG can hardly compress.
  QImage noise(128, 180, QImage::Format_ARGB32);
  // A fixed seed gives the same picture, and so the same file size, on each run.
  quint32 seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, seed);
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "png");
  // Makes sure of the premise: with a smaller file the refusal below would prove nothing.
  ASSERT_GT(bytes.size(), kOfflineCoverPngLimit);
  EXPECT_FALSE(offlineCoverThumbnail(bytes));
}

TEST_F(OfflineCoverLoaderTest, LoadsAndScalesACover) {
  TalvoOfflineCoverLoader loader(settings());
  const std::optional<QByteArray> cover = runTask(loader.load(serve("large.png", encoded({1280, 1800}))));
  ASSERT_TRUE(cover);
  EXPECT_EQ(sizeOf(*cover), QSize(128, 180));
  EXPECT_LE(cover->size(), kOfflineCoverPngLimit);
  EXPECT_EQ(sizeOf(*runTask(loader.load(serve("small.png", encoded({100, 100}))))), QSize(100, 100));
}

TEST_F(OfflineCoverLoaderTest, TheBodyLimitIsThreeMiBExactly) {
  QByteArray exact = encoded({64, 64});
  // Zeros after the end of the PNG do not disturb decoding, so the file reaches exactly the limit
  // and is still a valid image.
  exact.append(QByteArray(kOfflineCoverBodyLimit - exact.size(), '\0'));  // after the image's end
  TalvoOfflineCoverLoader loader(settings());
  EXPECT_TRUE(runTask(loader.load(serve("exact.png", exact))));
  // One byte more is refused although the image in front of it is the same.
  EXPECT_FALSE(runTask(loader.load(serve("over.png", exact + '\0'))));
  // The same without a Content-Length: the limit is counted on the bytes read.
  fake_backend::ScriptedFailure chunked;
  chunked.chunked = true;
  backend_->scriptFailure("GET /media/avatars/{name}", chunked);
  EXPECT_TRUE(runTask(loader.load(serve("exact.png", exact))));
  EXPECT_FALSE(runTask(loader.load(serve("over.png", exact + '\0'))));
}

TEST_F(OfflineCoverLoaderTest, RefusedAddressesMakeNoRequest) {
  // This address would load; the variants below spoil one part each, so the image itself is not
  // the reason for the refusal.
  const QString good = serve("cover.png", encoded({20, 20}));
  QString http = good;
  http.replace(QLatin1String("https://"), QLatin1String("http://"));
  QString withUser = good;
  withUser.replace(QLatin1String("https://"), QLatin1String("https://student:secret@"));
  TalvoOfflineCoverLoader loader(settings());
  for (const QString& address : {http, withUser, QStringLiteral("https:///media/avatars/cover.png"),
                                 QStringLiteral("not a url"), QString()}) {
    EXPECT_FALSE(runTask(loader.load(address))) << address.toStdString();
  }
  // An empty log shows that the addresses are turned down before the backend gets a request, not
  // after a failed one.
  EXPECT_EQ(requests(), 0u);
}

TEST_F(OfflineCoverLoaderTest, FailedStatusesAndRedirectsAnswerNothing) {
  const QString address = serve("cover.png", encoded({20, 20}));
  TalvoOfflineCoverLoader loader(settings());
  for (int status : {302, 404, 500, 204}) {
    fake_backend::ScriptedFailure failure;
    failure.status = status;
    // A 204 answer carries no body, so only the other statuses get one.
    failure.body = status == 204 ? std::string() : std::string("x");
    backend_->scriptFailure("GET /media/avatars/{name}", failure);
    // Cleared in every round, so a count of 1 means that the loader neither retried nor followed
    // the redirect.
    backend_->clearRequestLog();
    EXPECT_FALSE(runTask(loader.load(address))) << status;
    EXPECT_EQ(requests(), 1u) << status;
  }
  EXPECT_FALSE(runTask(loader.load(serve("text.png", QByteArray("<html>no image</html>")))));
}

TEST_F(OfflineCoverLoaderTest, AStalledDownloadEndsAfterFiveSeconds) {
  const QByteArray image = encoded({20, 20});
  const QString address = serve("slow.png", image);
  fake_backend::ScriptedFailure stall;
  // The answer begins but stops after 10 bytes, so the connection is open and only the deadline
  // can end the wait.
  stall.stallAfterBytes = 10;
  backend_->scriptFailure("GET /media/avatars/{name}", stall);
  VirtualClock clock;
  TalvoOfflineCoverLoader loader(settings(&clock));
  // The outer optional tells whether the load has ended, the inner one whether it brought a cover.
  std::optional<std::optional<QByteArray>> result;
  // The lambda needs a name: its coroutine uses the captures after the first suspension, so the
  // closure must live until the task has ended.
  auto task = [&]() -> QCoro::Task<void> { result = co_await loader.load(address); };
  QCoro::Task<void> running = task();
  // Network work needs real time, while the deadline follows the virtual clock. Pumping first lets
  // the request get under way before that clock moves.
  testing::pumpFor(std::chrono::milliseconds(300));
  clock.advance(std::chrono::milliseconds(4900));
  testing::pumpFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(result);
  // 4900 and 100 make exactly 5000 ms, so the load ends here and not earlier.
  clock.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(testing::pumpUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  runTask(std::move(running));
}

}  // namespace
}  // namespace talvo
