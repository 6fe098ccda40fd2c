/*
 * Reads and checks the addresses that tie a document's annotation objects together: references,
 * scopes, heads, stored checkpoints and the binary objects themselves. Stored bytes enter through
 * decode(), which tells a plain archive from a reference; server JSON enters through the fromJson
 * functions, which check types before values. A root found this way is the starting point for
 * quillaryObjectChildren, which proves an object against its reference and scope before it reads
 * the child references inside. The structs can be filled without any check, so code that builds
 * one by hand must call validate() itself.
 */
#include "controller/object_checkpoint.h"

#include "utils/background.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <limits>
#include <string_view>

namespace quillary_vexa {

namespace {

// An object with no children and no payload: the 213 bytes before the child records plus the
// 64-byte trailer make 277.
constexpr int64_t kSmallestObject = 277;
constexpr int64_t kLargestObject = 262144;
constexpr int kMostChildren = 128;
// One kind byte, four length bytes and 64 hash digits make 69.
constexpr qsizetype kChildRecord = 69;
constexpr qsizetype kChildrenAt = 213;
constexpr qsizetype kTrailer = 64;
constexpr qsizetype kLongestReference = 4096;
constexpr std::string_view kReferencePrefix = "QLRYREF1";
constexpr std::string_view kObjectMagic = "QLRYOBJ1";

QString objectReferenceError() { return QStringLiteral("Invalid annotation object reference"); }

[[noreturn]] void fail(const char* message) {
  throw talvo::FormatException(QString::fromLatin1(message));
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isHashBytes(QByteArrayView text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!isLowerHex(c)) return false;
  return true;
}

// Reads little-endian whatever the host's order: the bytes 01 02 00 00 give 513. The bounds are
// not checked, so the caller must know that four bytes exist at `at`. The unsigned cast keeps
// bytes above 127 from being sign-extended.
uint32_t readU32(QByteArrayView bytes, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isStringKeyedMap(const talvo::Json& json) { return json.is_object(); }

// The seed comparisons run on the pool with their own copies of both byte strings.
bool sameAnnotationBytes(QByteArray bytes, QByteArray seed) { return bytes == seed; }

QCoro::Task<bool> sameBytesInBackground(QByteArray bytes, QByteArray seed) {
  co_return co_await talvo::runInBackground(&sameAnnotationBytes, std::move(bytes),
                                            std::move(seed));
}

// Takes its own copy of the expected digest, since the checkpoint it came from may be destroyed
// while the hash is being computed.
QCoro::Task<bool> seedDigestMatches(QString expected, QByteArray seed) {
  const QString digest = co_await talvo::hexSha256InBackground(std::move(seed));
  co_return digest == expected;
}

QCoro::Task<bool> answer(bool value) { co_return value; }

// The exceptions thrown here may have empty messages because decode() replaces them all with a
// single one.
QuillaryObjectCheckpoint decodeReferenceBody(QByteArrayView bytes) {
  // The size is tested first, so that the eight prefix bytes exist when they are compared.
  if (bytes.size() < qsizetype(kReferencePrefix.size()) || bytes.size() > kLongestReference ||
      std::string_view(bytes.data(), kReferencePrefix.size()) != kReferencePrefix)
    throw talvo::FormatException(QString());
  const std::string_view text(bytes.data() + kReferencePrefix.size(),
                              size_t(bytes.size()) - kReferencePrefix.size());
  // A repeated member would hide a fifth one from the member count.
  const talvo::Json json = talvo::parseJson(text, {.maxDepth = 8, .refuseDuplicateKeys = true});
  // Four members, no duplicates and all four names present together mean that there is no unknown
  // member.
  if (!json.is_object() || json.size() != 4) throw talvo::FormatException(QString());
  for (const char* key : {"scope", "root", "generation", "initial_archive_sha256"})
    if (!json.contains(key)) throw talvo::FormatException(QString());

  const talvo::Json& scopeJson = json["scope"];
  if (!scopeJson.is_object() || scopeJson.size() != 3) throw talvo::FormatException(QString());
  QuillaryObjectScope scope{talvo::readString(scopeJson, "document"),
                            talvo::readString(scopeJson, "source"),
                            talvo::readString(scopeJson, "legacy")};
  scope.validate();

  const QuillaryObjectRef root = QuillaryObjectRef::fromJson(json["root"]);
  // fromJson accepts any of the three kinds, so the root needs this second, stricter check.
  root.validate(true);

  const talvo::Json& generation = json["generation"];
  if (!talvo::isJsonInteger(generation) || generation.get<int64_t>() < 1)
    throw talvo::FormatException(QString());

  std::optional<QString> initial;
  const talvo::Json& initialJson = json["initial_archive_sha256"];
  if (!initialJson.is_null()) {
    if (!initialJson.is_string()) throw talvo::FormatException(QString());
    initial = QString::fromStdString(initialJson.get<std::string>());
    // An initial digest goes only with generation 1: generation 2 with a digest is refused, and
    // with null it passes. The generation is checked here but not kept in the result.
    if (!isQuillaryHash(*initial) || generation.get<int64_t>() != 1)
      throw talvo::FormatException(QString());
  }
  return QuillaryObjectCheckpoint{std::move(scope), root, std::move(initial)};
}

}  // namespace

bool isQuillaryHash(const QString& text) {
  if (text.size() != 64) return false;
  // The range test must come before the narrowing to char: U+0161 would otherwise be cut to 0x61
  // and pass as 'a'.
  for (QChar c : text)
    if (c.unicode() > 127 || !isLowerHex(char(c.unicode()))) return false;
  return true;
}

void QuillaryObjectRef::validate(bool root) const {
  const bool kindAllowed = root ? kind == 3 : (kind >= 1 && kind <= 3);
  if (!kindAllowed || bytes < kSmallestObject || bytes > kLargestObject || !isQuillaryHash(sha256))
    throw talvo::FormatException(objectReferenceError());
}

QuillaryObjectRef QuillaryObjectRef::fromJson(const talvo::Json& json) {
  if (!isStringKeyedMap(json)) throw talvo::FormatException(objectReferenceError());
  const auto kind = json.find("kind");
  const auto bytes = json.find("bytes");
  const auto sha = json.find("sha256");
  if (kind == json.end() || bytes == json.end() || sha == json.end() ||
      !talvo::isJsonInteger(*kind) || !talvo::isJsonInteger(*bytes) || !sha->is_string())
    throw talvo::FormatException(objectReferenceError());
  const int64_t kindValue = kind->get<int64_t>();
  // Checked before the cast to int, which would turn a kind of 4294967297 into 1.
  if (kindValue < std::numeric_limits<int>::min() || kindValue > std::numeric_limits<int>::max())
    throw talvo::FormatException(objectReferenceError());
  QuillaryObjectRef reference{int(kindValue), bytes->get<int64_t>(),
                              QString::fromStdString(sha->get<std::string>())};
  reference.validate();
  return reference;
}

talvo::Json QuillaryObjectRef::toJson() const {
  talvo::Json json = talvo::Json::object();
  json["kind"] = kind;
  json["bytes"] = bytes;
  json["sha256"] = sha256.toStdString();
  return json;
}

void QuillaryObjectScope::validate() const {
  for (const QString* hash : {&document, &source, &legacy})
    if (!isQuillaryHash(*hash)) fail("Invalid annotation object scope");
}

talvo::Json QuillaryObjectScope::toJson() const {
  talvo::Json json = talvo::Json::object();
  json["document"] = document.toStdString();
  json["source"] = source.toStdString();
  json["legacy"] = legacy.toStdString();
  return json;
}

// Compares the texts as they are, without checking that either side holds valid hashes.
bool QuillaryObjectScope::matches(const talvo::Json& value) const {
  if (!value.is_object()) return false;
  const std::pair<const char*, const QString*> entries[] = {
      {"document", &document}, {"source", &source}, {"legacy", &legacy}};
  for (const auto& [key, expected] : entries) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string() ||
        found->get<std::string>() != expected->toStdString())
      return false;
  }
  return true;
}

