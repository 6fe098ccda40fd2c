/*
 * Lets a test act on widgets by sending mouse and key events straight to them. Taps, frame pumps
 * and timer advances then drain the event loop, so that deferred work is done before the test
 * looks; typing and key presses leave that to the caller. ensureApplication has to run before a
 * widget is made.
 */
#include "vexa/ui/testing/ui_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>

namespace vexa::ui::testing {

QApplication& ensureApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  // Qt reads the platform while QApplication is being constructed, so this must come first. A
  // value already in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they need static storage.
  static int argc = 1;
  static char name[] = "vexa_ui_tests";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);  // lives until exit
}

QWidget* tapAt(QWidget* window, QPoint windowPos) {
  // childAt gives null where no child covers the point; the window itself then takes the tap.
  QWidget* target = window->childAt(windowPos);
  if (!target) target = window;
  const QPoint local = target->mapFrom(window, windowPos);
  const QPointF global = window->mapToGlobal(QPointF(windowPos));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // The press may have closed or replaced what was there; release on the same widget when
  // it still exists, as the grab would.
  QPointer<QWidget> alive(target);
  if (alive) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(alive, &release);
  }
  pumpEvents();
  return alive;
}

QWidget* tap(QWidget* widget, std::optional<QPoint> pos) {
  QWidget* window = widget->window();
  const QPoint local = pos.value_or(widget->rect().center());
  return tapAt(window, widget->mapTo(window, local));
}

bool tapKey(const QWidget* root, const QString& key) {
  QWidget* found = findByKey(root, key);
  if (!found) return false;
  tap(found);
  return true;
}

void typeText(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(widget, key, modifiers);
}

void pumpEvents() {
  // One round can post work for the next, hence several. processEvents leaves deleteLater requests
  // made at this loop level pending, so they are sent explicitly.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

int pumpFrames(FrameScheduler& scheduler) {
  const int ran = scheduler.pumpFrames();
  pumpEvents();
  return ran;
}

void advance(ManualUiTimers& timers, std::chrono::milliseconds by) {
  timers.advance(by);
  pumpEvents();
}

QImage screenshot(QWidget* widget, const QString& path) {
  const QImage image = widget->grab().toImage();
  if (!path.isEmpty()) {
    // QImage::save does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path, "PNG");
  }
  return image;
}

}  // namespace vexa::ui::testing
