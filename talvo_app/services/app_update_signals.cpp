#include "services/app_update_signals.h"

namespace talvo {

void TalvoAppUpdateSignals::notifyRequired() { emit requests()->required(); }

TalvoAppUpdateSignals* TalvoAppUpdateSignals::requests() {
  // Never destroyed: listeners may hold connections until the very end of the process.
  static TalvoAppUpdateSignals* const instance = new TalvoAppUpdateSignals();
  return instance;
}

}  // namespace talvo
