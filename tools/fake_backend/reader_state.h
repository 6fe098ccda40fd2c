#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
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

// The content address of one annotation object.
struct ObjectRef {
  int kind = 0;  // 1 leaf, 2 inner, 3 root
  int64_t bytes = 0;
  std::string sha256;
  bool operator==(const ObjectRef&) const = default;
};

// One stored revision: a whole archive, or the root of an object tree.
struct ArchiveRevision {
  int revision = 0;
  std::string sourceSha256, legacySha256, snapshotSha256;
  std::string archive;            // empty for an object revision
  std::optional<ObjectRef> root;  // present for an object revision
};

// An open upload: bound to the document (by where it is kept) and to its commit body.
struct UploadLease {
  std::string commitKey;  // base, root, operation and hashes as sent with begin
  std::string operation;
};

// A write already applied under an operation id, kept to answer its resend.
struct AppliedOperation {
  std::string contentKey;  // what the write carried, to tell a resend from a reuse
  int revision = 0;
  std::string snapshotSha256;
};

// What the controls changed of a document, and what its member saved.
struct ReaderDocumentOverrides {
  std::optional<std::string> source;       // the PDF bytes in place of the generated one
  std::optional<std::string> xfdf;         // the legacy XFDF in place of the member's
  std::vector<ArchiveRevision> revisions;  // oldest first; revision n at index n-1
  std::map<std::string, AppliedOperation> operations;
  bool objectMode = false;                     // served as objects under version 3
  std::map<std::string, std::string> objects;  // address -> object bytes
  std::map<std::string, UploadLease> leases;
  // Addresses whose whole tree is held and was checked, so a commit checks only what is new.
  std::set<std::string> completeTrees;
  // The addresses of the tree last fetched from, by its root's address: downloads of one
  // checkpoint ask for every object of the same tree.
  std::string fetchedRoot;
  std::set<std::string> fetchedTree;
};

// Lower-case hex SHA-256.
std::string sha256Hex(const std::string& bytes);

// The document namespace digest: SHA-256 of ["quillary-document-1",kind,member,document].
std::string documentNamespace(const std::string& kind, int memberId, int documentId);

// A view's PDF bytes: generated ones it owns, or a replaced source borrowed from the state.
// Views are read under the state's lock, so the borrow is safe, and a large book is not
// copied once per request.
class ReaderSourceBytes {
 public:
  ReaderSourceBytes& operator=(std::string bytes) {
    own_ = std::move(bytes);
    borrowed_ = nullptr;
    return *this;
  }
  void borrow(const std::string& bytes) { borrowed_ = &bytes; }
  operator const std::string&() const { return borrowed_ ? *borrowed_ : own_; }
  size_t size() const { return static_cast<const std::string&>(*this).size(); }

 private:
  std::string own_;
  const std::string* borrowed_ = nullptr;
};

struct ReaderDocumentView {
  ReaderSourceBytes source;
  std::string legacyXfdf;
  int revision = 0;
  const ArchiveRevision* latest = nullptr;  // the head's archive, when one was saved
  bool objectMode = false;
};

// Standard Base64 with padding; decoding refuses anything else.
std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text);

// The checks a stored archive passes: length, magic and version, the source hash it was
// made on and its SHA-256 trailer.
bool validArchive(const std::string& archive, const std::string& sourceSha256);

bool isLowerHex64(const std::string& text);
// A UUID of any version and case; with `leaseForm` only lower-case version 4.
bool isOperationId(const std::string& text, bool leaseForm = false);

struct ReaderState {
  // A server that keeps objects: books on the object road and every notebook are served
  // under version 3. Without it every document is on the whole-archive road of an older server.
  bool keepsObjects = false;
  std::map<ReaderDocumentKey, ReaderDocumentOverrides> overrides;
  std::vector<std::string> failureReports;  // bodies as received

  // The document's current state, or none when the member has no such document.
  std::optional<ReaderDocumentView> view(const BackendState& state,
                                         const ReaderDocumentKey& key) const;
  // The document's notes as they were at `revision` (a restore from a backup): later
  // revisions and the writes that made them are forgotten. False when it has no such revision.
  bool restore(const ReaderDocumentKey& key, int revision);
  // An upgraded server's book whose member saved whole archives moves to objects now: its
  // next version 3 manifest offers the last archive for promotion.
  void promoteIfArchived(const BackendState& state, const ReaderDocumentKey& key);
};

// The hand-made XFDF the first demo book ships for every member without own annotations.
const std::string& demoLegacyXfdf();

}  // namespace talvo::fake_backend
