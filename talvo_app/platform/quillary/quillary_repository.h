#pragma once

#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/talvo_offline_cover_loader.h"
#include "platform/quillary/quillary_revisions.h"
#include "platform/quillary/talvo_offline_store.h"
#include "utils/cancel_token.h"
#include "utils/clock.h"
#include "utils/listener_list.h"
#include "utils/serial_queue.h"
#include "utils/shared_task.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillary_vexa {
class QuillaryControllerObjects;
class QuillarySourceMemory;
}  // namespace quillary_vexa

namespace talvo {

struct ExchangeConnections;
class TalvoPdfObjectRemote;

using QuillaryCredentialsProvider = std::function<std::optional<QuillaryCredentials>()>;
using QuillaryHeaderList = QList<QPair<QByteArray, QByteArray>>;

// One reader request's settings beside route, credentials and cap.
struct QuillaryRequestOptions {
  std::optional<CancelToken> cancelToken;  // the frame makes its own when none
  bool clearSourceOnDenial = true;         // a 401 or 403 denies the book
  bool denyOnUnauthorized = true;          // false: a 401 fails without the denial
  std::optional<QByteArray> data;          // request body, sent as given
  std::optional<std::chrono::milliseconds> deadline;  // of the whole call, body included
  QuillaryHeaderList headers;              // added last, replacing same-named ones
  bool initialReadiness = false;           // a 409 means the source is not ready yet
  QByteArray method = "GET";
  std::function<void(qint64 received, qint64 total)> onProgress;
  std::optional<qint64> progressTotal;     // required with onProgress
  int protocol = 2;                        // API version, 2 or 3
  std::optional<QString> relativePath;     // replaces the document route
  // A body that may come slowly but must keep coming: the call fails once fewer than
  // `stallBytes` arrived in a `stallWindow` after the headers.
  std::optional<std::chrono::milliseconds> stallWindow;
  qint64 stallBytes = 1;
  // The first bytes of this same body, already held: the rest is asked for ("Range"), and a
  // 206 carrying exactly the rest completes them; a 200 is the whole body again.
  std::optional<QByteArray> resumeFrom;
  // A call that fails after its body began hands over what had arrived.
  std::function<void(QByteArray received)> onInterrupted;
};

// What a repository is built with beside its base and provider.
struct QuillaryRepositorySettings {
  QuillaryDocumentKind kind = QuillaryDocumentKind::book;
  // The process's verified sources (TalvoQuillarySourceMemory); none keeps nothing.
  std::shared_ptr<quillary_vexa::QuillarySourceMemory> sourceMemory;
  // Raised on every 426 before the request fails.
  std::function<void()> updateRequired;
  // Where the book store of each identity keeps its files and key (the platform's by default).
  TalvoOfflineStoreSettings offlineStore;
  QString extraCaFile;             // a PEM CA trusted besides the system's
  TimerFactory* timers = nullptr;  // the system's when null
  Clock* clock = nullptr;          // the system's when null: the offline refresh throttle
};

// What `loadSource` is given beside the document's identity.
struct QuillarySourceOptions {
  std::optional<CancelToken> cancelToken;
  std::optional<std::chrono::milliseconds> deadline;
  std::function<void(qint64 received, qint64 total)> onProgress;
  std::function<void()> onVerifying;
  bool preauthorized = false;  // the caller read the head itself
};

// The lower-case hex SHA-256 of a source, on the background pool.
QCoro::Task<QString> quillarySourceDigest(QByteArray bytes);

// The client of the reader API for one document kind. Every request runs through
// `request`, which fails only with QuillaryAccessException. Short-lived: each user makes its
// own and disposes it.
class QuillaryRepository {
 public:
  // Throws ArgumentError unless `apiBase` is an HTTPS address with a host, no user
  // information, query or fragment, and a path ending in "/".
  QuillaryRepository(QUrl apiBase, QuillaryCredentialsProvider credentialsProvider,
                     QuillaryRepositorySettings settings = {});
  ~QuillaryRepository();
  QuillaryRepository(const QuillaryRepository&) = delete;
  QuillaryRepository& operator=(const QuillaryRepository&) = delete;

