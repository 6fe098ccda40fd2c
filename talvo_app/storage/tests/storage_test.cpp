/*
 * Runs the preference and secure stores against real folders, links and permissions, and checks
 * what is left on disk as well as what the calls return. The fixture gives each of its tests a
 * temporary folder and clears the umask, so a mode of 0600 or 0700 on something a store made shows
 * that the store asked for it. Saved preferences are often read through a second store on the same
 * file, so that a value held only in memory can't pass for a saved one. The secure stores return
 * tasks, which runTask sees through to the end before the result is compared.
 */
#include "utils/exceptions.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "testing/qt_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace talvo {
namespace {

// lstat looks at a link itself, not at its target. A path that can't be looked up gives 0, which
// fails a comparison with 0600 or 0700.
mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A wide umask would leave new files readable by others unless the store narrows them.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    // Saved before the ASSERT, because TearDown runs even when SetUp stops there and must put back
    // a mask that belongs to the whole process.
    oldMask = ::umask(0);
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { ::umask(oldMask); }
  QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  QTemporaryDir dir;
  mode_t oldMask = 022;
};

TEST_F(StorageTest, PreferencesRoundTripEveryTypeInOrderWithMode0600) {
  const QString file = path("config/Talvo/preferences.json");
  {
    FilePreferencesStore store(file);
    // Neither the file nor its parent folders exist yet; that counts as an empty store, and
    // setting a value has to create them.
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_TRUE(store.setString("talvo.backendOrigin.v1", "https://127.0.0.1:8443"));
    EXPECT_TRUE(store.setBool("review.2.2.8", true));
    EXPECT_TRUE(store.setInt("count", 3));
    EXPECT_TRUE(store.setDouble("ratio", 2.0));
    EXPECT_TRUE(store.setStringList("quiz_pending_attempts", {"{\"quiz_id\":1}", "b"}));
  }
  EXPECT_EQ(modeOf(file), 0600u);
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // Comparing the bytes pins the format: no spaces, keys in the order they were set rather than
  // sorted, and 2.0 written with its fraction so that it can be told from an int when read back.
  EXPECT_EQ(raw.readAll(),
            R"({"talvo.backendOrigin.v1":"https://127.0.0.1:8443","review.2.2.8":true,)"
            R"("count":3,"ratio":2.0,"quiz_pending_attempts":["{\"quiz_id\":1}","b"]})");

  FilePreferencesStore reopened(file);
  EXPECT_EQ(reopened.getString("talvo.backendOrigin.v1"), QStringLiteral("https://127.0.0.1:8443"));
  EXPECT_EQ(reopened.getBool("review.2.2.8"), true);
  EXPECT_EQ(reopened.getInt("count"), 3);
  EXPECT_EQ(reopened.getDouble("ratio"), 2.0);  // 2.0 stays a double, not the int 2
  EXPECT_EQ(reopened.getStringList("quiz_pending_attempts"), (QStringList{"{\"quiz_id\":1}", "b"}));
  EXPECT_FALSE(reopened.getString("absent").has_value());
  // An absent key gives no value, but a key that holds another type throws, and int and double
  // don't stand in for each other in either direction.
  EXPECT_THROW(reopened.getString("count"), TypeError);
  EXPECT_THROW(reopened.getDouble("count"), TypeError);
  EXPECT_THROW(reopened.getInt("ratio"), TypeError);
  EXPECT_THROW(reopened.getBool("talvo.backendOrigin.v1"), TypeError);

  EXPECT_TRUE(reopened.remove("count"));
  EXPECT_FALSE(FilePreferencesStore(file).contains("count"));
}

