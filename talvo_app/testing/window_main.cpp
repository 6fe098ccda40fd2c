#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// These tests need a real X display; without one they report "skipped" (77) to CTest.
int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return 77;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
