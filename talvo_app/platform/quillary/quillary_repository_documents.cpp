// Opening documents: manifests, heads, object capabilities, note creation, failure reports.

#include "platform/quillary/quillary_repository.h"

#include "platform/quillary/talvo_offline_store.h"
#include "utils/background.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

namespace {

// 40 MiB (40 * 1024 * 1024) bounds a manifest, which carries the notes snapshot as base64 text;
// the replies read under kHeadCap have to fit into 4 KiB.
constexpr qint64 kManifestCap = 41943040;
constexpr qint64 kHeadCap = 4096;
constexpr qint64 kFailureReportCap = 1024;
constexpr auto kHeadDeadline = std::chrono::seconds(12);
// With an offline copy at hand the server is asked first, but not waited for long.
constexpr auto kOfflineManifestDeadline = std::chrono::seconds(15);
constexpr auto kFailureReportDeadline = std::chrono::seconds(5);

bool hasCode(const QuillaryAccessException& error, const char* code) {
  return error.code() == QLatin1String(code);
}

// openOnline builds one of these for protocol 3 and, if needed, another for protocol 2. Both get
// the same deadline value, so the second request does not inherit what the first has left of it.
QuillaryRequestOptions manifestRequest(int protocol, bool initialReadiness,
                                       std::optional<std::chrono::milliseconds> deadline) {
  QuillaryRequestOptions options;
  options.protocol = protocol;
  options.initialReadiness = initialReadiness;
  options.deadline = deadline;
  return options;
}

// Failures after which the offline copy serves instead: no usable answer, but no refusal.
bool offlineServes(const QuillaryAccessException& error) {
  // Codes left out here, such as access_denied and unavailable, are rethrown by open, so a refusal
  // by the server is not hidden behind the copy.
  return hasCode(error, "network_failed") || hasCode(error, "rate_limited") ||
         hasCode(error, "invalid_manifest");
}

// The server's manifest names newer notes of the very file and older notes the record holds.
bool newerNotesOf(const QuillaryRemoteDocument& fresh, const QuillaryRemoteDocument& recorded) {
  // The revision is left out on purpose of this test: the stored file fits notes of another
  // revision as long as both hashes and the byte count agree.
  return fresh.sourceSha256 == recorded.sourceSha256 &&
         fresh.legacySha256 == recorded.legacySha256 && fresh.sourceBytes == recorded.sourceBytes;
}

// denyOnUnauthorized is handed through because accessHead wants its first try to leave a 401
// without consequences, while head and objectCapabilities pass true.
QuillaryRequestOptions headRequest(int protocol, const std::optional<CancelToken>& token,
                                   bool denyOnUnauthorized) {
  QuillaryRequestOptions options;
  options.protocol = protocol;
  options.deadline = kHeadDeadline;
  options.cancelToken = token;
  options.denyOnUnauthorized = denyOnUnauthorized;
  return options;
}

// A record without the key, or with a value that is not a boolean, counts as not blocked, so
// get<bool> cannot throw here.
bool recordBlocked(const Json& record) {
  const auto found = record.find("blocked");
  return found != record.end() && found->is_boolean() && found->get<bool>();
}

// A missing key and a value of another type both give nullopt, which compares unequal to a
// QString. confirmAccess relies on that: a record that lacks a hash is treated as the copy of
// another file.
std::optional<QString> recordText(const Json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return QString::fromStdString(found->get<std::string>());
}

// The code alone does not tell a 401 from other refusals, so the status decides. An error without
// a diagnostic is not taken for a 401, and accessHead then does not ask again.
bool unauthorized(const QuillaryAccessException& error) {
  return hasCode(error, "access_denied") && error.diagnostic() &&
         error.diagnostic()->statusCode == 401;
}

}  // namespace