TEST_F(StorageTest, FailedWriteReportsFalseKeepsMemoryAndLeavesTheFileIntact) {
  // The store's folder is reached through a link we can break: writing through a path whose
  // folder is a plain file fails even for root.
  ASSERT_TRUE(QDir().mkpath(path("real")));
  // A relative target is looked up from the link's own folder, so cfg leads to the folder real
  // beside it.
  ASSERT_EQ(::symlink("real", QFile::encodeName(path("cfg")).constData()), 0);
  const QString file = path("cfg/preferences.json");
  FilePreferencesStore store(file);
  ASSERT_TRUE(store.setString("language", "en"));

  // Takes away only the link; real and the file in it stay, to be checked once the link is back.
  ASSERT_EQ(::unlink(QFile::encodeName(path("cfg")).constData()), 0);
  QFile blocker(path("cfg"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  EXPECT_FALSE(store.setString("language", "ar"));
  EXPECT_EQ(store.getString("language"), QStringLiteral("ar"));  // memory changed at once

  ASSERT_TRUE(QFile::remove(path("cfg")));
  ASSERT_EQ(::symlink("real", QFile::encodeName(path("cfg")).constData()), 0);
  store.reload();
  // The unsaved "ar" gives way to what the file still holds.
  EXPECT_EQ(store.getString("language"), QStringLiteral("en"));
  EXPECT_EQ(FilePreferencesStore(file).getString("language"), QStringLiteral("en"));
  // Hidden entries are listed too, so a leftover with a dotted name would be found.
  EXPECT_TRUE(QDir(path("real")).entryList(QDir::Files | QDir::Hidden) ==
              QStringList{"preferences.json"});  // no temporary left behind
}

// A file the store cannot use must not stop the program: it is moved aside and the store
// starts empty, whether it is opened on it or reloads it.
TEST_F(StorageTest, AnUnreadablePreferencesFileIsMovedAsideAndTheStoreStartsAfresh) {
  const QString file = path("preferences.json");
  struct Case {
    const char* name;
    QByteArray contents;
  };
  // \xC3 opens a two-byte UTF-8 character that the quote after it can't complete. The last case is
  // 16777217 spaces, one byte more than 16 MiB.
  const Case cases[] = {{"cut short", QByteArray("{\"flag\":")},
                        {"not an object", QByteArray("[1]")},
                        {"not UTF-8", QByteArray("{\"x\":\"\xC3\"}")},
                        {"empty", QByteArray()},
                        {"too large", QByteArray(16 * 1024 * 1024 + 1, ' ')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir folder(dir.path());
    // The cases share one folder, so copies set aside by the case before have to go, or the count
    // of two below would be wrong.
    for (const QString& old : folder.entryList(QDir::Files)) folder.remove(old);
    // Leaves the file at 0644, a mode that a plain rename would carry over, so 0600 on the copy
    // shows that the store narrowed it.
    const auto overwrite = [&] {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.contents);
      f.close();
      ::chmod(QFile::encodeName(file).constData(), 0644);
    };
    overwrite();
    // An optional lets the store be built inside ASSERT_NO_THROW and still be there afterwards.
    std::optional<FilePreferencesStore> opened;
    ASSERT_NO_THROW(opened.emplace(file));
    FilePreferencesStore& store = *opened;
    EXPECT_TRUE(store.keys().isEmpty());
    const std::optional<QString> copy = store.takeSetAsideCopy();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(store.takeSetAsideCopy()) << "the notice shows once";
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(QFileInfo(*copy).absolutePath(), QFileInfo(file).absolutePath());
    EXPECT_TRUE(QFileInfo(*copy).fileName().startsWith("preferences.json.damaged-20"))
        << copy->toStdString();
    EXPECT_EQ(modeOf(*copy), 0600u);
    QFile kept(*copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Compared with == inside EXPECT_TRUE, so a failure doesn't print the contents, which run to
    // 16 MiB in one case.
    EXPECT_TRUE(kept.readAll() == c.contents);

    // A store already open that reloads a file damaged meanwhile: the same, beside the first.
    ASSERT_TRUE(store.setString("language", "ar"));
    overwrite();
    ASSERT_NO_THROW(store.reload());
    // Values in memory don't outlive a reload that finds the file unusable, even one saved
    // successfully just before.
    EXPECT_FALSE(store.contains("language"));
    EXPECT_TRUE(store.takeSetAsideCopy());
    // One copy from opening and one from the reload: made moments apart, they must still get
    // different names.
    EXPECT_EQ(folder.entryList({"preferences.json.damaged-*"}, QDir::Files).size(), 2);
    ASSERT_TRUE(store.setString("language", "en"));
    EXPECT_EQ(FilePreferencesStore(file).getString("language"), QStringLiteral("en"));
  }
}

// Takes every descriptor the process may still open, as a busy system would, so that the next
// open fails (even for root) while the file itself is whole.
class NoDescriptorsLeft {
 public:
  // Lowers the soft limit to just above the highest descriptor in use, then fills what is left. If
  // 12 is the highest, the limit becomes 20, so 19 is the last number that can be opened and only
  // a few copies are needed.
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    int highest = 0;
    // Entries are named by descriptor number. System is asked for because sockets, pipes and
    // devices don't count as plain files.
    for (const QString& entry :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files))
      highest = std::max(highest, entry.toInt());
    // Starting from old_ keeps the hard limit as it was, so the destructor may raise the soft one
    // again without special rights.
    rlimit low = old_;
    low.rlim_cur = rlim_t(highest) + 8;
    ::setrlimit(RLIMIT_NOFILE, &low);
    // dup takes the lowest free number, so gaps are filled as well, and its -1 at the limit ends
    // the loop.
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken_.push_back(fd);
  }
  // Until this has run, no code in the process can open a file, so an object of this class should
  // live only around the calls under test.
  ~NoDescriptorsLeft() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old_);
  }

 private:
  rlimit old_{};
  std::vector<int> taken_;
};

