/*
 * Keeps secret strings by key, in the desktop's Secret Service over D-Bus or in a fallback store.
 * SecretServiceStorage turns read, write and remove into queued operations that check the default
 * collection, open a session when needed and make their calls. AutoSecureStorage sits above it:
 * its first operation reads a marker and probes the service, and each operation then goes to the
 * service or the fallback. Keys changed in the fallback are recorded in the marker, so that they
 * can be carried over once the service answers. Queued operations share ownership of the State
 * they work on, so they can outlive the storage object.
 */
#include "storage/secret_service_storage.h"

#include "storage/private_files.h"
#include "utils/background.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/serial_queue.h"
#include "utils/text.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingReply>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>

#include <algorithm>

namespace talvo {
namespace {

// The wire form of a secret, (oayays): session, algorithm parameters, value, content type.
struct DBusSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

// The field order has to match both the signature above and the reading operator below, since
// D-Bus structures are positional.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace talvo

// The macro specialises a Qt template, so it must stand at global scope and before the first
// QVariant made from the type; that is why the namespaces close and reopen around it.
Q_DECLARE_METATYPE(talvo::DBusSecret)

namespace talvo {
namespace {

using Attributes = QMap<QString, QString>;

constexpr QLatin1String kService("org.freedesktop.secrets");
constexpr QLatin1String kServicePath("/org/freedesktop/secrets");
constexpr QLatin1String kServiceInterface("org.freedesktop.Secret.Service");
constexpr QLatin1String kCollectionInterface("org.freedesktop.Secret.Collection");
constexpr QLatin1String kItemInterface("org.freedesktop.Secret.Item");
constexpr QLatin1String kPromptInterface("org.freedesktop.Secret.Prompt");
constexpr QLatin1String kSessionInterface("org.freedesktop.Secret.Session");
constexpr QLatin1String kPropertiesInterface("org.freedesktop.DBus.Properties");
constexpr QLatin1String kNoObject("/");
constexpr QLatin1String kNoSessionError("org.freedesktop.Secret.Error.NoSession");

// A local service answers in milliseconds; this only bounds a hung one.
constexpr int kCallTimeoutMs = 10000;
// Counted in UTF-8 bytes, not characters: 600,000 two-byte letters make 1,200,000 bytes, over the
// limit of 1,048,576.
constexpr qint64 kMaxValueBytes = 1024 * 1024;

// QtDBus cannot marshal these types until they are registered. The static local does it once per
// process, however many storages are made or probed.
void registerTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<DBusSecret>();
    qDBusRegisterMetaType<Attributes>();
    return true;
  }();
  (void)registered;
}

// The service no longer knows our session (it restarted); the operation is retried once.
struct SessionLost {};

// The exception has the same code and text whatever went wrong, so callers cannot tell the causes
// apart.
[[noreturn]] void storageFailed() {
  throw PlatformException(QStringLiteral("secure_storage_failed"),
                          QStringLiteral("The secure storage is unavailable."));
}

void checkKey(const QString& key) {
  if (key.isEmpty())
    throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("key"));
}

void checkValueSize(const QByteArray& bytes) {
  if (bytes.size() > kMaxValueBytes) {
    throw ArgumentError(QStringLiteral("is too long"), QStringLiteral("value"));
  }
}

// Notes for the development log; never with a key or a value.
void note(const char* text) { debugLog(QStringLiteral("secure storage: ") + QLatin1String(text)); }

// A refused call: only the method and the D-Bus error name are logged.
[[noreturn]] void callFailed(const QDBusMessage& call, const QDBusError& error) {
  // Tested first, because a lost session is not final: guarded() catches this type and tries
  // again.
  if (error.name() == kNoSessionError) throw SessionLost{};
  debugLog(QStringLiteral("secure storage: %1 failed: %2").arg(call.member(), error.name()));
  storageFailed();
}

// Used both to create an item and to search for it. With either attribute changed, items stored
// earlier would no longer be found.
Attributes attributesFor(const QString& key) {
  return {{QStringLiteral("application"), QStringLiteral("Talvo")},
          {QStringLiteral("talvo-key"), key}};
}

QDBusMessage serviceCall(const QString& path, QLatin1String interface, QLatin1String method,
                         const QVariantList& arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
  message.setArguments(arguments);
  return message;
}

// The calls, built outside the coroutines: GCC 12 mishandles braced lists, string-literal
// temporaries and capturing lambdas inside a coroutine body.
QDBusMessage readAliasCall() {
  return serviceCall(kServicePath, kServiceInterface, QLatin1String("ReadAlias"),
                     {QStringLiteral("default")});
}

QDBusMessage lockedCall(const QDBusObjectPath& collection) {
  // Properties.Get wraps its result in a variant, so the caller expects a QDBusVariant and then
  // checks for a bool inside.
  return serviceCall(collection.path(), kPropertiesInterface, QLatin1String("Get"),
                     {QString(kCollectionInterface), QStringLiteral("Locked")});
}

QDBusMessage openSessionCall() {
  return serviceCall(kServicePath, kServiceInterface, QLatin1String("OpenSession"),
                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
}

QDBusMessage searchCall(const QDBusObjectPath& collection, const QString& key) {
  // Asked of the collection rather than of the service, so matching items in other collections are
  // not returned.
  return serviceCall(collection.path(), kCollectionInterface, QLatin1String("SearchItems"),
                     {QVariant::fromValue(attributesFor(key))});
}

QDBusMessage getSecretCall(const QDBusObjectPath& item, const QDBusObjectPath& session) {
  return serviceCall(item.path(), kItemInterface, QLatin1String("GetSecret"),
                     {QVariant::fromValue(session)});
}

QDBusMessage createItemCall(const QDBusObjectPath& collection, const QDBusObjectPath& session,
                            const QString& key, const QByteArray& value) {
  const QVariantMap properties{
      {QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("Talvo: ") + key},
      {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
       QVariant::fromValue(attributesFor(key))}};
  const DBusSecret secret{session, QByteArray(), value, QStringLiteral("text/plain; charset=utf8")};
  // The final true is CreateItem's replace flag: an item with the same attributes is overwritten,
  // so writing a key twice leaves one item.
  return serviceCall(collection.path(), kCollectionInterface, QLatin1String("CreateItem"),
                     {properties, QVariant::fromValue(secret), true});
}

QDBusMessage deleteCall(const QDBusObjectPath& item) {
  return serviceCall(item.path(), kItemInterface, QLatin1String("Delete"));
}

// Addressed to the bus itself, not to the secret service, so asking does not start a service that
// is not running.
QDBusMessage nameHasOwnerCall() {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  message.setArguments({QString(kService)});
  return message;
}

int msLeft(const QDeadlineTimer& deadline) {
  // An expired deadline has 0 ms left, which becomes 1; with 3200 ms left the call gets 3200. The
  // timeout thus stays positive, as QtDBus reads -1 as its own default.
  return static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
}

// The reply, checked against the expected signature.
template <typename... Ts>
QCoro::Task<QDBusPendingReply<Ts...>> callService(QDBusConnection connection, QDBusMessage message,
                                                  int timeoutMs) {
  // Connection and message are parameters by value, so they live in the coroutine frame while the
  // call is pending.
  QDBusPendingReply<Ts...> reply = connection.asyncCall(message, timeoutMs);
  co_await reply;
  if (!reply.isValid()) callFailed(message, reply.error());
  co_return reply;
}

// Any prompt would ask the user for something this store never asks: the call counts as
// failed, and the prompt is dismissed so the service can drop it.
void refusePrompt(QDBusConnection& connection, const QDBusObjectPath& prompt) {
  // "/" is the protocol's way of saying that no prompt is needed, the normal case.
  if (prompt.path() == kNoObject) return;
  // Sent without waiting for an answer, and before the throw below ends the function.
  connection.send(serviceCall(prompt.path(), kPromptInterface, QLatin1String("Dismiss")));
  note("the service asked for a prompt");
  storageFailed();
}

// Finds the collection behind the "default" alias and accepts it only when it is unlocked. Both
// calls draw on one deadline: if the first uses 3 s of 10, the second has 7 left. A locked
// collection is a failure here, since unlocking could prompt the user.
QCoro::Task<QDBusObjectPath> unlockedDefaultCollection(QDBusConnection connection,
                                                       QDeadlineTimer deadline) {
  const QDBusMessage readAlias = readAliasCall();
  const auto alias = co_await callService<QDBusObjectPath>(connection, readAlias, msLeft(deadline));
  const QDBusObjectPath collection = alias.value();
  // ReadAlias answers "/" when no collection has the alias.
  if (collection.path().isEmpty() || collection.path() == kNoObject) {
    note("no default collection");
    storageFailed();
  }
  const QDBusMessage getLocked = lockedCall(collection);
  const auto locked = co_await callService<QDBusVariant>(connection, getLocked, msLeft(deadline));
  const QVariant value = locked.value().variant();
  // toBool would turn an empty variant into false, and the collection would then pass as unlocked.
  if (value.metaType() != QMetaType::fromType<bool>()) storageFailed();
  if (value.toBool()) {
    note("the default collection is locked");
    storageFailed();
  }
  co_return collection;
}

}  // namespace

// Owned jointly by the storage object and its queued operations. The session is opened on first
// need and reused until guarded() clears it.
struct SecretServiceStorage::State {
  explicit State(QDBusConnection bus) : connection(std::move(bus)) {}
  ~State() {
    // At process teardown the bus machinery may already be gone; the service closes the
    // session itself when our connection goes away.
    if (!session.path().isEmpty() && QCoreApplication::instance()) {
      // A destructor cannot await, so the message is sent without asking for the reply.
      connection.send(serviceCall(session.path(), kSessionInterface, QLatin1String("Close")));
    }
  }

