#pragma once

#include "reader_errors/quillary_transport_diagnostic.h"

#include <QNetworkReply>

namespace talvo {

// The failure kind of a reply that ended with a Qt network error (the request frame's own
// time-outs, caps and cancellations are classified where they happen).
QuillaryTransportFailure transportFailureOf(QNetworkReply::NetworkError error);

}  // namespace talvo
