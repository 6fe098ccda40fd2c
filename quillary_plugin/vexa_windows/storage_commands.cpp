// The worker side of annotation object storage: "prepareAnnotationObjects", the eleven storage
// operations under the storage token, and the prepared storage that an object-mode "open" names.
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "document/desktop_annotation_session.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "document/recovery_annotation_store.h"
#include "drawing/store/annotation_object.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/legacy_ink.h"
#include "vexa_windows/recovery_folder.h"

namespace quillary::vexa_windows {
namespace {

constexpr size_t kMaxStorageTokenBytes = 96;
constexpr size_t kMaxImportedObjectBytes = 262144;  // 256 KiB

// True when `value` is a text equal to the held token; an empty held token matches nothing.
bool sameToken(const EncodableValue& value, const std::string& held) {
  const auto* token = std::get_if<std::string>(&value);
  // A value of another type gives a null pointer and counts as no match. The length bound is
  // tested before the texts are compared.
  return !held.empty() && token != nullptr && isBoundedText(*token, kMaxStorageTokenBytes) &&
         *token == held;
}

// A scope that cannot be read counts as a different scope, so callers report their own error about
// changed storage instead of the reader's. Exceptions other than Error still pass through.
bool sameScope(const EncodableValue& value, const drawing::AnnotationObjectScope& held) {
  try {
    return readAnnotationScope(value) == held;
  } catch (const Error&) {
    return false;
  }
}

// The operations that change or reveal the original recovery location or the object journal;
// a read-only revision preview may not use them.
bool refusedInPreview(const std::string& name) {
  return name == "writeObjectSyncJournal" || name == "retainLegacyRecovery" ||
         name == "retainRecoveriesFrom" || name == "readLegacySyncJournal" ||
         name == "writeLegacySyncJournal";
}

// True for any name outside these five, including unknown ones. An unknown operation therefore
// needs a readable reference before it gets as far as the last throw in storageCommand.
bool readsReference(const std::string& name) {
  return name != "readLegacySyncJournal" && name != "writeLegacySyncJournal" &&
         name != "readObjectSyncJournal" && name != "writeObjectSyncJournal" &&
         name != "retainLegacyRecovery";
}

}  // namespace

// Empties the journal it is given by moving both parts into the reply. A part that is absent
// becomes null, which keeps a missing journal apart from one that exists with no bytes.
EncodableValue Editor::encodeSyncJournal(desktop::SyncJournalContent&& journal) {
  return EncodableMap{
      {"bytes", journal.bytes ? EncodableValue(std::move(*journal.bytes)) : EncodableValue()},
      {"digest", journal.digest ? EncodableValue(std::move(*journal.digest)) : EncodableValue()}};
}

EncodableValue Editor::prepareAnnotationObjects(const EncodableValue& argument) {
  // Preparation has to come before a session is opened, and it is refused while earlier prepared
  // storage is still held.
  if (storage_ || sessionOpen()) throw Error("Desktop annotation storage already prepared");
  const EncodableMap& map = expectCommandObject(argument);
  const std::vector<uint8_t>& bytes = readBytePayload(commandField(map, "bytes"), kMaxSourceBytes);
  desktop::DesktopSessionIdentityParts parts;
  // The application id comes from the editor, not from the command, so a caller cannot choose it.
  // The member and document ids do come from the command.
  parts.applicationId = applicationId_;
  parts.memberId = readIdentityOrText(commandField(map, "memberId"), 512);
  parts.documentId = readIdentityOrText(commandField(map, "documentId"), 512);
  const EncodableValue& branch = commandField(map, "recoveryBranch");
  // A null branch leaves recoveryBranch as it was default-constructed.
  if (!branch.IsNull()) parts.recoveryBranch = readIdentityOrText(branch, 36);
  drawing::AnnotationObjectScope scope = readAnnotationScope(commandField(map, "scope"));
  // The scope's source must be the hash of the very bytes sent, because that hash then goes into
  // the session identity and the page sizes are read from those bytes.
  if (sha256Hex(bytes) != scope.source) throw Error("Annotation source hash changed");

  // The store checks every page against the document's own geometry, never the app's.
  std::vector<PageSize> pageSizes = openTemporaryDocument(bytes).pageSizes();
  const std::string identity = desktop::desktopSessionIdentity(parts, scope.source);
  auto storage = std::make_shared<desktop::DesktopAnnotationSession>(
      identity, scope, std::move(pageSizes), recoveryFactory(recoveryFolder(applicationId_)));

  const std::optional<drawing::AnnotationObjectRef> root = storage->currentRoot();
  // The reply gets its own copy of the token, and the members are assigned only once the whole
  // reply is built. If anything before that throws, storage_ stays empty and the command can be
  // sent again.
  std::string token = freshToken();
  EncodableValue reply = EncodableMap{
      {"token", token},
      {"scope", encodeAnnotationScope(scope)},
      {"root", root ? encodeObjectRef(*root) : EncodableValue()},
      {"hasLegacyRecovery", storage->hasOriginalRecovery()}};
  storage_ = std::move(storage);
  storageToken_ = std::move(token);
  return reply;
}

// Used to turn the token and scope named by an object-mode open into the storage prepared earlier.
// The result shares ownership with storage_, so both work on the same object.
std::shared_ptr<desktop::DesktopAnnotationSession> Editor::preparedStorageFor(
    const EncodableValue& annotationObjects) const {
  const EncodableMap& named = expectCommandObject(annotationObjects);
  // The map must hold exactly two fields, so an extra one is refused even when token and scope
  // match. storage_ is tested before its scope is read, since it is null until preparation.
  if (named.size() != 2 || !storage_ || !sameToken(commandField(named, "token"), storageToken_) ||
      !sameScope(commandField(named, "scope"), storage_->scope())) {
    throw Error("Prepared annotation storage changed");
  }
  return storage_;
}

EncodableValue Editor::storageCommand(const std::string& name, const EncodableValue& argument) {
  const EncodableMap& map = expectCommandObject(argument);
  // Both token and scope are compared again for each operation, so knowing one of them is not
  // enough. The null test has to stay first because the scope is read through storage_.
  if (!storage_ || !sameToken(commandField(map, "token"), storageToken_) ||
      !sameScope(commandField(map, "scope"), storage_->scope())) {
    throw Error("Annotation storage session changed");
  }
  if (sessionOpen() && session_->readOnlyPreview() && refusedInPreview(name)) {
    throw Error("Revision preview is read-only");
  }
  // A stroke's objects may still be on their way to the store: every operation sees them there.
  if (sessionOpen()) session_->drainBackgroundSave();
  desktop::DesktopAnnotationSession& storage = *storage_;
  desktop::RecoveryAnnotationStore& store = storage.store();
  if (name == "readLegacySyncJournal") return encodeSyncJournal(storage.readLegacySyncJournal());
  if (name == "writeLegacySyncJournal") {
    const std::optional<std::string> expected =
        readJournalDigest(commandField(map, "expectedDigest"));
    const auto& bytes = readBytePayload(commandField(map, "bytes"), desktop::kSyncJournalMaxBytes);
    return EncodableValue(storage.writeLegacySyncJournal(bytes, expected));
  }
  if (name == "readObjectSyncJournal") {
    // No journal answers null, while a journal without content answers an empty byte list.
    std::optional<std::vector<uint8_t>> journal = store.readReferenceJournal();
    return journal ? EncodableValue(std::move(*journal)) : EncodableValue();
  }
  if (name == "writeObjectSyncJournal") {
    store.writeReferenceJournal(
        readBytePayload(commandField(map, "bytes"), desktop::kReferenceJournalMaxBytes));
    return EncodableValue();
  }
  if (name == "retainLegacyRecovery") {
    const auto& bytes =
        readBytePayload(commandField(map, "bytes"), desktop::kLegacyMigrationInputMaxBytes);
    return encodeObjectRef(storage.retainLegacyRecovery(bytes));
  }
  if (!readsReference(name)) throw Error("Unknown annotation storage operation");
  // The operations above have returned by now without needing a reference. Those below all name
  // one object, so it is read once for them here.
  const drawing::AnnotationObjectRef reference =
      readAnnotationObjectRef(commandField(map, "reference"));
  if (name == "retainRecoveriesFrom") {
    return encodeObjectRef(storage.retainRecoveriesFrom(reference));
  }
  if (name == "readAnnotationObject") return EncodableValue(store.read(reference));
  if (name == "containsAnnotationObject") return EncodableValue(store.contains(reference));
  if (name == "importAnnotationObject") {
    const auto& bytes = readBytePayload(commandField(map, "bytes"), kMaxImportedObjectBytes);
    // Decoding is given the reference and the storage's scope along with the bytes, so the record
    // is read against the address and scope it is meant for, not on its own.
    const drawing::AnnotationObject object =
        drawing::decodeAnnotationObject(bytes, reference, storage.scope());
    // Written by re-encoding, so only a canonical record lands under the address it names.
    const drawing::AnnotationObjectRef stored =
        storage.objects().put(object.kind, object.payload, object.children);
    // put returns the address of the record as it was written again. If that differs from the
    // address in the command, the import is reported as failed, since a later read by the named
    // reference would not mean this record.
    if (!(stored == reference)) throw Error("Imported annotation address changed");
    return EncodableValue();
  }
  if (name == "pinAnnotationCandidate") {
    store.pinCandidate(reference);
    return EncodableValue();
  }
  if (name == "validateAnnotationCandidate") {
    storage.validateCandidate(reference);
    return EncodableValue();
  }
  throw Error("Unknown annotation storage operation");
}

}  // namespace quillary::vexa_windows
