#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillary_vexa {

// One step of preparing and opening a document, as its producer reports it.
struct QuillaryLoadingProgress {
  QString label{};  // already translated by the producer
  std::optional<qint64> receivedBytes{};
  std::optional<qint64> totalBytes{};  // when present, above 0

  // receivedBytes / totalBytes within [0, 1]; nothing without a total.
  std::optional<double> fraction() const;
  // The whole percentage of `fraction` ("99%" for 99.9 %), ASCII digits; nothing without one.
  std::optional<QString> percentText() const;
  // "<received> / <total>" in size texts; nothing without a total.
  std::optional<QString> sizesText() const;

  bool operator==(const QuillaryLoadingProgress&) const = default;
};

// "1023 B", "1.0 KB" (1024 bytes), "1024.0 KB" (1048575), "1.0 MB" (1048576); ASCII digits.
QString quillaryByteSizeText(qint64 bytes);

}  // namespace quillary_vexa