// Revision 0 must have neither hash nor root, and any later revision must have a hash. A root is
// optional, but its sha256 must then equal the hash: revision 3 with only a hash passes, and with
// a root of another digest it fails. The root is checked first, so a bad one reports the reference
// error instead.
void QuillarySegmentedHead::validate() const {
  if (root) root->validate(true);
  const bool valid = revision >= 0 && (revision < 1 || hash) && (!hash || isQuillaryHash(*hash)) &&
                     (!root || (hash && *hash == root->sha256)) &&
                     (revision != 0 || (!hash && !root));
  if (!valid) fail("Invalid annotation cloud head");
}

QuillarySegmentedHead QuillarySegmentedHead::fromJson(const talvo::Json& json) {
  // A missing "hash" or "root" reads as null, as a map lookup gives it.
  if (!json.is_object()) fail("Invalid annotation cloud head");
  const auto revision = json.find("revision");
  const auto hash = json.find("hash");
  if (revision == json.end() || !talvo::isJsonInteger(*revision) ||
      (hash != json.end() && !hash->is_null() && !hash->is_string()))
    fail("Invalid annotation cloud head");
  QuillarySegmentedHead head;
  head.revision = revision->get<int64_t>();
  if (hash != json.end() && hash->is_string())
    head.hash = QString::fromStdString(hash->get<std::string>());
  if (const auto root = json.find("root"); root != json.end() && !root->is_null())
    head.root = QuillaryObjectRef::fromJson(*root);
  head.validate();
  return head;
}

talvo::Json QuillarySegmentedHead::toJson() const {
  talvo::Json json = talvo::Json::object();
  json["revision"] = revision;
  // Absent values are written as null, which fromJson reads back as absent, so a head survives the
  // round trip.
  json["hash"] = hash ? talvo::Json(hash->toStdString()) : talvo::Json(nullptr);
  json["root"] = root ? root->toJson() : talvo::Json(nullptr);
  return json;
}

