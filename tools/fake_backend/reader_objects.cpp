/*
 * Verifies annotation objects stored under their SHA-256 and walks the trees they form.
 * objectChildren checks one object and reads its child references; both walks call it on what they
 * take from a stack of pending references, and a set of seen hashes makes them visit a shared
 * object once. reachableObjects collects the addresses, while holdsWholeTree answers yes or no and
 * records successes in the document's completeTrees.
 */
#include "fake_backend/reader_objects.h"

#include <algorithm>
#include <set>

namespace talvo::fake_backend {
namespace {

// The header is 8 bytes of magic, 4 of version, 1 of kind, three 64-byte scope fields and two
// 4-byte numbers: 213. A child entry is kind, size and hash, 1 + 4 + 64 = 69. Header and trailer
// alone make the smallest object, 277.
constexpr size_t kHeader = 213;
constexpr size_t kChild = 69;
constexpr size_t kTrailer = 64;
constexpr int64_t kSmallest = 277;
constexpr int64_t kLargest = 262144;

// Little-endian read without a bounds check, so the caller must have checked the size. The uint8_t
// casts stop bytes above 127 from being sign-extended.
uint32_t u32le(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

bool validRef(const ObjectRef& ref) {
  return ref.kind >= 1 && ref.kind <= 3 && ref.bytes >= kSmallest && ref.bytes <= kLargest &&
         isLowerHex64(ref.sha256);
}

}  // namespace

std::optional<ObjectRef> objectRefFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto kind = json.find("kind");
  auto bytes = json.find("bytes");
  auto sha = json.find("sha256");
  if (kind == json.end() || !kind->is_number_integer() || bytes == json.end() ||
      !bytes->is_number_integer() || sha == json.end() || !sha->is_string())
    return std::nullopt;
  // Clamping comes before the narrowing to int, so a kind of 4294967297 becomes 99 and is refused
  // instead of wrapping round to 1.
  ObjectRef ref{int(std::clamp<int64_t>(kind->get<int64_t>(), -1, 99)), bytes->get<int64_t>(),
                sha->get<std::string>()};
  if (!validRef(ref)) return std::nullopt;
  return ref;
}

Json objectRefJson(const ObjectRef& ref) {
  return Json{{"kind", ref.kind}, {"bytes", ref.bytes}, {"sha256", ref.sha256}};
}

std::optional<std::vector<ObjectRef>> objectChildren(const std::string& b, const ObjectRef& ref,
                                                     const ObjectScope& scope) {
  // This must come first: a valid reference has at least 277 bytes, and the equal size makes the
  // fixed offsets read below lie inside the string.
  if (!validRef(ref) || int64_t(b.size()) != ref.bytes || sha256Hex(b) != ref.sha256)
    return std::nullopt;
  if (b.compare(0, 8, "QLRYOBJ1") != 0 || u32le(b, 8) != 1 || uint8_t(b[12]) != ref.kind)
    return std::nullopt;
  if (b.compare(13, 64, scope.document) != 0 || b.compare(77, 64, scope.source) != 0 ||
      b.compare(141, 64, scope.legacy) != 0)
    return std::nullopt;
  const size_t body = b.size() - kTrailer;
  // The trailer is the hex hash of all bytes before it, whereas the reference's hash covers the
  // trailer too.
  if (b.compare(body, kTrailer, sha256Hex(b.substr(0, body))) != 0) return std::nullopt;
  const uint32_t count = u32le(b, 205);
  const uint32_t payload = u32le(b, 209);
  // A leaf has no children. The parts must fill the object exactly: 2 children and a payload of
  // 100 need 277 + 138 + 100 = 515 bytes. The 64-bit sum cannot wrap, and the match keeps the
  // child entries within the object.
  if (count > 128 || (ref.kind == 1 && count != 0) ||
      uint64_t(kSmallest) + uint64_t(kChild) * count + payload != b.size())
    return std::nullopt;
  std::vector<ObjectRef> children;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kHeader + kChild * i;
    ObjectRef child{uint8_t(b[at]), int64_t(u32le(b, at + 1)), b.substr(at + 5, 64)};
    // A root may stand only at the top of a tree, so kind 3 is refused as a child.
    if (!validRef(child) || child.kind == 3) return std::nullopt;
    children.push_back(child);
  }
  return children;
}

std::optional<std::vector<std::string>> reachableObjects(
    const std::map<std::string, std::string>& objects, const ObjectRef& root,
    const ObjectScope& scope) {
  std::vector<ObjectRef> pending{root};
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (!pending.empty()) {
    ObjectRef ref = pending.back();
    pending.pop_back();
    if (!seen.insert(ref.sha256).second) continue;
    auto found = objects.find(ref.sha256);
    if (found == objects.end()) return std::nullopt;
    auto children = objectChildren(found->second, ref, scope);
    if (!children) return std::nullopt;
    // A parent is listed before the children found through it, and the last child is taken first
    // because pending is a stack.
    out.push_back(ref.sha256);
    pending.insert(pending.end(), children->begin(), children->end());
  }
  return out;
}

bool holdsWholeTree(ReaderDocumentOverrides& document, const ObjectRef& root,
                    const ObjectScope& scope) {
  std::vector<ObjectRef> pending{root};
  std::set<std::string> seen;
  while (!pending.empty()) {
    ObjectRef ref = pending.back();
    pending.pop_back();
    // A tree already known to be whole is skipped without being added to seen.
    if (document.completeTrees.count(ref.sha256) || !seen.insert(ref.sha256).second) continue;
    auto found = document.objects.find(ref.sha256);
    // An early exit leaves completeTrees alone, since seen may by now hold objects whose children
    // were not yet checked.
    if (found == document.objects.end()) return false;
    auto children = objectChildren(found->second, ref, scope);
    if (!children) return false;
    pending.insert(pending.end(), children->begin(), children->end());
  }
  // Every object met has all of its own tree below it.
  document.completeTrees.insert(seen.begin(), seen.end());
  return true;
}

}  // namespace talvo::fake_backend