  QCoro::Task<QDBusObjectPath> collection() {
    return unlockedDefaultCollection(connection, QDeadlineTimer(kCallTimeoutMs));
  }

  // Returns copies: QCoro's return_value moves from any non-const lvalue it is given.
  QCoro::Task<QDBusObjectPath> openSession() {
    if (!session.path().isEmpty()) co_return QDBusObjectPath(session);
    const QDBusMessage open = openSessionCall();
    const auto reply =
        co_await callService<QDBusVariant, QDBusObjectPath>(connection, open, kCallTimeoutMs);
    const QDBusObjectPath opened = reply.argumentAt<1>();
    if (opened.path().isEmpty() || opened.path() == kNoObject) storageFailed();
    // Stored only after the check, so a failed opening leaves the session empty and the next
    // operation tries again.
    session = opened;
    co_return opened;
  }

  QCoro::Task<QList<QDBusObjectPath>> findItems(QDBusObjectPath collection, QString key) {
    const QDBusMessage search = searchCall(collection, key);
    const auto reply =
        co_await callService<QList<QDBusObjectPath>>(connection, search, kCallTimeoutMs);
    co_return reply.value();
  }

  QCoro::Task<std::optional<QString>> readNow(QString key) {
    const QDBusObjectPath where = co_await collection();
    const QList<QDBusObjectPath> items = co_await findItems(where, key);
    // Searching comes before opening the session, so a key that is not there needs no session at
    // all.
    if (items.isEmpty()) co_return std::nullopt;
    const QDBusObjectPath opened = co_await openSession();
    // If several items match, the first one listed is read.
    const QDBusMessage getSecret = getSecretCall(items.first(), opened);
    const auto reply = co_await callService<DBusSecret>(connection, getSecret, kCallTimeoutMs);
    const DBusSecret secret = reply.value();
    // The plain algorithm carries no parameters; anything else is not a value we can read.
    if (!secret.parameters.isEmpty()) storageFailed();
    std::optional<QString> text = tryDecodeUtf8(secret.value);
    // Bytes that are not valid UTF-8 are a failure, not an absent value, so the caller does not
    // take the key for unset.
    if (!text) storageFailed();
    co_return text;
  }

