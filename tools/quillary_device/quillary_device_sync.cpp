/*
 * Adds sync to the device by replacing its open command and adding six more. The new open loads
 * the document and then builds one of two sessions: object trees when the device has an object
 * store, whole archives otherwise. The session, the object capabilities and the reviewed head live
 * in the device's slots, where later commands find them until close clears them. sync hands the
 * session the engine's current checkpoint; a conflict is settled by review and then keepLocal, in
 * that order. The history commands go to the repository directly and do not use the session.
 */
#include "quillary_device/quillary_device_sync.h"

#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "controller/object_checkpoint.h"
#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_object_reader_sync.h"
#include "platform/quillary/talvo_reader_sync.h"
#include "quillary_device/quillary_device.h"
#include "segmented_promotion/segmented_promotion.h"
#include "segmented_sync_coordinator/controller_object_storage.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "sync_coordinator/sync_coordinator.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <memory>
#include <utility>

namespace quillary_device {
namespace {

using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedHead;
using quillary_vexa::QuillarySyncHead;
using talvo::Json;

// Slot keys. Slots are untyped, so each key has to stay tied to one kind of content, and other
// extensions of the device must not reuse these names.
constexpr const char* kSync = "readerSync";
constexpr const char* kReviewed = "reviewedHead";
constexpr const char* kCapabilities = "objectCapabilities";

// A head without a snapshot gives null rather than an empty string, so a reader of the reply can
// tell the two apart.
Json headJson(const QuillarySyncHead& head) {
  Json json = Json::object();
  json["revision"] = head.revision;
  json["snapshot"] = head.snapshot ? Json(head.snapshot->toStdString()) : Json();
  return json;
}

// Looking a slot up creates an empty entry, so a missing session shows as a null pointer. The
// returned reference is good only while the slot keeps its session; close or another open ends
// that.
talvo::TalvoReaderSync& syncOf(QuillaryDevice& device) {
  const auto& held = device.slot(kSync);
  if (!held) throw talvo::StateError(QStringLiteral("Sync is not open on the device"));
  return *std::static_pointer_cast<talvo::TalvoReaderSync>(held);
}

// Filled only when a document opens in object mode, so in archive mode this throws. The cast
// checks nothing: only this type may be stored under the key.
const talvo::TalvoPdfObjectCapabilities& capabilitiesOf(QuillaryDevice& device) {
  const auto& held = device.slot(kCapabilities);
  if (!held) throw talvo::StateError(QStringLiteral("The document keeps no annotation objects"));
  return *std::static_pointer_cast<talvo::TalvoPdfObjectCapabilities>(held);
}

// Without a word, valid stays false and the call is refused, so callers with an optional number
// test for it first. "12" gives 12 and "1x" is refused.
int64_t numberOf(const QStringList& words) {
  bool valid = false;
  const int64_t number = words.isEmpty() ? 0 : words.front().toLongLong(&valid);
  if (!valid) throw talvo::ArgumentError(QStringLiteral("Invalid revision number"));
  return number;
}

// Asks the engine anew each time, so strokes drawn since the last call are included.
QCoro::Task<QByteArray> checkpointBytes(QuillaryDevice& device) {
  QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = device.controller().checkpoint();
  const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
  co_return checkpoint.bytes;
}

// What a sync step reports of the checkpoint it sent: its root in object mode, else the
// whole archive's SHA-256.
Json checkpointJson(const QByteArray& bytes) {
  // The reply has exactly one of the two keys, so the key itself tells which mode the bytes came
  // from.
  Json reply = Json::object();
  const auto reference = quillary_vexa::QuillaryObjectCheckpoint::decode(bytes);
  if (reference) reply["root"] = reference->root.toJson();
  else reply["archiveSha256"] = talvo::hexSha256(bytes).toStdString();
  return reply;
}

// Downloads the tree of a pinned head into the device's object store.
QCoro::Task<void> downloadTree(QuillaryDevice& device,
                               std::shared_ptr<talvo::TalvoPdfObjectRemote> remote,
                               QuillaryObjectRef root) {
  // Needs a document opened in object mode, since the device's object store is dereferenced
  // without a test. Both callers exist only in that mode or check for it first.
  auto download = std::make_shared<quillary_vexa::QuillarySegmentedCheckpointDownload>(
      std::move(remote), device.objects()->scope(), device.objects());
  QCoro::Task<void> running = download->download(std::move(root));
  co_await std::move(running);
  download->dispose();
}

// Opens the object session in steps: ask the server for its capabilities and head, build the
// coordinator over the local store, let the promotion bring both sides together, then keep the
// session in its slot.
QCoro::Task<Json> openObjects(QuillaryDevice& device) {
  talvo::QuillaryRepository& repository = device.repository();
  QCoro::Task<std::optional<talvo::TalvoPdfObjectCapabilities>> asking =
      repository.objectCapabilities(device.settings().bookId);
  const std::optional<talvo::TalvoPdfObjectCapabilities> found = co_await std::move(asking);
  if (!found) throw talvo::StateError(QStringLiteral("The server keeps no objects for the book"));
  auto capabilities = std::make_shared<talvo::TalvoPdfObjectCapabilities>(*found);
  // Kept for fetchRevision, which runs later as a command of its own.
  device.slot(kCapabilities) = capabilities;
  const std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects = device.objects();
  const QuillarySegmentedHead server = capabilities->head;
  auto coordinator = std::make_shared<quillary_vexa::QuillarySegmentedSyncCoordinator>(
      capabilities->scope, quillary_vexa::quillarySegmentedStorage(objects),
      repository.objectTransport(*capabilities));

  // The callbacks below own a copy of the document, because they may run after this function has
  // returned. They hold the repository by plain pointer, which the device keeps alive until its
  // own end.
  const talvo::QuillaryRemoteDocument document = device.document();
  talvo::QuillaryRepository* client = &repository;
  const std::function<void()> check = [] {};
  // The callbacks the reader screen hands the promotion.
  quillary_vexa::QuillarySegmentedPromotion::ArchiveDownload archive =
      [client, document](QuillarySyncHead head) {
        const talvo::QuillaryRemoteRevision revision{head.revision, head.source, head.legacy,
                                                     head.snapshot.value_or(QString()), std::nullopt};
        return client->revision(document, revision);
      };
  // A factory rather than a ready coordinator, so the archive side is built only if the promotion
  // asks for it.
  quillary_vexa::QuillarySegmentedPromotion::LegacyFactory legacy = [check, document, client, objects] {
    return talvo::createQuillarySync(check, document, *client, objects->legacySyncStorage());
  };
  // The promotion expects a task without a result, so the reference to the retained bytes is
  // dropped here.
  quillary_vexa::QuillarySegmentedPromotion::Retain retain =
      [objects](QByteArray bytes) -> QCoro::Task<void> {
    QCoro::Task<QuillaryObjectRef> retaining = objects->retainLegacyRecovery(std::move(bytes));
    (void)co_await std::move(retaining);
  };
  // The same server head in archive terms: its hash takes the place of the snapshot, and the
  // source and legacy hashes come from the scope.
  const QuillarySyncHead legacyHead{server.revision, capabilities->scope.source,
                                    capabilities->scope.legacy, server.hash};
  // The local tree is the server head's when both name the same root (or none).
  const bool objectSeeded = objects->root() == server.root;
  bool conflict = false;
  try {
    QCoro::Task<void> opening = quillary_vexa::QuillarySegmentedPromotion::open(
        check, coordinator, archive, server, legacy, legacyHead, server.revision == 0,
        objectSeeded, retain);
    // A conflict does not fail the open. It is remembered and passed to the session, so review and
    // keepLocal can settle it; any other exception ends the command with an error.
    co_await std::move(opening);
  } catch (const quillary_vexa::QuillarySegmentedConflict&) {
    conflict = true;
  }

  QuillaryDevice* owner = &device;
  talvo::QuillaryRepository* reader = &repository;
  auto caps = capabilities;
  // Handed to the session, which calls it with the head that was reviewed. The captures live in
  // the function object, not in the coroutine, so that object has to outlast a running call. The
  // checkpoint it is given goes unused, because the download may change the store and a new one is
  // taken afterwards.
  talvo::TalvoObjectReaderSync::PrepareChoice prepare =
      [owner, reader, caps](QuillarySegmentedHead reviewed, QByteArray) -> QCoro::Task<QByteArray> {
    // The reviewed notes reach the local store, then the engine's fresh checkpoint.
    if (reviewed.root) {
      // Pinned to the reviewed head, so the tree fetched is the one that was reviewed even if the
      // server has moved on. A head without a root has nothing to fetch.
      auto pinned = std::make_shared<talvo::TalvoPdfObjectRemote>(*reader, *caps, reviewed);
      QCoro::Task<void> fetching = downloadTree(*owner, pinned, *reviewed.root);
      co_await std::move(fetching);
    }
    QCoro::Task<QByteArray> taking = checkpointBytes(*owner);
    co_return co_await std::move(taking);
  };
  device.slot(kSync) = std::make_shared<talvo::TalvoObjectReaderSync>(
      coordinator, capabilities->scope, check, check, conflict, std::move(prepare));
  Json reply = Json::object();
  reply["mode"] = "objects";
  reply["conflict"] = conflict;
  // Whether the engine held a retained whole archive when the session was prepared.
  reply["legacyRecovery"] = objects->hasLegacyRecovery();
  reply["head"] = server.toJson();
  co_return reply;
}

// The whole-archive counterpart of openObjects. The storage wraps the controller, so the document
// has to be open already, and the session must not be used after the controller is closed.
QCoro::Task<Json> openArchive(QuillaryDevice& device) {
  const talvo::QuillaryRemoteDocument& document = device.document();
  auto coordinator = talvo::createQuillarySync(
      [] {}, document, device.repository(),
      std::make_shared<quillary_vexa::QuillaryControllerSyncStorage>(device.controller()));
  // Built from the document as it was fetched at open; no second request is made, so it can be
  // behind the server.
  const QuillarySyncHead head{document.revision, document.sourceSha256, document.legacySha256,
                              document.snapshotSha256};
  // Nothing on the server yet: the local notes start from its empty head.
  QCoro::Task<void> opening = coordinator->open(head, document.revision == 0);
  co_await std::move(opening);
  device.slot(kSync) = std::make_shared<talvo::TalvoLegacyReaderSync>(coordinator);
  Json reply = Json::object();
  reply["mode"] = "archive";
  reply["conflict"] = false;
  reply["head"] = headJson(head);
  co_return reply;
}

// Runs the device's own open steps first, because both sessions need the controller and the choice
// between them depends on the object store those steps may have prepared.
QCoro::Task<Json> open(QuillaryDevice& device, QStringList) {
  QCoro::Task<Json> opening = device.openDocument();
  Json reply = co_await std::move(opening);
  QCoro::Task<Json> syncing = device.objects() ? openObjects(device) : openArchive(device);
  const Json sync = co_await std::move(syncing);
  // The session's members join the document's in one reply, and an equal key would take the
  // session's value.
  for (auto& [key, value] : sync.items()) reply[key] = value;
  co_return reply;
}

// One set of bytes serves both the sync and the reply, so the reported root or hash is that of the
// checkpoint handed over, even if the engine has changed meanwhile.
QCoro::Task<Json> sync(QuillaryDevice& device, QStringList) {
  talvo::TalvoReaderSync& reader = syncOf(device);
  QCoro::Task<QByteArray> taking = checkpointBytes(device);
  const QByteArray bytes = co_await std::move(taking);
  QCoro::Task<void> syncing = reader.synchronize(bytes);
  co_await std::move(syncing);
  co_return checkpointJson(bytes);
}

QCoro::Task<Json> review(QuillaryDevice& device, QStringList) {
  QCoro::Task<QuillarySyncHead> reviewing = syncOf(device).reviewConflict();
  const QuillarySyncHead head = co_await std::move(reviewing);
  // Keeps the head for keepLocal, which has to name the server state it decides against. A second
  // review replaces it.
  device.slot(kReviewed) = std::make_shared<QuillarySyncHead>(head);
  Json reply = Json::object();
  reply["head"] = headJson(head);
  co_return reply;
}

QCoro::Task<Json> keepLocal(QuillaryDevice& device, QStringList) {
  talvo::TalvoReaderSync& reader = syncOf(device);
  const auto& reviewed = device.slot(kReviewed);
  if (!reviewed) throw talvo::StateError(QStringLiteral("Review the conflict first"));
  // Copied out of the slot before the first await, so the decision stays tied to this head
  // whatever happens to the slot meanwhile.
  const QuillarySyncHead head = *std::static_pointer_cast<QuillarySyncHead>(reviewed);
  QCoro::Task<QByteArray> taking = checkpointBytes(device);
  const QByteArray bytes = co_await std::move(taking);
  QCoro::Task<void> keeping = reader.keepLocal(bytes, head);
  co_await std::move(keeping);
  // The checkpoint after keeping: in object mode the engine may have written a new root.
  QCoro::Task<QByteArray> after = checkpointBytes(device);
  co_return checkpointJson(co_await std::move(after));
}

// Without a word the limit stays unset. To page on, pass "nextBefore" from one reply as the word
// of the next call; null means there is no further page.
QCoro::Task<Json> history(QuillaryDevice& device, QStringList words) {
  std::optional<int64_t> before;
  if (!words.isEmpty()) before = numberOf(words);
  QCoro::Task<talvo::QuillaryRevisionPage> listing =
      device.repository().revisions(device.document(), before);
  const talvo::QuillaryRevisionPage page = co_await std::move(listing);
  Json list = Json::array();
  for (const talvo::QuillaryRemoteRevision& revision : page.revisions) {
    Json entry = Json::object();
    entry["revision"] = revision.revision;
    entry["snapshot"] = revision.snapshotSha256.toStdString();
    entry["root"] = revision.objectRoot ? revision.objectRoot->toJson() : Json();
    list.push_back(entry);
  }
  Json reply = Json::object();
  reply["revisions"] = list;
  reply["nextBefore"] = page.nextBeforeRevision ? Json(*page.nextBeforeRevision) : Json();
  co_return reply;
}

// The whole archive of a stored revision, as the history lists it.
QCoro::Task<Json> revision(QuillaryDevice& device, QStringList words) {
  const int64_t number = numberOf(words);
  // The limit is exclusive, so asking for revisions before number + 1 puts the wanted one first:
  // "revision 12" lists those before 13.
  QCoro::Task<talvo::QuillaryRevisionPage> listing =
      device.repository().revisions(device.document(), number + 1);
  const talvo::QuillaryRevisionPage page = co_await std::move(listing);
  // If 12 is absent, the page may start with an older one such as 11, so the first entry's number
  // is compared and not just its presence.
  if (page.revisions.isEmpty() || page.revisions.front().revision != number)
    throw talvo::StateError(QStringLiteral("No such revision"));
  QCoro::Task<QByteArray> fetching = device.repository().revision(device.document(), page.revisions.front());
  const QByteArray archive = co_await std::move(fetching);
  Json reply = Json::object();
  reply["archiveSha256"] = talvo::hexSha256(archive).toStdString();
  reply["bytes"] = archive.size();
  co_return reply;
}

// Brings the object tree of a stored revision into the local store; object mode only. It changes
// neither the sync session nor the reviewed head.
QCoro::Task<Json> fetchRevision(QuillaryDevice& device, QStringList words) {
  const int64_t number = numberOf(words);
  const talvo::TalvoPdfObjectCapabilities capabilities = capabilitiesOf(device);
  QCoro::Task<talvo::TalvoPdfObjectRevision> reading =
      device.repository().objectRevision(capabilities, number);
  const talvo::TalvoPdfObjectRevision stored = co_await std::move(reading);
  // This remote is tied to the stored revision rather than to the current head, so the objects are
  // requested as part of that revision.
  const std::shared_ptr<talvo::TalvoPdfObjectRemote> pinned =
      device.repository().objectRevisionTransport(stored);
  QCoro::Task<void> fetching = downloadTree(device, pinned, *stored.head.root);
  co_await std::move(fetching);
  Json reply = Json::object();
  reply["root"] = stored.head.root->toJson();
  co_return reply;
}

}  // namespace

// Call it once the device is built and before the first command. Adding under an existing name
// replaces it, which is wanted for open; stroke, checkpoint, close and quit stay as the device set
// them.
void addSyncCommands(QuillaryDevice& device) {
  device.addCommand(QStringLiteral("open"), &open);
  device.addCommand(QStringLiteral("sync"), &sync);
  device.addCommand(QStringLiteral("review"), &review);
  device.addCommand(QStringLiteral("keepLocal"), &keepLocal);
  device.addCommand(QStringLiteral("history"), &history);
  device.addCommand(QStringLiteral("revision"), &revision);
  device.addCommand(QStringLiteral("fetchRevision"), &fetchRevision);
}

}  // namespace quillary_device
