/*
 * Folds the HTTP layer's failure kinds into the transport failures reported for a request: four
 * kinds have a counterpart of their own, and whatever else arrives, including kinds added later,
 * becomes unknown.
 */
#include "platform/quillary/quillary_transport_failures.h"

#include "api/network_error_kind.h"

namespace talvo {

QuillaryTransportFailure transportFailureOf(QNetworkReply::NetworkError error) {
  switch (httpFailureKindOf(error)) {
    case HttpFailureKind::cancel: return QuillaryTransportFailure::cancelled;
    case HttpFailureKind::connectionTimeout: return QuillaryTransportFailure::connectionTimeout;
    case HttpFailureKind::badCertificate: return QuillaryTransportFailure::badCertificate;
    case HttpFailureKind::connectionError: return QuillaryTransportFailure::connectionError;
    default: return QuillaryTransportFailure::unknown;
  }
}

}  // namespace talvo
