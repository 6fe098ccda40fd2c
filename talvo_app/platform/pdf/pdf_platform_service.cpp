/*
 * Answers each request to open a PDF with the same non-retryable failure, from one service object
 * shared by the whole process, and builds the exception that carries a session's error code.
 */
#include "platform/pdf/pdf_platform_service.h"

namespace talvo {

// The base is initialised before code_, so its text is built from `code` before the move empties
// it.
PdfSessionException::PdfSessionException(QString code)
    : Exception(QStringLiteral("PdfSessionException(") + code + QLatin1Char(')')),
      code_(std::move(code)) {}

QString PdfSessionException::toString() const {
  return QStringLiteral("PdfSessionException(") + code_ + QLatin1Char(')');
}

std::shared_ptr<const UnsupportedPdfPlatformService> UnsupportedPdfPlatformService::instance() {
  static const auto service = std::make_shared<const UnsupportedPdfPlatformService>();
  return service;
}

QCoro::Task<PlatformResult<std::shared_ptr<PdfSession>>> UnsupportedPdfPlatformService::open(
    PdfDocumentRequest) const {
  co_return PlatformResult<std::shared_ptr<PdfSession>>::failure(
      QStringLiteral("pdf_unsupported"),
      QStringLiteral("This reader is unavailable on this platform."), false);
}

}  // namespace talvo
