#include "storage/secret_service_storage.h"
#include "storage/secure_storage.h"
#include "storage/tests/fake_secret_service.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::Attributes;
using testing::FakeItem;
using testing::FakeKeyring;
using testing::FakeSecretService;
using testing::kCollection;
using testing::kRoot;
using testing::WireSecret;

// A private bus daemon (no activatable services, so nothing real can answer), a client
// connection to it and, once started, the fake service on a second connection.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<Attributes>();
    ASSERT_TRUE(dir.isValid());
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    ASSERT_FALSE(program.isEmpty()) << "dbus-daemon is missing (scripts/setup.sh installs it)";
    QFile config(dir.path() + QStringLiteral("/bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(FakeKeyring::busConfig(dir.path()));
    config.close();
    daemon.start(program, {QStringLiteral("--config-file=") + config.fileName(),
                           QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty()) << daemon.readAllStandardError().toStdString();
    static int serial = 0;
    clientName = QStringLiteral("secrets-client-%1").arg(++serial);
    serviceName = QStringLiteral("secrets-service-%1").arg(serial);
    client.emplace(QDBusConnection::connectToBus(address, clientName));
    ASSERT_TRUE(client->isConnected());
  }

  void TearDown() override {
    client.reset();
    QDBusConnection::disconnectFromBus(clientName);
    if (fake) {
      QDBusConnection::disconnectFromBus(serviceName);
      serviceThread.quit();
      serviceThread.wait();
      fake.reset();
    }
    daemon.terminate();
    daemon.waitForFinished(5000);
  }

  FakeSecretService& startService() {
    fake = std::make_unique<FakeSecretService>();
    QDBusConnection bus = QDBusConnection::connectToBus(address, serviceName);
    // Registering gives the object a helper child, so it happens before the move.
    EXPECT_TRUE(bus.registerVirtualObject(kRoot, fake.get(), QDBusConnection::SubPath));
    serviceThread.start();
    fake->moveToThread(&serviceThread);
    EXPECT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    return *fake;
  }

  static void expectStorageFailed(const std::function<void()>& call, const char* what) {
    try {
      call();
      ADD_FAILURE() << what << ": succeeded";
    } catch (const PlatformException& error) {
      EXPECT_EQ(error.code(), QStringLiteral("secure_storage_failed")) << what;
    }
  }

  QTemporaryDir dir;
  QProcess daemon;
  QString address;
  QString clientName;
  QString serviceName;
  std::optional<QDBusConnection> client;
  QThread serviceThread;
  std::unique_ptr<FakeSecretService> fake;
};

TEST_F(SecretServiceTest, RoundTripsOverwritesAndRemovesItems) {
  FakeSecretService& service = startService();
  SecretServiceStorage storage(*client);
  EXPECT_FALSE(testing::runTask(storage.read("talvo.offline.key.ns")).has_value());
  testing::runTask(storage.remove("never-written"));  // removing nothing succeeds

  testing::runTask(storage.write("talvo.offline.key.ns", "c2VjcmV0"));
  testing::runTask(storage.write("talvo.offline.key", QString::fromUtf8("\xD8\xB9 value")));
  EXPECT_EQ(testing::runTask(storage.read("talvo.offline.key.ns")), QStringLiteral("c2VjcmV0"));
  EXPECT_EQ(testing::runTask(storage.read("talvo.offline.key")),
            QString::fromUtf8("\xD8\xB9 value"));

  // What other programs on the desktop see of the item.
  const QMap<QString, FakeItem> stored = service.items();
  ASSERT_EQ(stored.size(), 2);
  bool seen = false;
  for (const FakeItem& item : stored) {
    if (item.attributes != FakeSecretService::attributesFor("talvo.offline.key")) continue;
    seen = true;
    EXPECT_EQ(item.label, QStringLiteral("Talvo: talvo.offline.key"));
    EXPECT_EQ(item.value, QByteArray("\xD8\xB9 value"));
    EXPECT_EQ(item.contentType, QStringLiteral("text/plain; charset=utf8"));
  }
  EXPECT_TRUE(seen);

  testing::runTask(storage.write("talvo.offline.key.ns", "replaced"));
  EXPECT_EQ(service.items().size(), 2);  // replaced, not added
  SecretServiceStorage other(*client);   // a second session sees the same items
  EXPECT_EQ(testing::runTask(other.read("talvo.offline.key.ns")), QStringLiteral("replaced"));

  testing::runTask(storage.remove("talvo.offline.key.ns"));
  EXPECT_FALSE(testing::runTask(storage.read("talvo.offline.key.ns")).has_value());
  EXPECT_EQ(testing::runTask(storage.read("talvo.offline.key")),
            QString::fromUtf8("\xD8\xB9 value"));
  EXPECT_EQ(service.items().size(), 1);
  EXPECT_EQ(service.openedSessions.load(), 2);  // one per client, kept open between calls
}

TEST_F(SecretServiceTest, CallsStartedTogetherRunInOrder) {
  startService();
  SecretServiceStorage storage(*client);
  // Each call takes several round trips; interleaved, the read would pass the writes.
  auto first = storage.write("k", "a");
  auto second = storage.write("k", "b");
  auto read = storage.read("k");
  auto removed = storage.remove("k");
  auto after = storage.read("k");
  testing::runTask(std::move(first));
  testing::runTask(std::move(second));
  EXPECT_EQ(testing::runTask(std::move(read)), QStringLiteral("b"));
  testing::runTask(std::move(removed));
  EXPECT_FALSE(testing::runTask(std::move(after)).has_value());
}

TEST_F(SecretServiceTest, RemoveDeletesEveryCopyOfAKey) {
  FakeSecretService& service = startService();
  service.addItem("k", "old");
  service.addItem("k", "older");
  service.addItem("k2", "kept");
  SecretServiceStorage storage(*client);
  testing::runTask(storage.remove("k"));
  EXPECT_FALSE(testing::runTask(storage.read("k")).has_value());
  EXPECT_EQ(testing::runTask(storage.read("k2")), QStringLiteral("kept"));
}

TEST_F(SecretServiceTest, LockedNoDefaultOrPromptFailsAndChangesNothing) {
  FakeSecretService& service = startService();
  SecretServiceStorage storage(*client);
  testing::runTask(storage.write("present", "value"));

  struct Case {
    const char* name;
    std::atomic<bool> FakeSecretService::*flag;
    bool readFails;  // reading needs no prompt, so only a locked or missing collection fails
  };
  const Case cases[] = {{"locked", &FakeSecretService::locked, true},
                        {"no default collection", &FakeSecretService::noDefault, true},
                        {"prompt required", &FakeSecretService::promptRequired, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.*c.flag = true;
    if (c.readFails) {
      expectStorageFailed([&] { testing::runTask(storage.read("present")); }, "read");
      // A missing key must not read as "nothing" when the store cannot be looked into.
      expectStorageFailed([&] { testing::runTask(storage.read("absent")); }, "read absent");
    } else {
      EXPECT_EQ(testing::runTask(storage.read("present")), QStringLiteral("value"));
    }
    expectStorageFailed([&] { testing::runTask(storage.write("present", "new")); }, "write");
    expectStorageFailed([&] { testing::runTask(storage.write("fresh", "new")); }, "write new");
    expectStorageFailed([&] { testing::runTask(storage.remove("present")); }, "remove");
    service.*c.flag = false;
    // Nothing changed, and the store works again once the service does.
    EXPECT_EQ(service.items().size(), 1);
    EXPECT_EQ(testing::runTask(storage.read("present")), QStringLiteral("value"));
  }
  // Prompts the client refused were dismissed, not left pending on the desktop.
  EXPECT_GE(service.dismissedPrompts.load(), 2);
}

TEST_F(SecretServiceTest, ServiceWithoutOwnerOrRestartedService) {
  SecretServiceStorage storage(*client);
  expectStorageFailed([&] { testing::runTask(storage.read("k")); }, "no service");

  FakeSecretService& service = startService();
  testing::runTask(storage.write("k", "v"));
  service.forgetSessions();  // the service restarted: our session is unknown to it
  EXPECT_EQ(testing::runTask(storage.read("k")), QStringLiteral("v"));
  service.forgetSessions();
  testing::runTask(storage.write("k", "w"));
  EXPECT_EQ(testing::runTask(storage.read("k")), QStringLiteral("w"));
}

TEST_F(SecretServiceTest, AutoStorageProbesOnceAndFallsBackUnlessUsable) {
  enum class Setup { Usable, Locked, NoOwner, Disconnected };
  struct Case {
    const char* name;
    Setup setup;
    bool usesService;
  };
  // The service is started at the first case that needs it and stays for the rest.
  const Case cases[] = {{"no owner", Setup::NoOwner, false},
                        {"not connected", Setup::Disconnected, false},
                        {"usable", Setup::Usable, true},
                        {"locked", Setup::Locked, false}};
  FakeSecretService* service = nullptr;
  QStringList names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup != Setup::NoOwner && c.setup != Setup::Disconnected && !service) {
      service = &startService();
    }
    if (service) service->locked = c.setup == Setup::Locked;
    auto fallback = std::make_shared<MemorySecureStorage>();
    std::atomic<int> connects{0};
    // The connection is made on the worker thread, as the session bus is, and then used
    // from this one.
    const QString target = c.setup == Setup::Disconnected
                               ? QStringLiteral("unix:path=") + dir.path() + "/none"
                               : address;
    const QString name = clientName + QStringLiteral("-auto-") + QString::number(names.size());
    names.append(name);
    AutoSecureStorage storage(
        [&connects, target, name] {
          ++connects;
          return QDBusConnection::connectToBus(target, name);
        },
        fallback);
    // Two first calls at once share one probe.
    auto write = storage.write("k", c.name);
    auto read = storage.read("k");
    testing::runTask(std::move(write));
    EXPECT_EQ(testing::runTask(std::move(read)), QString::fromLatin1(c.name));
    EXPECT_EQ(connects.load(), 1);
    const bool inFallback = fallback->values().contains("k");
    EXPECT_EQ(inFallback, !c.usesService);
    if (service) {
      service->locked = false;
      EXPECT_EQ(testing::runTask(SecretServiceStorage(*client).read("k")).has_value(),
                c.usesService);
      testing::runTask(SecretServiceStorage(*client).remove("k"));
    }
    const auto chosen = testing::runTask(storage.chosen());
    EXPECT_EQ(dynamic_cast<SecretServiceStorage*>(chosen.get()) != nullptr, c.usesService);
  }
  for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
}

