/*
 * Builds the reader exceptions, putting the code into the what() text and keeping it for code().
 */
#include "reader_errors/quillary_errors.h"

#include <utility>

namespace talvo {

QString enumName(QuillaryDocumentKind kind) {
  return kind == QuillaryDocumentKind::book ? QStringLiteral("book") : QStringLiteral("note");
}

// The base class is initialised before the members, so the message is made from `code` before it
// is moved into code_.
QuillaryAccessException::QuillaryAccessException(
    QString code, std::optional<QuillaryTransportDiagnostic> diagnostic)
    : std::runtime_error("QuillaryAccessException(" + code.toStdString() + ")"),
      code_(std::move(code)),
      diagnostic_(std::move(diagnostic)) {}

QuillaryXfdfError::QuillaryXfdfError(QString code)
    : std::runtime_error("QuillaryXfdfError(" + code.toStdString() + ")"), code_(std::move(code)) {}

}  // namespace talvo