  QCoro::Task<void> writeNow(QString key, QByteArray value) {
    const QDBusObjectPath where = co_await collection();
    const QDBusObjectPath opened = co_await openSession();
    const QDBusMessage create = createItemCall(where, opened, key, value);
    const auto reply =
        co_await callService<QDBusObjectPath, QDBusObjectPath>(connection, create, kCallTimeoutMs);
    // Checked before the item path: when a prompt is needed the service returns "/" for the item,
    // and the prompt would otherwise not be dismissed.
    refusePrompt(connection, reply.argumentAt<1>());
    const QDBusObjectPath item = reply.argumentAt<0>();
    if (item.path().isEmpty() || item.path() == kNoObject) storageFailed();
  }

  QCoro::Task<void> removeNow(QString key) {
    const QDBusObjectPath where = co_await collection();
    // Every match goes, so no older copy can surface in a later read.
    const QList<QDBusObjectPath> items = co_await findItems(where, key);
    // Deleted one after another. A failure part way throws with the later items still stored, and
    // a repeated remove finds those again.
    for (const QDBusObjectPath& item : items) {
      const QDBusMessage remove = deleteCall(item);
      const auto reply = co_await callService<QDBusObjectPath>(connection, remove, kCallTimeoutMs);
      refusePrompt(connection, reply.value());
    }
  }

