/*
 * Gives the tests their event-loop helpers, an app project, the program's entry point and a
 * printer for replies. The helpers process Qt events, so they rely on the QApplication that main
 * creates before running the tests.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace vexa::testing {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

void Spin(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

VexaProject TestAppProject(const std::string& assetsPath) {
  return VexaProject(assetsPath, "", VEXA_TEST_APP_PATH);
}

}  // namespace vexa::testing

int main(int argc, char** argv) {
#ifdef VEXA_WINDOW_TESTS
  // Checked before QApplication is built, since constructing it without a reachable display can
  // abort the process.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("no DISPLAY: window tests skipped\n");
    return 77;
  }
#endif
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace vexa {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MethodReply. The order of kinds must match the enum's values.
void PrintTo(const MethodReply& reply, std::ostream* out) {
  const char* kinds[] = {"success", "error", "notImplemented"};
  *out << "MethodReply{" << kinds[static_cast<int>(reply.kind)] << ", value kind "
       << reply.value.index() << ", code \"" << reply.code << "\", message "
       << (reply.message ? "\"" + *reply.message + "\"" : std::string("null")) << ", details kind "
       << reply.details.index() << "}";
}

}  // namespace vexa
