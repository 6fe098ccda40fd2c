/*
 * Works out what a member sees of a book or note and checks the formats that reader data arrives
 * in. view starts from the records in BackendState and lays the document's entry in overrides on
 * top; restore and promoteIfArchived edit that entry, so their effect shows in the next view. A
 * view can point into the overrides and must not be used after they change. The remaining
 * functions are stateless helpers for hashes, Base64, ids and whole archives.
 */
#include "fake_backend/reader_state.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "fake_backend/backend_state.h"
#include "fake_backend/pdf_writer.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {

// The 32 digest bytes become 64 characters, high half first, so byte 0x0A is written "0a".
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Hashing a JSON array keeps the fields apart: member 1 with document 23 and member 12 with
// document 3 would otherwise both read 123. Changing the order or the spacing changes every
// digest.
std::string documentNamespace(const std::string& kind, int memberId, int documentId) {
  return sha256Hex(dumpJson(Json::array({"quillary-document-1", kind, memberId, documentId})));
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::string& demoLegacyXfdf() {
  static const std::string xfdf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xfdf xml:space=\"preserve\"><annots>"
      "<ink page=\"0\" rect=\"72,700,180,740\" color=\"#1E88E5\" width=\"2\" "
      "name=\"demo-ink-1\"><inklist><gesture>72,720;100,740;140,700;180,730</gesture>"
      "</inklist></ink>"
      "<highlight page=\"0\" rect=\"72,650,300,664\" color=\"#FFEB3B\" "
      "coords=\"72,664,300,664,72,650,300,650\" name=\"demo-highlight-1\"/>"
      "</annots></xfdf>";
  return xfdf;
}

std::optional<ReaderDocumentView> ReaderState::view(const BackendState& state,
                                                    const ReaderDocumentKey& key) const {
  ReaderDocumentView view;
  auto member = state.members.find(key.memberId);
  if (member == state.members.end()) return std::nullopt;
  if (key.kind == "book") {
    auto book = state.books.find(key.id);
    if (book == state.books.end()) return std::nullopt;
    view.objectMode = keepsObjects && book->second.notesRoad == NotesRoad::objects;
    // The PDF is generated again on each call. makeTextPdf puts no time or random value in it, so
    // the bytes and their hash stay the same while the name and page texts do.
    view.source = makeTextPdf(book->second.name, book->second.pageTexts);
    auto annotations = member->second.bookAnnotations.find(key.id);
    // An entry in bookAnnotations wins even when it is empty; the demo notes go only to the first
    // book in state.books, for members without an entry.
    if (annotations != member->second.bookAnnotations.end())
      view.legacyXfdf = annotations->second;
    else if (key.id == state.books.begin()->first)
      view.legacyXfdf = demoLegacyXfdf();
  } else {
    // Any kind other than "book" is looked up as a note. Another member's note gives the same
    // empty result as a missing one.
    auto note = state.notes.find(key.id);
    if (note == state.notes.end() || note->second.memberId != key.memberId) return std::nullopt;
    view.objectMode = keepsObjects;
    // Two pages: one with the title, then a blank one.
    view.source = makeTextPdf(note->second.sourceTitle(), {note->second.sourceTitle(), ""});
    view.legacyXfdf = note->second.xfdf;
  }
  auto changed = overrides.find(key);
  if (changed != overrides.end()) {
    // No copy is made here, so replacing or resetting the override's source leaves the view
    // pointing at bytes that are gone.
    if (changed->second.source) view.source.borrow(*changed->second.source);
    if (changed->second.xfdf) view.legacyXfdf = *changed->second.xfdf;
    // An override can switch object mode on but not off.
    view.objectMode = view.objectMode || changed->second.objectMode;
    if (!changed->second.revisions.empty()) {
      // Points into the vector, so adding or removing revisions can invalidate it.
      view.latest = &changed->second.revisions.back();
      view.revision = view.latest->revision;
    }
  }
  return view;
}

bool ReaderState::restore(const ReaderDocumentKey& key, int revision) {
  auto found = overrides.find(key);
  // A document without an entry counts as having revision 0 alone: restoring 0 succeeds without
  // creating an entry, and 1 is refused.
  const size_t held = found == overrides.end() ? 0 : found->second.revisions.size();
  if (revision < 0 || size_t(revision) > held) return false;
  if (found == overrides.end()) return true;
  ReaderDocumentOverrides& document = found->second;
  // Revision n sits at index n - 1, so the new size equals the revision kept: restoring 3 of 5
  // drops indexes 3 and 4. The check above means this can only shrink the list.
  document.revisions.resize(size_t(revision));
  // A remembered write from a dropped revision would otherwise answer a resend with a revision
  // that is no longer held.
  std::erase_if(document.operations,
                [revision](const auto& entry) { return entry.second.revision > revision; });
  // Open uploads were begun against the state before the restore, so none of them is carried over.
  document.leases.clear();
  return true;
}

void ReaderState::promoteIfArchived(const BackendState& state, const ReaderDocumentKey& key) {
  if (!keepsObjects || key.kind != "book") return;
  auto book = state.books.find(key.id);
  auto changed = overrides.find(key);
  if (book == state.books.end() || book->second.notesRoad != NotesRoad::objectsOnceArchived ||
      changed == overrides.end() || changed->second.revisions.empty())
    return;
  // Set only for a book marked objectsOnceArchived that has a saved revision. The flag stays in
  // the overrides, where view picks it up.
  changed->second.objectMode = true;
}

}  // namespace talvo::fake_backend

