#pragma once

#include "utils/exceptions.h"
#include "utils/shared_task.h"

#include <QString>

#include <gtest/gtest.h>

namespace quillary_vexa::test_support {

struct Outcome {
  bool done = false;
  bool failed = false;
  QString type;     // the error's type name
  QString message;  // its fixed text
};

inline QCoro::Task<void> collect(talvo::SharedTask<void> task, Outcome* outcome) {
  try {
    co_await task;
  } catch (const talvo::Exception& error) {
    outcome->failed = true;
    outcome->type = QString::fromLatin1(error.typeName());
    outcome->message = error.message();
  } catch (...) {
    outcome->failed = true;
    outcome->type = QStringLiteral("unknown");
  }
}

// The outcome of a finished task; everything here runs on virtual time, so nothing is left
// pending when a test looks.
inline Outcome outcomeOf(const talvo::SharedTask<void>& task) {
  Outcome outcome;
  outcome.done = task.isDone();
  if (outcome.done) (void)collect(task, &outcome);
  return outcome;
}

inline QString errorMessage(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const talvo::Exception& caught) {
    return caught.message();
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

}  // namespace quillary_vexa::test_support
