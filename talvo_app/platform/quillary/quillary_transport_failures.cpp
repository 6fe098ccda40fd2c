#include "platform/quillary/quillary_transport_failures.h"

namespace talvo {

QuillaryTransportFailure transportFailureOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::OperationCanceledError:
      return QuillaryTransportFailure::cancelled;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
      return QuillaryTransportFailure::connectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
      return QuillaryTransportFailure::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
      return QuillaryTransportFailure::connectionError;
    default:
      return QuillaryTransportFailure::unknown;
  }
}

}  // namespace talvo
