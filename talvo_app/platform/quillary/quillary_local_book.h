#pragma once

#include "controller/object_checkpoint.h"
#include "models/books.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace talvo {

// The sizes a local book file may have.
constexpr qint64 kLocalBookMinBytes = 5;
constexpr qint64 kLocalBookMaxBytes = 104857600;  // 100 MiB
// How much one read on the background pool asks for at most.
constexpr qint64 kLocalBookChunkBytes = 4 * 1024 * 1024;

// "local-book:" and the book's local identifier.
QString localBookDocumentId(const Books& book);
// Hex SHA-256 of the compact JSON ["quillary-local-document-1", member id, document id].
QString localBookDocumentDigest(const QString& memberId, const QString& documentId);
// The annotation object scope of a local book: that digest, the file's and the older notes'.
QCoro::Task<quillary_vexa::QuillaryObjectScope> localBookScope(QString memberId, QString documentId,
                                                               QByteArray source, QString legacyXfdf);

// The file's bytes, read in chunks on the background pool into one buffer. The length is
// taken first: outside 5 B..100 MiB it fails with "source_too_large". At most length + 1
// bytes are asked for in all; after each chunk `authorized` is asked on the caller's thread
// ("authentication_changed" when false), and a file that grew or shrank meanwhile fails with
// "source_changed". The file is closed before any failure passes on.
QCoro::Task<QByteArray> readLocalBookSource(QString path, std::function<bool()> authorized);

}  // namespace talvo
