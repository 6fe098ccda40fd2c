// The whole-archive sync journal "quillary-sync-1", the head rules and the archive check.

#include "sync_coordinator/sync_coordinator.h"

#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

namespace quillary_vexa::quillary_sync {
namespace {

// Turns a sync record into JSON bytes and back, and holds the checks for heads and archives.
// Writing takes the record as given, while reading checks size, schema and head, then decodes the
// pending archive and hashes it again. The coordinator also calls the head and archive checks
// directly, on server heads and new archives, so a change to either also changes which stored
// journals can be opened.
constexpr qsizetype kJournalReadLimit = 25165824;  // a 16 MiB archive in base64 fits
// The fixed positions read by snapshotHash need 140 bytes: 12 of header, 64 of source hash and 64
// of trailer. A minimum below that would let the source and trailer overlap or the reads leave the
// buffer.
constexpr qsizetype kArchiveMinimum = 144;
constexpr qsizetype kSnapshotArchiveMinimum = 148;
constexpr int64_t kRevisionLimit = 2147483646;
constexpr char kSchema[] = "quillary-sync-1";

const QString& historyMessage() {
  static const QString message = QStringLiteral("Cannot read annotation sync history");
  return message;
}

[[noreturn]] void invalidArchive() {
  throw talvo::FormatException(QStringLiteral("Invalid annotation archive"));
}

// Bytes that equal ASCII text; a byte above 127 never matches.
bool bytesAre(const QByteArray& bytes, qsizetype offset, const QByteArray& ascii) {
  // The size is compared first, so memcmp stays inside the buffer and a short one simply does not
  // match.
  return bytes.size() >= offset + ascii.size() &&
         std::memcmp(bytes.constData() + offset, ascii.constData(), ascii.size()) == 0;
}

talvo::Json headJson(const QuillarySyncHead& head) {
  talvo::Json json = talvo::Json::object();
  json["revision"] = head.revision;
  json["source"] = head.source.toStdString();
  json["legacy"] = head.legacy.toStdString();
  // A head without a snapshot is written as null, which readHead takes as absent, so the optional
  // survives the round trip.
  json["snapshot"] = head.snapshot ? talvo::Json(head.snapshot->toStdString()) : talvo::Json();
  return json;
}

// A missing member reads as null, as in the journal's writers.
const talvo::Json* member(const talvo::Json& object, const char* key) {
  // The result points into the given object, which must outlive it.
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

QString stringMember(const talvo::Json& object, const char* key) {
  const talvo::Json* value = member(object, key);
  if (!value || !value->is_string()) throw talvo::FormatException(historyMessage());
  return QString::fromStdString(value->get<std::string>());
}

QuillarySyncHead readHead(const talvo::Json& json) {
  if (!json.is_object()) throw talvo::FormatException(historyMessage());
  const talvo::Json* revision = member(json, "revision");
  // Checked before the conversion below, so a revision of another JSON type is refused instead of
  // being converted.
  if (!revision || !talvo::isJsonInteger(*revision)) throw talvo::FormatException(historyMessage());
  QuillarySyncHead head;
  head.revision = revision->get<int64_t>();
  head.source = stringMember(json, "source");
  head.legacy = stringMember(json, "legacy");
  if (const talvo::Json* snapshot = member(json, "snapshot")) {
    if (!snapshot->is_string()) throw talvo::FormatException(historyMessage());
    head.snapshot = QString::fromStdString(snapshot->get<std::string>());
  }
  validateHead(head);
  return head;
}

bool isOperationId(const QString& text) {
  // Upper-case digits fail here. The version and variant digits are not examined, only the
  // 8-4-4-4-12 grouping.
  static const QRegularExpression pattern(QStringLiteral(
      "^[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}$"));
  return pattern.match(text).hasMatch();
}

Record decodeRecord(const QByteArray& bytes) {
  // Refused before parsing, so an oversized file costs no parse. The largest archive, 16777216
  // bytes, becomes 22369624 Base64 characters, which leaves 2796200 bytes for the other members.
  if (bytes.size() > kJournalReadLimit) throw talvo::FormatException(historyMessage());
  const talvo::Json json = talvo::parseJson(bytes);
  if (!json.is_object()) throw talvo::FormatException(historyMessage());
  const talvo::Json* schema = member(json, "schema");
  if (!schema || *schema != kSchema) throw talvo::FormatException(historyMessage());
  const talvo::Json* head = member(json, "head");
  if (!head) throw talvo::FormatException(historyMessage());
  Record record{readHead(*head), std::nullopt};
  if (const talvo::Json* pending = member(json, "pending")) {
    if (!pending->is_object()) throw talvo::FormatException(historyMessage());
    QuillarySyncUpload upload;
    upload.operation = stringMember(*pending, "operation");
    if (!isOperationId(upload.operation)) throw talvo::FormatException(historyMessage());
    // Decoded straight from the JSON text: the snapshot is up to 21.4 MiB of Base64.
    const talvo::Json* snapshot = member(*pending, "snapshot");
    if (!snapshot || !snapshot->is_string()) throw talvo::FormatException(historyMessage());
    const std::string& text = snapshot->get_ref<const std::string&>();
    const std::optional<QByteArray> archive =
        talvo::decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!archive) throw talvo::FormatException(historyMessage());
    upload.snapshot = *archive;
    const talvo::Json* base = member(*pending, "base");
    if (!base) throw talvo::FormatException(historyMessage());
    // The base must be read before the hash check, because its source is the one the archive has
    // to embed.
    upload.base = readHead(*base);
    upload.hash = stringMember(*pending, "hash");
    // Ties the upload together: the archive passes its own checks, matches the stored hash, and
    // was made on this journal's head.
    if (snapshotHash(upload.snapshot, upload.base.source) != upload.hash ||
        !upload.base.same(record.head)) {
      throw talvo::FormatException(historyMessage());
    }
    record.pending = std::move(upload);
  }
  return record;
}

}  // namespace

// Revision 0 and a missing snapshot must go together: revision 0 with a snapshot is refused, and
// so is revision 5 without one.
void validateHead(const QuillarySyncHead& head) {
  const bool valid = head.revision >= 0 && head.revision <= kRevisionLimit &&
                     isQuillaryHash(head.source) && isQuillaryHash(head.legacy) &&
                     (!head.snapshot || isQuillaryHash(*head.snapshot)) &&
                     (head.revision == 0) == !head.snapshot.has_value();
  if (!valid) throw talvo::FormatException(QStringLiteral("Invalid annotation sync head"));
}

QString snapshotHash(const QByteArray& archive, const QString& expectedSource) {
  if (archive.size() < kArchiveMinimum || archive.size() > kQuillarySyncArchiveLimit) {
    invalidArchive();
  }
  // The size check above makes bytes 8 to 11 readable. The value counts only once one of the two
  // magics has matched, since each has its own version range.
  const quint32 version = qFromLittleEndian<quint32>(archive.constData() + 8);
  if (bytesAre(archive, 0, "QUILLARY")) {
    if (version < 1 || version > 25) invalidArchive();
  } else if (bytesAre(archive, 0, "QLRYANNO")) {
    if (version < 1 || version > 2 || archive.size() < kSnapshotArchiveMinimum) invalidArchive();
  } else {
    invalidArchive();
  }
  const QByteArray source = expectedSource.toLatin1();
  // The length test matters because an empty source would otherwise match every archive.
  if (source.size() != 64 || !bytesAre(archive, 12, source)) invalidArchive();
  const qsizetype body = archive.size() - 64;
  // The last 64 bytes are the hex SHA-256 of all before them: in a 144-byte archive, bytes 80 to
  // 143 cover bytes 0 to 79. The returned hash covers the trailer too, so it is a different value.
  const QString hash = talvo::hexSha256(QByteArrayView(archive.constData(), body));
  if (!bytesAre(archive, body, hash.toLatin1())) invalidArchive();
  return talvo::hexSha256(archive);
}

// Nothing is validated here, so a record that breaks the head or archive rules is written and then
// refused by decode.
QByteArray encode(const Record& record) {
  talvo::Json json = talvo::Json::object();
  json["schema"] = kSchema;
  json["head"] = headJson(record.head);
  if (record.pending) {
    talvo::Json pending = talvo::Json::object();
    pending["base"] = headJson(record.pending->base);
    pending["operation"] = record.pending->operation.toStdString();
    const QByteArray text = talvo::encodeBase64(record.pending->snapshot);
    pending["snapshot"] = std::string(text.constData(), size_t(text.size()));
    pending["hash"] = record.pending->hash.toStdString();
    json["pending"] = std::move(pending);
  } else {
    json["pending"] = nullptr;
  }
  return talvo::writeJsonBytes(json);
}

// When this throws, openStep stops before it adopts or writes anything, so the unreadable journal
// stays in storage and the coordinator stays unopened.
Record decode(const QByteArray& bytes) {
  try {
    return decodeRecord(bytes);
  } catch (...) {
    // Whatever failed (JSON, base64, head rules, the archive check), the journal is unreadable.
    throw talvo::FormatException(historyMessage());
  }
}

}  // namespace quillary_vexa::quillary_sync
