#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace quillary_vexa {

enum class QuillaryXfdfKind { empty, snapshot, commands };
// "QuillaryXfdfKind." followed by the value name.
QString toString(QuillaryXfdfKind kind);

// What older XFDF text holds, found without migrating or storing anything. Failures are
// talvo::QuillaryXfdfError with one of the inspection codes.
class QuillaryXfdfInventory {
 public:
  // Annotation elements per kind name, in first-seen order.
  using Counts = std::vector<std::pair<QString, std::int64_t>>;

  static constexpr qsizetype kMaxCharacters = 16'777'216;
  static constexpr qsizetype kMaxUtf8Bytes = 16'777'216;
  static constexpr std::int64_t kMaxEvents = 100'000;
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxAttributes = 128;
  static constexpr std::int64_t kMaxAnnotations = 10'000;

  // Refuses a text of more than kMaxCharacters UTF-16 code units at once; any other text is
  // inspected on the background pool.
  static QCoro::Task<QuillaryXfdfInventory> inspect(QString xfdf);
  // The inspection itself, on the calling thread.
  static QuillaryXfdfInventory _inspect(const QString& xfdf);

  const QString& xfdf() const { return xfdf_; }
  const QString& digest() const { return digest_; }
  QuillaryXfdfKind kind() const { return kind_; }
  const Counts& counts() const { return counts_; }
  bool unsupported() const { return unsupported_; }
  const QStringList& issues() const { return issues_; }
  bool plainCoordinates() const { return plainCoordinates_; }

  std::int64_t annotationCount() const;
  bool isEmptySnapshot() const;
  // The count of one kind name, 0 when absent.
  std::int64_t count(const QString& kindName) const;

  QuillaryXfdfInventory(QString xfdf, QString digest, QuillaryXfdfKind kind, Counts counts,
                        bool unsupported, QStringList issues, bool plainCoordinates);

 private:
  QString xfdf_;
  QString digest_;
  QuillaryXfdfKind kind_;
  Counts counts_;
  bool unsupported_;
  QStringList issues_;
  bool plainCoordinates_;
};

}  // namespace quillary_vexa