// Looks for an offline copy first and asks the server in either case. With a readable copy,
// openOnline runs under a deadline and its manifest is returned if it describes the same file;
// otherwise the copy is. With no copy, with requireOnline, for a note or for a denied book, the
// server's answer or its error is the result. The identity captured at the start is compared after
// the waits, so a sign-in that changes meanwhile ends the call.
QCoro::Task<QuillaryRemoteDocument> QuillaryRepository::open(int bookId, bool initialReadiness,
                                                             bool requireOnline) {
  const QuillaryCredentials credentials = identity();
  // A download whose stored manifest failed its check is mended from the server's once it
  // answers.
  bool damagedOffline = false;
  // A denied book skips its copy here. It opens again through a server answer, after which
  // confirmAccess lifts the denial.
  if (!requireOnline && kind() == QuillaryDocumentKind::book && !isDenied(bookId)) {
    std::optional<QuillaryRemoteDocument> offline;
    try {
      const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
      const std::optional<Json> record = co_await store->load(bookId);
      checkIdentity(credentials);
      if (record) offline = offlineDocument(*record, bookId);
    } catch (...) {
      // A copy that cannot be read does not fail the opening: the call goes on to the server as if
      // there were none, and a failure that marks the file as damaged also leads to the repair at
      // the end.
      offline.reset();
      damagedOffline = isUnreadableOfflineFile(std::current_exception());
    }
    // Whatever failed offline, a changed identity still ends the call.
    checkIdentity(credentials);
    // The copy is now listed as damaged: the pages that list it show so.
    if (damagedOffline && !changesClosed_) changes_->notify(nullptr);
    if (offline) {
      // Online, the notes are the server's as they are now (another device may have saved
      // since the download); the copy serves when the server cannot be reached.
      std::optional<QuillaryRemoteDocument> fresh;
      const std::optional<std::chrono::milliseconds> deadline = kOfflineManifestDeadline;
      try {
        QCoro::Task<QuillaryRemoteDocument> asking =
            openOnline(bookId, initialReadiness, credentials, deadline);
        fresh = co_await std::move(asking);
      } catch (const QuillaryAccessException& error) {
        if (!offlineServes(error)) throw;
      }
      checkIdentity(credentials);
      // Out of reach, or another file of the book (which the refresh withdraws): the copy.
      if (!fresh || !newerNotesOf(*fresh, *offline)) {
        // The refresh compares the server's head with this copy in the background, so a file
        // replaced on the server gets its copy blocked after this opening and not during it.
        scheduleOfflineRefresh(bookId, *offline);
        co_return *offline;
      }
      fresh->fromOffline = true;  // the file is still the stored copy's
      // An equal revision and snapshot hash mean that the record holds these notes already, so the
      // stored file need not be read and saved again. Revision 7 in the record against 9 from the
      // server starts the save; 9 against 9 with the same hash does not. The opening does not wait
      // for it.
      if (fresh->revision != offline->revision || fresh->snapshotSha256 != offline->snapshotSha256)
        SharedTask<void> refreshing(refreshOfflineManifest(*fresh));
      co_return *fresh;
    }
  }
  // Nothing can stand in for the server on this path, so openOnline gets no deadline to give up
  // at.
  const std::optional<std::chrono::milliseconds> noDeadline;
  QCoro::Task<QuillaryRemoteDocument> asking =
      openOnline(bookId, initialReadiness, credentials, noDeadline);
  QuillaryRemoteDocument document = co_await std::move(asking);
  // The repair waits for openOnline to succeed, since it writes this very manifest into the stored
  // record.
  if (damagedOffline) scheduleOfflineRepair(document);
  co_return document;
}

// Asks for the manifest under protocol 3 and, if the answer is unavailable, once more under
// protocol 2. The credentials are taken by value, so they last over the waits. The identity is
// compared after the reply has been parsed in the background and before access is confirmed. A
// document that is unavailable under both protocols fails on the second request, and that error
// reaches the caller.
QCoro::Task<QuillaryRemoteDocument> QuillaryRepository::openOnline(
    int bookId, bool initialReadiness, QuillaryCredentials credentials,
    std::optional<std::chrono::milliseconds> deadline) {
  const QString suffix;
  bool versionTwo = false;
  try {
    QuillaryRequestOptions options = manifestRequest(3, initialReadiness, deadline);
    QByteArray reply =
        co_await request(bookId, suffix, credentials, kManifestCap, std::move(options));
    QuillaryRemoteDocument document = co_await runInBackground(
        &parseQuillaryManifest, std::move(reply), bookId, credentials.memberId, kind());
    checkIdentity(credentials);
    // A protocol 3 manifest without an object scope is an error and no reason to try protocol 2:
    // the handler below goes on for unavailable alone.
    if (!document.objectScope) throw QuillaryAccessException(QStringLiteral("invalid_manifest"));
    co_await confirmAccess(bookId, document, credentials);
    co_return document;
  } catch (const QuillaryAccessException& error) {
    if (!hasCode(error, "unavailable")) throw;
    // C++ does not allow co_await inside a catch handler, so the second request is made after the
    // handler has ended.
    versionTwo = true;
  }
  Q_ASSERT(versionTwo);
  QuillaryRequestOptions options = manifestRequest(2, initialReadiness, deadline);
  QByteArray reply =
      co_await request(bookId, suffix, credentials, kManifestCap, std::move(options));
  QuillaryRemoteDocument document = co_await runInBackground(
      &parseQuillaryManifest, std::move(reply), bookId, credentials.memberId, kind());
  checkIdentity(credentials);
  co_await confirmAccess(bookId, document, credentials);
  co_return document;
}