// Only damage sets the file aside: one that cannot be opened just now is left whole, the failure
// is reported, and no write of this run replaces it until it has been read.
TEST_F(StorageTest, APreferencesFileThatCannotBeOpenedNowIsNeitherSetAsideNorOverwritten) {
  const QString file = path("preferences.json");
  ASSERT_TRUE(FilePreferencesStore(file).setString("user_data", "signed in"));
  std::optional<FilePreferencesStore> opened;
  // Starts as true, so the check below passes only if setString itself answered false.
  bool written = true;
  {
    NoDescriptorsLeft none;
    // The results are carried out of this scope and checked once descriptors are free again.
    opened.emplace(file);
    written = opened->setString("language", "ar");
  }
  FilePreferencesStore& store = *opened;
  EXPECT_FALSE(store.takeSetAsideCopy());
  EXPECT_TRUE(store.takeReadFailure()) << "the failure was not reported";
  EXPECT_FALSE(store.takeReadFailure()) << "the notice shows once";
  EXPECT_FALSE(written);
  // Files can be opened again, yet the store has still not read this one; writing what it has in
  // memory would wipe out user_data.
  EXPECT_FALSE(store.setString("language", "en")) << "a write replaced the unread file";
  EXPECT_TRUE(QDir(dir.path()).entryList({"preferences.json.damaged-*"}, QDir::Files).isEmpty());
  EXPECT_EQ(FilePreferencesStore(file).getString("user_data"), QStringLiteral("signed in"));

  // Once it can be read, the same store has it again and writes as before.
  store.reload();
  // The reload is what ends the refusal: from here on the store knows the file's contents and can
  // write them back with its own changes.
  EXPECT_EQ(store.getString("user_data"), QStringLiteral("signed in"));
  EXPECT_FALSE(store.takeReadFailure());
  ASSERT_TRUE(store.setString("language", "en"));
  EXPECT_EQ(FilePreferencesStore(file).getString("user_data"), QStringLiteral("signed in"));
  EXPECT_EQ(FilePreferencesStore(file).getString("language"), QStringLiteral("en"));
}

TEST_F(StorageTest, AnEntryOfAnotherTypeIsDroppedAloneAndTheRestKept) {
  const QString file = path("preferences.json");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"language":"ar","x":null,"books_1_2":"[{\"id\":7}]","y":{"nested":1},)"
            R"("local_subjects_1":"[]","z":[1],"count":3,"flag":true})");
  }
  FilePreferencesStore store(file);
  // The null, the nested object and the list of numbers are gone; the other five keep the file's
  // order. Strings that happen to contain JSON, such as books_1_2, stay strings.
  EXPECT_EQ(store.keys(),
            QStringList({"language", "books_1_2", "local_subjects_1", "count", "flag"}));
  EXPECT_EQ(store.getString("language"), QStringLiteral("ar"));
  EXPECT_EQ(store.getString("books_1_2"), QStringLiteral("[{\"id\":7}]"));
  EXPECT_EQ(store.getInt("count"), 3);
  // Dropping single entries doesn't count as damage, so no copy is set aside.
  EXPECT_FALSE(store.takeSetAsideCopy());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.json"});
  ASSERT_TRUE(store.setBool("flag", false));
  EXPECT_EQ(FilePreferencesStore(file).keys(), store.keys());
}

TEST_F(StorageTest, MemoryPreferencesRefuseWritesLikeAFailingDisk) {
  MemoryPreferencesStore store;
  ASSERT_TRUE(store.setString("a", "1"));
  store.setRefuseWrites(true);
  EXPECT_FALSE(store.setString("a", "2"));
  EXPECT_FALSE(store.setBool("b", true));
  // A refused write still changes memory, as with the file store, and the reload goes back to the
  // last value that was stored.
  EXPECT_EQ(store.getString("a"), QStringLiteral("2"));
  store.reload();
  EXPECT_EQ(store.getString("a"), QStringLiteral("1"));
  EXPECT_FALSE(store.contains("b"));
  store.setRefuseWrites(false);
  EXPECT_TRUE(store.setBool("b", true));
  EXPECT_EQ(store.stored().at("b"), true);
}