  // Runs one operation after the ones queued before it. After any failure the session is
  // opened afresh; an operation the service refused for an unknown session runs once more
  // (each one is idempotent: reads, replacing writes, removes).
  template <typename T>
  static SharedTask<T> queued(std::shared_ptr<State> self,
                              std::function<QCoro::Task<T>(State&)> operation) {
    // The lambda copies `self`, so the State lives until the operation has had its turn.
    return self->queue.enqueue<T>([self, operation] { return guarded<T>(self, operation); });
  }

  template <typename T>
  static QCoro::Task<T> guarded(std::shared_ptr<State> self,
                                std::function<QCoro::Task<T>(State&)> operation) {
    // Runs at most twice: a lost session on attempt 0 clears the session and loops, and one on
    // attempt 1 ends in storageFailed().
    for (int attempt = 0;; ++attempt) {
      try {
        co_return co_await operation(*self);
      } catch (const SessionLost&) {
        self->session = QDBusObjectPath();
        // An exception thrown inside a handler is not caught by the handler next to it, so this
        // one goes straight to the caller.
        if (attempt > 0) storageFailed();
      } catch (...) {
        // Other failures are not retried, as their cause may have nothing to do with the session.
        self->session = QDBusObjectPath();
        throw;
      }
    }
  }

  static std::function<QCoro::Task<std::optional<QString>>(State&)> readOperation(QString key) {
    // readNow takes its key by value, so the coroutine keeps its own copy even after this lambda
    // is gone.
    return [key](State& state) { return state.readNow(key); };
  }
  static std::function<QCoro::Task<void>(State&)> writeOperation(QString key, QByteArray value) {
    return [key, value](State& state) { return state.writeNow(key, value); };
  }
  static std::function<QCoro::Task<void>(State&)> removeOperation(QString key) {
    return [key](State& state) { return state.removeNow(key); };
  }

