#pragma once

// The real X keyboard and pointer driven through XTEST, so that keys and clicks reach the
// program as a student's do: through the X server, the window's focus and Qt's own delivery.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QPoint>
#include <QString>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

namespace quillary_vexa::testing {

// X keysyms the tests press.
inline constexpr xcb_keysym_t kKeyEscape = 0xff1b;
inline constexpr xcb_keysym_t kKeyReturn = 0xff0d;
inline constexpr xcb_keysym_t kKeyLeft = 0xff51;
inline constexpr xcb_keysym_t kKeyShift = 0xffe1;
inline constexpr xcb_keysym_t kKeyControl = 0xffe3;
inline constexpr xcb_keysym_t kKeyAlt = 0xffe9;
inline constexpr xcb_keysym_t kKeyH = 0x0068;
inline constexpr xcb_keysym_t kKeyI = 0x0069;
inline constexpr xcb_keysym_t kKeyY = 0x0079;
inline constexpr xcb_keysym_t kKeyZ = 0x007a;

class XTestInput {
 public:
  XTestInput() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_) return;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!xtest || !xtest->present) {
      connection_ = nullptr;
      return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    firstKeycode_ = setup->min_keycode;
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    if (mapping) {
      perKeycode_ = mapping->keysyms_per_keycode;
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
      keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
      std::free(mapping);
    }
  }
  // Nothing stays held, whatever the test did.
  ~XTestInput() {
    if (!connection_) return;
    if (buttonHeld_) fake(XCB_BUTTON_RELEASE, 1);
    for (const uint8_t code : keysHeld_) fake(XCB_KEY_RELEASE, code);
    roundTrip();
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  bool available() const { return connection_ != nullptr; }

  void moveTo(QPoint global) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        int16_t(global.x()), int16_t(global.y()), 0);
    roundTrip();
  }
  void press() {
    fake(XCB_BUTTON_PRESS, 1);
    buttonHeld_ = true;
    roundTrip();
  }
  void release() {
    fake(XCB_BUTTON_RELEASE, 1);
    buttonHeld_ = false;
    roundTrip();
  }
  void click(QPoint global) {
    moveTo(global);
    QTest::qWait(30);
    press();
    QTest::qWait(30);
    release();
  }
  // A left-button stroke through the points, each sample left to Qt before the next.
  void stroke(const std::vector<QPoint>& points, int sampleMs = 12) {
    if (points.empty()) return;
    moveTo(points.front());
    QTest::qWait(sampleMs);
    press();
    for (const QPoint& point : points) {
      QTest::qWait(sampleMs);
      moveTo(point);
    }
    QTest::qWait(sampleMs);
    release();
  }
  // The last keysym pressed with the ones before it held; false when the keyboard lacks one.
  bool chord(std::initializer_list<xcb_keysym_t> keys) { return sendChord(keys, true); }
  // Types printable ASCII without shift (lower-case letters, digits, space, '.', ',') and
  // '\n' as Return, each key pressed and released and then `gapMs` left to Qt, as a typist's
  // keys come; with a gap of 0 the keys are queued and reach the app at once, as typed on while
  // the app is busy. False at the first character the keyboard lacks.
  bool type(const QString& text, int gapMs = 15) {
    for (const QChar c : text) {
      const xcb_keysym_t key = c == QLatin1Char('\n') ? kKeyReturn : xcb_keysym_t(c.unicode());
      if (!sendChord({key}, false)) return false;
      if (gapMs > 0) QTest::qWait(gapMs);
    }
    if (gapMs == 0) flushQueued();
    return true;
  }

  // Queued input: nothing lets Qt look between the events, so they all reach the app at once,
  // as from a student writing fast while the app is busy. flushQueued() hands them over.
  void queueStroke(const std::vector<QPoint>& points) {
    if (points.empty()) return;
    moveTo(points.front());
    press();
    for (std::size_t i = 1; i < points.size(); ++i) moveTo(points[i]);
    release();
  }
  bool queueChord(std::initializer_list<xcb_keysym_t> keys) { return sendChord(keys, false); }
  // Lets Qt's reader thread take everything sent before the app next looks.
  void flushQueued() {
    roundTrip();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

 private:
  bool sendChord(std::initializer_list<xcb_keysym_t> keys, bool letQtLook) {
    std::vector<uint8_t> codes;
    for (const xcb_keysym_t key : keys) {
      const std::optional<uint8_t> code = keycodeOf(key);
      if (!code) return false;
      codes.push_back(*code);
    }
    for (const uint8_t code : codes) {
      fake(XCB_KEY_PRESS, code);
      keysHeld_.push_back(code);
    }
    roundTrip();
    if (letQtLook) QTest::qWait(20);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
      fake(XCB_KEY_RELEASE, *code);
      keysHeld_.pop_back();
    }
    roundTrip();
    return true;
  }
  std::optional<uint8_t> keycodeOf(xcb_keysym_t key) const {
    if (perKeycode_ == 0) return std::nullopt;
    for (size_t at = 0; at < keysyms_.size(); ++at) {
      if (keysyms_[at] == key) return uint8_t(firstKeycode_ + at / perKeycode_);
    }
    return std::nullopt;
  }
  void fake(uint8_t type, uint8_t detail) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, 0, 0, 0);
  }
  // Every request before it has been carried out by the server.
  void roundTrip() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t firstKeycode_ = 0;
  uint8_t perKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::vector<uint8_t> keysHeld_;
  bool buttonHeld_ = false;
};

}  // namespace quillary_vexa::testing
