#pragma once

#include <QNetworkReply>

#include "api/http_failure.h"

namespace talvo {

// The failure kind of a reply that ended with one of Qt's network errors; one table for every
// client of the publisher's servers.
HttpFailureKind httpFailureKindOf(QNetworkReply::NetworkError error);

}  // namespace talvo