  QDBusConnection connection;
  QDBusObjectPath session;  // empty until opened
  SerialQueue queue;
};

SecretServiceStorage::SecretServiceStorage(QDBusConnection connection)
    : state_(std::make_shared<State>(std::move(connection))) {
  registerTypes();
}

SecretServiceStorage::~SecretServiceStorage() = default;

QCoro::Task<std::optional<QString>> SecretServiceStorage::read(QString key) {
  // Thrown inside a coroutine, so the caller meets the ArgumentError when awaiting the task.
  checkKey(key);
  const SharedTask<std::optional<QString>> turn =
      State::queued<std::optional<QString>>(state_, State::readOperation(key));
  co_return co_await turn;
}

QCoro::Task<void> SecretServiceStorage::write(QString key, QString value) {
  checkKey(key);
  const QByteArray bytes = value.toUtf8();
  // Checked on the encoded bytes and before queueing, so an oversized value makes no D-Bus call.
  checkValueSize(bytes);
  const SharedTask<void> turn = State::queued<void>(state_, State::writeOperation(key, bytes));
  co_await turn;
}

QCoro::Task<void> SecretServiceStorage::remove(QString key) {
  checkKey(key);
  const SharedTask<void> turn = State::queued<void>(state_, State::removeOperation(key));
  co_await turn;
}

// Asks whether the service is running and then whether its default collection is unlocked, both
// within `limit`. Failures on the way give false instead of an exception.
QCoro::Task<bool> SecretServiceStorage::isUsable(QDBusConnection connection,
                                                 std::chrono::milliseconds limit) {
  registerTypes();
  if (!connection.isConnected()) co_return false;
  const QDeadlineTimer deadline(limit);
  bool usable = false;
  try {
    const QDBusMessage ask = nameHasOwnerCall();
    QDBusPendingReply<bool> owner = connection.asyncCall(ask, msLeft(deadline));
    co_await owner;
    if (owner.isValid() && owner.value()) {
      // The collection itself is not needed: getting past this line without a throw is the answer.
      co_await unlockedDefaultCollection(connection, deadline);
      usable = true;
    }
  } catch (...) {
    usable = false;
  }
  co_return usable;
}

namespace {

constexpr qint64 kMaxMarkerBytes = 1024 * 1024;

// Where the keys are: "secret_service" once the service has been used; until then ("file", or
// no marker) the fallback. "pending": keys written or removed in the fallback while the
// service was not in use, to be carried over when it answers.
struct Marker {
  bool service = false;
  QStringList pending;
};

// An absent, unreadable or malformed marker gives the defaults, as on a first run. Otherwise bad
// entries are skipped one by one: {"keys":"secret_service","pending":["a","",3]} gives service
// true and pending "a".
Marker readMarker(const QString& folder) {
  Marker marker;
  if (folder.isEmpty()) return marker;
  const PrivateFolder where(folder, PrivateFolder::Open::existing);
  const PrivateRead read = where.read(AutoSecureStorage::markerName(), kMaxMarkerBytes);
  if (read.status != ReadStatus::Ok) return marker;
  const std::optional<Json> json =
      tryParseJson(std::string_view(read.contents.constData(), read.contents.size()));
  if (!json || !json->is_object()) return marker;
  const auto keys = json->find("keys");
  marker.service = keys != json->end() && *keys == "secret_service";
  const auto pending = json->find("pending");
  if (pending != json->end() && pending->is_array()) {
    for (const Json& key : *pending) {
      if (key.is_string() && !key.get_ref<const std::string&>().empty()) {
        marker.pending.append(QString::fromStdString(key.get<std::string>()));
      }
    }
  }
  return marker;
}

bool writeMarker(const QString& folder, const Marker& marker) {
  // Without a folder there is no marker to keep, which counts as success; pending keys then last
  // only as long as this State.
  if (folder.isEmpty()) return true;
  Json json = Json::object();
  json["keys"] = marker.service ? "secret_service" : "file";
  Json pending = Json::array();
  for (const QString& key : marker.pending) pending.push_back(key.toStdString());
  json["pending"] = std::move(pending);
  const PrivateFolder where(folder, PrivateFolder::Open::create);
  return where.write(AutoSecureStorage::markerName(), writeJsonBytes(json));
}

QCoro::Task<std::shared_ptr<SecretServiceStorage>> probeService(
    AutoSecureStorage::Connector connect, std::chrono::milliseconds limit) {
  std::optional<QDBusConnection> connection;
  try {
    // `limit` does not cover this step; it bounds only isUsable() below. An exception from
    // connecting counts as no connection.
    connection.emplace(co_await runInBackground(connect));
  } catch (...) {
    connection.reset();
  }
  if (connection && co_await SecretServiceStorage::isUsable(*connection, limit)) {
    co_return std::make_shared<SecretServiceStorage>(*connection);
  }
  co_return std::shared_ptr<SecretServiceStorage>();
}

}  // namespace

// `marker.service` says that the service has been used at some time, `service` that it is in use
// now. The first without the second means the service is away and may hold values the fallback
// lacks, which decides how readNow() answers.
struct AutoSecureStorage::State {
  Connector connect;
  std::shared_ptr<SecureStorage> fallback;
  QString markerFolder;
  std::chrono::milliseconds probeLimit;
  std::chrono::milliseconds retryInterval;

