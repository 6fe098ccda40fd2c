/*
 * Builds the fixed failure value from the code and message constants.
 */
#include "bootstrap/bootstrap_result.h"

namespace talvo {

BootstrapFailure bootstrapFailedResult() {
  return BootstrapFailure{QString::fromLatin1(kBootstrapFailedCode),
                          QString::fromLatin1(kBootstrapFailedMessage)};
}

}  // namespace talvo
