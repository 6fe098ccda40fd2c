#pragma once

#include "utils/cubit.h"

#include <QString>

#include <functional>

namespace talvo {

// The global observer of the state holders: every error a holder reports goes to monitoring
// under the component "state"; nothing else is added.
class AppBlocObserver final : public CubitObserver {
 public:
  using Capture = std::function<void(const std::exception_ptr&, const QString& component)>;
  explicit AppBlocObserver(Capture capture) : capture_(std::move(capture)) {}
  void onError(const CubitBase& holder, const std::exception_ptr& error) override;

 private:
  Capture capture_;
};

}  // namespace talvo