  bool started = false;
  Marker marker;
  std::shared_ptr<SecretServiceStorage> service;  // while in use
  QElapsedTimer sinceProbe;
  SerialQueue queue;

  void saveMarker() {
    // A failed write is only noted: the marker in memory stays right for this run, but a later run
    // would start from the older file.
    if (!writeMarker(markerFolder, marker)) note("the backend marker could not be written");
  }

  void notePending(const QString& key) {
    // One entry per key is enough, because carryOver() looks at what the fallback holds then: a
    // write followed by a remove leaves one entry, carried over as a remove.
    if (marker.pending.contains(key)) return;
    marker.pending.append(key);
    // Kept across runs: a later one that finds the service moves these newer values over
    // whatever it holds under the same keys.
    saveMarker();
  }

  // The values kept in the fallback while the service was away move into it. A failure leaves
  // the rest noted and the service away again.
  QCoro::Task<void> carryOver() {
    // A copy, because the loop body shortens marker.pending.
    const QStringList keys = marker.pending;
    try {
      for (const QString& key : keys) {
        const std::optional<QString> value = co_await fallback->read(key);
        if (value) {
          // Written to the service before it leaves the fallback, so a failure between the two
          // steps loses nothing; the key stays pending and is moved again.
          co_await service->write(key, *value);
          co_await fallback->remove(key);
        } else {
          // A pending key with no value was removed while the service was away, so the removal is
          // repeated there.
          co_await service->remove(key);
        }
        // Struck off only when its move is complete: with a, b and c pending and a failure at b,
        // the marker keeps b and c.
        marker.pending.removeOne(key);
      }
    } catch (...) {
      note("moving values into the Secret Service failed");
      // The service still holds older values for the keys left over, so the fallback goes on
      // answering for them.
      service.reset();
    }
    saveMarker();
  }

  QCoro::Task<void> probe() {
    // Started before the attempt, so the retry interval runs from its beginning and a failed probe
    // delays the next one as well.
    sinceProbe.start();
    service = co_await probeService(connect, probeLimit);
    if (!service) co_return;
    note("using the Secret Service");
    // Set before carryOver(), which saves the marker at its end even when a move fails.
    marker.service = true;
    co_await carryOver();
  }

  // The first call reads the marker and probes; a later one asks an absent service again.
  QCoro::Task<void> settle() {
    if (!started) {
      started = true;
      marker = readMarker(markerFolder);
      co_await probe();
      if (!service) note(marker.service ? "the Secret Service is away" : "using the file store");
      co_return;
    }
    // With an interval of 30 s, a call 12 s after the last probe stays on the fallback and one at
    // 30 s probes again. A service in use is not probed; its failures go to the caller.
    if (!service && sinceProbe.elapsed() >= retryInterval.count()) co_await probe();
  }

  QCoro::Task<std::optional<QString>> readNow(QString key) {
    co_await settle();
    if (!service) {
      // Away: the keyring holds what was not written here meanwhile. Its values are unknown, not
      // absent, or a caller would mint a new one that replaces it once the keyring answers.
      if (marker.service && !marker.pending.contains(key)) {
        throw PlatformException(QStringLiteral("secure_storage_failed"),
                                QStringLiteral("The keyring is locked"));
      }
      // Reached when the service has never been used, or when this key was changed here meanwhile;
      // a pending key without a value then reads as removed.
      co_return co_await fallback->read(key);
    }
    // The service is asked first, so an older fallback copy cannot hide its value.
    std::optional<QString> value = co_await service->read(key);
    if (value) co_return value;
    try {
      // The service has no such key, but the fallback may still hold one from before the service
      // came into use.
      value = co_await fallback->read(key);
    } catch (...) {
      note("a value kept in the file store could not be read");
    }
    if (!value) co_return std::nullopt;
    // Moves the value across in the same order as carryOver(). If the write fails, the read fails
    // too, and the fallback copy stays for the next try.
    co_await service->write(key, *value);
    co_await fallback->remove(key);
    co_return value;
  }

