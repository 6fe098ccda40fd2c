/*
 * Keeps the primary screen's logical density in one atomic value, so that any thread can read x
 * and y as a matching pair without a lock. A startup hook records the screen and subscribes to
 * changes, and each change of density or of primary screen stores a new pair. Readers check the
 * range, and a test override takes precedence over the recorded value.
 */
#include "windows/screen_text_dpi.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>

#include "desktop/error.h"

namespace quillary::windows {
namespace {

// x in the high half, y in the low half; 0 means no screen.
std::atomic<uint64_t> recordedDpi{0};
std::atomic<uint64_t> testDpi{0};
std::atomic<bool> testDpiSet{false};

// Narrowing to 32 bits first keeps a negative y from spilling its sign bits into x's half.
uint64_t pack(int64_t x, int64_t y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

void storeScreen(QScreen* screen) {
  if (!screen) {
    recordedDpi.store(0);
    return;
  }
  const double x = screen->logicalDotsPerInchX();
  const double y = screen->logicalDotsPerInchY();
  // Non-finite or huge values are kept out of range so the reader refuses them.
  auto whole = [](double v) -> int64_t {
    return std::isfinite(v) && v >= 0 && v < 1e6 ? static_cast<int64_t>(std::lround(v)) : 0x7FFFFFFF;
  };
  uint64_t packed = pack(whole(x), whole(y));
  // A density that rounds to 0 by 0 would look like a missing screen, so it is stored as an
  // invalid one instead.
  if (packed == 0) packed = pack(0x7FFFFFFF, 0x7FFFFFFF);
  recordedDpi.store(packed);
}

QMetaObject::Connection screenConnection;

void followPrimaryScreen(QScreen* screen) {
  // Drops the former primary screen, whose later changes would otherwise overwrite the new one's
  // density.
  QObject::disconnect(screenConnection);
  if (screen) {
    screenConnection = QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qApp,
                                        [screen](qreal) { storeScreen(screen); });
  }
  storeScreen(screen);
}

void recordAtStartup() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) recordScreenTextDpi();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(recordAtStartup)

void recordScreenTextDpi() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  // Subscribes once per process; repeated calls then just refresh the recorded value.
  static bool following = false;
  if (!following) {
    following = true;
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, &followPrimaryScreen);
  }
  followPrimaryScreen(QGuiApplication::primaryScreen());
}

TextDeviceDpi screenTextDpi() {
  const uint64_t packed = testDpiSet.load() ? testDpi.load() : recordedDpi.load();
  if (packed == 0) throw Error("Native text device unavailable");
  const auto x = static_cast<int32_t>(packed >> 32);
  const auto y = static_cast<int32_t>(packed & 0xFFFFFFFF);
  if (x < 1 || x > 960 || y < 1 || y > 960) throw Error("Invalid native text device metrics");
  return {x, y};
}

void setScreenTextDpiForTesting(std::optional<TextDeviceDpi> dpi) {
  // The value goes in before the flag, so a reader that sees the flag newly set finds this
  // density.
  if (dpi) testDpi.store(pack(dpi->x, dpi->y));
  testDpiSet.store(dpi.has_value());
  if (dpi && dpi->x == 0 && dpi->y == 0) testDpi.store(0);
}

}  // namespace quillary::windows