TEST_F(StorageTest, SecureFilesRoundTripInAPrivateFolder) {
  const QString folder = path("xdg/Talvo/secure-storage");
  FileSecureStorage storage(folder);
  EXPECT_FALSE(testing::runTask(storage.read("talvo.offline.key.ns")).has_value());
  testing::runTask(storage.remove("never-written"));  // removing nothing succeeds

  testing::runTask(storage.write("talvo.offline.key.ns", "c2VjcmV0LWtleS1ieXRlcw=="));
  testing::runTask(storage.write("talvo.note.covers.ns", QString::fromUtf8("\xD8\xB9 value")));
  EXPECT_EQ(modeOf(folder), 0700u);
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  // Two keys make two files, and with hidden entries listed this also shows that no temporary was
  // left.
  EXPECT_EQ(files.size(), 2);
  for (const QString& name : files)
    EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << name.toStdString();

  FileSecureStorage again(folder);
  EXPECT_EQ(testing::runTask(again.read("talvo.offline.key.ns")),
            QStringLiteral("c2VjcmV0LWtleS1ieXRlcw=="));
  EXPECT_EQ(testing::runTask(again.read("talvo.note.covers.ns")),
            QString::fromUtf8("\xD8\xB9 value"));
  testing::runTask(again.write("talvo.offline.key.ns", "replaced"));
  // Written through the other instance, so a store must look at the folder again rather than
  // answer from what it read before.
  EXPECT_EQ(testing::runTask(storage.read("talvo.offline.key.ns")), QStringLiteral("replaced"));
  testing::runTask(again.remove("talvo.offline.key.ns"));
  EXPECT_FALSE(testing::runTask(storage.read("talvo.offline.key.ns")).has_value());
}