// Runs of the program one after another, each with its own AutoSecureStorage over the same
// file store folder (which holds the marker) and the same keyring.
class RememberedBackendTest : public SecretServiceTest {
 protected:
  std::unique_ptr<AutoSecureStorage> run(std::chrono::milliseconds retry = std::chrono::hours(1)) {
    const QString name = clientName + QStringLiteral("-run-") + QString::number(++runs_);
    names_.append(name);
    const QString target = address;
    return std::make_unique<AutoSecureStorage>(
        [target, name] { return QDBusConnection::connectToBus(target, name); }, files,
        folder(), std::chrono::milliseconds(2000), retry);
  }
  QString folder() const { return dir.path() + QStringLiteral("/secure-storage"); }
  std::optional<QString> inKeyring(const QString& key) {
    return testing::runTask(SecretServiceStorage(*client).read(key));
  }
  std::optional<QString> inFiles(const QString& key) { return testing::runTask(files->read(key)); }
  void TearDown() override {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    SecretServiceTest::TearDown();
  }

  std::shared_ptr<FileSecureStorage> files = std::make_shared<FileSecureStorage>(folder());
  int runs_ = 0;
  QStringList names_;
};

TEST_F(RememberedBackendTest, ALaterRunWithTheKeyringAwayDoesNotSwapItForTheFileStore) {
  FakeSecretService& service = startService();
  const QString key = QStringLiteral("talvo.offline.key.ns");
  const QString token = QStringLiteral("talvo.session.token");
  const QString gone = QStringLiteral("talvo.session.contact");
  {
    auto first = run();
    testing::runTask(first->write(key, "K"));
    testing::runTask(first->write(gone, "C"));
  }
  EXPECT_EQ(inKeyring(key), QStringLiteral("K"));
  EXPECT_FALSE(inFiles(key));
  EXPECT_TRUE(QFile::exists(folder() + "/" + AutoSecureStorage::markerName()));

  // The keyring does not answer at start: values written meanwhile wait in the file store, and
  // a read of the keyring's own keys fails (neither the file store's value nor absent, which
  // would have a caller mint one over the keyring's).
  service.locked = true;
  auto second = run(std::chrono::milliseconds(0));
  expectStorageFailed([&] { testing::runTask(second->read(key)); }, "the keyring's key");
  EXPECT_FALSE(inFiles(key));
  testing::runTask(second->write(token, "T"));
  testing::runTask(second->remove(gone));
  EXPECT_EQ(testing::runTask(second->read(token)), QStringLiteral("T"));
  EXPECT_FALSE(testing::runTask(second->read(gone)));
  EXPECT_EQ(inFiles(token), QStringLiteral("T"));

  // It answers again: the next call finds the key, and what waited moves over and leaves the file.
  service.locked = false;
  EXPECT_EQ(testing::runTask(second->read(key)), QStringLiteral("K"));
  EXPECT_EQ(inKeyring(token), QStringLiteral("T"));
  EXPECT_FALSE(inKeyring(gone));
  EXPECT_FALSE(inFiles(token));
  EXPECT_TRUE(dynamic_cast<SecretServiceStorage*>(testing::runTask(second->chosen()).get()));
}

