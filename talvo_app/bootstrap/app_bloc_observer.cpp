/*
 * Hands an error from a state holder to the capture callback and swallows whatever that callback
 * throws.
 */
#include "bootstrap/app_bloc_observer.h"

#include "monitoring/talvo_monitoring.h"

namespace talvo {

void AppBlocObserver::onError(const CubitBase&, const std::exception_ptr& error) {
  try {
    if (capture_) capture_(error, QString::fromLatin1(TalvoMonitoring::kStateHolderComponent));
  } catch (...) {
  }
}

}  // namespace talvo
