/*
 * Opens, closes and serves the editor's document session on the worker. Opening checks and reads
 * the request fields first, then either takes back a session whose notes could not be stored
 * earlier or builds a new one, with or without prepared annotation storage. Closing releases the
 * session before the storage and source ticket it was opened with. Most commands return the full
 * encoded state, while checkpoint and the journal commands return their own data.
 */
#include <filesystem>
#include <utility>

#include "desktop/error.h"
#include "desktop/recovery_store.h"
#include "desktop/sha256.h"
#include "document/desktop_annotation_session.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_session.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/recovery_folder.h"
#include "vexa_windows/unsaved_sessions.h"

namespace quillary::vexa_windows {
namespace {

constexpr size_t kMaxSnapshotBytes = 16777216;  // 16 MiB

// Mutable because openSession moves the document bytes out of the map instead of copying them.
EncodableMap& mutableCommandObject(EncodableValue& value) {
  auto* map = std::get_if<EncodableMap>(&value);
  if (map == nullptr) throw Error("Expected command object");
  return *map;
}

}  // namespace

// Fails if a session is already open. The new session is installed only once it is fully built, so
// an exception before that leaves session_ as it was.
EncodableValue Editor::openSession(EncodableValue& argument) {
  if (sessionOpen()) throw Error("Desktop session already open");
  releaseParagraphCache();
  EncodableMap& map = mutableCommandObject(argument);
  // Called for its check alone; the result is dropped and the bytes stay in the map until the
  // remaining fields have been read.
  readBytePayload(commandField(map, "bytes"), kMaxSourceBytes);
  const EncodableValue& snapshotField = commandField(map, "initialSnapshot");
  std::vector<uint8_t> initialSnapshot;
  if (!snapshotField.IsNull()) initialSnapshot = readBytePayload(snapshotField, kMaxSnapshotBytes);
  desktop::DesktopSessionIdentityParts parts;
  parts.applicationId = applicationId_;
  parts.memberId = readIdentityOrText(commandField(map, "memberId"), 512);
  parts.documentId = readIdentityOrText(commandField(map, "documentId"), 512);
  std::filesystem::path folder = recoveryFolder(applicationId_);
  const EncodableValue& branch = commandField(map, "recoveryBranch");
  if (!branch.IsNull()) parts.recoveryBranch = readIdentityOrText(branch, 36);

  const EncodableValue& annotationObjects = commandField(map, "annotationObjects");
  std::shared_ptr<desktop::DesktopAnnotationSession> storage;
  std::optional<drawing::AnnotationObjectRef> initialObjectRoot;
  std::vector<uint8_t> legacyAdditions;
  // The presence of annotationObjects selects storage mode. Without it, a root, legacy additions
  // or already prepared storage makes the open fail, rather than silently falling back to the
  // recovery folder.
  if (!annotationObjects.IsNull()) {
    storage = preparedStorageFor(annotationObjects);
    const EncodableValue& root = commandField(map, "initialObjectRoot");
    if (!root.IsNull()) initialObjectRoot = readAnnotationObjectRef(root);
    const EncodableValue& additions = commandField(map, "legacyAdditions");
    if (!additions.IsNull()) {
      legacyAdditions = readBytePayload(additions, desktop::kLegacyMigrationInputMaxBytes);
    }
  } else if (storage_ || !commandField(map, "initialObjectRoot").IsNull() ||
             !commandField(map, "legacyAdditions").IsNull()) {
    throw Error("Explicit annotation storage preparation required");
  }
  const bool requireLocalRecovery = readBoolOption(commandField(map, "requireLocalRecovery"), false);
  const bool requiresReauthorization =
      readBoolOption(commandField(map, "requiresReauthorization"), false);
  const bool readOnlyPreview = readBoolOption(commandField(map, "readOnlyPreview"), false);
  const EncodableValue& label = commandField(map, "watermarkLabel");
  std::string watermarkLabel =
      label.IsNull() ? parts.memberId : readIdentityOrText(label, 256);

  // Moved out only now, after the fields have been read. The digest below needs these bytes, so it
  // must be computed before they move on into a new session.
  std::vector<uint8_t> pdf =
      std::move(std::get<std::vector<uint8_t>>(map[EncodableValue("bytes")]));
  std::unique_ptr<desktop::DesktopSession> session;
  UnsavedSessions& unsaved = UnsavedSessions::shared();
  if (!unsaved.empty()) {
    // Retrying first may store the kept notes and empty the collection, in which case the normal
    // open path is enough.
    unsaved.retry();
    // Notes of this document that could not be stored earlier in the run open as they were.
    if (!readOnlyPreview && !unsaved.empty()) {
      // The identity combines the application, member, document and branch with the digest of the
      // PDF, so the same document id with different bytes gives a different identity.
      session = unsaved.take(desktop::desktopSessionIdentity(parts, sha256Hex(pdf)));
      // A kept session is reused only if its storage mode matches this request; otherwise it goes
      // back to the collection and a new session is built below.
      if (session && session->objectMode() != static_cast<bool>(storage)) {
        unsaved.keep(std::move(session));
      }
    }
  }
  // A reused session takes just the access flag from this request. The snapshot, object root and
  // legacy additions read above are not applied to it.
  if (session) {
    session->setAccessSuspended(requiresReauthorization);
  } else if (storage) {
    session = std::make_unique<desktop::DesktopSession>(
        std::move(pdf), parts, std::move(storage), initialSnapshot, initialObjectRoot,
        readOnlyPreview, requiresReauthorization, std::string(), requireLocalRecovery,
        legacyAdditions);
  } else {
    session = std::make_unique<desktop::DesktopSession>(
        std::move(pdf), parts, recoveryFactory(std::move(folder)), initialSnapshot,
        readOnlyPreview, requiresReauthorization, std::string(), requireLocalRecovery);
  }

  session_ = std::move(session);
  session_->setBackgroundSaveListener(backgroundSaveListener());
  watermarkLabel_ = std::move(watermarkLabel);
  // The cache is keyed by draft generation alone, so a style left from another document could
  // match by number.
  textStyleCache_.reset();
  currentPage_ = 1;
  applyAccessSuspension();
  return encodeState();
}

EncodableValue Editor::closeSession() {
  releaseParagraphCache();
  UnsavedSessions::shared().retry();
  // Must come before the resets: if closing throws, session_, the storage and the source ticket
  // are all kept, and the completion can report the document as still open.
  if (session_) session_->close();
  gestures_->clear();
  textStyleCache_.reset();
  session_.reset();
  storage_.reset();
  storageToken_.clear();
  sourceTicket_.reset();
  return encodeState();
}

// Expects an open session, which the dispatcher checks beforehand. A name matched by none of the
// tests falls through to writing the journal.
EncodableValue Editor::sessionCommand(const std::string& name, const EncodableValue& argument) {
  desktop::DesktopSession& session = *session_;
  if (name == "accessSuspended") {
    // The wanted value comes from the editor's atomic flag, not from the argument.
    applyAccessSuspension();
    return encodeState();
  }
  if (name == "save") {
    session.save();
    return encodeState();
  }
  if (name == "cancelGesture") {
    // Both the session's gesture and the editor's own gesture records have to go, or one would
    // outlive the other.
    session.cancelGesture();
    gestures_->clear();
    return encodeState();
  }
  if (name == "checkpoint") {
    desktop::DesktopCheckpoint checkpoint = session.checkpoint();
    return EncodableMap{{"bytes", std::move(checkpoint.bytes)},
                        {"revision", static_cast<int64_t>(checkpoint.revision)}};
  }
  if (name == "readSyncJournal") {
    return encodeSyncJournal(session.readSyncJournal());
  }
  // writeSyncJournal
  const EncodableMap& map = expectCommandObject(argument);
  // The expected digest is optional and is passed on with the bytes; the session's answer becomes
  // the reply.
  const std::optional<std::string> expected = readJournalDigest(commandField(map, "expectedDigest"));
  const auto& bytes = readBytePayload(commandField(map, "bytes"), desktop::kSyncJournalMaxBytes);
  return EncodableValue(session.writeSyncJournal(bytes, expected));
}

}  // namespace quillary::vexa_windows