TEST_F(RememberedBackendTest, ValuesWrittenWhileTheKeyringWasAwayMoveAtTheNextRunThatFindsIt) {
  FakeSecretService& service = startService();
  testing::runTask(run()->write("talvo.offline.key.ns", "K"));
  service.locked = true;
  {
    auto away = run();
    testing::runTask(away->write("talvo.session.token", "T"));
    expectStorageFailed([&] { testing::runTask(away->read("talvo.offline.key.ns")); },
                        "a key the locked keyring holds");
  }
  service.locked = false;
  EXPECT_FALSE(inKeyring("talvo.session.token"));
  auto back = run();
  EXPECT_EQ(testing::runTask(back->read("talvo.offline.key.ns")), QStringLiteral("K"));
  EXPECT_EQ(inKeyring("talvo.session.token"), QStringLiteral("T"));
  EXPECT_FALSE(inFiles("talvo.session.token"));
}

// Before the marker, the file store may hold the keys of runs that had no keyring.
TEST_F(RememberedBackendTest, WithoutAMarkerTheFileStoresValuesStayReadable) {
  testing::runTask(files->write("talvo.offline.key.a", "A"));
  testing::runTask(files->write("talvo.offline.key.b", "B"));
  {
    auto noKeyring = run();
    EXPECT_EQ(testing::runTask(noKeyring->read("talvo.offline.key.a")), QStringLiteral("A"));
  }
  startService();
  auto withKeyring = run();
  EXPECT_EQ(testing::runTask(withKeyring->read("talvo.offline.key.b")), QStringLiteral("B"));
  EXPECT_EQ(inKeyring("talvo.offline.key.b"), QStringLiteral("B"));
  EXPECT_FALSE(inFiles("talvo.offline.key.b"));
  testing::runTask(withKeyring->remove("talvo.offline.key.a"));
  EXPECT_FALSE(inFiles("talvo.offline.key.a"));
  EXPECT_FALSE(testing::runTask(withKeyring->read("talvo.offline.key.a")));
}

