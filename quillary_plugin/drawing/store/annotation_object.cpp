/*
 * Turns objects into bytes named by their own digest and back, and guards the store that holds
 * them. The bytes are a fixed header, the child references, the payload and a hex digest of all
 * that; the address is the digest of the whole. A parent's address thus covers its children's
 * addresses, which means children must exist first: put reads each one back before it writes the
 * parent. A root is published last, by compare-and-set, once the object it names can be read.
 */
#include "drawing/store/annotation_object.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"

namespace quillary::drawing {
namespace {

constexpr std::string_view kObjectMagic = "QLRYOBJ1";
// 8 magic + 4 version + 1 kind + 3 × 64 scope + 4 child count + 4 payload length = 213. A changed
// header field must change this too, as decoding derives the room for children and payload from
// it.
constexpr size_t kHeaderBytes = 213;
// One byte of kind, four of length and 64 of hex digest.
constexpr size_t kChildBytes = 69;
constexpr size_t kTrailerBytes = 64;
constexpr const char* kTruncated = "Truncated annotation object";

bool sameText(std::string_view a, std::string_view b) { return a == b; }

using HexDigest = std::array<char, 64>;

std::string_view textOf(const HexDigest& digest) { return {digest.data(), digest.size()}; }

// The trailer is the digest of the body, the address the digest of body and trailer: the body
// is hashed once for both. `trailer` is asked for with the body's digest, as the writer makes
// it from that.
template <typename Trailer>
HexDigest addressDigest(std::span<const uint8_t> body, HexDigest& bodyDigest, Trailer trailer) {
  Sha256Hasher hasher;
  hasher.update(body);
  uint8_t digest[32];
  // Takes the digest so far without ending the hash, so the trailer can still be added.
  hasher.peek(digest);
  writeHex(digest, bodyDigest.data());
  // `trailer` must be called only now: the writer's callback reads the body digest filled in just
  // above.
  hasher.update(trailer());
  hasher.finish(digest);
  HexDigest address;
  writeHex(digest, address.data());
  return address;
}

// Everything but the scope, which the callers have checked.
void validateShape(uint8_t kind, std::span<const AnnotationObjectRef> children,
                   size_t payloadBytes) {
  // Kinds form a range from leaf to root, and a leaf has no children.
  if (kind < kAnnotationLeafObject || kind > kAnnotationRootObject ||
      children.size() > kAnnotationObjectMaxChildren ||
      (kind == kAnnotationLeafObject && !children.empty())) {
    throw Error("Invalid annotation object metadata");
  }
  for (const AnnotationObjectRef& child : children) {
    // A root stands only at the top, so it is refused as a child.
    if (!validAnnotationObjectRef(child) || child.kind == kAnnotationRootObject) {
      throw Error("Invalid annotation object child");
    }
  }
  // Children and payload share one limit: each child takes 69 bytes from it, so two children leave
  // 138 bytes less for payload.
  if (payloadBytes > kAnnotationObjectMaxPayload - kChildBytes * children.size()) {
    throw Error("Split annotation content into bounded objects");
  }
}

EncodedAnnotationObject encodeParts(uint8_t kind, const AnnotationObjectScope& scope,
                                    std::span<const AnnotationObjectRef> children,
                                    std::span<const uint8_t> payload) {
  if (!validAnnotationObjectScope(scope)) throw Error("Invalid annotation object metadata");
  validateShape(kind, children, payload.size());
  EncodedAnnotationObject encoded;
  std::vector<uint8_t>& bytes = encoded.bytes;
  bytes.reserve(kHeaderBytes + kChildBytes * children.size() + payload.size() + kTrailerBytes);
  desktop::ByteWriter out(bytes);
  out.text(kObjectMagic);
  out.u32(1);
  out.u8(kind);
  out.text(scope.document);
  out.text(scope.source);
  out.text(scope.legacy);
  out.u32(static_cast<uint32_t>(children.size()));
  out.u32(static_cast<uint32_t>(payload.size()));
  for (const AnnotationObjectRef& child : children) {
    out.u8(child.kind);
    out.u32(child.bytes);
    out.text(child.sha256);
  }
  out.bytes(payload);
  const size_t bodyBytes = bytes.size();
  HexDigest trailer;
  // The callback runs after the body is hashed. It appends the trailer to the same buffer and
  // hands back just those new bytes.
  const HexDigest address = addressDigest(bytes, trailer, [&] {
    out.text(textOf(trailer));
    return std::span<const uint8_t>(bytes).subspan(bodyBytes);
  });
  encoded.ref = {kind, static_cast<uint32_t>(bytes.size()), std::string(textOf(address))};
  return encoded;
}

// The reference and the scope are valid and the length is the reference's.
AnnotationObject decodeChecked(std::span<const uint8_t> bytes, const AnnotationObjectRef& ref,
                               const AnnotationObjectScope& scope) {
  const std::span<const uint8_t> body = bytes.first(bytes.size() - kTrailerBytes);
  const std::span<const uint8_t> trailerBytes = bytes.subspan(body.size());
  HexDigest bodyDigest;
  const HexDigest address = addressDigest(body, bodyDigest, [&] { return trailerBytes; });
  // The digests are checked before any field is parsed, so damaged bytes are reported as a
  // mismatch and not as odd lengths.
  if (textOf(address) != ref.sha256) throw Error("Annotation object address mismatch");
  const std::string_view trailer(reinterpret_cast<const char*>(trailerBytes.data()),
                                 kTrailerBytes);
  if (textOf(bodyDigest) != trailer) throw Error("Annotation object checksum mismatch");

  desktop::ByteReader in(body, kTruncated);
  if (in.text(kObjectMagic.size()) != kObjectMagic || in.u32() != 1) {
    throw Error("Unsupported annotation object format");
  }
  AnnotationObject object;
  object.kind = in.u8();
  const std::string_view document = in.text(64);
  const std::string_view source = in.text(64);
  const std::string_view legacy = in.text(64);
  // The scope is part of the bytes, so an object written for another document, source or legacy
  // value is refused even when its address is right.
  if (object.kind != ref.kind || !sameText(document, scope.document) ||
      !sameText(source, scope.source) || !sameText(legacy, scope.legacy)) {
    throw Error("Annotation object namespace mismatch");
  }
  object.scope = scope;
  const uint32_t n = in.u32();
  const uint32_t p = in.u32();
  // The header has been read by now, so the body has at least 213 bytes and this does not wrap.
  const size_t room = body.size() - kHeaderBytes;
  // Dividing first keeps the product in the second test within the room. A body of 451 bytes
  // leaves 238; with 2 children taking 138, the payload length must be exactly 100, so no stray
  // bytes can remain.
  if (n > kAnnotationObjectMaxChildren || n > room / kChildBytes ||
      p != room - kChildBytes * n) {
    throw Error("Invalid annotation object lengths");
  }
  object.children.resize(in.count(n, kChildBytes));
  for (AnnotationObjectRef& child : object.children) {
    child.kind = in.u8();
    child.bytes = in.u32();
    child.sha256.assign(in.text(64));
  }
  const std::span<const uint8_t> payload = in.bytes(p);
  object.payload.assign(payload.begin(), payload.end());
  // Applies the writer's own rules to what was read, child references included.
  validateShape(object.kind, object.children, object.payload.size());
  return object;
}

}  // namespace

void validateAnnotationObject(const AnnotationObject& object) {
  if (!validAnnotationObjectScope(object.scope)) throw Error("Invalid annotation object metadata");
  validateShape(object.kind, object.children, object.payload.size());
}

EncodedAnnotationObject encodeAnnotationObject(const AnnotationObject& object) {
  return encodeParts(object.kind, object.scope, object.children, object.payload);
}

AnnotationObject decodeAnnotationObject(std::span<const uint8_t> bytes,
                                        const AnnotationObjectRef& ref,
                                        const AnnotationObjectScope& scope) {
  // Here the reference and scope come straight from the caller, so both are checked before the
  // length is compared.
  if (!validAnnotationObjectRef(ref) || !validAnnotationObjectScope(scope) ||
      bytes.size() != ref.bytes) {
    throw Error("Annotation object address mismatch");
  }
  return decodeChecked(bytes, ref, scope);
}

AnnotationObjects::AnnotationObjects(AnnotationObjectStore* store, AnnotationObjectScope scope)
    : store_(store), scope_(std::move(scope)) {
  if (!validAnnotationObjectScope(scope_)) throw Error("Invalid annotation storage namespace");
}

AnnotationObject AnnotationObjects::read(const AnnotationObjectRef& ref) const {
  if (!validAnnotationObjectRef(ref)) throw Error("Invalid annotation object reference");
  const std::vector<uint8_t> bytes = store_->read(ref);
  // The reference was checked above and the scope when the handle was made.
  if (bytes.size() != ref.bytes) throw Error("Annotation object address mismatch");
  return decodeChecked(bytes, ref, scope_);
}

AnnotationObjectRef AnnotationObjects::put(uint8_t kind, std::span<const uint8_t> payload,
                                           const std::vector<AnnotationObjectRef>& children) const {
  // An early, coarse limit before anything is encoded; encodeParts applies the exact one, which
  // counts the children's bytes.
  if (payload.size() > kAnnotationObjectMaxBytes ||
      children.size() > kAnnotationObjectMaxChildren) {
    throw Error("Split annotation content into bounded objects");
  }
  const EncodedAnnotationObject encoded = encodeParts(kind, scope_, children, payload);
  // Each child must be present and decode in this scope; the result is dropped, as only the
  // exception matters. The cost grows with the children: a tree node with 64 entries means 64
  // reads for each put.
  for (const AnnotationObjectRef& child : children) {
    if (!store_->contains(child)) throw Error("Unverified annotation dependency");
    read(child);
  }
  store_->write(encoded.ref, encoded.bytes);
  return encoded.ref;
}

// Returns no reference until the object has been found and decoded as a root. No root at all is a
// normal answer, a broken one throws.
std::optional<AnnotationObjectRef> AnnotationObjects::root() const {
  std::optional<AnnotationObjectRef> current = store_->root();
  if (!current) return std::nullopt;
  if (!validAnnotationObjectRef(*current) || current->kind != kAnnotationRootObject) {
    throw Error("Invalid annotation root reference");
  }
  if (!store_->contains(*current)) throw Error("Unverified annotation root");
  read(*current);
  return current;
}

// Returns 0 when this call moved the root, 1 when `next` is the root already, and 2 when a
// different root is in place and the caller's `expected` is out of date.
uint32_t AnnotationObjects::publishRoot(const std::optional<AnnotationObjectRef>& expected,
                                        const AnnotationObjectRef& next) const {
  if (!validAnnotationObjectRef(next) || next.kind != kAnnotationRootObject) {
    throw Error("Only valid annotation roots can be published");
  }
  if (expected && (!validAnnotationObjectRef(*expected) || expected->kind != kAnnotationRootObject)) {
    throw Error("Invalid expected annotation root");
  }
  // The new root must be readable before the swap, or the store could name an object that is not
  // there.
  if (!store_->contains(next)) throw Error("Unverified annotation root");
  read(next);
  // Tested before the swap so that repeating a publish that went through gives 1, even though
  // `expected` is stale by then.
  if (root() == next) return 1;
  if (store_->compareAndSetRoot(expected, next)) return 0;
  // The swap failed, but another writer may have published the same root in between, and that
  // counts as 1 as well.
  return store_->root() == next ? 1 : 2;
}

}  // namespace quillary::drawing
