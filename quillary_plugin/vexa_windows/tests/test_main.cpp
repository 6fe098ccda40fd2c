#include <gtest/gtest.h>

#include <QApplication>

// The platform thread of these tests is the main thread with a Qt application on it, as in
// the shipped program. A widget application, because the clipboard bridge needs a GUI and an
// editor's window is the view's widget; ctest runs it on the offscreen platform.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
