#pragma once

#include "models/base_result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace talvo {

// A notebook of the student: a blank document that the reader annotates.
class NoteModel : public BaseResult {
 public:
  qint64 id = 0;
  QString pdfFile;
  QString coverImage;
  QString createdAt;
  QString updatedAt;
  QString title;
  bool isPinned = false;

  // Lenient: "id" as 5 or "5" (0 when it does not parse), texts "" when missing or null,
  // "created_at_iso" before "created_at", pinned for true, 1 or "1".
  static NoteModel fromJson(const Json& json);
  Json toJson() const override;

  // The time of `updatedAt`, else of `createdAt`; empty or non-ISO texts count as absent.
  std::optional<QDateTime> editedAt() const;

  bool operator==(const NoteModel&) const = default;
};

}  // namespace talvo
