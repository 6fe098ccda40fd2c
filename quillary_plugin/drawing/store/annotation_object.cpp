#include "drawing/store/annotation_object.h"

#include <algorithm>
#include <string_view>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"

namespace quillary::drawing {
namespace {

constexpr std::string_view kObjectMagic = "QLRYOBJ1";
constexpr size_t kHeaderBytes = 213;
constexpr size_t kChildBytes = 69;
constexpr size_t kTrailerBytes = 64;
constexpr const char* kTruncated = "Truncated annotation object";

bool sameText(std::string_view a, std::string_view b) { return a == b; }

}  // namespace

void validateAnnotationObject(const AnnotationObject& object) {
  if (object.kind < kAnnotationLeafObject || object.kind > kAnnotationRootObject ||
      !validAnnotationObjectScope(object.scope) ||
      object.children.size() > kAnnotationObjectMaxChildren ||
      (object.kind == kAnnotationLeafObject && !object.children.empty())) {
    throw Error("Invalid annotation object metadata");
  }
  for (const AnnotationObjectRef& child : object.children) {
    if (!validAnnotationObjectRef(child) || child.kind == kAnnotationRootObject) {
      throw Error("Invalid annotation object child");
    }
  }
  if (object.payload.size() > kAnnotationObjectMaxPayload - kChildBytes * object.children.size()) {
    throw Error("Split annotation content into bounded objects");
  }
}

EncodedAnnotationObject encodeAnnotationObject(const AnnotationObject& object) {
  validateAnnotationObject(object);
  EncodedAnnotationObject encoded;
  encoded.bytes.reserve(kHeaderBytes + kChildBytes * object.children.size() +
                        object.payload.size() + kTrailerBytes);
  desktop::ByteWriter out(encoded.bytes);
  out.text(kObjectMagic);
  out.u32(1);
  out.u8(object.kind);
  out.text(object.scope.document);
  out.text(object.scope.source);
  out.text(object.scope.legacy);
  out.u32(static_cast<uint32_t>(object.children.size()));
  out.u32(static_cast<uint32_t>(object.payload.size()));
  for (const AnnotationObjectRef& child : object.children) {
    out.u8(child.kind);
    out.u32(child.bytes);
    out.text(child.sha256);
  }
  out.bytes(object.payload);
  out.text(sha256Hex(encoded.bytes));
  encoded.ref = {object.kind, static_cast<uint32_t>(encoded.bytes.size()), sha256Hex(encoded.bytes)};
  return encoded;
}

AnnotationObject decodeAnnotationObject(std::span<const uint8_t> bytes,
                                        const AnnotationObjectRef& ref,
                                        const AnnotationObjectScope& scope) {
  if (!validAnnotationObjectRef(ref) || !validAnnotationObjectScope(scope) ||
      bytes.size() != ref.bytes || sha256Hex(bytes) != ref.sha256) {
    throw Error("Annotation object address mismatch");
  }
  const std::span<const uint8_t> body = bytes.first(bytes.size() - kTrailerBytes);
  const std::string_view trailer(reinterpret_cast<const char*>(bytes.data()) + body.size(),
                                 kTrailerBytes);
  if (sha256Hex(body) != trailer) throw Error("Annotation object checksum mismatch");

  desktop::ByteReader in(body, kTruncated);
  if (in.text(kObjectMagic.size()) != kObjectMagic || in.u32() != 1) {
    throw Error("Unsupported annotation object format");
  }
  AnnotationObject object;
  object.kind = in.u8();
  const std::string_view document = in.text(64);
  const std::string_view source = in.text(64);
  const std::string_view legacy = in.text(64);
  if (object.kind != ref.kind || !sameText(document, scope.document) ||
      !sameText(source, scope.source) || !sameText(legacy, scope.legacy)) {
    throw Error("Annotation object namespace mismatch");
  }
  object.scope = scope;
  const uint32_t n = in.u32();
  const uint32_t p = in.u32();
  const size_t room = body.size() - kHeaderBytes;
  if (n > kAnnotationObjectMaxChildren || n > room / kChildBytes ||
      p != room - kChildBytes * n) {
    throw Error("Invalid annotation object lengths");
  }
  object.children.reserve(in.count(n, kChildBytes));
  for (uint32_t i = 0; i < n; ++i) {
    AnnotationObjectRef child;
    child.kind = in.u8();
    child.bytes = in.u32();
    child.sha256.assign(in.text(64));
    object.children.push_back(std::move(child));
  }
  const std::span<const uint8_t> payload = in.bytes(p);
  object.payload.assign(payload.begin(), payload.end());
  validateAnnotationObject(object);
  return object;
}

AnnotationObjects::AnnotationObjects(AnnotationObjectStore* store, AnnotationObjectScope scope)
    : store_(store), scope_(std::move(scope)) {
  if (!validAnnotationObjectScope(scope_)) throw Error("Invalid annotation storage namespace");
}

AnnotationObject AnnotationObjects::read(const AnnotationObjectRef& ref) const {
  if (!validAnnotationObjectRef(ref)) throw Error("Invalid annotation object reference");
  const std::vector<uint8_t> bytes = store_->read(ref);
  return decodeAnnotationObject(bytes, ref, scope_);
}

AnnotationObjectRef AnnotationObjects::put(uint8_t kind, std::span<const uint8_t> payload,
                                           const std::vector<AnnotationObjectRef>& children) const {
  if (payload.size() > kAnnotationObjectMaxBytes ||
      children.size() > kAnnotationObjectMaxChildren) {
    throw Error("Split annotation content into bounded objects");
  }
  AnnotationObject object{kind, scope_, children, {payload.begin(), payload.end()}};
  const EncodedAnnotationObject encoded = encodeAnnotationObject(object);
  for (const AnnotationObjectRef& child : children) {
    if (!store_->contains(child)) throw Error("Unverified annotation dependency");
    read(child);
  }
  store_->write(encoded.ref, encoded.bytes);
  return encoded.ref;
}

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

uint32_t AnnotationObjects::publishRoot(const std::optional<AnnotationObjectRef>& expected,
                                        const AnnotationObjectRef& next) const {
  if (!validAnnotationObjectRef(next) || next.kind != kAnnotationRootObject) {
    throw Error("Only valid annotation roots can be published");
  }
  if (expected && (!validAnnotationObjectRef(*expected) || expected->kind != kAnnotationRootObject)) {
    throw Error("Invalid expected annotation root");
  }
  if (!store_->contains(next)) throw Error("Unverified annotation root");
  read(next);
  if (root() == next) return 1;
  if (store_->compareAndSetRoot(expected, next)) return 0;
  return store_->root() == next ? 1 : 2;
}

}  // namespace quillary::drawing