TEST_F(StorageTest, SecureStorageTightensAnExistingOpenFolder) {
  const QString folder = path("open");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
  FileSecureStorage storage(folder);
  testing::runTask(storage.write("k", "v"));
  // An existing folder isn't accepted as it is: its 0777 has to be down to 0700 after one write.
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(StorageTest, SecureStorageKeysNeverBecomePaths) {
  const QString folder = path("keys");
  FileSecureStorage storage(folder);
  // Path parts, dot names and characters with a meaning in paths or patterns. The two long keys
  // differ only in length, 300 and 301, and exceed the 255 bytes that Linux file systems commonly
  // allow for a name, so they must be shortened without ending up the same.
  const QStringList keys{"../escape",
                         "/etc/passwd",
                         "a/b",
                         ".",
                         "..",
                         ".hidden",
                         QString(300, QChar('x')),
                         QString(301, QChar('x')),
                         QString::fromUtf8("\xF0\x9F\x93\x9A/\\:*?")};
  int index = 0;
  for (const QString& key : keys) {
    // Each key gets its own number as value, so two keys sharing a file would show when they are
    // read back.
    testing::runTask(storage.write(key, QString::number(index++)));
  }
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(files.size(), keys.size());  // one distinct file per key
  for (const QString& name : files) {
    EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    EXPECT_TRUE(name.startsWith('k') || name.startsWith('h')) << name.toStdString();
    EXPECT_LE(name.size(), 200);
  }
  // Looks at the parent folder, where "../escape" would have landed if it had been used as a path.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"keys"});
  index = 0;
  for (const QString& key : keys) {
    EXPECT_EQ(testing::runTask(storage.read(key)), QString::number(index++));
  }
  // An empty key is an error of the caller and has its own exception type, apart from that of a
  // failing store.
  EXPECT_THROW(testing::runTask(storage.write("", "v")), ArgumentError);
}

TEST_F(StorageTest, SecureStorageFailureIsAPlatformException) {
  // The folder path is taken by a plain file: nothing can be stored.
  QFile blocker(path("taken"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  FileSecureStorage storage(path("taken"));
  try {
    testing::runTask(storage.write("k", "v"));
    FAIL() << "expected a failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "secure_storage_failed");
  }

  MemorySecureStorage memory;
  testing::runTask(memory.write("k", "v"));
  EXPECT_EQ(testing::runTask(memory.read("k")), QStringLiteral("v"));
  memory.setFailing(true);
  EXPECT_THROW(testing::runTask(memory.read("k")), PlatformException);
}

// Another program of the same user plants entries in the folder; the store neither follows
// them out of it nor blocks on them.
TEST_F(StorageTest, SecureStorageIgnoresWhatIsPlantedInOrForItsFolder) {
  auto writeFile = [](const QString& at, const QByteArray& contents) {
    QFile file(at);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
  };
  auto contentsOf = [](const QString& at) {
    QFile file(at);
    // The marker keeps a file that can't be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  };
  auto expectStorageFailure = [](auto&& call, const char* what) {
    try {
      call();
      ADD_FAILURE() << what << ": expected a failure";
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.code(), "secure_storage_failed") << what;
    }
  };
  // The planted entries need the very name the store uses for "k", or the store would not come
  // across them.
  const QString name = FileSecureStorage::fileNameFor("k");

  // The folder itself is a link to another folder.
  ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
  ::chmod(QFile::encodeName(path("elsewhere")).constData(), 0700);
  // The folder behind the link has the mode the store wants and a file of the right name, so a
  // refusal can't be put down to the folder's permissions or a missing key.
  writeFile(path("elsewhere/") + name, "outside");
  ASSERT_TRUE(QFile::link(path("elsewhere"), path("linked")));
  FileSecureStorage linked(path("linked"));
  expectStorageFailure([&] { testing::runTask(linked.read("k")); }, "read through a linked folder");
  expectStorageFailure([&] { testing::runTask(linked.write("k", "v")); }, "write through it");
  expectStorageFailure([&] { testing::runTask(linked.remove("k")); }, "remove through it");
  EXPECT_EQ(contentsOf(path("elsewhere/") + name), "outside");

  // Entries planted under a key's file name.
  const QString folder = path("store");
  FileSecureStorage storage(folder);
  // Creates the folder to plant entries in, and leaves a good value to read at the end.
  testing::runTask(storage.write("first", "1"));
  writeFile(path("target"), "keep");
  ASSERT_TRUE(QFile::link(path("target"), folder + "/" + name));
  expectStorageFailure([&] { testing::runTask(storage.read("k")); }, "read of a planted link");
  testing::runTask(storage.write("k", "new"));  // replaces the link itself
  EXPECT_EQ(contentsOf(path("target")), "keep");
  EXPECT_EQ(testing::runTask(storage.read("k")), QStringLiteral("new"));

  // A hard link looks like any regular file; what tells it apart is a link count of 2, one for
  // target and one for this name.
  ASSERT_EQ(::link(QFile::encodeName(path("target")).constData(),
                   QFile::encodeName(folder + "/" + FileSecureStorage::fileNameFor("hard")).constData()),
            0);
  expectStorageFailure([&] { testing::runTask(storage.read("hard")); }, "read of a hard link");

  // Opening a FIFO for reading normally waits until a writer comes, so a careless read would hang
  // here.
  const QByteArray fifo = QFile::encodeName(folder + "/" + FileSecureStorage::fileNameFor("fifo"));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  // Should the read block on the FIFO, a writer arriving later lets it finish so the failure
  // shows as a wrong answer rather than a hung run.
  std::atomic<bool> finished{false};
  std::thread unblocker([&] {
    // Waits up to about 3 seconds, 300 rounds of 10 ms, and stops early once the read has
    // returned.
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (finished) return;
    // O_NONBLOCK makes this open fail at once when nobody is reading, so the thread can't get
    // stuck itself. If a reader is blocked, opening and closing lets it go on to an end of file.
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  expectStorageFailure([&] { testing::runTask(storage.read("fifo")); }, "read of a FIFO");
  // Set before join, so the thread leaves its loop at the next round instead of waiting out the 3
  // seconds.
  finished = true;
  unblocker.join();
  EXPECT_EQ(testing::runTask(storage.read("first")), QStringLiteral("1"));
}

TEST(SecureStorageFolder, FollowsXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/xdg-test");
  EXPECT_EQ(FileSecureStorage::defaultFolder(), "/tmp/xdg-test/Talvo/secure-storage");
  // A relative value doesn't count, and the folder falls back to .config under the home folder.
  qputenv("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(FileSecureStorage::defaultFolder(), QDir::homePath() + "/.config/Talvo/secure-storage");
  // A null array means that the variable wasn't set before, so it is removed again rather than
  // left behind empty.
  if (saved.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", saved);
  }
}

}  // namespace
}  // namespace talvo
