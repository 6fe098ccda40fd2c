/*
 * Answers D-Bus calls from a map of items and a set of open sessions, both kept in memory and
 * guarded by one mutex, because tests change them from their own thread while the service's thread
 * replies. A caller opens a session first and names its path when it creates an item or reads a
 * secret; flags set from outside decide whether such a call is carried out, answered with a prompt
 * or refused. The keyring class adds the bus itself: building it starts the daemon and gives the
 * address, and start() must follow before the secrets name has an owner there.
 */
#pragma once

// Just the part of the desktop's Secret Service that Talvo's client uses, answering on a bus of
// its own, with switches for the states the client must refuse: the storage tests talk to it
// directly, and the window tests give the real program its bus as the session bus.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace talvo_fake_keyring {

// The protocol's secret struct (oayays), written here independently of the client's, so a
// mistake in the client's wire form shows up as a mismatch.
struct WireSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

// The order of the fields is the wire format, and the structure calls make them one value instead
// of four separate arguments.
inline QDBusArgument& operator<<(QDBusArgument& argument, const WireSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, WireSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace talvo_fake_keyring

Q_DECLARE_METATYPE(talvo_fake_keyring::WireSecret)

namespace talvo::testing {

using talvo_fake_keyring::WireSecret;

using Attributes = QMap<QString, QString>;

// Collection, items, sessions and prompts all have paths below this one, so a single SubPath
// registration covers them.
inline const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
inline const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

struct FakeItem {
  QString label;
  Attributes attributes;
  QByteArray value;
  QString contentType;
};

// Just the part of the Secret Service the client uses, with switches for the states the
// client must refuse. It answers on its own connection in its own thread.
class FakeSecretService : public QDBusVirtualObject {
 public:
  // While set, CreateItem answers with a prompt and calls on an item get IsLocked, but SearchItems
  // still lists what is there.
  std::atomic<bool> locked{false};
  // Holds up only CreateItem and Delete; reading a secret goes on working.
  std::atomic<bool> promptRequired{false};
  std::atomic<bool> noDefault{false};
  std::atomic<int> dismissedPrompts{0};
  // Neither Close nor forgetSessions lowers this, so a test can tell one session reused from
  // several opened.
  std::atomic<int> openedSessions{0};

  QMap<QString, FakeItem> items() const {
    QMutexLocker lock(&mutex_);
    return items_;
  }
  // Puts an item in directly, past the flags and the session check. Adding the same key twice
  // leaves two items with equal attributes, since each call takes a new number.
  void addItem(const QString& key, const QByteArray& value) {
    QMutexLocker lock(&mutex_);
    items_.insert(kCollection + QStringLiteral("/i") + QString::number(++next_),
                  FakeItem{QStringLiteral("Talvo: ") + key, attributesFor(key), value,
                           QStringLiteral("text/plain")});
  }
  // As after a restart of the service: every open session is gone.
  void forgetSessions() {
    QMutexLocker lock(&mutex_);
    sessions_.clear();
  }

  QString introspect(const QString&) const override { return {}; }

  // Picks the branch by path, interface and member, sends the answer itself and returns true to
  // tell Qt that the call is dealt with. The mutex is held throughout, so a test sees the items
  // either before or after a request, not halfway through one.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    QDBusConnection connection(bus);
    const QVariantList args = message.arguments();
    auto reply = [&](const QVariantList& values) {
      connection.send(message.createReply(values));
      return true;
    };
    auto refuse = [&](const QString& name) {
      connection.send(message.createErrorReply(name, QStringLiteral("refused")));
      return true;
    };
    auto path = [](const QString& text) { return QVariant::fromValue(QDBusObjectPath(text)); };
    const QString where = message.path();
    const QString member = message.member();
    const QString interface = message.interface();
    QMutexLocker lock(&mutex_);

    if (where == kRoot && interface == QLatin1String("org.freedesktop.Secret.Service")) {
      if (member == QLatin1String("OpenSession")) {
        if (args.value(0).toString() != QLatin1String("plain")) {
          return refuse(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        }
        const QString session = kRoot + QStringLiteral("/session/s") + QString::number(++next_);
        sessions_.insert(session);
        ++openedSessions;
        return reply({QVariant::fromValue(QDBusVariant(QString())), path(session)});
      }
      if (member == QLatin1String("ReadAlias")) {
        const bool known = args.value(0).toString() == QLatin1String("default") && !noDefault;
        return reply({path(known ? kCollection : QStringLiteral("/"))});
      }
    }
    if (where == kCollection) {
      if (interface == QLatin1String("org.freedesktop.DBus.Properties") &&
          member == QLatin1String("Get") && args.value(1).toString() == QLatin1String("Locked")) {
        return reply({QVariant::fromValue(QDBusVariant(bool(locked)))});
      }
      if (interface == QLatin1String("org.freedesktop.Secret.Collection")) {
        if (member == QLatin1String("SearchItems")) {
          const Attributes wanted = qdbus_cast<Attributes>(args.value(0));
          QList<QDBusObjectPath> found;
          for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
            // The map is sorted by path as text, so i10 is listed before i2 and the first match
            // need not be the oldest.
            if (matches(it->attributes, wanted)) found.append(QDBusObjectPath(it.key()));
          }
          return reply({QVariant::fromValue(found)});
        }
        if (member == QLatin1String("CreateItem")) {
          // "/" as the item with a real prompt path means that nothing was stored yet; success
          // below is the reverse, the item's path and then "/".
          if (locked || promptRequired) {
            return reply({path(QStringLiteral("/")), path(kRoot + QStringLiteral("/prompt/p1"))});
          }
          const QVariantMap properties = qdbus_cast<QVariantMap>(args.value(0));
          const WireSecret secret = qdbus_cast<WireSecret>(args.value(1));
          if (!sessions_.contains(secret.session.path())) {
            return refuse(QStringLiteral("org.freedesktop.Secret.Error.NoSession"));
          }
          FakeItem item{
              properties.value(QStringLiteral("org.freedesktop.Secret.Item.Label")).toString(),
              qdbus_cast<Attributes>(
                  properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes"))),
              secret.value, secret.contentType};
          QString itemPath;
          // The third argument asks for replacement: an item whose attributes are equal as a whole
          // is overwritten under its old path. If several are equal, the last in path order is
          // taken and the others stay.
          if (args.value(2).toBool()) {
            for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
              if (it->attributes == item.attributes) itemPath = it.key();
            }
          }
          if (itemPath.isEmpty())
            itemPath = kCollection + QStringLiteral("/i") + QString::number(++next_);
          items_.insert(itemPath, item);
          return reply({path(itemPath), path(QStringLiteral("/"))});
        }
      }
    }
    if (items_.contains(where) && interface == QLatin1String("org.freedesktop.Secret.Item")) {
      if (locked) return refuse(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
      if (member == QLatin1String("GetSecret")) {
        const QString session = qvariant_cast<QDBusObjectPath>(args.value(0)).path();
        if (!sessions_.contains(session)) {
          return refuse(QStringLiteral("org.freedesktop.Secret.Error.NoSession"));
        }
        const FakeItem& item = items_[where];
        return reply({QVariant::fromValue(
            WireSecret{QDBusObjectPath(session), QByteArray(), item.value, item.contentType})});
      }
      if (member == QLatin1String("Delete")) {
        // The item stays when a prompt is asked for, and nothing removes it later, because Dismiss
        // is the only call answered on a prompt's path.
        if (promptRequired) return reply({path(kRoot + QStringLiteral("/prompt/p2"))});
        items_.remove(where);
        return reply({path(QStringLiteral("/"))});
      }
    }
    if (where.startsWith(kRoot + QStringLiteral("/prompt/")) &&
        member == QLatin1String("Dismiss")) {
      ++dismissedPrompts;
      return reply({});
    }
    if (sessions_.contains(where) && member == QLatin1String("Close")) {
      sessions_.remove(where);
      return reply({});
    }
    return false;  // the library answers UnknownMethod
  }

  static Attributes attributesFor(const QString& key) {
    return {{QStringLiteral("application"), QStringLiteral("Talvo")},
            {QStringLiteral("talvo-key"), key}};
  }

 private:
  static bool matches(const Attributes& have, const Attributes& wanted) {
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
      // value() gives an empty string for a missing key, so without contains() a search for an
      // empty value would match items that lack the attribute.
      if (have.value(it.key()) != it.value() || !have.contains(it.key())) return false;
    }
    return true;
  }

  mutable QMutex mutex_;
  QMap<QString, FakeItem> items_;
  QSet<QString> sessions_;
  // Numbers items and sessions alike and is not set back when one goes, so a path isn't handed out
  // twice: after session s1 the first item is i2.
  int next_ = 0;
};

// A private bus daemon (no activatable services, so nothing real can answer) with the fake
// service on a connection of its own, answering in its own thread.
class FakeKeyring {
 public:
  // Empty `address()` when the daemon could not start; `error()` says why.
  FakeKeyring() {
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty() || !dir_.isValid()) {
      error_ = QStringLiteral("dbus-daemon is missing (scripts/setup.sh installs it)");
      return;
    }
    QFile config(dir_.path() + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(busConfig(dir_.path()));
    config.close();
    // The daemon picks its socket's name and prints the address to standard output, where it is
    // read below; --nofork keeps it the very process that the destructor terminates.
    daemon_.start(program, {QStringLiteral("--config-file=") + config.fileName(),
                            QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return;
    // Waits for a whole line, since output can come in pieces, and gives up after 5 seconds
    // without any or when the daemon exits.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) error_ = QString::fromUtf8(daemon_.readAllStandardError());
  }
  ~FakeKeyring() {
    if (service_) {
      // The connection goes first so that no further call comes in; the thread must then have
      // ended before the object living in it is freed.
      QDBusConnection::disconnectFromBus(kConnection);
      thread_.quit();
      thread_.wait();
      service_.reset();
    }
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }

  // The service, answering from now on.
  FakeSecretService& start() {
    service_ = std::make_unique<FakeSecretService>();
    // The connection name is the same for all instances, so only one of them in a process can have
    // its service running at a time.
    QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
    // Registering gives the object a helper child, so it happens before the move.
    bus.registerVirtualObject(kRoot, service_.get(), QDBusConnection::SubPath);
    thread_.start();
    service_->moveToThread(&thread_);
    // Taken last, so a client that sees the name owned finds the object already registered and its
    // thread started.
    bus.registerService(QStringLiteral("org.freedesktop.secrets"));
    return *service_;
  }

  const QString& address() const { return address_; }
  const QString& error() const { return error_; }

  static QByteArray busConfig(const QString& folder) {
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
               "busconfig.dtd\">\n<busconfig><type>session</type>"
               "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\"/><allow "
               "receive_sender=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n")
        .arg(folder)
        .toUtf8();
  }

 private:
  static inline const QString kConnection = QStringLiteral("fake-keyring-service");
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QString error_;
  QThread thread_;
  std::unique_ptr<FakeSecretService> service_;
};

}  // namespace talvo::testing
