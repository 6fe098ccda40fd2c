/*
 * Covers change notification, reporting of errors that no caller awaits, masking of private data
 * in log lines, and the text forms of the exception types. The error reporter and the log sink are
 * global hooks that here point at local vectors, so a test that sets them must clear them before
 * it returns. Expectations about debug log lines are compiled only when TALVO_DEBUG_LOG is
 * defined.
 */
#include "utils/change_notifier.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvo {
namespace {

TEST(ValueNotifierTest, NotifiesOnChangeOnlyAndStopsAfterDispose) {
  ValueNotifier<QString> value(QStringLiteral("a"));
  int calls = 0;
  QString seen;
  auto sub = value.addListener([&] {
    ++calls;
    // Reading the value inside the listener shows that it is stored before the listeners are
    // called.
    seen = value.value();
  });
  // Setting an equal value notifies nobody, so only the change to "b" is counted.
  value.setValue(QStringLiteral("a"));
  value.setValue(QStringLiteral("b"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "b");
  value.dispose();
  // After dispose a new value is accepted silently, whereas adding a listener throws StateError.
  value.setValue(QStringLiteral("c"));
  EXPECT_EQ(calls, 1);
  EXPECT_THROW((void)value.addListener([] {}), StateError);
}

TEST(ValueNotifierTest, ListenerRemovingAnotherDuringNotificationIsSafe) {
  ValueNotifier<int> value(0);
  std::vector<int> order;
  // Declared first so that the first listener can capture it by reference and cancel a
  // registration that is made later.
  Subscription b;
  auto a = value.addListener([&] {
    order.push_back(1);
    b.cancel();
  });
  b = value.addListener([&] { order.push_back(2); });
  auto c = value.addListener([&] { order.push_back(3); });
  value.setValue(1);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(ErrorReportingTest, DetachedAndGuardedErrorsAreReportedNotLost) {
  std::vector<QString> reports;
  std::vector<QString> log;
  setUnhandledErrorReporter([&](const std::exception_ptr& error, const QString& context) {
    reports.push_back(errorTypeName(error) + "@" + context);
  });
  setDebugLogSink([&](const QString& line) { log.push_back(line); });

  Completer<void> gate;
  // The future is passed as a parameter because parameters are copied into the coroutine's frame.
  // A capture would live in the temporary lambda, which is gone by the time the gate opens.
  detach(
      [](SharedTask<void> wait) -> QCoro::Task<void> {
        co_await wait;
        throw FormatException("secret user text");
      }(gate.future()),
      QStringLiteral("refresh"));
  EXPECT_TRUE(reports.empty());
  // Resumes the coroutine, which throws with nobody awaiting it; detach then reports the error
  // under the context "refresh".
  gate.complete();
  // The exception stops inside guarded and is reported under "slot", so the test carries on with
  // the next line.
  guarded(QStringLiteral("slot"), [] { throw std::runtime_error("boom"); });

  // Both hooks are cleared ahead of the checks because a failing ASSERT returns from the test at
  // once and would leave them pointing at destroyed vectors.
  setUnhandledErrorReporter({});
  setDebugLogSink({});
  EXPECT_EQ(reports, (std::vector<QString>{"FormatException@refresh", "std::runtime_error@slot"}));
#ifdef TALVO_DEBUG_LOG
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Unhandled FormatException in refresh");  // the message stays out
#endif
}

TEST(DebugLogTest, MasksTokensAndAddresses) {
  // The word Bearer stays and only the credential after it is masked. The next case shows that a
  // token of three dotted parts is masked without that word.
  EXPECT_EQ(redactForLog("Authorization: Bearer abc.def-123 sent"),
            "Authorization: Bearer [redacted] sent");
  EXPECT_EQ(redactForLog("token eyJhbGciOi.eyJzdWIiOjF9.c2ln end"), "token [redacted] end");
  EXPECT_EQ(redactForLog("user a.b+c@example.co.uk failed"), "user [redacted] failed");
  EXPECT_EQ(redactForLog("hasReview true"), "hasReview true");
#ifdef TALVO_DEBUG_LOG
  std::vector<QString> log;
  setDebugLogSink([&](const QString& line) { log.push_back(line); });
  // The sink receives text that is already masked, so redaction happens within debugLog and is not
  // left to each sink.
  debugLog("login for x@y.org with Bearer t0k3n");
  setDebugLogSink({});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "login for [redacted] with Bearer [redacted]");
#endif
}

TEST(ExceptionTextTest, TextFormsOfTheVocabulary) {
  EXPECT_EQ(StateError("Folder no longer exists").toString(), "Bad state: Folder no longer exists");
  EXPECT_EQ(ArgumentError("must not be negative", "maxSizeBytes").toString(),
            "Invalid argument (maxSizeBytes): must not be negative");
  // Without an argument name the prefix changes to the plural form "argument(s)".
  EXPECT_EQ(ArgumentError("Invalid tool style").toString(),
            "Invalid argument(s): Invalid tool style");
  EXPECT_EQ(FormatException("Invalid bridge JSON.").toString(),
            "FormatException: Invalid bridge JSON.");
  EXPECT_EQ(UnsupportedError("x").toString(), "Unsupported operation: x");
  // All four slots are printed, and those that were not given appear as null.
  EXPECT_EQ(PlatformException("camera_busy", QStringLiteral("busy")).toString(),
            "PlatformException(camera_busy, busy, null, null)");
  EXPECT_EQ(PlatformException("invalid_arguments").toString(),
            "PlatformException(invalid_arguments, null, null, null)");
  EXPECT_EQ(errorTypeName(std::make_exception_ptr(TypeError("x"))), "TypeError");
  // Anything can be thrown in C++, so an error that is not an exception object needs a fallback
  // name.
  EXPECT_EQ(errorTypeName(std::make_exception_ptr(42)), "unknown");
}

}  // namespace
}  // namespace talvo
