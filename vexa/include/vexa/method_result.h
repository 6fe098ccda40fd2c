#pragma once

#include <functional>
#include <string>

#include "vexa/encodable_value.h"
#include "vexa/export.h"

namespace vexa {

// How a native handler answers one method call, now or later, at most once. Answering again is
// refused: the call returns false, logs a warning and sends nothing. A result destroyed
// without an answer sends nothing (the caller keeps waiting), which is how a handler drops a
// call. Use it on the platform thread.
class VEXA_EXPORT MethodResult {
 public:
  MethodResult();
  virtual ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  bool Success(const EncodableValue& value = EncodableValue());
  // The same answer from a value the handler gives up, so that its large parts can be moved
  // into the reply rather than copied.
  bool Success(EncodableValue&& value);
  bool Error(const std::string& code, const std::string& message = std::string(),
             const EncodableValue& details = EncodableValue());
  bool NotImplemented();

  bool answered() const { return answered_; }

 protected:
  virtual void SuccessInternal(const EncodableValue& value) = 0;
  // Answers like SuccessInternal unless overridden.
  virtual void SuccessMovedInternal(EncodableValue&& value) { SuccessInternal(value); }
  virtual void ErrorInternal(const std::string& code, const std::string& message,
                             const EncodableValue& details) = 0;
  virtual void NotImplementedInternal() = 0;

 private:
  bool Claim(const char* what);
  bool answered_ = false;
};

// A result whose answers go to functions (any of them may be empty).
class VEXA_EXPORT MethodResultFunctions : public MethodResult {
 public:
  using SuccessHandler = std::function<void(const EncodableValue& value)>;
  using ErrorHandler = std::function<void(const std::string& code, const std::string& message,
                                          const EncodableValue& details)>;
  using NotImplementedHandler = std::function<void()>;

  MethodResultFunctions(SuccessHandler onSuccess, ErrorHandler onError,
                        NotImplementedHandler onNotImplemented);
  ~MethodResultFunctions() override;

 protected:
  void SuccessInternal(const EncodableValue& value) override;
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue& details) override;
  void NotImplementedInternal() override;

 private:
  SuccessHandler on_success_;
  ErrorHandler on_error_;
  NotImplementedHandler on_not_implemented_;
};

}  // namespace vexa
