/*
 * Makes sure a method call is answered at most once. The public answer methods all go through
 * Claim, which sets the shared answered_ flag, and only the first one goes on to the matching
 * Internal hook. MethodResultFunctions implements hooks by calling the handlers it was built with.
 */
#include "vexa/method_result.h"

#include <QtGlobal>

namespace vexa {

MethodResult::MethodResult() = default;
MethodResult::~MethodResult() = default;

bool MethodResult::Claim(const char* what) {
  if (answered_) {
    qWarning("vexa: a method result was answered twice (%s refused)", what);
    return false;
  }
  answered_ = true;
  return true;
}

bool MethodResult::Success(const EncodableValue& value) {
  // The claim comes before the hook, so a handler that tries to answer again while it runs is
  // already refused.
  if (!Claim("success")) return false;
  SuccessInternal(value);
  return true;
}

bool MethodResult::Success(EncodableValue&& value) {
  if (!Claim("success")) return false;
  SuccessMovedInternal(std::move(value));
  return true;
}

bool MethodResult::Error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  if (!Claim("error")) return false;
  ErrorInternal(code, message, details);
  return true;
}

bool MethodResult::NotImplemented() {
  if (!Claim("not implemented")) return false;
  NotImplementedInternal();
  return true;
}

MethodResultFunctions::MethodResultFunctions(SuccessHandler onSuccess, ErrorHandler onError,
                                             NotImplementedHandler onNotImplemented)
    : on_success_(std::move(onSuccess)),
      on_error_(std::move(onError)),
      on_not_implemented_(std::move(onNotImplemented)) {}

MethodResultFunctions::~MethodResultFunctions() = default;

void MethodResultFunctions::SuccessInternal(const EncodableValue& value) {
  // An empty handler is skipped without a warning, but the result still counts as answered and a
  // later answer returns false.
  if (on_success_) on_success_(value);
}

void MethodResultFunctions::ErrorInternal(const std::string& code, const std::string& message,
                                          const EncodableValue& details) {
  if (on_error_) on_error_(code, message, details);
}

void MethodResultFunctions::NotImplementedInternal() {
  if (on_not_implemented_) on_not_implemented_();
}

}  // namespace vexa
