// The real X pointer driven through XTEST while Qt is not looking, as when the app is busy in
// the middle of a stroke.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "runner/program_entry.h"

namespace talvo::runner {
namespace {

using Sample = std::pair<int, int>;

class StrokeRecorder : public QWidget {
 public:
  bool held = false;
  std::vector<Sample> moves;  // global positions while the left button is held

 protected:
  void mousePressEvent(QMouseEvent* event) override { held = event->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent*) override { held = false; }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) {
      const QPoint at = event->globalPosition().toPoint();
      moves.emplace_back(at.x(), at.y());
    }
  }
};

// Every request before it has been carried out by the server, so its events are on their way.
void RoundTrip(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Leaves the button up and the pointer where it was, whatever the test did.
class PointerRestorer {
 public:
  PointerRestorer(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root) {
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (pointer != nullptr) {
      x_ = pointer->root_x;
      y_ = pointer->root_y;
      std::free(pointer);
    }
  }
  ~PointerRestorer() {
    if (pressed) xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, 0, root_, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, 0, root_, x_, y_, 0);
    RoundTrip(connection_);
    QTest::qWait(50);
  }
  PointerRestorer(const PointerRestorer&) = delete;
  PointerRestorer& operator=(const PointerRestorer&) = delete;

  bool pressed = false;

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
  int16_t x_ = 0;
  int16_t y_ = 0;
};

TEST(PointerMotion, EverySampleOfAStrokeQueuedWhileTheAppIsBusyArrivesInOrder) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* connection = x11->connection();
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
  if (xtest == nullptr || !xtest->present) GTEST_SKIP() << "the display has no XTEST extension";
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

  SetApplicationAttributes();
  StrokeRecorder page;
  page.setGeometry(100, 100, 400, 300);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  PointerRestorer restorer(connection, root);
  const QPoint origin = page.mapToGlobal(QPoint(0, 0));

  xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, 0, root, origin.x() + 20, origin.y() + 150,
                      0);
  xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, 0, root, 0, 0, 0);
  restorer.pressed = true;
  RoundTrip(connection);
  ASSERT_TRUE(QTest::qWaitFor([&page] { return page.held; }, 5000));
  page.moves.clear();

  // A V: down and up again, each sample somewhere new.
  constexpr int kSamples = 40;
  std::vector<Sample> expected;
  for (int i = 1; i <= kSamples; ++i) {
    const int x = origin.x() + 20 + 8 * i;
    const int y = origin.y() + 150 + 5 * (kSamples / 2 - std::abs(kSamples / 2 - i));
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, 0, root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    expected.emplace_back(x, y);
  }
  RoundTrip(connection);
  // Qt's reader thread queues them all before the main thread looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(QTest::qWaitFor([&page] { return page.moves.size() >= kSamples; }, 3000))
      << page.moves.size() << " of " << kSamples << " moves arrived";
  EXPECT_EQ(page.moves, expected);

  xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, 0, root, 0, 0, 0);
  restorer.pressed = false;
  RoundTrip(connection);
  EXPECT_TRUE(QTest::qWaitFor([&page] { return !page.held; }, 5000));
}

}  // namespace
}  // namespace talvo::runner
