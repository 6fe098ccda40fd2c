/*
 * Reads and writes the root object of an annotation store and moves the store from one root to the
 * next. A transaction starts from the current root, gathers index changes in a batch, and on
 * prepare stores the changed index and a new root that names it. Only commit makes that root
 * current, and only against the base the transaction began on. Changes and savepoints are refused
 * once it is prepared, and an empty token marks one that was moved from.
 */
#include "drawing/store/annotation_documents.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr std::string_view kDocumentsMagic = "QLRYDOC1";
// 8 bytes of magic, 8 of generation, 1 of reader floor and 3 reserved: 20.
constexpr size_t kPayloadBytes = 20;

}  // namespace

// Stores the root object without publishing it. The document's own root field is not written;
// prepare fills it from the returned reference.
AnnotationObjectRef writeAnnotationDocument(const AnnotationObjects& objects,
                                            const AnnotationCheckpoint& document) {
  std::vector<uint8_t> payload;
  payload.reserve(kPayloadBytes);
  desktop::ByteWriter out(payload);
  out.text(kDocumentsMagic);
  out.u64(document.generation);
  out.u8(static_cast<uint8_t>(document.readerFloor));
  // read refuses a root whose reserved bytes are not zero.
  out.bytes(std::vector<uint8_t>(3, 0));
  std::vector<AnnotationObjectRef> children;
  if (document.index) children.push_back(*document.index);
  return objects.put(kAnnotationRootObject, payload, children);
}

AnnotationCheckpoint AnnotationDocuments::read(const AnnotationObjectRef& root) const {
  const AnnotationObject object = objects_->read(root);
  const std::vector<uint8_t>& payload = object.payload;
  if (object.kind != kAnnotationRootObject || payload.size() != kPayloadBytes ||
      std::memcmp(payload.data(), kDocumentsMagic.data(), kDocumentsMagic.size()) != 0 ||
      object.children.size() > 1 ||
      (object.children.size() == 1 && object.children[0].kind != kAnnotationInnerObject)) {
    throw Error("Unsupported annotation document root");
  }
  desktop::ByteReader in(payload, "Unsupported annotation document root");
  in.skip(kDocumentsMagic.size());
  AnnotationCheckpoint document;
  document.generation = in.u64();
  document.readerFloor = in.u8();
  const std::span<const uint8_t> reserved = in.bytes(3);
  // Generation 0 belongs to a store without a root, so a stored root that claims it is refused.
  if (document.generation == 0 || document.readerFloor < 1 || document.readerFloor > 2 ||
      reserved[0] != 0 || reserved[1] != 0 || reserved[2] != 0) {
    throw Error("Unsupported annotation document version");
  }
  document.root = root;
  if (!object.children.empty()) document.index = object.children[0];
  return document;
}

AnnotationCheckpoint AnnotationDocuments::current() const {
  const std::optional<AnnotationObjectRef> root = objects_->root();
  // The default checkpoint has generation 0 and no root, so the first change prepared on it
  // becomes generation 1.
  if (!root) return {};
  return read(*root);
}

std::optional<AnnotationObjectRef> AnnotationDocuments::find(const AnnotationCheckpoint& document,
                                                             const AnnotationIndexKey& key) const {
  return index_.find(document.index, key);
}

std::vector<AnnotationIndexEntry> AnnotationDocuments::scan(const AnnotationCheckpoint& document,
                                                            const AnnotationIndexKey& key,
                                                            bool after) const {
  return index_.scan(document.index, key, after);
}

AnnotationTransaction AnnotationDocuments::begin(
    const std::optional<AnnotationObjectRef>& expected) const {
  AnnotationCheckpoint base = current();
  // Two absent roots compare equal, so the first document of a store is begun with an empty
  // expected value.
  if (base.root != expected) throw Error("Annotation document changed before command began");
  return AnnotationTransaction(*this, std::move(base));
}

// Starts on the current document but takes over the candidate's index and reader floor. Base and
// generation stay those of the current document: with a base at 5 and a candidate at 9, a changed
// result is prepared as 6.
AnnotationTransaction AnnotationDocuments::beginFromCandidate(
    const std::optional<AnnotationObjectRef>& expected, const AnnotationObjectRef& candidate) const {
  AnnotationTransaction transaction = begin(expected);
  const AnnotationCheckpoint read = this->read(candidate);
  if (read.readerFloor < transaction.base_.readerFloor) {
    throw Error("Cannot downgrade a prepared annotation candidate");
  }
  transaction.working_.index = read.index;
  // The batch from begin was built on the base's index and must be replaced along with
  // working_.index, or later changes would apply to the old records.
  transaction.index_ = AnnotationIndexBatch(transaction.documents_.objects(), read.index);
  transaction.working_.readerFloor = read.readerFloor;
  return transaction;
}

