#include "bootstrap/app_bloc_observer.h"

namespace talvo {

void AppBlocObserver::onError(const CubitBase&, const std::exception_ptr& error) {
  try {
    if (capture_) capture_(error, QStringLiteral("state"));
  } catch (...) {
  }
}

}  // namespace talvo
