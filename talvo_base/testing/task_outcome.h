#pragma once

// How a call or an awaited task ended, as one text a test can compare: "ok", or the failure's
// kind and fixed message ("StateError: ..."). Argument errors may add the rejected value after
// the message, so a test of one compares with a prefix. Include from tests only.

#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace talvo::testing {

// "Kind: message" of a failure: our exceptions by type name and message, any other standard
// exception by its text; "ok" for none.
inline std::string describeFailure(const std::exception_ptr& error) {
  if (!error) return "ok";
  try {
    std::rethrow_exception(error);
  } catch (const Exception& failure) {
    return std::string(failure.typeName()) + ": " + failure.message().toStdString();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown";
  }
}

// Runs `call` and answers how it ended.
template <typename F>
std::string outcomeOfCall(F&& call) {
  try {
    std::forward<F>(call)();
    return "ok";
  } catch (...) {
    return describeFailure(std::current_exception());
  }
}

// Runs the task to its end (see runTask) and answers how it ended.
template <typename T>
std::string outcomeOf(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return outcomeOfCall([&] { runTask(std::move(task), limit); });
}

}  // namespace talvo::testing
