#include "fake_backend/reader_state.h"

#include <openssl/evp.h>

#include "fake_backend/backend_state.h"
#include "fake_backend/pdf_writer.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {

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

std::string documentNamespace(const std::string& kind, int memberId, int documentId) {
  return sha256Hex(dumpJson(Json::array({"quillary-document-1", kind, memberId, documentId})));
}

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
    view.source = makeTextPdf(book->second.name, book->second.pageTexts);
    auto annotations = member->second.bookAnnotations.find(key.id);
    if (annotations != member->second.bookAnnotations.end())
      view.legacyXfdf = annotations->second;
    else if (key.id == state.books.begin()->first)
      view.legacyXfdf = demoLegacyXfdf();
  } else {
    auto note = state.notes.find(key.id);
    if (note == state.notes.end() || note->second.memberId != key.memberId) return std::nullopt;
    view.source = makeTextPdf(note->second.title, {note->second.title, ""});
    view.legacyXfdf = note->second.xfdf;
  }
  auto changed = overrides.find(key);
  if (changed != overrides.end()) {
    if (changed->second.source) view.source = *changed->second.source;
    if (changed->second.xfdf) view.legacyXfdf = *changed->second.xfdf;
  }
  return view;
}

}  // namespace talvo::fake_backend