namespace talvo::fake_backend {

namespace {
const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t stateU32le(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
}  // namespace

std::string base64Encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  // One leftover byte gives two characters and "==", so "M" becomes "TQ=="; two leftover bytes
  // give three characters and "=".
  if (i + 1 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // strchr also finds the terminating zero, so a zero byte in the text has to be ruled out
      // beforehand.
      const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
      // Padding counts only in the third or fourth place of the last group. The zero bits shifted
      // in keep the other characters in position.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        n <<= 6;
        continue;
      }
      // A set pad refuses a character that follows "=", as in "TQ=A".
      if (!at || pad) return std::nullopt;
      n = n << 6 | uint32_t(at - kAlphabet);
    }
    out += char(n >> 16);
    if (pad < 2) out += char((n >> 8) & 255);
    if (pad < 1) out += char(n & 255);
  }
  return out;
}

bool isLowerHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool isOperationId(const std::string& text, bool leaseForm) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a dash in the wrong place and another character where a dash belongs, giving
    // groups of 8, 4, 4, 4 and 12.
    if (dash != (c == '-')) return false;
    const bool lower = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    const bool upper = c >= 'A' && c <= 'F';
    if (!dash && !lower && (leaseForm || !upper)) return false;
  }
  // Position 14 holds the UUID version and position 19 the variant. The loop has already shown
  // position 19 to be a hex digit, so strchr cannot match its terminating zero here.
  return !leaseForm || (text[14] == '4' && std::strchr("89ab", text[19]) != nullptr);
}

bool validArchive(const std::string& archive, const std::string& sourceSha256) {
  // The lower bound also keeps the fixed offsets read below inside the string; the upper one is 16
  // MiB.
  if (archive.size() < 144 || archive.size() > 16777216) return false;
  for (size_t i = 0; i < 8; ++i)
    if (uint8_t(archive[i]) > 127) return false;
  const std::string magic = archive.substr(0, 8);
  const uint32_t version = stateU32le(archive, 8);
  if (magic == "QUILLARY") {
    if (version < 1 || version > 25) return false;
  } else if (magic == "QLRYANNO") {
    if (version < 1 || version > 2 || archive.size() < 148) return false;
  } else {
    return false;
  }
  // Bytes 12 to 75 name the PDF the archive was made on, so an archive for another source is
  // refused even when its own trailer matches.
  if (archive.substr(12, 64) != sourceSha256) return false;
  const size_t body = archive.size() - 64;
  return archive.substr(body) == sha256Hex(archive.substr(0, body));
}

}  // namespace talvo::fake_backend
