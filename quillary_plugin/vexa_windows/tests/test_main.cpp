#include <gtest/gtest.h>

#include <QGuiApplication>

// The platform thread of these tests is the main thread with a Qt application on it, as in
// the shipped program. A GUI application, because the clipboard bridge needs one; ctest runs
// it on the offscreen platform.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
