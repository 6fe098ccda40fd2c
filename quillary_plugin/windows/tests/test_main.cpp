#include <gtest/gtest.h>

#include <QApplication>

// The platform thread of these tests is the main thread with a Qt application on it, as in
// the shipped program; a widget application because the image picker is a dialog.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