  QCoro::Task<void> writeNow(QString key, QString value) {
    co_await settle();
    if (service) {
      // A copy left in the fallback is not touched: reads prefer the service, and removeNow()
      // clears both places.
      co_await service->write(key, value);
      co_return;
    }
    co_await fallback->write(key, value);
    // Noted only after the fallback accepted the value, so a failed write adds no pending key.
    notePending(key);
  }

  QCoro::Task<void> removeNow(QString key) {
    co_await settle();
    if (service) co_await service->remove(key);
    // No copy stays in the fallback to surface in a later read.
    co_await fallback->remove(key);
    // A removal is pending work too: without the note, the service's old value would come back
    // once it answers.
    if (!service) notePending(key);
  }

  // The answer holds for this moment, as a later operation may settle on the other store. Changes
  // made directly on a returned fallback are not noted as pending.
  QCoro::Task<std::shared_ptr<SecureStorage>> chosenNow() {
    co_await settle();
    if (service) co_return std::shared_ptr<SecureStorage>(service);
    co_return std::shared_ptr<SecureStorage>(fallback);
  }

  // The operations, built outside the coroutines (see the calls above).
  static std::function<QCoro::Task<std::optional<QString>>()> readOperation(
      std::shared_ptr<State> self, QString key) {
    return [self, key] { return self->readNow(key); };
  }
  static std::function<QCoro::Task<void>()> writeOperation(std::shared_ptr<State> self,
                                                           QString key, QString value) {
    return [self, key, value] { return self->writeNow(key, value); };
  }
  static std::function<QCoro::Task<void>()> removeOperation(std::shared_ptr<State> self,
                                                            QString key) {
    return [self, key] { return self->removeNow(key); };
  }
  static std::function<QCoro::Task<std::shared_ptr<SecureStorage>>()> chosenOperation(
      std::shared_ptr<State> self) {
    return [self] { return self->chosenNow(); };
  }
};

// Only stores its arguments; the marker and the service wait for the first operation. `fallback`
// must not be null, because the operations call it without a check.
AutoSecureStorage::AutoSecureStorage(Connector connect, std::shared_ptr<SecureStorage> fallback,
                                     QString markerFolder, std::chrono::milliseconds probeLimit,
                                     std::chrono::milliseconds retryInterval)
    : state_(std::make_shared<State>()) {
  state_->connect = std::move(connect);
  state_->fallback = std::move(fallback);
  state_->markerFolder = std::move(markerFolder);
  state_->probeLimit = probeLimit;
  state_->retryInterval = retryInterval;
}

AutoSecureStorage::~AutoSecureStorage() = default;

// A file name inside the marker folder, shared by readMarker() and writeMarker(); under another
// name, a marker already saved would no longer be found.
QString AutoSecureStorage::markerName() { return QStringLiteral("backend"); }

QCoro::Task<std::shared_ptr<SecureStorage>> AutoSecureStorage::chosen() {
  // Queued like the other operations, so it answers after the reads and writes requested before
  // it.
  const SharedTask<std::shared_ptr<SecureStorage>> turn =
      state_->queue.enqueue<std::shared_ptr<SecureStorage>>(State::chosenOperation(state_));
  co_return co_await turn;
}

QCoro::Task<std::optional<QString>> AutoSecureStorage::read(QString key) {
  checkKey(key);
  const SharedTask<std::optional<QString>> turn =
      state_->queue.enqueue<std::optional<QString>>(State::readOperation(state_, key));
  co_return co_await turn;
}

QCoro::Task<void> AutoSecureStorage::write(QString key, QString value) {
  // Only the key is checked here; the size limit applies in SecretServiceStorage::write, when the
  // value goes to the service.
  checkKey(key);
  const SharedTask<void> turn =
      state_->queue.enqueue<void>(State::writeOperation(state_, key, value));
  co_await turn;
}

QCoro::Task<void> AutoSecureStorage::remove(QString key) {
  checkKey(key);
  const SharedTask<void> turn = state_->queue.enqueue<void>(State::removeOperation(state_, key));
  co_await turn;
}

}  // namespace talvo