// The process's own store, with no session bus to be found: the files in the config folder.
TEST(DefaultSecureStorage, FallsBackToTheFileStoreWithoutASessionBus) {
  testing::ensureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::optional<QByteArray> oldBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                                               ? std::optional(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                                               : std::nullopt;
  const std::optional<QByteArray> oldConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                                                  ? std::optional(qgetenv("XDG_CONFIG_HOME"))
                                                  : std::nullopt;
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path() + "/no-bus").toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());

  const std::shared_ptr<SecureStorage> storage = defaultSecureStorage();
  testing::runTask(storage->write("talvo.offline.key.ns", "v"));
  const QString file = dir.path() + "/config/Talvo/secure-storage/" +
                       FileSecureStorage::fileNameFor("talvo.offline.key.ns");
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(testing::runTask(FileSecureStorage(dir.path() + "/config/Talvo/secure-storage")
                                 .read("talvo.offline.key.ns")),
            QStringLiteral("v"));
  EXPECT_EQ(testing::runTask(storage->read("talvo.offline.key.ns")), QStringLiteral("v"));

  // The store and the session bus stay as chosen; only later tests see the old variables.
  oldBus ? qputenv("DBUS_SESSION_BUS_ADDRESS", *oldBus) : qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  oldConfig ? qputenv("XDG_CONFIG_HOME", *oldConfig) : qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace talvo
