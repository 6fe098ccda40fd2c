#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace talvo::fake_backend {

class BackendState;

// A reader document: one book or note as one member sees it.
struct ReaderDocumentKey {
  std::string kind;  // "book" or "note"
  int id = 0;
  int memberId = 0;
  bool operator<(const ReaderDocumentKey& o) const {
    return std::tie(kind, id, memberId) < std::tie(o.kind, o.id, o.memberId);
  }
};

// What the controls changed of a document; everything else follows the catalogue.
struct ReaderDocumentOverrides {
  std::optional<std::string> source;  // the PDF bytes in place of the generated one
  std::optional<std::string> xfdf;    // the legacy XFDF in place of the member's
};

// Lower-case hex SHA-256.
std::string sha256Hex(const std::string& bytes);

// The document namespace digest: SHA-256 of ["quillary-document-1",kind,member,document].
std::string documentNamespace(const std::string& kind, int memberId, int documentId);

struct ReaderDocumentView {
  std::string source;
  std::string legacyXfdf;
  int revision = 0;
};

struct ReaderState {
  std::map<ReaderDocumentKey, ReaderDocumentOverrides> overrides;
  std::vector<std::string> failureReports;  // bodies as received

  // The document's current state, or none when the member has no such document.
  std::optional<ReaderDocumentView> view(const BackendState& state,
                                         const ReaderDocumentKey& key) const;
};

// The hand-made XFDF the first demo book ships for every member without own annotations.
const std::string& demoLegacyXfdf();

}  // namespace talvo::fake_backend