bool QuillarySegmentedHead::same(const QuillarySegmentedHead& other) const {
  return revision == other.revision && hash == other.hash && root == other.root;
}

bool QuillarySyncHead::same(const QuillarySyncHead& other) const {
  return revision == other.revision && source == other.source && legacy == other.legacy &&
         snapshot == other.snapshot;
}

std::optional<QuillaryObjectCheckpoint> QuillaryObjectCheckpoint::decode(QByteArrayView bytes) {
  // Only the first seven bytes tell a reference from an archive: "QLRYREF" and any eighth
  // byte is a reference that decodes or fails, never an archive.
  if (bytes.size() < 7 || std::string_view(bytes.data(), 7) != kReferencePrefix.substr(0, 7))
    return std::nullopt;
  // JSON, scope and root errors all become the one message here, so callers need not tell them
  // apart.
  try {
    return decodeReferenceBody(bytes);
  } catch (const std::exception&) {
    fail("Invalid native annotation checkpoint reference");
  }
}

// Not a coroutine on purpose of lifetime: the digest is copied into the task and `this` is not
// used after the return. matchesSeed relies on that, as it calls this on a local that is gone
// before the task finishes.
QCoro::Task<bool> QuillaryObjectCheckpoint::matchesLegacySeed(QByteArray seed) const {
  if (!initialArchiveSha256) return answer(false);
  return seedDigestMatches(*initialArchiveSha256, std::move(seed));
}

std::optional<QuillaryObjectCheckpoint> QuillaryCheckpoint::objectCheckpoint() const {
  return QuillaryObjectCheckpoint::decode(bytes);
}

// Decoding happens in the call itself, so a damaged reference throws here and not when the task is
// awaited.
QCoro::Task<bool> QuillaryCheckpoint::matchesSeed(QByteArray seed) const {
  if (const std::optional<QuillaryObjectCheckpoint> reference = objectCheckpoint())
    return reference->matchesLegacySeed(std::move(seed));
  return sameBytesInBackground(bytes, std::move(seed));
}

QList<QuillaryObjectRef> quillaryObjectChildren(QByteArrayView object,
                                                const QuillaryObjectRef& reference,
                                                const QuillaryObjectScope& scope) {
  // Once this passes and the sizes agree, the object has at least 277 bytes, which keeps every
  // fixed offset below within range.
  reference.validate();
  scope.validate();
  // The length is compared first, so an object of the wrong size is refused without being hashed.
  if (object.size() != reference.bytes || talvo::hexSha256(object) != reference.sha256)
    fail("Annotation object address mismatch");

  const QByteArrayView trailer = object.last(kTrailer);
  // The fixed layout is magic at 0, version at 8, kind at 12, the three scope hashes at 13, 77 and
  // 141, then the child count at 205 and the payload length at 209. The trailer is the hex SHA-256
  // of everything before it, whereas the reference's digest covers the trailer too.
  const bool headerHolds =
      object.first(8) == QByteArrayView(kObjectMagic.data(), 8) && readU32(object, 8) == 1 &&
      uint8_t(object[12]) == reference.kind && object.sliced(13, 64) == scope.document.toLatin1() &&
      object.sliced(77, 64) == scope.source.toLatin1() &&
      object.sliced(141, 64) == scope.legacy.toLatin1() &&
      trailer == talvo::hexSha256(object.first(object.size() - kTrailer)).toLatin1();
  if (!headerHolds) fail("Annotation object integrity or scope mismatch");

  const uint32_t children = readU32(object, 205);
  const uint32_t payload = readU32(object, 209);
  // The lengths must fill the object exactly: 2 children and 100 payload bytes need 277 + 138 +
  // 100 = 515. The sum is taken in 64 bits so that a huge payload value cannot wrap round to a
  // match. A kind 1 object may have no children.
  if (children > uint32_t(kMostChildren) || (reference.kind == 1 && children != 0) ||
      kSmallestObject + kChildRecord * int64_t(children) + int64_t(payload) != object.size())
    fail("Invalid annotation object lengths");

  QList<QuillaryObjectRef> result;
  result.reserve(children);
  for (uint32_t i = 0; i < children; ++i) {
    // The second record starts at 213 + 69 = 282. The length check above guarantees that every
    // record lies inside the object.
    const qsizetype at = kChildrenAt + kChildRecord * qsizetype(i);
    const int kind = uint8_t(object[at]);
    const int64_t length = readU32(object, at + 1);
    const QByteArrayView digest = object.sliced(at + 5, 64);
    if (kind < 1 || kind > 3 || length < kSmallestObject || length > kLargestObject ||
        !isHashBytes(digest))
      throw talvo::FormatException(objectReferenceError());
    // A root may not be a child of another object. This comes after the general checks, so a kind
    // 3 record with a bad length or digest reports the reference error.
    if (kind == 3) fail("Invalid annotation root dependency");
    result.append(QuillaryObjectRef{kind, length, QString::fromLatin1(digest)});
  }
  return result;
}

}  // namespace quillary_vexa
