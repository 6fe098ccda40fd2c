#pragma once

#include "utils/json_fwd.h"

#include <QString>

#include <exception>
#include <utility>
#include <vector>

namespace talvo {

// The two short words a reader engine error may leave the process as.
struct ReaderFailureClassification {
  QString nativeCode;  // one of the known codes, "unknown", or "none" for a non-channel error
  QString diagnostic;  // a known diagnostic, "unknown" or "none"

  bool operator==(const ReaderFailureClassification&) const = default;
};

// Turns reader engine errors into allow-listed codes; the engine's free text never leaves.
class ReaderFailureDiagnostics {
 public:
  ReaderFailureDiagnostics() = delete;

  static ReaderFailureClassification classify(const std::exception_ptr& error);
  static ReaderFailureClassification classify(const std::exception& error);

  // True only for a string other than "none" and "unknown" that names a diagnostic.
  static bool isKnownDiagnostic(const Json& value);
  static bool isKnownDiagnostic(const QString& value);

  // The value rule of tags whose key begins with "reader.".
  static bool allowsTag(const QString& key, const QString& value);

  // The exact texts read under `code` ("quillary_error" or "native_editor_state") with their
  // diagnostics, in table order; empty for any other code.
  static std::vector<std::pair<QString, QString>> messageTable(const QString& code);
};

}  // namespace talvo