// Called once the server has delivered a manifest, which shows that the member has access. It
// lifts the denial in memory and then, if the stored copy is blocked but belongs to the same file,
// the block in the store as well. Without the second step open could not use the copy again.
QCoro::Task<void> QuillaryRepository::confirmAccess(int bookId,
                                                    const QuillaryRemoteDocument& document,
                                                    const QuillaryCredentials& credentials) {
  if (kind() != QuillaryDocumentKind::book) co_return;
  deniedBooks_.remove(bookId);
  const QString source = document.sourceSha256;
  const QString legacy = document.legacySha256;
  try {
    const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
    if (!store) co_return;
    const std::optional<Json> record = co_await store->catalogRecord(bookId);
    checkIdentity(credentials);
    if (!record || !recordBlocked(*record)) co_return;
    // A copy of another file stays refused: the download has to be made again.
    if (recordText(*record, "source_sha256") != source ||
        recordText(*record, "legacy_sha256") != legacy)
      co_return;
    co_await store->unblock(bookId);
  } catch (const QuillaryAccessException&) {
    // Access failures still end the opening; the handler after this one swallows the rest, such as
    // a store that cannot be read.
    throw;
  } catch (...) {
    co_return;  // the copy stays as it was; the book opens online all the same
  }
  checkIdentity(credentials);
  if (!changesClosed_) changes_->notify(nullptr);
}

