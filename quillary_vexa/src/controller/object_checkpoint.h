#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// Exactly 64 lower-case hex digits: the only form any digest is accepted in.
bool isQuillaryHash(const QString& text);

// The address of one annotation object: kind (1 leaf, 2 inner, 3 root), whole length and the
// SHA-256 of all its bytes. Constructing checks nothing; `validate` and `fromJson` do.
struct QuillaryObjectRef {
  int kind = 0;
  int64_t bytes = 0;
  QString sha256;

  // Throws talvo::FormatException "Invalid annotation object reference" unless kind is 1..3
  // (3 for a root), bytes 277..262,144 and sha256 64 lower-case hex digits.
  void validate(bool root = false) const;
  // A map whose "kind" and "bytes" are JSON integers and "sha256" a string, then validated
  // (any kind); anything else is "Invalid annotation object reference".
  static QuillaryObjectRef fromJson(const talvo::Json& json);
  // {"kind", "bytes", "sha256"}
  talvo::Json toJson() const;

  bool operator==(const QuillaryObjectRef&) const = default;
};

// The namespace every object of one document is bound to.
struct QuillaryObjectScope {
  QString document;
  QString source;
  QString legacy;

  // "Invalid annotation object scope" unless all three are hashes.
  void validate() const;
  // {"document", "source", "legacy"}
  talvo::Json toJson() const;
  // A map whose three entries equal this scope's; further entries are ignored.
  bool matches(const talvo::Json& value) const;

  bool operator==(const QuillaryObjectScope&) const = default;
};

// The head of object sync: revision 0 is empty; a hash without root is an archive-only
// revision; a root (kind 3) names an object tree and its address is the hash.
struct QuillarySegmentedHead {
  int64_t revision = 0;
  std::optional<QString> hash;
  std::optional<QuillaryObjectRef> root;

  // "Invalid annotation cloud head" (a bad root: "Invalid annotation object reference").
  void validate() const;
  static QuillarySegmentedHead fromJson(const talvo::Json& json);
  // {"revision", "hash", "root"}, absent values as null.
  talvo::Json toJson() const;
  bool same(const QuillarySegmentedHead& other) const;
};

// The head of whole-archive sync; its checks belong to the whole-archive coordinator.
struct QuillarySyncHead {
  int64_t revision = 0;
  QString source;
  QString legacy;
  std::optional<QString> snapshot;

  bool same(const QuillarySyncHead& other) const;
};

// A decoded QLRYREF1 checkpoint reference.
struct QuillaryObjectCheckpoint {
  QuillaryObjectScope scope;
  QuillaryObjectRef root;
  std::optional<QString> initialArchiveSha256;  // generation 1 only

  // Null for a plain archive (shorter than 7 bytes or not starting "QLRYREF"); otherwise the
  // decoded reference, or talvo::FormatException "Invalid native annotation checkpoint
  // reference".
  static std::optional<QuillaryObjectCheckpoint> decode(QByteArrayView bytes);
  // Whether the seed's SHA-256 (on the background pool) is the initial archive digest;
  // false at once when there is none.
  QCoro::Task<bool> matchesLegacySeed(QByteArray seed) const;
};

// The engine's annotation checkpoint: its bytes and the revision they stand for.
struct QuillaryCheckpoint {
  QByteArray bytes;
  int64_t revision = 0;

  // Decoded on every read; null for a plain archive; may throw the decode error.
  std::optional<QuillaryObjectCheckpoint> objectCheckpoint() const;
  // Whether this is still the untouched seed the document was opened from: for an object
  // checkpoint its initial archive digest, else byte equality on the background pool.
  QCoro::Task<bool> matchesSeed(QByteArray seed) const;
};

// One outstanding commit of object sync.
struct QuillaryObjectCommit {
  QuillarySegmentedHead base;
  QuillaryObjectRef root;
  QString operation;  // lower-case version 4 UUID, fixed for the commit's life
};

// The server's object head is not a successor of the local journal's head.
class QuillarySegmentedConflict : public std::runtime_error {
 public:
  QuillarySegmentedConflict() : std::runtime_error("QuillarySegmentedConflict") {}
};

// Verifies one QLRYOBJ1 object against the reference naming it and the document's scope and
// answers its child references in stored order. Throws talvo::FormatException with the
// failing check's message.
QList<QuillaryObjectRef> quillaryObjectChildren(QByteArrayView object,
                                                const QuillaryObjectRef& reference,
                                                const QuillaryObjectScope& scope);

}  // namespace quillary_vexa
