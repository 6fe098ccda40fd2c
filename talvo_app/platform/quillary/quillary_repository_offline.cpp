// Offline books: the download, the rebuild of documents from records, the throttled refresh
// that blocks withdrawn copies, the list and the cover thumbnails.

#include "platform/quillary/quillary_repository.h"

#include "controller/annotation_cache.h"
#include "controller/controller_objects.h"
#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/talvo_quillary_channel.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "segmented_promotion/segmented_promotion.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/json.h"

namespace talvo {

namespace {

// Counted for each book from the start of its last refresh.
constexpr auto kRefreshInterval = std::chrono::seconds(45);
// 90112 characters of base64 decode to at most 67584 bytes (90112 / 4 * 3).
constexpr qsizetype kStoredCoverTextLimit = 90112;

QuillaryAccessException accessFailure(const char* code) {
  return QuillaryAccessException(QString::fromLatin1(code));
}

Json optionalText(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

// The manifest as the server sends it, so the offline rebuild runs the same checks.
Json manifestWire(const QuillaryRemoteDocument& document) {
  Json wire = Json::object();
  wire["document_id"] = document.documentId().toStdString();
  wire["member_id"] = document.memberId.toStdString();
  wire["source_sha256"] = document.sourceSha256.toStdString();
  wire["source_bytes"] = document.sourceBytes;
  wire["revision"] = document.revision;
  wire["legacy_xfdf"] = document.legacyXfdf.toStdString();
  wire["legacy_sha256"] = document.legacySha256.toStdString();
  wire["snapshot_base64"] =
      document.snapshot ? Json(document.snapshot->toBase64().toStdString()) : Json(nullptr);
  wire["snapshot_source_sha256"] = optionalText(document.snapshotSourceSha256);
  wire["snapshot_legacy_sha256"] = optionalText(document.snapshotLegacySha256);
  wire["snapshot_sha256"] = optionalText(document.snapshotSha256);
  // Without a scope these three keys are left out altogether. With a scope but no root,
  // object_root is written as null, and downloadOffline then has no object tree to fetch.
  if (document.objectScope) {
    wire["format"] = "quillary-objects-v1";
    wire["namespace"] = document.objectScope->toJson();
    wire["object_root"] = document.objectRoot ? document.objectRoot->toJson() : Json(nullptr);
  }
  return wire;
}

// The member, hashes and size stand beside the manifest as well as in it: offlineBinding reads
// them without parsing the manifest, and offlineDocument compares the hashes to find a record that
// does not fit together. A book that is not an object becomes an empty one. The result has no
// cover_base64, so a caller that wants to keep a thumbnail has to carry it over, as repairOffline
// does.
Json offlineRecordOf(const QuillaryRemoteDocument& document, const Json& book) {
  Json catalogue = book.is_object() ? book : Json::object();
  // The PDF entries are dropped from the catalogue data, since the file's bytes go to the store
  // separately.
  catalogue.erase("pdf_data");
  catalogue.erase("pdf_file");
  Json record = Json::object();
  record["book_id"] = document.bookId;
  record["member_id"] = document.memberId.toStdString();
  record["source_sha256"] = document.sourceSha256.toStdString();
  record["legacy_sha256"] = document.legacySha256.toStdString();
  record["source_bytes"] = document.sourceBytes;
  record["manifest"] = manifestWire(document);
  record["book"] = std::move(catalogue);
  return record;
}

// An empty string stands for a missing address, and offlineCover answers it with no cover.
QString coverAddressOf(const Json& book) {
  const auto found = book.is_object() ? book.find("cover_image") : book.end();
  if (!book.is_object() || found == book.end() || !found->is_string()) return {};
  return QString::fromStdString(found->get<std::string>());
}

// A record's stored thumbnail: base64 text of at most 90112 characters that decodes.
std::optional<QByteArray> storedCoverOf(const Json& record) {
  // A nullopt from here is no failure: offlineCover goes on to load the picture from its address.
  const auto found = record.find("cover_base64");
  if (found == record.end() || !found->is_string()) return std::nullopt;
  const std::string& text = found->get_ref<const std::string&>();
  if (qsizetype(text.size()) > kStoredCoverTextLimit) return std::nullopt;
  return decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
}

// Throws when the key is missing or its value is not text. Its users run under a catch-all in
// accessHead and repairOffline, and a new caller needs one too.
QString textOf(const Json& record, const char* key) {
  return QString::fromStdString(record.at(key).get<std::string>());
}

// Codes by which the server takes the book away. A lost network or a rate limit is not among them,
// so a copy stays readable while the server is out of reach.
bool refreshBlocks(const QString& code) {
  return code == QLatin1String("access_denied") || code == QLatin1String("unavailable") ||
         code == QLatin1String("revision_conflict");
}

QCoro::Task<void> ignoreCover(QCoro::Task<std::optional<QByteArray>> cover) {
  try {
    (void)co_await std::move(cover);
  } catch (...) {
    // A missing cover never fails the download.
  }
}

// Forgets a finished cover load, unless a newer load took its key meanwhile.
QCoro::Task<void> forgetCoverLoad(
    std::shared_ptr<bool> live,
    std::map<std::tuple<QString, int, QString>, SharedTask<std::optional<QByteArray>>>* loads,
    std::tuple<QString, int, QString> key, SharedTask<std::optional<QByteArray>> load) {
  try {
    (void)co_await load;
  } catch (...) {
    // Its callers see the failure.
  }
  // The map is a member of the repository, so `loads` may point nowhere after the wait; the shared
  // flag has to be read before it is used.
  if (!*live) co_return;
  const auto found = loads->find(key);
  if (found != loads->end() && found->second.sameAs(load)) loads->erase(found);
}

}  // namespace

// Monotonic time keeps the refresh interval right when the wall clock is set forward or back. A
// clock from the settings takes the place of the system's.
std::chrono::milliseconds QuillaryRepository::monotonicNow() const {
  return (settings_.clock ? *settings_.clock : systemClock()).monotonic();
}

// Fetches the file, then the object tree if there is one, and saves the record after both, so a
// failure in either ends the call before the store is written. The denial is lifted after the
// save, then the cover is tried and the listeners are told. The identity is taken for the
// document's own member and compared again after the waits.
QCoro::Task<void> QuillaryRepository::downloadOffline(
    QuillaryRemoteDocument document, Json book,
    std::shared_ptr<quillary_vexa::QuillaryControllerObjects> annotationObjects) {
  if (kind() != QuillaryDocumentKind::book) throw accessFailure("offline_unavailable");
  const QuillaryCredentials credentials = identity(document.memberId);
  const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
  if (!store) throw accessFailure("offline_unavailable");
  QByteArray bytes = co_await source(document);
  checkIdentity(credentials);
  if (document.objectRoot) {
    co_await prepareOfflineObjects(document, bytes, credentials, std::move(annotationObjects));
    checkIdentity(credentials);
  }
  Json record = offlineRecordOf(document, book);
  co_await store->save(document.bookId, std::move(record), std::move(bytes));
  checkIdentity(credentials);
  deniedBooks_.remove(document.bookId);
  const QString address = coverAddressOf(book);
  // The cover has to come after the save, because offlineCover looks for the stored record and
  // gives up without one.
  co_await ignoreCover(offlineCover(document.bookId, address));
  checkIdentity(credentials);
  if (!changesClosed_) changes_->notify(nullptr);
}

// dispose has to run after success and after failure, so an error is held back until then and
// thrown again.
QCoro::Task<void> QuillaryRepository::downloadObjects(
    std::shared_ptr<TalvoPdfObjectRemote> remote, quillary_vexa::QuillaryObjectScope scope,
    std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects, quillary_vexa::QuillaryObjectRef root) {
  auto download = std::make_shared<quillary_vexa::QuillarySegmentedCheckpointDownload>(
      std::move(remote), std::move(scope), std::move(objects));
  std::exception_ptr failure;
  try {
    co_await download->download(std::move(root));
  } catch (...) {
    failure = std::current_exception();
  }
  download->dispose();
  if (failure) std::rethrow_exception(failure);
}

// The object tree of an object book, fetched into the engine's store of `annotationObjects`
// or, without it, of a headless annotation cache made for the member's active branch.
QCoro::Task<void> QuillaryRepository::prepareOfflineObjects(
    QuillaryRemoteDocument document, QByteArray bytes, QuillaryCredentials credentials,
    std::shared_ptr<quillary_vexa::QuillaryControllerObjects> annotationObjects) {
  const std::optional<TalvoPdfObjectCapabilities> capabilities = objectCapabilitiesForDocument(document);
  if (!capabilities || !document.objectRoot) throw accessFailure("invalid_manifest");
  std::unique_ptr<TalvoRecoverySelection> selection;
  std::optional<QString> branch;
  std::shared_ptr<quillary_vexa::QuillaryAnnotationCache> cache;
  std::exception_ptr failure;
  try {
    // When the caller brings its own objects, no cache is opened and `selection` stays null, so
    // the second look at the branch and the closing of the cache fall away.
    std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects = std::move(annotationObjects);
    if (!objects) {
      QString base = apiBase_.toString();
      // One trailing slash is cut, so that both spellings of the base give the selection the same
      // text.
      if (base.endsWith(QLatin1Char('/'))) base.chop(1);
      selection = std::make_unique<TalvoRecoverySelection>(
          base, document.documentId(), identityTest(credentials),
          credentials.memberId, document.sourceSha256);
      branch = (co_await selection->load()).active;
      checkIdentity(credentials);
      vexa::AppMessenger* messenger = TalvoQuillaryChannel::messenger();
      if (!messenger) throw accessFailure("offline_unavailable");
      cache = co_await quillary_vexa::QuillaryAnnotationCache::prepare(messenger, bytes, document.documentId(), credentials.memberId, branch,
          capabilities->scope);
      objects = cache->objects();
    }
    checkIdentity(credentials);
    // Objects brought by the caller may belong to another document, so the scopes have to agree
    // before the tree is written into them.
    if (!(objects->scope() == capabilities->scope)) throw accessFailure("invalid_manifest");
    co_await downloadObjects(objectTransport(*capabilities), capabilities->scope, objects, *document.objectRoot);
    checkIdentity(credentials);
    // The branch is read again because the cache was prepared for the one active at the start. If
    // the member moved to another branch during the download, the call fails with
    // revision_conflict and downloadOffline does not save the record.
    if (selection && (co_await selection->load()).active != branch) throw accessFailure("revision_conflict");
    checkIdentity(credentials);
  } catch (...) {
    failure = std::current_exception();
  }
  // The cache is closed after a failure too, and outside the handler, where co_await is allowed.
  // An error from closing is kept when nothing failed before it, so the caller sees the first
  // cause.
  if (cache) {
    try {
      co_await cache->close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// identity() is called for its check alone. Without a store the list is empty, which is not an
// error, unlike in downloadOffline.
QCoro::Task<std::vector<Json>> QuillaryRepository::offlineBooks() {
  (void)identity();
  const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
  if (!store) co_return std::vector<Json>();
  co_return co_await store->list();
}

// Wraps the stored manifest in "data", the shape of a server reply, and gives it to the same
// parser with the current member's id. The hashes beside the manifest then have to equal those
// inside it; a missing one compares unequal and throws as well. fromOffline tells later steps that
// the file is the stored copy's.
QuillaryRemoteDocument QuillaryRepository::offlineDocument(const Json& record, int bookId) {
  const QuillaryCredentials credentials = identity();
  const Json wrapped = Json{{"data", record.at("manifest")}};
  QuillaryRemoteDocument document =
      parseQuillaryManifest(writeJsonBytes(wrapped), bookId, credentials.memberId, kind());
  const auto recordText = [&record](const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string()
               ? std::optional<QString>(QString::fromStdString(found->get<std::string>()))
               : std::nullopt;
  };
  if (recordText("source_sha256") != document.sourceSha256 ||
      recordText("legacy_sha256") != document.legacySha256)
    throw accessFailure("invalid_manifest");
  document.fromOffline = true;
  return document;
}

// Fills in what identifies the file, which is enough for accessHead and for the hash comparison in
// refreshOffline. The manifest is not read, so the notes fields keep their defaults and the result
// must not be opened as a document. A missing field throws.
QuillaryRemoteDocument QuillaryRepository::offlineBinding(const Json& record, int bookId) const {
  QuillaryRemoteDocument document;
  document.kind = kind();
  document.bookId = bookId;
  document.memberId = textOf(record, "member_id");
  document.sourceSha256 = textOf(record, "source_sha256");
  document.sourceBytes = record.at("source_bytes").get<qint64>();
  document.legacySha256 = textOf(record, "legacy_sha256");
  return document;
}

// The record keeps the server's notes as they were last seen online, so an offline opening
// starts from them. An object tree is the engine's to fetch: those records keep their root.
QCoro::Task<void> QuillaryRepository::refreshOfflineManifest(QuillaryRemoteDocument document) {
  // open starts this task without waiting for it, so the flag is copied before the first wait and
  // tells afterwards whether the repository still exists.
  const std::shared_ptr<bool> live = live_;
  try {
    if (document.objectRoot) co_return;
    const QuillaryCredentials credentials = identity(document.memberId);
    const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
    if (!store) co_return;
    std::optional<Json> record = co_await store->load(document.bookId);
    if (!*live || !record) co_return;
    checkIdentity(credentials);
    // The copy may have been replaced since open read it, and notes of one file must not be
    // written into the record of another.
    if (!record->contains("source_sha256") ||
        record->at("source_sha256") != document.sourceSha256.toStdString() ||
        !record->contains("legacy_sha256") ||
        record->at("legacy_sha256") != document.legacySha256.toStdString())
      co_return;
    // save takes the record and the file together, so the stored bytes are read first and written
    // back with the new manifest. The record's other entries, such as the book and the thumbnail,
    // stay as loaded.
    QByteArray bytes = co_await store->source(document.bookId, document.sourceSha256);
    if (!*live) co_return;
    checkIdentity(credentials);
    document.fromOffline = false;
    (*record)["manifest"] = manifestWire(document);
    co_await store->save(document.bookId, std::move(*record), std::move(bytes));
  } catch (...) {
    // The record keeps its older notes; the next online opening reads the server again.
  }
}

// Starts refreshOffline and returns at once. The call is dropped after disposal, while a refresh
// of the same book is running, or when the last one started less than 45 seconds ago.
void QuillaryRepository::scheduleOfflineRefresh(int bookId, QuillaryRemoteDocument document) {
  if (disposed_ || refreshing_.contains(bookId)) return;
  const std::chrono::milliseconds now = monotonicNow();
  const auto last = refreshedAt_.find(bookId);
  // With a refresh started at 100 s, a call at 130 s is dropped, and one at 145 s runs because 45
  // is not less than 45.
  if (last != refreshedAt_.end() && now - last->second < kRefreshInterval) return;
  // Noted at the start and not at the end, so a refresh that fails holds back the next one too and
  // a book opened repeatedly without a network does not ask each time.
  refreshedAt_[bookId] = now;
  SharedTask<void> running(refreshOffline(bookId, std::move(document)));
}

// Has no interval of its own, unlike the refresh: it follows an online opening that found the copy
// damaged.
void QuillaryRepository::scheduleOfflineRepair(QuillaryRemoteDocument document) {
  if (disposed_ || kind() != QuillaryDocumentKind::book) return;
  SharedTask<void> running(repairOffline(std::move(document)));
}

// Builds a new record from the server's manifest around the file already stored, so the book need
// not be downloaded again. The hashes are read from the fields beside the manifest, not from the
// manifest that may be damaged.
QCoro::Task<void> QuillaryRepository::repairOffline(QuillaryRemoteDocument document) {
  const std::shared_ptr<bool> live = live_;
  try {
    const QuillaryCredentials credentials = identity(document.memberId);
    const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
    if (!store) co_return;
    const std::optional<Json> record = co_await store->load(document.bookId, false);
    if (!*live) co_return;
    checkIdentity(credentials);
    // Only the copy of this very source: another one is left for its own refresh.
    if (!record || textOf(*record, "source_sha256") != document.sourceSha256 ||
        textOf(*record, "legacy_sha256") != document.legacySha256)
      co_return;
    // The repair replaces the manifest and not the file: if the stored bytes cannot be read, it
    // ends in the handler below.
    QByteArray bytes = co_await store->source(document.bookId, document.sourceSha256);
    if (!*live) co_return;
    checkIdentity(credentials);
    const auto book = record->find("book");
    Json fresh = offlineRecordOf(document, book != record->end() ? *book : Json::object());
    // offlineRecordOf writes no cover entry, so the thumbnail is carried over here and need not be
    // loaded again.
    if (const auto cover = record->find("cover_base64"); cover != record->end())
      fresh["cover_base64"] = *cover;
    co_await store->save(document.bookId, std::move(fresh), std::move(bytes));
    if (*live && !changesClosed_) changes_->notify(nullptr);
  } catch (...) {
    // The copy stays listed as damaged, with its own "Download again".
  }
}

// Compares the hashes of the server's head with those of the copy. Another file, or a code that
// refreshBlocks names, withdraws the copy: the book is denied in memory, blocked in the store, and
// then the listeners are told. A newer revision of the same file is no withdrawal. Of `document`
// it reads the member and the two hashes, so the binding made by accessHead is enough.
QCoro::Task<void> QuillaryRepository::refreshOffline(int bookId, QuillaryRemoteDocument document) {
  if (refreshing_.contains(bookId)) co_return;
  refreshing_.insert(bookId);
  // The repository may be gone when a wait returns: `live` is read before anything else.
  const std::shared_ptr<bool> live = live_;
  const std::optional<QuillaryCredentials> captured =
      credentialsProvider_ ? credentialsProvider_() : std::nullopt;
  // Member and token both have to be unchanged, so a new token for the same member ends the
  // refresh as well. `live` is tested first because credentialsProvider_ belongs to the
  // repository.
  const auto currentIdentity = [this, live, captured, member = document.memberId] {
    if (!*live || !captured || captured->memberId != member) return false;
    const std::optional<QuillaryCredentials> now = credentialsProvider_();
    return now && now->memberId == captured->memberId &&
           now->accessToken == captured->accessToken;
  };
  std::shared_ptr<TalvoOfflineStore> store;
  // The verdict is kept in a variable because the block has to be awaited, which cannot happen
  // inside the handlers below.
  bool withdrawn = false;
  try {
    if (!currentIdentity()) throw accessFailure("authentication_changed");
    store = offlineStore();
    if (!store) throw accessFailure("authentication_changed");
    const QuillaryRemoteHead current = co_await head(bookId);
    if (!currentIdentity()) throw accessFailure("authentication_changed");
    withdrawn = current.sourceSha256 != document.sourceSha256 ||
                current.legacySha256 != document.legacySha256;
  } catch (const QuillaryAccessException& error) {
    // A 401 or 403 was already turned into a denial by the request, with its block and event.
    withdrawn = *live && currentIdentity() && refreshBlocks(error.code()) &&
                !deniedBooks_.contains(bookId);
  } catch (...) {
    // Anything else leaves the copy as it was.
  }
  if (withdrawn && store) {
    // Entered before the wait for the store, so an opening that starts meanwhile already passes
    // the copy by.
    deniedBooks_.insert(bookId);
    try {
      co_await store->block(bookId);
    } catch (...) {
      // The denial stands without the offline block.
    }
    if (*live && currentIdentity() && !changesClosed_) changes_->notify(nullptr);
  }
  // Reached after the failures handled above too; a book left in this set could not be refreshed
  // again.
  if (*live) refreshing_.remove(bookId);
}

// Returns the stored thumbnail if the record has one, joins a load already running for the same
// member, book and address, or queues a new one. An empty address, no store or no record gives
// nullopt without asking the network.
QCoro::Task<std::optional<QByteArray>> QuillaryRepository::offlineCover(int bookId,
                                                                        QString coverAddress) {
  const QuillaryCredentials credentials = identity();
  const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
  if (!store || coverAddress.isEmpty()) co_return std::nullopt;
  // Pages drop their repository while covers still load: nothing of it is touched once gone.
  const std::shared_ptr<bool> live = live_;
  const std::optional<Json> record = co_await store->catalogRecord(bookId);
  if (!*live) throw accessFailure("authentication_changed");
  checkIdentity(credentials);
  if (!record) co_return std::nullopt;
  if (std::optional<QByteArray> stored = storedCoverOf(*record)) co_return stored;
  const CoverKey key{credentials.memberId, bookId, coverAddress};
  if (auto pending = coverLoads_.find(key); pending != coverLoads_.end()) {
    // Copied out of the map, since forgetCoverLoad may erase the entry while this call waits.
    SharedTask<std::optional<QByteArray>> shared = pending->second;
    co_return co_await shared;
  }
  // The queue may start this later, when the repository is gone or another member has signed in.
  // The flag is tested here and the identity at the start of loadCover.
  SharedTask<std::optional<QByteArray>> load =
      coverQueue_.enqueue<std::optional<QByteArray>>([this, live = live_, bookId, coverAddress,
                                                      credentials] {
        if (!*live) throw accessFailure("authentication_changed");
        return loadCover(bookId, coverAddress, credentials);
      });
  // The entry has to be in place before forgetCoverLoad starts. The other way round, a load that
  // had already finished would be looked for too early and then stay in the map.
  coverLoads_[key] = load;
  SharedTask<void> forget(forgetCoverLoad(live_, &coverLoads_, key, load));
  co_return co_await load;
}

QCoro::Task<std::optional<QByteArray>> QuillaryRepository::loadCover(
    int bookId, QString address, QuillaryCredentials credentials) {
  checkIdentity(credentials);
  // Made on first use and then shared by the later loads of this repository.
  if (!covers_) {
    TalvoOfflineCoverLoaderSettings loaderSettings;
    loaderSettings.extraCaFile = settings_.extraCaFile;
    loaderSettings.timers = settings_.timers;
    covers_ = std::make_shared<TalvoOfflineCoverLoader>(loaderSettings);
  }
  // The local pointer keeps the loader alive through the wait even if the repository, and covers_
  // with it, goes away.
  const std::shared_ptr<TalvoOfflineCoverLoader> loader = covers_;
  const std::shared_ptr<bool> live = live_;
  std::optional<QByteArray> cover = co_await loader->load(address);
  if (!*live) throw accessFailure("authentication_changed");
  checkIdentity(credentials);
  // A missing picture is not written to the store, so a later call tries the address again.
  if (!cover) co_return std::nullopt;
  const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
  if (store) co_await store->saveCover(bookId, address, *cover);
  co_return cover;
}

}  // namespace talvo
