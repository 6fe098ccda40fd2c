#pragma once

#include "models/base_result.h"
#include "models/catalogue_enums.h"

#include <QString>

namespace talvo {

// A book of the catalogue, the cart and the readers; also a book the student added on this
// computer (local transport and ownership).
class Books : public BaseResult {
 public:
  qint64 id = 0;
  QString name;
  QString coverImage;
  QString description;
  QString price;  // text as received, not a number
  QString createdAt;
  QString updatedAt;
  bool canOpen = false;
  QString pdfFile;  // URL or path of the PDF
  qint64 subjectId = -1;
  QString pdfData;  // the older form of the book's annotations; may be replaced after a save
  BookPdfTransport pdfTransport = BookPdfTransport::remote;
  BookAnnotationOwnership annotationOwnership = BookAnnotationOwnership::remote;

  // A server book (both remote by default). Snake-case keys, each with its camel-case field
  // name as a fallback ("cover_image", else "coverImage"); the subject id from
  // "subjects_id", else "subject_id", else "subjectId", else -1.
  static Books fromJson(const Json& json,
                        BookAnnotationOwnership ownership = BookAnnotationOwnership::remote,
                        BookPdfTransport transport = BookPdfTransport::remote);
  // A stored book: remote only where "pdf_transport" / "annotation_ownership" say "remote".
  static Books fromLocalJson(const Json& json);
  Json toJson() const override;
  Books copyWith() const { return *this; }
  bool operator==(const Books&) const = default;
};

}  // namespace talvo
