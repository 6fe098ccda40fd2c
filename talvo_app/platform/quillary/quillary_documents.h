#pragma once

#include "controller/object_checkpoint.h"
#include "reader_errors/quillary_errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvo {

class QuillaryRepository;

inline constexpr qint64 kQuillarySmallestSource = 5;
inline constexpr qint64 kQuillaryLargestSource = 104857600;

// An opened reader document, checked against its manifest.
struct QuillaryRemoteDocument {
  QuillaryDocumentKind kind = QuillaryDocumentKind::book;
  bool fromOffline = false;
  int bookId = 0;
  qint64 sourceBytes = 0;
  qint64 revision = 0;
  QString memberId;
  QString sourceSha256;
  QString legacyXfdf;
  QString legacySha256;
  std::optional<QByteArray> snapshot;
  std::optional<quillary_vexa::QuillaryObjectScope> objectScope;
  std::optional<quillary_vexa::QuillaryObjectRef> objectRoot;
  std::optional<QString> snapshotSourceSha256;
  std::optional<QString> snapshotLegacySha256;
  std::optional<QString> snapshotSha256;

  QString documentId() const;  // "book:42"
  // Saved annotations made against another source or other legacy annotations.
  bool needsReconciliation() const;
};

// The short state of a document.
struct QuillaryRemoteHead {
  qint64 revision = 0;
  std::optional<qint64> sourceBytes;
  QString sourceSha256;
  QString legacySha256;
  std::optional<QString> snapshotSha256;
};

// A document's object namespace, head and source as the version-3 head gives them, bound to
// the repository and credentials that read them.
struct TalvoPdfObjectCapabilities {
  const QuillaryRepository* repository = nullptr;
  QuillaryCredentials credentials;
  qint64 bookId = 0;
  qint64 sourceBytes = 0;
  quillary_vexa::QuillaryObjectScope scope;
  quillary_vexa::QuillarySegmentedHead head;
  std::optional<QString> snapshotSourceSha256;
  std::optional<QString> snapshotLegacySha256;

  bool needsReconciliation() const;
};

// The lower-case hex SHA-256 of the compact ["quillary-document-1",kind,member,document].
QString quillaryDocumentNamespace(QuillaryDocumentKind kind, qint64 memberId, qint64 documentId);

// The reply checks. Every broken rule, and any decoding error, throws
// QuillaryAccessException "invalid_manifest".
QuillaryRemoteDocument parseQuillaryManifest(QByteArray reply, int bookId, QString memberId,
                                             QuillaryDocumentKind kind);
QuillaryRemoteHead parseQuillaryHead(const QByteArray& reply, int bookId, const QString& memberId,
                                     QuillaryDocumentKind kind);
TalvoPdfObjectCapabilities parseObjectCapabilities(const QuillaryRepository* repository,
                                                   const QuillaryCredentials& credentials,
                                                   int bookId, QuillaryDocumentKind kind,
                                                   const QByteArray& reply);
// The new note's id from a note creation reply.
int parseCreatedNote(const QByteArray& reply, const QString& memberId);

}  // namespace talvo
