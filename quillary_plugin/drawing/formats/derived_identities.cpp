/*
 * Derives stable identities by hashing text and checks the contents of a session. Source pages and
 * legacy marks share one hashing helper, while legacy applications hash two texts and set version
 * bits. The session checks build on each other: source and page count first, then page sizes, page
 * identities, bookmarks and finally the drawings, and the first broken rule throws. No state is
 * kept between calls.
 */
#include "drawing/formats/derived_identities.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"

namespace quillary::drawing {
namespace {

Uuid derivedIdentity(std::string_view prefix, std::string_view text, uint64_t number) {
  std::string input;
  // The extra 21 bytes are the colon and the up to 20 decimal digits of a 64-bit number.
  input.reserve(prefix.size() + text.size() + 21);
  input.append(prefix);
  input.append(text);
  input.push_back(':');
  input.append(std::to_string(number));
  Sha256Hasher hasher;
  hasher.update({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
  uint8_t digest[32];
  hasher.finish(digest);
  Uuid id{};
  std::copy(digest, digest + id.size(), id.begin());
  return id;
}

bool isSourceIdentity(const std::string& source) {
  static_assert(kSessionSourceBytes == 64, "a source identity is a SHA-256 hex digest");
  return isLowerHexDigest(source);
}

// An empty page list and too many pages give the same message as a malformed source.
void checkSourceAndPageCount(const SessionContents& contents) {
  if (!isSourceIdentity(contents.source) || contents.pages.empty() ||
      contents.pages.size() > kSessionMaxPages) {
    throw Error("Invalid session source identity");
  }
}

}  // namespace

Uuid sourcePageIdentity(std::string_view source, uint64_t pageIndex) {
  return derivedIdentity("Quillary source page:", source, pageIndex);
}

Uuid legacyMarkIdentity(std::string_view text, uint64_t position) {
  return derivedIdentity("Quillary legacy mark:", text, position);
}

Uuid legacyApplicationIdentity(std::string_view source, std::string_view applicationDigest) {
  std::string input("Quillary legacy application v1:");
  input.append(source);
  input.push_back(':');
  input.append(applicationDigest);
  uint8_t digest[32];
  Sha256Hasher hasher;
  hasher.update({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
  hasher.finish(digest);
  Uuid id{};
  std::copy(digest, digest + id.size(), id.begin());
  // Keeps the low four bits and sets the high ones: 0xAB becomes 0x5B.
  id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x50);
  // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

// Stored identities are all or nothing: an empty list means derive them, while a list that covers
// only some pages is refused rather than filled up. Both branches refuse nil and repeated
// identities.
std::vector<Uuid> sessionPageIdentities(const SessionContents& contents) {
  checkSourceAndPageCount(contents);
  std::set<Uuid> seen;
  if (!contents.pageIdentities.empty()) {
    if (contents.pageIdentities.size() != contents.pages.size()) {
      throw Error("Page identity count mismatch");
    }
    for (const Uuid& id : contents.pageIdentities) {
      if (isNilIdentity(id) || !seen.insert(id).second) {
        throw Error("Missing or duplicate page identity");
      }
    }
    return contents.pageIdentities;
  }
  std::vector<Uuid> derived;
  derived.reserve(contents.pages.size());
  // The zero-based index goes into the hash, so pages of the same source get different input even
  // when their sizes match.
  for (uint64_t k = 0; k < contents.pages.size(); ++k) {
    const Uuid id = sourcePageIdentity(contents.source, k);
    if (isNilIdentity(id) || !seen.insert(id).second) {
      throw Error("Cannot derive unique page identities");
    }
    derived.push_back(id);
  }
  return derived;
}

std::vector<Mark> validatedSessionDrawings(const SessionContents& contents) {
  checkSourceAndPageCount(contents);
  for (const PageSize& page : contents.pages) {
    if (!pageSideInRange(page.width) || !pageSideInRange(page.height)) {
      throw Error("Invalid session page size");
    }
  }
  const std::vector<Uuid> pageIds = sessionPageIdentities(contents);
  // More bookmarks than pages could only mean repeats or unknown pages, so this refuses them
  // before the sets are built.
  if (contents.bookmarks.size() > pageIds.size()) throw Error("Too many page bookmarks");
  // Bookmarks are compared with the identities in effect, so with none stored they must name the
  // derived ones.
  const std::set<Uuid> known(pageIds.begin(), pageIds.end());
  std::set<Uuid> marked;
  for (const Uuid& bookmark : contents.bookmarks) {
    if (!known.contains(bookmark) || !marked.insert(bookmark).second) {
      throw Error("Unknown or duplicate bookmarked page");
    }
  }
  return validatedDrawings(contents.drawings, static_cast<uint32_t>(contents.pages.size()),
                           kStrictValidation);
}

void validateSessionContents(const SessionContents& contents) {
  // The drawings are discarded; only the exceptions matter here.
  validatedSessionDrawings(contents);
}

}  // namespace quillary::drawing
