#pragma once

#include "reader_errors/quillary_transport_diagnostic.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace talvo {

// The member and access token under which reader requests run.
struct QuillaryCredentials {
  QString memberId;
  QString accessToken;
};

enum class QuillaryDocumentKind { book, note };
QString enumName(QuillaryDocumentKind kind);  // "book" or "note"

// The failure of a reader document request: a fixed code and, when the request frame
// classified it, a transport diagnostic. Its text form is "QuillaryAccessException(<code>)".
class QuillaryAccessException : public std::runtime_error {
 public:
  explicit QuillaryAccessException(QString code,
                                   std::optional<QuillaryTransportDiagnostic> diagnostic = {});
  const QString& code() const { return code_; }
  const std::optional<QuillaryTransportDiagnostic>& diagnostic() const { return diagnostic_; }

 private:
  QString code_;
  std::optional<QuillaryTransportDiagnostic> diagnostic_;
};

// Whole-archive sync found that the remote head moved.
class QuillarySyncConflict : public std::runtime_error {
 public:
  QuillarySyncConflict() : std::runtime_error("QuillarySyncConflict") {}
};

// The older XFDF annotation import failed with a code.
class QuillaryXfdfError : public std::runtime_error {
 public:
  explicit QuillaryXfdfError(QString code);
  const QString& code() const { return code_; }

 private:
  QString code_;
};

}  // namespace talvo
