#pragma once

#include <QString>

#include <exception>
#include <utility>
#include <variant>

namespace talvo {

// The value of a platform call that produces none.
using PlatformNothing = std::monostate;

// The three kinds of a platform call's result. The value type is part of every kind, so a
// cancelled or failed result of one call is never taken for that of another.
template <typename T>
struct PlatformSuccess {
  T value;
};

template <typename T>
struct PlatformCancelled {};

template <typename T>
struct PlatformFailure {
  // Stable snake_case identifier callers may branch on.
  QString code;
  // Fixed English sentence fit for an error toast.
  QString message;
  // Whether the same call may succeed when repeated as things stand.
  bool retryable = false;
  // What was caught on the way; empty when the service decided the failure itself.
  std::exception_ptr cause;
};

// One platform call's outcome; platform services answer with it instead of throwing.
template <typename T>
class PlatformResult {
 public:
  using Kind = std::variant<PlatformSuccess<T>, PlatformCancelled<T>, PlatformFailure<T>>;

  PlatformResult(PlatformSuccess<T> success) : kind_(std::move(success)) {}
  PlatformResult(PlatformCancelled<T> cancelled) : kind_(cancelled) {}
  PlatformResult(PlatformFailure<T> failure) : kind_(std::move(failure)) {}

  static PlatformResult success(T value) { return PlatformSuccess<T>{std::move(value)}; }
  static PlatformResult cancelled() { return PlatformCancelled<T>{}; }
  static PlatformResult failure(QString code, QString message, bool retryable,
                                std::exception_ptr cause = nullptr) {
    return PlatformFailure<T>{std::move(code), std::move(message), retryable, std::move(cause)};
  }

  bool isSuccess() const { return std::holds_alternative<PlatformSuccess<T>>(kind_); }
  bool isCancelled() const { return std::holds_alternative<PlatformCancelled<T>>(kind_); }
  bool isFailure() const { return std::holds_alternative<PlatformFailure<T>>(kind_); }

  // nullptr unless the result is of that kind.
  const PlatformSuccess<T>* asSuccess() const { return std::get_if<PlatformSuccess<T>>(&kind_); }
  const PlatformFailure<T>* asFailure() const { return std::get_if<PlatformFailure<T>>(&kind_); }

  const Kind& kind() const { return kind_; }

  // The same outcome for another value type: the value mapped, cancelled kept, the failure's
  // code, message, retry hint and cause copied unchanged.
  template <typename U, typename F>
  PlatformResult<U> convert(F&& mapValue) const {
    if (const auto* s = asSuccess()) return PlatformSuccess<U>{mapValue(s->value)};
    if (const auto* f = asFailure()) {
      return PlatformFailure<U>{f->code, f->message, f->retryable, f->cause};
    }
    return PlatformCancelled<U>{};
  }

 private:
  Kind kind_;
};

using PlatformVoidResult = PlatformResult<PlatformNothing>;

}  // namespace talvo