  QuillaryDocumentKind kind() const { return settings_.kind; }
  const QUrl& apiBase() const { return apiBase_; }

  // An event: the access or offline state of some book changed. Closed by dispose.
  Subscription onChanges(std::function<void()> listener);
  // An event: the server answered a request in full, so it is reachable whatever the system
  // reports of the network. Closed by dispose.
  Subscription onAnswered(std::function<void()> listener);

  // The current credentials; "authentication_changed" when nobody usable is signed in, the
  // member is not `expectedMemberId`, or the repository is disposed.
  QuillaryCredentials identity(const std::optional<QString>& expectedMemberId = std::nullopt);
  // Throws "authentication_changed" unless the same member and token are signed in.
  void checkIdentity(const QuillaryCredentials& credentials);

  // The reply body of one reader request (status 200 only, at most `cap` bytes).
  QCoro::Task<QByteArray> request(int bookId, QString suffix, QuillaryCredentials credentials,
                                  qint64 cap, QuillaryRequestOptions options = {});

  // The verified manifest: version 3 first, version 2 after a version 3 404.
  QCoro::Task<QuillaryRemoteDocument> open(int bookId, bool initialReadiness = false,
                                           bool requireOnline = false);
  // Null when the server has no such document or its source is not ready yet.
  QCoro::Task<std::optional<QuillaryRemoteDocument>> openIfReady(int bookId);
  // The object capabilities when the server keeps objects for the document, else the
  // version 2 head.
  QCoro::Task<QuillaryRemoteHead> head(int bookId, std::optional<CancelToken> cancelToken = {});
  // The foreground access re-check: a book denied in this identity fails without a request.
  // A first 401 is asked again once under the session's current token; only a second
  // refusal (or a 403) denies the book.
  QCoro::Task<QuillaryRemoteHead> accessHead(int bookId, CancelToken cancelToken);
  // Null on a 404: the document has no object store.
  QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> objectCapabilities(
      int bookId, std::optional<CancelToken> cancelToken = {});
  // The object capabilities of an opened document, made without a request; none when the
  // document carries no object scope. "authentication_changed" when another member is signed
  // in, "invalid_manifest" for a document of another kind.
  std::optional<TalvoPdfObjectCapabilities> objectCapabilitiesForDocument(
      const QuillaryRemoteDocument& document);
  // The object transport pinned at the capabilities' head. "invalid_manifest" for
  // capabilities of another repository, "revision_conflict" when they need reconciliation.
  std::shared_ptr<TalvoPdfObjectRemote> objectTransport(
      const TalvoPdfObjectCapabilities& capabilities);
  // A new note's id; a book repository throws StateError "Not a note transport".
  QCoro::Task<int> createNote();
  // Sends the reader's failure report under the given credentials; a refusal denies nothing.
  QCoro::Task<void> reportClientFailure(int bookId, Json report, QuillaryCredentials credentials);

  // The document's verified PDF bytes, from memory when the head still names them.
  QCoro::Task<QByteArray> source(QuillaryRemoteDocument document,
                                 std::function<void(qint64, qint64)> onProgress = {},
                                 std::function<void()> onVerifying = {});
  QCoro::Task<QByteArray> loadSource(int bookId, QString memberId, QString sourceSha256,
                                     qint64 sourceBytes, QuillarySourceOptions options = {});
  // Fills the source memory ahead of time: true when the book's source is held there at the
  // end. False for a note repository, one without memory, a source over 32 MiB or one that
  // does not fit beside what the memory holds; "prefetch_cancelled" once `cancelToken` is.
  QCoro::Task<bool> prefetchSource(int bookId, CancelToken cancelToken);
  // The memory key: hex SHA-256 of [base, member, token, document id, source hash, size].
  QString sourceKey(const QuillaryCredentials& credentials, int bookId,
                    const QString& sourceSha256, qint64 sourceBytes) const;