// Members are set in the order they are declared: working_ and index_ read base_, not the
// parameter, which has been moved from by then. The token's value has no meaning; only which token
// it is counts.
AnnotationTransaction::AnnotationTransaction(AnnotationDocuments documents,
                                             AnnotationCheckpoint base)
    : token_(std::make_shared<uint8_t>(0)),
      documents_(documents),
      base_(std::move(base)),
      working_(base_),
      index_(documents_.objects(), base_.index) {}

// Moving the shared pointer leaves the other's token null, which its methods test. Savepoints
// already taken go on matching, since the token itself moves here.
AnnotationTransaction::AnnotationTransaction(AnnotationTransaction&& other) noexcept
    : token_(std::move(other.token_)),
      documents_(other.documents_),
      base_(std::move(other.base_)),
      working_(std::move(other.working_)),
      index_(std::move(other.index_)),
      prepared_(other.prepared_) {}

AnnotationTransaction& AnnotationTransaction::operator=(AnnotationTransaction&& other) {
  if (this == &other) return *this;
  // Checked before a member changes, so a refused move leaves both transactions intact.
  if (documents_.objects() != other.documents_.objects()) {
    throw Error("Cannot move commands between annotation stores");
  }
  token_ = std::move(other.token_);
  documents_ = other.documents_;
  base_ = std::move(other.base_);
  working_ = std::move(other.working_);
  index_ = std::move(other.index_);
  prepared_ = other.prepared_;
  return *this;
}

void AnnotationTransaction::requireChangeable() const {
  if (!token_ || prepared_) throw Error("Annotation command is already prepared or moved");
}

void AnnotationTransaction::put(const AnnotationIndexEntry& entry) {
  requireChangeable();
  index_.put(entry);
}

void AnnotationTransaction::erase(const AnnotationIndexKey& key) {
  requireChangeable();
  index_.erase(key);
}

std::optional<AnnotationObjectRef> AnnotationTransaction::find(const AnnotationIndexKey& key) const {
  // Asks only for the token, so lookups still work after prepare.
  if (!token_) throw Error("Annotation command was moved");
  return index_.find(key);
}

// Stores the batch's index but no root: until prepare, the result keeps the base's generation and
// root next to the new index.
AnnotationCheckpoint AnnotationTransaction::working() const {
  AnnotationCheckpoint working = working_;
  working.index = index_.write();
  return working;
}

void AnnotationTransaction::raiseReaderFloor(uint32_t floor) {
  // The floor may stay or rise, up to 2: 1 to 2 passes, 2 to 1 throws. Only a rollback lowers it.
  if (!token_ || prepared_ || floor < working_.readerFloor || floor > 2) {
    throw Error("Invalid annotation reader floor transition");
  }
  working_.readerFloor = floor;
}

AnnotationSavepoint AnnotationTransaction::savepoint() const {
  requireChangeable();
  // Copies the batch, so later changes do not reach the savepoint. Its share of the token keeps
  // that address from being reused, so another transaction cannot match it by chance.
  return {token_, index_, working_.readerFloor};
}

// Puts back the batch and the floor together. Savepoints have no order among themselves: a copy
// kept by the caller can be used again, even after a rollback to an earlier one.
void AnnotationTransaction::rollback(AnnotationSavepoint savepoint) {
  const AnnotationSavepoint taken = std::move(savepoint);
  if (!token_ || prepared_ || taken.token != token_) {
    throw Error("Invalid annotation command savepoint");
  }
  index_ = taken.index;
  working_.readerFloor = taken.readerFloor;
}

AnnotationCheckpoint AnnotationTransaction::prepare() {
  if (!token_) throw Error("Annotation command was moved");
  // A repeated call returns the first result and stores nothing more.
  if (prepared_) return working_;
  working_.index = index_.write();
  // With neither index nor floor changed, the base itself is the result, so no new generation or
  // root is made.
  if (working_.index == base_.index && working_.readerFloor == base_.readerFloor) {
    working_ = base_;
    prepared_ = true;
    return working_;
  }
  if (base_.generation == UINT64_MAX) throw Error("Annotation generation overflow");
  // Built aside, so if storing the root throws, working_ keeps its old root and generation and
  // prepare can be tried again.
  AnnotationCheckpoint next = working_;
  next.generation = base_.generation + 1;
  next.root = writeAnnotationDocument(*documents_.objects(), next);
  working_ = std::move(next);
  prepared_ = true;
  return working_;
}

AnnotationCommit AnnotationTransaction::commit() {
  prepare();
  uint32_t status;
  // Equal roots mean nothing to publish, also when both are absent; the status then only tells
  // whether the store is still at the base.
  if (working_.root == base_.root) {
    status = documents_.objects()->root() == base_.root ? 1 : 2;
  } else {
    // Dereferencing is sound here: prepare sets a root whenever the result differs from the base.
    status = documents_.objects()->publishRoot(base_.root, *working_.root);
  }
  return {status, base_, working_};
}

}  // namespace quillary::drawing
