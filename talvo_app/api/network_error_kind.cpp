/*
 * Folds Qt's network error codes into the few failure kinds that error messages are chosen by,
 * with one switch and no state.
 */
#include "api/network_error_kind.h"

namespace talvo {

HttpFailureKind httpFailureKindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
      return HttpFailureKind::badCertificate;
    // QNetworkReply::abort() ends a reply with this code, whoever called it.
    case QNetworkReply::OperationCanceledError:
      return HttpFailureKind::cancel;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
      return HttpFailureKind::connectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
      return HttpFailureKind::connectionTimeout;
    // NoError and the errors Qt derives from HTTP statuses, such as ContentNotFoundError, also end
    // up here.
    default:
      return HttpFailureKind::unknown;
  }
}

}  // namespace talvo