// Turns the codes unavailable and source_not_ready into an empty result. Other failures, such as a
// refusal or a lost network, still throw, so nullopt does not stand for them.
QCoro::Task<std::optional<QuillaryRemoteDocument>> QuillaryRepository::openIfReady(int bookId) {
  try {
    co_return co_await open(bookId, true);
  } catch (const QuillaryAccessException& error) {
    if (!hasCode(error, "unavailable") && !hasCode(error, "source_not_ready")) throw;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> QuillaryRepository::objectCapabilities(
    int bookId, std::optional<CancelToken> cancelToken) {
  co_return co_await readObjectCapabilities(bookId, std::move(cancelToken), true);
}

// Asks for the head under protocol 3. An unavailable answer gives nullopt instead of an error,
// which readHead takes as the sign to ask under protocol 2.
QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> QuillaryRepository::readObjectCapabilities(
    int bookId, std::optional<CancelToken> cancelToken, bool denyOnUnauthorized) {
  const QuillaryCredentials credentials = identity();
  const QString suffix = QStringLiteral("/head");
  try {
    QuillaryRequestOptions options = headRequest(3, cancelToken, denyOnUnauthorized);
    const QByteArray reply =
        co_await request(bookId, suffix, credentials, kHeadCap, std::move(options));
    checkIdentity(credentials);
    co_return parseObjectCapabilities(this, credentials, bookId, kind(), reply);
  } catch (const QuillaryAccessException& error) {
    if (!hasCode(error, "unavailable")) throw;
  }
  co_return std::nullopt;
}

QCoro::Task<QuillaryRemoteHead> QuillaryRepository::head(int bookId,
                                                         std::optional<CancelToken> cancelToken) {
  co_return co_await readHead(bookId, std::move(cancelToken), true);
}

// Takes the head from the object capabilities when there are some, at the cost of one request;
// otherwise a second request under protocol 2 gives it. The credentials are captured before the
// first wait, so a member who changes between the two requests is noticed at the last check.
QCoro::Task<QuillaryRemoteHead> QuillaryRepository::readHead(int bookId,
                                                             std::optional<CancelToken> cancelToken,
                                                             bool denyOnUnauthorized) {
  const QuillaryCredentials credentials = identity();
  const std::optional<TalvoPdfObjectCapabilities> capabilities =
      co_await readObjectCapabilities(bookId, cancelToken, denyOnUnauthorized);
  if (capabilities) {
    co_return QuillaryRemoteHead{capabilities->head.revision, capabilities->sourceBytes,
                                 capabilities->scope.source, capabilities->scope.legacy,
                                 capabilities->head.hash};
  }
  const QString suffix = QStringLiteral("/head");
  QuillaryRequestOptions options = headRequest(2, cancelToken, denyOnUnauthorized);
  const QByteArray reply =
      co_await request(bookId, suffix, credentials, kHeadCap, std::move(options));
  checkIdentity(credentials);
  co_return parseQuillaryHead(reply, bookId, credentials.memberId, kind());
}

// Answers from the stored record if there is one and from the server otherwise. A denied book
// throws before the store or the network is touched.
QCoro::Task<QuillaryRemoteHead> QuillaryRepository::accessHead(int bookId, CancelToken cancelToken) {
  (void)identity();
  if (isDenied(bookId)) throw QuillaryAccessException(QStringLiteral("access_denied"));
  if (kind() == QuillaryDocumentKind::book) {
    std::optional<QuillaryRemoteDocument> binding;
    try {
      const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
      const std::optional<Json> record = co_await store->load(bookId, false);
      if (record) binding = offlineBinding(*record, bookId);
    } catch (...) {
      // A record that cannot be read or lacks a field sends the call on to the server.
      binding.reset();
    }
    (void)identity();
    if (binding) {
      scheduleOfflineRefresh(bookId, *binding);
      // The record speaks for the file and not for its notes: revision 0 and the missing hash are
      // fillers that must not be compared with a real head.
      co_return QuillaryRemoteHead{0, binding->sourceBytes, binding->sourceSha256,
                                   binding->legacySha256, std::nullopt};
    }
  }
  // One 401 can be a refusal that passes (a token the server has not taken in yet), so the
  // head is asked once more under the session's token as it is now; a token that changed
  // meanwhile ends the call with "authentication_changed" instead.
  try {
    // With false a first 401 does not become a denial; the second call passes true, so a repeated
    // one does.
    co_return co_await readHead(bookId, cancelToken, false);
  } catch (const QuillaryAccessException& error) {
    if (!unauthorized(error) || cancelToken.isCancelled()) throw;
  }
  co_return co_await readHead(bookId, std::move(cancelToken), true);
}

// A repository of books throws before anything is sent. The reply is parsed against the member
// whose credentials made the request.
QCoro::Task<int> QuillaryRepository::createNote() {
  if (kind() == QuillaryDocumentKind::book)
    throw StateError(QStringLiteral("Not a note transport"));
  const QuillaryCredentials credentials = identity();
  QuillaryRequestOptions options;
  options.method = "POST";
  options.relativePath = QStringLiteral("quillary/notes");
  // An empty body still says so (Content-Length: 0); without it the server waits for one.
  options.data = QByteArray();
  const QString suffix;
  const QByteArray reply = co_await request(1, suffix, credentials, kHeadCap, std::move(options));
  checkIdentity(credentials);
  co_return parseCreatedNote(reply, credentials.memberId);
}

// The credentials come from the caller and not from identity(). The reply is awaited for its
// errors and then dropped, so no identity check follows it.
QCoro::Task<void> QuillaryRepository::reportClientFailure(int bookId, Json report,
                                                          QuillaryCredentials credentials) {
  QuillaryRequestOptions options;
  options.method = "POST";
  options.relativePath = QStringLiteral("quillary/failures");
  options.data = writeJsonBytes(report);
  options.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  options.deadline = kFailureReportDeadline;
  // A refused report says nothing about the right to read the book, so it must not cost the member
  // the source.
  options.clearSourceOnDenial = false;
  const QString suffix;
  (void)co_await request(bookId, suffix, std::move(credentials), kFailureReportCap,
                         std::move(options));
}

}  // namespace talvo