  // Stores a whole archive on the document's revision under the operation id; answers the
  // new revision (always the document's + 1).
  QCoro::Task<int64_t> save(QuillaryRemoteDocument document, QString operationId,
                            QByteArray archive);
  // One page of stored revisions, newest first, below `before` (1..2147483647) when given.
  QCoro::Task<QuillaryRevisionPage> revisions(QuillaryRemoteDocument document,
                                              std::optional<int64_t> before = std::nullopt);
  // The stored archive of one revision made on the document's source and legacy annotations.
  QCoro::Task<QByteArray> revision(QuillaryRemoteDocument document,
                                   QuillaryRemoteRevision revision);
  // The object history of a document with an object store (version 3), below `before`.
  QCoro::Task<TalvoPdfObjectRevisionPage> objectRevisions(
      TalvoPdfObjectCapabilities capabilities, std::optional<int64_t> before = std::nullopt);
  QCoro::Task<TalvoPdfObjectRevision> objectRevision(TalvoPdfObjectCapabilities capabilities,
                                                     int64_t revision);
  // A transport pinned at a stored object revision, for downloading its tree.
  std::shared_ptr<TalvoPdfObjectRemote> objectRevisionTransport(
      const TalvoPdfObjectRevision& revision);

  bool isDenied(int bookId) const { return deniedBooks_.contains(bookId); }

  // The offline store of the signed-in identity, made anew after a change of member or
  // token; none for a note repository. "authentication_changed" when nobody usable is in.
  std::shared_ptr<TalvoOfflineStore> offlineStore();
  // Removes the book's offline copy; a note repository has none to remove.
  QCoro::Task<void> removeOffline(int bookId);
  // Removes every download the offline store can no longer read for want of its key.
  QCoro::Task<void> removeUnreadableOffline();
  // Stores an opened book for offline reading: its verified source and a record holding its
  // manifest and `book` (the catalogue map, stored without "pdf_data" and "pdf_file"), then
  // its cover. "offline_unavailable" for a note repository. `annotationObjects`: the object
  // store of an editor that already holds the document's notes; without it an object book's
  // tree is fetched through a headless annotation cache.
  QCoro::Task<void> downloadOffline(
      QuillaryRemoteDocument document, Json book,
      std::shared_ptr<quillary_vexa::QuillaryControllerObjects> annotationObjects = nullptr);
  // The signed-in member's offline records; empty for a note repository.
  QCoro::Task<std::vector<Json>> offlineBooks();
  // The stored thumbnail of an offline book, else one loaded from `coverAddress` and kept in
  // its record; none when there is neither. Loads run one at a time, and one per
  // (member, book, address) at once.
  QCoro::Task<std::optional<QByteArray>> offlineCover(int bookId, QString coverAddress);

  // Fetches the tree under `root` from `remote` (a transport of this repository) into
  // `objects`' store; the download is disposed whether it succeeded or not.
  static QCoro::Task<void> downloadObjects(std::shared_ptr<TalvoPdfObjectRemote> remote,
                                           quillary_vexa::QuillaryObjectScope scope,
                                           std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects,
                                           quillary_vexa::QuillaryObjectRef root);

  void cancelNetworkRequests(bool pause = false);
  void resumeNetworkRequests() { paused_ = false; }
  // Cancels every request, drops the connections and ends `changes`; every later call fails
  // with "authentication_changed".
  void dispose();

  // The address of a request: the version's base resolved against the document route or
  // `relativePath`. Throws ArgumentError for another version or version 3 on a base that
  // does not end in "/v2/".
  QUrl addressOf(int bookId, const QString& suffix, int protocol,
                 const std::optional<QString>& relativePath) const;

