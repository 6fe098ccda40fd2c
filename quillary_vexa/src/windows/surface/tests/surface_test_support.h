/*
 * Puts a real document surface in a shown window and joins it to an engine double, so that tests
 * can send input events and look at what reached the engine. Events go from the helpers through
 * QApplication to the surface and its input owner, and come out as channel calls that the double
 * records and answers with replies set beforehand. What the surface reports comes back through
 * callbacks into plain vectors and an error counter. Replies arrive asynchronously, so a test
 * calls settle() between sending input and checking its effect.
 */
#pragma once

#include "controller/native_command.h"
#include "testing/fake_editor.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "vexa/ui/environment.h"
#include "windows/image_crop.h"
#include "windows/scene.h"
#include "windows/stroke_input.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/tests/scene_test_support.h"
#include "windows/text_clipboard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillary_vexa::testing_support {

// The parameters are taken by value because the coroutine can outlive its caller: its frame then
// keeps the channel, method and argument alive while the reply is pending.
inline QCoro::Task<V> surfaceSend(std::shared_ptr<vexa::AppMethodChannel> channel,
                                  std::string method, V argument) {
  co_return co_await invokeNative(std::move(channel), std::move(method), std::move(argument));
}

// A shown 1000 × 1100 surface over three 936 × 1000 pages, so the fit is exactly scale 1 with
// the camera at (0, 0): page n's rectangle is (32, 16 + 1016 (n - 1)) sized 936 × 1000. The
// input owner is the real one over the engine double.
class SurfaceFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 5;
  using Engine = testing::FakeQuillaryEngine;

  // The pointer is copied into clipboardService and moved into the services further down, so a
  // derived fixture can still reach the clipboard the surface was given.
  explicit SurfaceFixture(std::shared_ptr<WindowsClipboard> clipboard = nullptr)
      : engine(hub), clipboardService(clipboard) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(
        hub.appMessenger(), Engine::editorChannel(kEditor), &vexa::appMethodCodec());
    // Default replies for a whole stroke are in place before any input: beginning gives gesture 7,
    // and preview and extension give a scene at revision 3, the revision makeOwner() reports as
    // current.
    answer("beginStroke", V(vexa::EncodableMap{{V("gestureId"), V(int64_t(7))}}));
    answer("strokePreview", sceneValue());
    answer("extendStroke", sceneValue());
    environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    environment.setScope(&window);
    window.resize(1000, 1100);
    // The pages and the owner come before inputs() is applied, since inputs() copies both into
    // what the surface receives.
    for (char id : {'a', 'b', 'c'}) pages.push_back(page(id));
    owner = makeOwner();
    WindowsDocumentSurfaceServices services;
    services.environment = &environment;
    services.clipboard = std::move(clipboard);
    surface = new WindowsDocumentSurface(services, &window);
    surface->setGeometry(0, 0, 1000, 1100);
    surface->apply(inputs());
    // Tests move keyboard focus, which Qt grants only in an active window, so setup waits for
    // exposure and activation.
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
  }

  ~SurfaceFixture() override {
    // The surface goes first, while everything its callbacks capture is alive. Left to its parent
    // window, it would be destroyed after the vectors, which are declared later than the window
    // and so die earlier.
    delete surface;
    surface = nullptr;
  }

  static V sceneValue(int64_t revision = 3) {
    SceneReply reply;
    reply.revision = revision;
    reply.size = {936, 1000};
    return reply.value();
  }

  static WindowsSurfacePage page(char id) {
    WindowsSurfacePage page;
    page.size = QSizeF(936, 1000);
    page.scene = WindowsScene::decode(sceneValue(), nullptr);
    // The id is the letter repeated 32 times, so the three pages have distinct ids of equal
    // length.
    page.id = QString(32, QChar(id));
    return page;
  }

  QuillaryNativeCommand native() {
    // The command captures its own shared pointer instead of the fixture, so a copy of it keeps
    // the channel alive.
    auto shared = channel;
    return [shared](std::string method, V argument) {
      return surfaceSend(shared, std::move(method), std::move(argument));
    };
  }

  std::shared_ptr<WindowsSurfaceInputOwner> makeOwner() {
    WindowsSurfaceInputOwner::Callbacks callbacks;
    callbacks.stateRevision = [] { return int64_t(3); };
    callbacks.native = native();
    // Read at each call, unlike the copy in inputs(): the owner sees a change to the pages at
    // once, the surface after the next apply().
    callbacks.pages = [this] { return pages; };
    callbacks.canDraw = [] { return true; };
    callbacks.refresh = [] {};
    callbacks.error = [this](std::exception_ptr) { ++errors; };
    callbacks.selectTool = [this] { return selectTool; };
    callbacks.holdDuration = [] { return std::chrono::milliseconds(0); };
    callbacks.textBoxTool = [] { return false; };
    callbacks.startTextBox = [](int, QPointF) -> QCoro::Task<void> { co_return; };
    callbacks.timers = &clock;
    return WindowsSurfaceInputOwner::create(std::move(callbacks));
  }

  // A snapshot of the pages, the owner and the tool as they are now. After changing one of them, a
  // test has to apply a new set for the surface to see it.
  WindowsDocumentSurfaceInputs inputs() {
    WindowsDocumentSurfaceInputs in;
    in.pages = pages;
    in.visiblePages = [this](const std::vector<int>& shown, double scale, int) {
      reports.emplace_back(shown, scale);
    };
    in.inputOwner = owner;
    in.drawingEnabled = true;
    in.selectToolActive = selectTool;
    in.cropChanged = [this](const WindowsImageCrop& crop) { crops.push_back(crop); };
    // The parameter hides the member of the same name, hence the explicit this.
    in.selectionBounds = [this](std::optional<QRectF> bounds) { this->bounds.push_back(bounds); };
    in.error = [this](std::exception_ptr) { ++errors; };
    return in;
  }

  std::string name() const { return Engine::editorChannel(kEditor); }
  void answer(const std::string& method, V value) {
    engine.answerValue(name(), method, std::move(value));
  }
  std::size_t count(const std::string& method) const { return engine.callsTo(method).size(); }
  // Lets the engine double's queued replies arrive. A lifted stroke is waited for until it
  // committed or cancelled, however slow the machine: the owner holds back a press that comes
  // before that, and a step's change of inputs would then end it before it began.
  void settle() {
    const talvo::SharedTask<void> idle = owner->settle();
    // The second condition lets a test settle in the middle of a stroke, without waiting for an
    // idle state that needs the pointer lifted.
    EXPECT_TRUE(talvo::testing::pumpUntil([&] { return idle.isDone() || strokeUnderThePointer(); }));
    talvo::testing::pumpFor(std::chrono::milliseconds(30));
  }
  bool strokeUnderThePointer() const { return owner->gesture() && owner->gesture()->accepting(); }

  // Mouse events at fractional positions, as a precise mouse delivers them.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // sendEvent delivers synchronously, so the surface has handled the event when this returns;
    // what the engine answers still needs settle().
    QMouseEvent event(type, at, surface->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(surface, &event);
  }
  void click(QPointF at) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }

  void pen(QEvent::Type type, QPointF at, bool eraser = false) {
    QPointingDevice* device = eraser ? &eraserDevice : &penDevice;
    const bool pressed = type != QEvent::TabletRelease;
    // Pressure is 0.5 while the pen is down and 0 on release. The release still names the left
    // button as its cause but lists no button as held.
    QTabletEvent event(type, device, at, surface->mapToGlobal(at), pressed ? 0.5 : 0, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::LeftButton, pressed ? Qt::LeftButton : Qt::NoButton);
    QApplication::sendEvent(surface, &event);
  }

  void wheel(QPoint pixels, Qt::KeyboardModifiers modifiers, QPointF at = {500, 500}) {
    // The distance goes in as the pixel delta and the angle delta stays empty, as with a
    // high-resolution touchpad.
    QWheelEvent event(at, surface->mapToGlobal(at), pixels, QPoint(), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &event);
  }

  // The points added to the returned sequence are sent when it is committed or destroyed.
  QTest::QTouchEventWidgetSequence touch() { return QTest::touchEvent(surface, touchscreen); }

  // Declared first because the engine and the channel are built on it; members are destroyed in
  // reverse order, so it also outlives them.
  vexa::MessageHub hub;
  Engine engine;
  std::shared_ptr<WindowsClipboard> clipboardService;  // null: the system clipboard
  std::shared_ptr<vexa::AppMethodChannel> channel;
  talvo::VirtualClock clock;
  vexa::ui::Environment environment;
  QWidget window;
  std::vector<WindowsSurfacePage> pages;
  std::shared_ptr<WindowsSurfaceInputOwner> owner;
  WindowsDocumentSurface* surface = nullptr;
  bool selectTool = false;
  std::vector<std::pair<std::vector<int>, double>> reports;
  std::vector<std::optional<QRectF>> bounds;
  std::vector<WindowsImageCrop> crops;
  int errors = 0;
  QPointingDevice* touchscreen = QTest::createTouchDevice();
  QPointingDevice penDevice{QStringLiteral("pen"),
                            9001,
                            QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position,
                            1,
                            2};
  QPointingDevice eraserDevice{QStringLiteral("eraser"),
                               9002,
                               QInputDevice::DeviceType::Stylus,
                               QPointingDevice::PointerType::Eraser,
                               QInputDevice::Capability::Position,
                               1,
                               2};
};

}  // namespace quillary_vexa::testing_support
