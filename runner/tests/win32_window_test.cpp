/*
 * Drives a real Qt window on X11 through creation, showing, theme changes and closing, and checks
 * both the widget and the properties other programs can read. RecordingWindow logs the two
 * lifecycle hooks, so their order can be compared. The TALVO_DARK variable stands in for the
 * desktop's colour preference and must be set before the step that reads it. A QApplication has to
 * exist before a window is created.
 */
#include "runner/win32_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "runner/x11_window_properties.h"

namespace talvo::runner {
namespace {

class RecordingWindow : public Win32Window {
 public:
  std::vector<std::string> calls;
  bool afterCreateResult = true;

 protected:
  bool AfterCreate() override {
    // Visibility is logged as 0 or 1, which proves that the hook runs while the window is still
    // hidden.
    calls.push_back("after-create visible=" + std::to_string(GetHandle()->isVisible()));
    return afterCreateResult;
  }
  void BeforeDestroy() override { calls.push_back("before-destroy"); }
};

class Win32WindowTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so a leftover value would reach the next test.
  void TearDown() override { ::unsetenv("TALVO_DARK"); }
};

TEST_F(Win32WindowTest, CreatesAHiddenWindowWithItsMarksAndMinimum) {
  ::setenv("TALVO_DARK", "1", 1);
  RecordingWindow window;
  ASSERT_TRUE(window.CreateTopLevel("Talvo", kMainWindowOrigin, kMainWindowSize));
  QWidget* widget = window.GetHandle();
  ASSERT_NE(widget, nullptr);
  // Creation first destroys whatever window there was, which always runs BeforeDestroy.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"before-destroy", "after-create visible=0"}));
  EXPECT_FALSE(widget->isVisible());
  EXPECT_EQ(widget->windowTitle(), "Talvo");
  EXPECT_EQ(widget->objectName(), "VEXA_RUNNER_WIN32_WINDOW");
  EXPECT_EQ(widget->size(), QSize(1280, 720));
  // WM_CLASS holds two NUL-terminated strings of 24 characters, 2 * 25 = 50 bytes. The explicit
  // length keeps the string from ending at the first NUL.
  EXPECT_EQ(ReadX11StringProperty(widget, "WM_CLASS"),
            std::string("VEXA_RUNNER_WIN32_WINDOW\0VEXA_RUNNER_WIN32_WINDOW\0", 50));
  EXPECT_EQ(ReadX11StringProperty(widget, "_GTK_THEME_VARIANT"), "dark");

  // The result is the visibility before the call, hence false now and true on the second call.
  EXPECT_FALSE(window.ShowNormal());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  EXPECT_TRUE(window.ShowNormal());
  // Deliberately below the minimum in both dimensions, so the size has to be clamped.
  widget->resize(200, 150);
  QTest::qWait(100);
  EXPECT_GE(widget->width(), 600);
  EXPECT_GE(widget->height(), 700);
  EXPECT_EQ(widget->minimumSize(), QSize(600, 700));
}

TEST_F(Win32WindowTest, TitleBarFollowsTheColourSchemeAndKeepsItWhenUnreadable) {
  ::setenv("TALVO_DARK", "0", 1);
  RecordingWindow window;
  ASSERT_TRUE(window.CreateTopLevel("Talvo", kMainWindowOrigin, kMainWindowSize));
  QWidget* widget = window.GetHandle();
  EXPECT_EQ(ReadX11StringProperty(widget, "_GTK_THEME_VARIANT"), "light");

  ::setenv("TALVO_DARK", "1", 1);
  QEvent change(QEvent::ThemeChange);
  // sendEvent delivers synchronously, so the property can be read on the next line.
  QApplication::sendEvent(widget, &change);
  EXPECT_EQ(ReadX11StringProperty(widget, "_GTK_THEME_VARIANT"), "dark");

  // No override and no desktop session to ask: the last hint stays.
  ::unsetenv("TALVO_DARK");
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // With a session bus the desktop might answer with its own preference, so the result would not
  // be predictable.
  if (bus.isEmpty()) {
    QApplication::sendEvent(widget, &change);
    EXPECT_EQ(ReadX11StringProperty(widget, "_GTK_THEME_VARIANT"), "dark");
  }
}

TEST_F(Win32WindowTest, ChildViewFillsTheClientAreaAndClosingDestroys) {
  RecordingWindow window;
  ASSERT_TRUE(window.CreateTopLevel("Talvo", kMainWindowOrigin, kMainWindowSize));
  // QPointer turns null when the widget is deleted, which the last check relies on.
  QPointer<QWidget> widget = window.GetHandle();
  auto* child = new QWidget();
  window.SetChildView(child);
  EXPECT_EQ(child->parentWidget(), widget);
  EXPECT_EQ(child->geometry(), widget->rect());
  window.ShowNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  widget->resize(900, 800);
  QTest::qWait(50);
  EXPECT_EQ(child->size(), widget->size());

  widget->close();
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(window.calls.back(), "before-destroy");
  // The handle is cleared at once, but the widget goes through deleteLater and needs the event
  // loop to run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return widget.isNull(); }, 2000));
}

TEST_F(Win32WindowTest, FailedAfterCreateIsReported) {
  RecordingWindow window;
  window.afterCreateResult = false;
  // The widget still exists after this failure; the destructor of `window` deletes it.
  EXPECT_FALSE(window.CreateTopLevel("Talvo", kMainWindowOrigin, kMainWindowSize));
}

}  // namespace
}  // namespace talvo::runner