 private:
  struct Exchange;
  struct Guards {
    Subscription cancellation;
    std::unique_ptr<Timer> deadline;
  };
  static Guards wire(const std::shared_ptr<Exchange>& exchange, const CancelToken& token,
                     TimerFactory& timers, std::optional<std::chrono::milliseconds> deadline,
                     std::shared_ptr<ExchangeConnections> connections);
  // `blockCopy`: the refusal came under a session the server took (a 403), so the offline copy
  // is refused too; a 401 refuses the session, not the book, and the copy stays usable.
  void deny(int bookId, bool blockCopy);
  // After the server let the member open the book: a block of its copy from an earlier refusal
  // goes, while the copy holds the file the server now serves.
  QCoro::Task<void> confirmAccess(int bookId, const QuillaryRemoteDocument& document,
                                  const QuillaryCredentials& credentials);
  QCoro::Task<QuillaryRemoteHead> readHead(int bookId, std::optional<CancelToken> cancelToken,
                                           bool denyOnUnauthorized);
  QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> readObjectCapabilities(
      int bookId, std::optional<CancelToken> cancelToken, bool denyOnUnauthorized);
  // The "data" of a version-3 history reply, after the object transport's own checks.
  QCoro::Task<Json> objectHistory(TalvoPdfObjectCapabilities capabilities, QString suffix);
  QuillaryRemoteDocument offlineDocument(const Json& record, int bookId);
  QuillaryRemoteDocument offlineBinding(const Json& record, int bookId) const;
  // True while this repository lives and the same member and token are signed in.
  std::function<bool()> identityTest(QuillaryCredentials credentials) const;
  // The object tree of an object book fetched into an engine store before it is recorded.
  QCoro::Task<void> prepareOfflineObjects(
      QuillaryRemoteDocument document, QByteArray bytes, QuillaryCredentials credentials,
      std::shared_ptr<quillary_vexa::QuillaryControllerObjects> annotationObjects);
  // The manifest from the server, version 3 first; `deadline` bounds each request.
  QCoro::Task<QuillaryRemoteDocument> openOnline(int bookId, bool initialReadiness,
                                                 QuillaryCredentials credentials,
                                                 std::optional<std::chrono::milliseconds> deadline);
  // Writes the server's newer notes into the offline record of `document`'s source.
  QCoro::Task<void> refreshOfflineManifest(QuillaryRemoteDocument document);
  void scheduleOfflineRefresh(int bookId, QuillaryRemoteDocument document);
  // Saves the download again under the server's manifest `document` and its own verified
  // source, in the background; a failure leaves it listed as damaged.
  void scheduleOfflineRepair(QuillaryRemoteDocument document);
  QCoro::Task<void> repairOffline(QuillaryRemoteDocument document);
  QCoro::Task<void> refreshOffline(int bookId, QuillaryRemoteDocument document);
  QCoro::Task<std::optional<QByteArray>> loadCover(int bookId, QString address,
                                                   QuillaryCredentials credentials);
  std::chrono::milliseconds monotonicNow() const;
  void clearSourceMemory();

  QUrl apiBase_;
  QuillaryCredentialsProvider credentialsProvider_;
  QuillaryRepositorySettings settings_;
  std::shared_ptr<ListenerList> changes_;
  bool changesClosed_ = false;
  std::shared_ptr<ListenerList> answers_ = std::make_shared<ListenerList>();
  QSet<int> deniedBooks_;
  std::map<int, std::chrono::milliseconds> refreshedAt_;
  std::optional<QuillaryCredentials> lastCredentials_;
  bool paused_ = false;
  std::unique_ptr<QNetworkAccessManager> client_;
  // The TLS settings of every request, the extra authorities read from their file once.
  std::optional<QSslConfiguration> tls_;
  std::shared_ptr<ExchangeConnections> connections_;
  std::map<quint64, CancelToken> liveTokens_;  // one per request in flight
  quint64 nextRequest_ = 1;
  bool disposed_ = false;
  // False once disposed: the stores' identity test reads it.
  std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
  std::shared_ptr<TalvoOfflineStore> offlineStore_;
  std::optional<QuillaryCredentials> offlineStoreCredentials_;
  QSet<int> refreshing_;
  std::shared_ptr<TalvoOfflineCoverLoader> covers_;
  using CoverKey = std::tuple<QString, int, QString>;  // member, book, address
  std::map<CoverKey, SharedTask<std::optional<QByteArray>>> coverLoads_;
  SerialQueue coverQueue_;
};

}  // namespace talvo
