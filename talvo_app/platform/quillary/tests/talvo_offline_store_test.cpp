// Offline store operations on real files: saves, reads, blocks, covers, removal, the space
// budget, the store key and the identity tests.

#include "offline_store_fixture.h"

#include "storage/private_files.h"
#include "storage/secret_service_storage.h"
#include "utils/json.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <set>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace talvo {
namespace {

using testing::runTask;

// Drives real stores over a temporary folder, running each store task to its end with runTask and
// then checking the files left on disk as well as the answers. The tests share the fixture's root_
// (the folder), storage_ (the memory storage that holds the keys) and current_ (whether the
// account still holds). Stores made by separate makeStore calls for one account work on the same
// folder and key, so a test may save through one and read through another.
class OfflineStoreTest : public OfflineStoreFixture {};

TEST_F(OfflineStoreTest, ASavedBookReadsBackWithItsManifestAndSource) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(5000);
  runTask(store->save(12, offlineRecord(12, pdf), pdf));

  const QStringList files = filesOf(*store);
  // A saved book is exactly three files: the record, the sealed source and the seed with the
  // manifest. Later tests count on this, so two books are 6 files and three books are 9.
  ASSERT_EQ(files.size(), 3) << files.join(u' ').toStdString();
  EXPECT_TRUE(files.contains(QStringLiteral("book-12.record")));
  const std::optional<Json> record = runTask(store->load(12));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["manifest"], (Json{{"revision", 3}, {"legacy_xfdf", "<xfdf/>"}}));
  EXPECT_EQ((*record)["blocked"], false);
  const QString sourceFile = QString::fromStdString((*record)["source_file"].get<std::string>());
  EXPECT_TRUE(files.contains(sourceFile));
  EXPECT_EQ(sourceFile.left(8), QStringLiteral("book-12-"));
  // Source and seed share one stem. Chopping the 7 characters of ".source" and adding ".seed" must
  // give the seed's name.
  EXPECT_EQ(QString::fromStdString((*record)["seed_file"].get<std::string>()),
            sourceFile.chopped(7) + QStringLiteral(".seed"));
  // With false as its second argument, load leaves the manifest out of the record it returns.
  EXPECT_FALSE(runTask(store->load(12, false))->contains("manifest"));
  EXPECT_EQ(runTask(store->source(12, hexSha256(pdf))), pdf);
  // source takes the hash the caller expects. A hash other than the stored one is answered like a
  // book that was never saved, so a caller is not handed different bytes from those it asked for.
  // offlineFailure turns the thrown error into text, and gives "(succeeded)" when nothing is
  // thrown.
  EXPECT_EQ(offlineFailure([&] { runTask(store->source(12, QString(64, QLatin1Char('0')))); }),
            QStringLiteral("missing_download"));
  EXPECT_EQ(offlineFailure([&] { runTask(store->source(13, hexSha256(pdf))); }),
            QStringLiteral("missing_download"));
  // A book without a record is an empty optional, not an error; only an id that cannot be a
  // book's, such as 0, is refused.
  EXPECT_FALSE(runTask(store->load(13)));
  EXPECT_EQ(offlineFailure([&] { runTask(store->load(0)); }), QStringLiteral("invalid_book"));

  // The key lives only in the secure storage, as 32 bytes of base64.
  const QString key = storage_->values().value(QStringLiteral("talvo.offline.key.") + store->storeNamespace());
  // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
  // characters.
  EXPECT_EQ(key.size(), 44);
  for (const QString& name : QDir(folderOf(*store)).entryList(QDir::Files)) {
    QFile file(folderOf(*store) + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(key.toLatin1())) << name.toStdString();
  }
}

TEST_F(OfflineStoreTest, TwoSavesInARowLeaveOneRecordOneSourceAndOneSeed) {
  auto store = makeStore();
  const QByteArray first = offlinePdf(3000, 'a');
  const QByteArray second = offlinePdf(4000, 'b');
  QCoro::Task<void> one = store->save(5, offlineRecord(5, first), first);
  // Both saves are created before either is awaited, so the second is queued while the first is
  // unfinished. The later one must win and clear away the source and seed of the earlier;
  // otherwise five files would remain instead of three.
  QCoro::Task<void> two = store->save(5, offlineRecord(5, second), second);
  runTask(std::move(one));
  runTask(std::move(two));
  EXPECT_EQ(filesOf(*store).size(), 3);
  EXPECT_EQ(runTask(store->source(5, hexSha256(second))), second);
}

TEST_F(OfflineStoreTest, BadSourcesAreRefusedBeforeAnythingIsWritten) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(100);
  Json wrongSize = offlineRecord(3, pdf);
  wrongSize["source_bytes"] = 101;
  Json wrongHash = offlineRecord(3, pdf);
  wrongHash["source_sha256"] = std::string(64, 'a');
  const QByteArray tiny("%PDF");
  const QByteArray huge = offlinePdf(104857601);
  // The first two rows pair a source of a bad length with a record built from that same source, so
  // only the length can be at fault. The last two keep a good source and spoil one field of the
  // record. 104857601 is 100 * 1024 * 1024 + 1, the first length above the limit.
  const struct {
    const char* name;
    Json record;
    QByteArray source;
  } cases[] = {{"4 bytes", offlineRecord(3, tiny), tiny},
               {"100 MiB + 1", offlineRecord(3, huge), huge},
               {"size", wrongSize, pdf},
               {"hash", wrongHash, pdf}};
  for (const auto& c : cases) {
    EXPECT_EQ(offlineFailure([&] { runTask(store->save(3, c.record, c.source)); }),
              QStringLiteral("invalid_download"))
        << c.name;
    EXPECT_TRUE(filesOf(*store).isEmpty()) << c.name;
  }
}

TEST_F(OfflineStoreTest, AnOversizedManifestRemovesTheSourceItAlreadySealed) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(100);
  Json record = offlineRecord(3, pdf);
  // 41943041 is one byte more than 40 MiB (40 * 1048576 = 41943040). The two quotes that JSON puts
  // around the string count too, hence the 2 fewer characters.
  record["manifest"] = std::string(41943041 - 2, 'm');  // 41943041 bytes with its quotes
  EXPECT_EQ(offlineFailure([&] { runTask(store->save(3, record, pdf)); }),
            QStringLiteral("invalid_download"));
  // A failed save has to take back what it wrote. A source left without a record would take up
  // disk space with no listed book to remove it through.
  EXPECT_TRUE(filesOf(*store).isEmpty());
}

TEST_F(OfflineStoreTest, TheSpaceBudgetHoldsExactlyTwoGibibytesOfWhatTheListShows) {
  const QByteArray pdf = offlinePdf(1000);
  Json counted = offlineRecord(4, pdf);
  // The stored record carries this field even for a book that was never blocked, and its bytes
  // count towards the budget. Without it recordBytes would be too small and the row that is
  // exactly full would go over.
  counted["blocked"] = false;
  const qint64 recordBytes = writeJsonBytes(counted).size();
  struct Row {
    const char* name;
    bool listed;  // the filler is a listed download's (readable or damaged), else a stray file
    bool damaged;
    qint64 extra;
    bool fits;
  };
  const Row rows[] = {
      {"a listed download, exactly full", true, false, 0, true},
      {"a listed download, one byte over", true, false, 1, false},
      {"a damaged download, one byte over", true, true, 1, false},
      {"a stray file, one byte over", false, false, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root_.remove();
    // Each row needs an empty folder, or the filler and books of the row before would count as
    // well. The folder is replaced before makeStore so that the new store works in it.
    root_ = QTemporaryDir();
    auto store = makeStore();
    ASSERT_TRUE(QDir().mkpath(folderOf(*store)));
    const QByteArray small = offlinePdf(64);
    runTask(store->save(9, offlineRecord(9, small), small));
    const QStringList nine = filesOf(*store, QStringLiteral("book-9*"));
    qint64 taken = 0;
    for (const QString& name : nine) taken += QFileInfo(folderOf(*store) + u'/' + name).size();
    const QString source = filesOf(*store, QStringLiteral("book-9-*.source")).value(0);
    ASSERT_FALSE(source.isEmpty());
    // Growing book 9's own source keeps the filler part of a listed download, so its bytes count.
    // A file that belongs to no book does not count, however large it is.
    const QString fillerPath = folderOf(*store) + u'/' + (row.listed ? source : QStringLiteral("filler"));
    if (!row.listed) {
      // Without book 9 nothing in the folder counts any more, so taken goes back to 0 and the
      // filler alone is sized to the limit.
      runTask(store->remove(9));
      taken = 0;
    }
    // A sparse file stands in for a nearly full folder.
    QFile filler(fillerPath);
    // Read before the file is opened. A listed filler is already part of taken, so its present
    // size is added back below; a stray filler does not exist yet and gives 0.
    const qint64 fillerSize = QFileInfo(fillerPath).size();
    ASSERT_TRUE(filler.open(QIODevice::ReadWrite));
    // A save is charged its source, its record as JSON and a further 1048576 bytes. The filler is
    // sized so that these and the files already there come to 2147483648 plus extra: with extra 0
    // the total is exactly 2 GiB and the save fits, with extra 1 it is 2147483649 and the save is
    // refused.
    ASSERT_TRUE(filler.resize(fillerSize + 2147483648LL - taken - pdf.size() - recordBytes - 1048576 + row.extra));
    filler.close();
    if (row.damaged) {
      QFile record(folderOf(*store) + QStringLiteral("/book-9.record"));
      ASSERT_TRUE(record.open(QIODevice::ReadWrite));
      // Overwriting four bytes in place spoils the record but keeps its length, so the sizes added
      // up above still hold. The store can no longer read from the record which source belongs to
      // it, yet must still count that source.
      record.seek(40);
      record.write("flip");
      record.close();
    }
    const QString outcome = offlineFailure([&] { runTask(store->save(4, offlineRecord(4, pdf), pdf)); });
    if (row.fits) {
      EXPECT_EQ(outcome, QStringLiteral("(succeeded)"));
      EXPECT_EQ(filesOf(*store, QStringLiteral("book-4*")).size(), 3);
    } else {
      EXPECT_EQ(outcome, QStringLiteral("storage_full"));
      // A refused save leaves no part of the new book behind, neither a source nor a record.
      EXPECT_TRUE(filesOf(*store, QStringLiteral("book-4*")).isEmpty());
      // The failure does not stop what is queued behind it.
      EXPECT_FALSE(runTask(store->load(4)));
    }
  }
}

TEST_F(OfflineStoreTest, ASourceThatFailsItsCheckIsListedDamagedUntilSavedAgain) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(300);
  runTask(store->save(3, offlineRecord(3, pdf), pdf));
  const QString source = folderOf(*store) + u'/' + filesOf(*store, QStringLiteral("book-3-*.source")).value(0);
  {
    // The inner block ends the life of the QFile, which flushes and closes it, so the changed
    // bytes are on disk before the store reads the source.
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(100);
    file.write("flip");
  }
  EXPECT_EQ(offlineFailure([&] { runTask(store->source(3, hexSha256(pdf))); }),
            QStringLiteral("Offline file failed authentication"));
  std::vector<Json> listed = runTask(store->list());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].value("damaged", false), true);
  // The record itself is intact, so the entry still describes the book. A download whose record
  // cannot be read is listed with nothing but its id and the damaged flag.
  EXPECT_TRUE(listed[0].contains("book"));
  // The notes' record and manifest still read; a fresh save of the book ends the damage.
  std::optional<Json> record = runTask(store->load(3));
  ASSERT_TRUE(record);
  runTask(store->save(3, std::move(*record), pdf));
  listed = runTask(store->list());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].contains("damaged"));
  EXPECT_EQ(runTask(store->source(3, hexSha256(pdf))), pdf);
  EXPECT_EQ(filesOf(*store, QStringLiteral("book-3*")).size(), 3);
}

TEST_F(OfflineStoreTest, BlockedBooksAreListedButNotOpened) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(500);
  runTask(store->save(8, offlineRecord(8, pdf), pdf));
  runTask(store->block(8));
  runTask(store->block(9));  // no record: nothing happens
  // Blocking refuses both ways to the content, load and source, while catalogRecord and list still
  // answer, so the book can be shown as blocked. Its three files stay on disk.
  EXPECT_EQ(offlineFailure([&] { runTask(store->load(8)); }), QStringLiteral("access_denied"));
  EXPECT_EQ(offlineFailure([&] { runTask(store->source(8, hexSha256(pdf))); }),
            QStringLiteral("access_denied"));
  EXPECT_EQ((*runTask(store->catalogRecord(8)))["blocked"], true);
  const std::vector<Json> listed = runTask(store->list());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["blocked"], true);
  EXPECT_FALSE(listed[0].contains("manifest"));
  EXPECT_EQ(filesOf(*store).size(), 3);

  // A new save of the book lifts the block; no separate call for it is needed.
  runTask(store->save(8, offlineRecord(8, pdf), pdf));
  EXPECT_EQ(runTask(store->source(8, hexSha256(pdf))), pdf);
}

TEST_F(OfflineStoreTest, CoversAreKeptOnlyWithinTheirLimitsAndForTheNamedImage) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(500);
  runTask(store->save(8, offlineRecord(8, pdf), pdf));
  const QString address = QStringLiteral("https://cdn.test/c.png");
  const struct {
    QString address;
    qint64 bytes;
    // The refused rows come first, while the record has no cover, because they are checked by the
    // absence of cover_base64; after a kept row that check could meet the earlier cover. The
    // limits are 1 to 65536 bytes (64 KiB), both ends included, and the address must be the one
    // the record names. A cover that is refused is dropped without an error.
    bool kept;
  } cases[] = {{address, 0, false},
               {address, 65537, false},
               {QStringLiteral("https://cdn.test/other.png"), 10, false},
               {address, 65536, true},
               {address, 1, true}};
  for (const auto& c : cases) {
    const QByteArray image(c.bytes, 'i');
    runTask(store->saveCover(8, c.address, image));
    const Json record = *runTask(store->catalogRecord(8));
    if (c.kept) {
      EXPECT_EQ(record["cover_base64"], image.toBase64().toStdString()) << c.bytes;
    } else {
      EXPECT_FALSE(record.contains("cover_base64")) << c.bytes;
    }
  }
  runTask(store->block(8));
  // The last row kept a cover of one byte, which replaced the one of 65536 bytes. Blocking the
  // book leaves it in the record.
  EXPECT_EQ((*runTask(store->catalogRecord(8)))["cover_base64"], QByteArray("i").toBase64().toStdString());
}

TEST_F(OfflineStoreTest, ListingReadsAtMostTwoHundredRecordsAndShowsBrokenOnesAsDamaged) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(64);
  for (int book = 1; book <= 250; ++book) runTask(store->save(book, offlineRecord(book, pdf), pdf));
  EXPECT_EQ(runTask(store->list()).size(), 200u);

  for (int book = 4; book <= 250; ++book) runTask(store->remove(book));
  // Books 1, 2 and 3 remain, with three files each. The folder is now well below the 200 records
  // that a listing reads, so the checks that follow see every record.
  ASSERT_EQ(filesOf(*store).size(), 9);
  QFile broken(folderOf(*store) + QStringLiteral("/book-2.record"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("TVOFF001 and nothing sealed");
  broken.close();
  // A record moved to another book's name fails authentication and is damaged too.
  ASSERT_TRUE(QFile::copy(folderOf(*store) + QStringLiteral("/book-1.record"),
                          folderOf(*store) + QStringLiteral("/book-7.record")));
  EXPECT_EQ(offlineFailure([&] { runTask(store->load(7)); }),
            QStringLiteral("Offline file failed authentication"));
  const std::vector<Json> listed = runTask(store->list());
  std::set<qint64> readable;
  std::set<qint64> damaged;
  for (const Json& record : listed) {
    if (record.value("damaged", false)) {
      // Only its name is known: nothing read from it is shown.
      EXPECT_EQ(record.size(), 2u);
      damaged.insert(record["book_id"].get<qint64>());
    } else {
      readable.insert(record["book_id"].get<qint64>());
    }
  }
  // Books 1 and 3 are untouched. Book 2 has lost its sealed content, and 7 exists only as a copy
  // of book 1's record: a record is bound to the book it was sealed for, so renaming the file does
  // not make it another book's.
  EXPECT_EQ(readable, (std::set<qint64>{1, 3}));
  EXPECT_EQ(damaged, (std::set<qint64>{2, 7}));
}

TEST_F(OfflineStoreTest, RecordsOfAnotherAccountDoNotOpen) {
  auto mine = makeStore();
  // Each account has its own namespace, and with it its own folder and its own key entry, although
  // both stores share root_ and storage_.
  auto theirs = makeStore(QStringLiteral("8"));
  const QByteArray pdf = offlinePdf(64);
  runTask(mine->save(1, offlineRecord(1, pdf), pdf));
  runTask(theirs->save(2, offlineRecord(2, pdf, QStringLiteral("8")), pdf));
  ASSERT_NE(mine->storeNamespace(), theirs->storeNamespace());
  ASSERT_TRUE(QFile::copy(folderOf(*mine) + QStringLiteral("/book-1.record"),
                          folderOf(*theirs) + QStringLiteral("/book-1.record")));
  EXPECT_EQ(offlineFailure([&] { runTask(theirs->load(1)); }),
            QStringLiteral("Offline file failed authentication"));
  // Listed, as damaged, so that it can be removed.
  const std::vector<Json> listed = runTask(theirs->list());
  ASSERT_EQ(listed.size(), 2u);
  // The two entries are the account's own book 2, which reads, and the foreign record under book
  // 1, which does not. One foreign file must not make the whole listing fail.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Json& r) { return r.value("damaged", false); }), 1);
  // A record that names another member is foreign even under the right key.
  EXPECT_EQ(offlineFailure([&] { runTask(mine->save(3, offlineRecord(3, pdf, QStringLiteral("8")), pdf)); }),
            QStringLiteral("(succeeded)"));
  // save does not compare the record's member with the store's account; load does. The record
  // opens here, since it was sealed with this store's key, and is then refused for its content,
  // which is why the code differs from the authentication failure above.
  EXPECT_EQ(offlineFailure([&] { runTask(mine->load(3)); }), QStringLiteral("invalid_download"));
}

// The seed (the stored manifest) is as much the copy as its source: one that fails its check
// lists the copy as damaged, to be downloaded again or removed, never as ready.
TEST_F(OfflineStoreTest, ASeedThatFailsItsCheckListsTheCopyAsDamaged) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(64);
  runTask(store->save(1, offlineRecord(1, pdf), pdf));
  // Two kinds of damage: bytes changed in the middle of the seed, and, for the empty entry, a seed
  // cut to length 0. The save at the end of each round repairs the copy, so the second round
  // starts from a sound one.
  for (const QByteArray& damage : {QByteArray("flip"), QByteArray()}) {
    // Looked up afresh in each round, because the name is the store's to choose and the save in
    // the round before wrote new files.
    const QString seed = filesOf(*store, QStringLiteral("book-1-*.seed")).value(0);
    ASSERT_FALSE(seed.isEmpty());
    QFile file(folderOf(*store) + u'/' + seed);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    if (damage.isEmpty()) {
      file.resize(0);
    } else {
      file.seek(file.size() / 2);
      file.write(damage);
    }
    file.close();
    EXPECT_NE(offlineFailure([&] { runTask(store->load(1)); }), QStringLiteral("(succeeded)"));
    const std::vector<Json> listed = runTask(store->list());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].value("damaged", false), true) << damage.size();
    // Its record stays readable, so the card keeps the book's name and both actions.
    EXPECT_EQ(listed[0]["book"]["name"], "Book");
    // Without the manifest the load succeeds, but the record it returns still says that the copy
    // is damaged. Only the full load, which needs the seed, throws.
    EXPECT_EQ(runTask(store->load(1, false))->value("damaged", false), true);

    runTask(store->save(1, offlineRecord(1, pdf), pdf));  // "Download again"
    EXPECT_EQ(runTask(store->list())[0].value("damaged", false), false);
    EXPECT_EQ((*runTask(store->load(1)))["manifest"], offlineRecord(1, pdf)["manifest"]);
  }
  runTask(store->remove(1));  // "Remove download"
  EXPECT_TRUE(filesOf(*store).isEmpty());
}

TEST_F(OfflineStoreTest, RemovalTakesRecordSourceAndSeedEvenWhenTheRecordIsUnreadable) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(64);
  runTask(store->remove(5));  // nothing there: nothing happens
  runTask(store->save(5, offlineRecord(5, pdf), pdf));
  runTask(store->save(6, offlineRecord(6, pdf), pdf));
  runTask(store->remove(5));
  EXPECT_EQ(filesOf(*store, QStringLiteral("book-5*")).size(), 0);
  EXPECT_EQ(filesOf(*store, QStringLiteral("book-6*")).size(), 3);

  // An unreadable record never pins its book: removal finds its files by name...
  const QString record6 = folderOf(*store) + QStringLiteral("/book-6.record");
  // The entries choose a path rather than both being written to the file. The first overwrites the
  // record with garbage and removes the book; the empty one then saves the book again, damages its
  // record and saves over it.
  for (const QByteArray& damage : {QByteArray("garbage"), QByteArray()}) {
    QFile file(record6);
    if (damage.isEmpty()) {
      // ...and so does a save over it, which leaves just its own three files.
      runTask(store->save(6, offlineRecord(6, pdf), pdf));
      ASSERT_EQ(filesOf(*store, QStringLiteral("book-6*")).size(), 3);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      file.seek(40);
      file.write("flip");
      file.close();
      // Another length gives another hash, so reading the source back by that hash proves that the
      // new content replaced the old.
      const QByteArray other = offlinePdf(80);
      runTask(store->save(6, offlineRecord(6, other), other));
      EXPECT_EQ(filesOf(*store, QStringLiteral("book-6*")).size(), 3);
      EXPECT_EQ(runTask(store->source(6, hexSha256(other))), other);
    } else {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(damage);
      file.close();
      runTask(store->remove(6));
      EXPECT_EQ(filesOf(*store, QStringLiteral("book-6*")).size(), 0);
    }
  }
}

TEST_F(OfflineStoreTest, ALostKeyNeverGivesWayToANewOneWhileRecordsRemain) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(64);
  runTask(store->save(1, offlineRecord(1, pdf), pdf));
  const QString keyName = QStringLiteral("talvo.offline.key.") + store->storeNamespace();
  runTask(storage_->remove(keyName));
  // The same store object notices that the key is gone, so it must not go on with a key it read
  // earlier. Making a new key here would leave the existing records unreadable for good, even if
  // the old key came back.
  EXPECT_EQ(offlineFailure([&] { runTask(store->load(1)); }), QStringLiteral("key_unavailable"));
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("key_unavailable"));
  EXPECT_EQ(offlineFailure([&] { runTask(store->remove(1)); }), QStringLiteral("key_unavailable"));
  EXPECT_FALSE(storage_->values().contains(keyName));

  // Only the record is deleted; the source and seed stay. Records alone decide whether a key is
  // still needed, so the next listing is empty and may make a new key of 44 characters.
  ASSERT_TRUE(QFile::remove(folderOf(*store) + QStringLiteral("/book-1.record")));
  EXPECT_TRUE(runTask(store->list()).empty());
  EXPECT_EQ(storage_->values().value(keyName).size(), 44);

  // This is valid base64 but decodes to 16 bytes instead of 32, so it counts as an unavailable
  // key. Text that is not base64 at all is reported with a different error.
  runTask(storage_->write(keyName, QString::fromLatin1(QByteArray(16, 'k').toBase64())));
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("key_unavailable"));
  runTask(storage_->write(keyName, QStringLiteral("not base64!")));
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("Invalid offline store key"));
  storage_->setFailing(true);
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }).isEmpty(), false);
}

TEST_F(OfflineStoreTest, DownloadsUnderALostKeyAreRemovedByNameAndTheStoreStartsAfresh) {
  const QString keyName = QStringLiteral("talvo.offline.key.");
  const QByteArray pdf = offlinePdf(64);
  // The key gone (another keyring answered), or one that is no key at all.
  for (const std::optional<QString>& lost :
       {std::optional<QString>(), std::optional<QString>(QString::fromLatin1(QByteArray(16, 'k').toBase64()))}) {
    SCOPED_TRACE(lost.value_or(QStringLiteral("absent")).toStdString());
    auto store = makeStore();
    const QString name = keyName + store->storeNamespace();
    runTask(store->save(1, offlineRecord(1, pdf), pdf));
    runTask(store->save(2, offlineRecord(2, pdf), pdf));
    // While the key reads them, nothing is removed.
    runTask(store->removeUnreadable());
    // Two books of three files each. removeUnreadable first has to find that the key does not open
    // the records; being called is no reason to delete.
    ASSERT_EQ(filesOf(*store).size(), 6);
    const QString partial = folderOf(*store) + QStringLiteral("/book-2.record.partial");
    QFile killed(partial);  // left by a save that was killed
    ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
    killed.close();
    QFile stray(folderOf(*store) + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    if (lost) runTask(storage_->write(name, *lost));
    else runTask(storage_->remove(name));
    ASSERT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("key_unavailable"));
    runTask(store->removeUnreadable());
    EXPECT_TRUE(filesOf(*store).isEmpty()) << filesOf(*store).join(u' ').toStdString();
    EXPECT_TRUE(QFile::exists(stray.fileName())) << "a file that is no download was removed";
    // The key entry goes together with the files. If the 16-byte one stayed, the save below would
    // meet it again and fail instead of making a new key.
    EXPECT_FALSE(storage_->values().contains(name));

    // Downloading again works as on a fresh device, under a new key.
    runTask(store->save(2, offlineRecord(2, pdf), pdf));
    const std::vector<Json> listed = runTask(store->list());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["book_id"], 2);
    EXPECT_EQ(runTask(store->source(2, hexSha256(pdf))), pdf);
    EXPECT_EQ(storage_->values().value(name).size(), 44);
    QFile::remove(stray.fileName());
    // Leaves the folder without downloads. The check after the loop expects the three files of
    // book 3 alone and would count book 2's as well.
    runTask(store->remove(2));
  }

  // A keyring that does not answer tells nothing about the key: nothing is removed.
  auto store = makeStore();
  runTask(store->save(3, offlineRecord(3, pdf), pdf));
  storage_->setFailing(true);
  // A storage that fails is not the same as one that answers without a key. Only the second shows
  // that the downloads are lost, so here the error goes to the caller before anything is deleted.
  EXPECT_ANY_THROW(runTask(store->removeUnreadable()));
  storage_->setFailing(false);
  EXPECT_EQ(filesOf(*store).size(), 3);
}

// A run whose keyring is only locked at start: the key is safe there, so the downloads are
// unreadable for now, not lost; no new key is made and nothing is removed.
TEST_F(OfflineStoreTest, AKeyringLockedAtStartNeitherLosesNorReplacesTheKey) {
  const QByteArray pdf = offlinePdf(64);
  runTask(makeStore()->save(1, offlineRecord(1, pdf), pdf));

  // The keyring held the key in earlier runs (the marker says so) and does not answer now.
  QTemporaryDir keys;
  const QString markerFolder = keys.path() + QStringLiteral("/secure-storage");
  ASSERT_TRUE(PrivateFolder(markerFolder, PrivateFolder::Open::create)
                  .write(AutoSecureStorage::markerName(), R"({"keys":"secret_service"})"));
  // The address points to a socket that does not exist inside the temporary folder, so connecting
  // fails and the test does not touch the desktop's own keyring.
  const QString noBus = QStringLiteral("unix:path=") + keys.path() + QStringLiteral("/no-bus");
  auto fallback = std::make_shared<MemorySecureStorage>();
  auto locked = std::make_shared<AutoSecureStorage>(
      [noBus] { return QDBusConnection::connectToBus(noBus, QStringLiteral("locked-keyring")); },
      fallback, markerFolder, std::chrono::milliseconds(500), std::chrono::milliseconds(0));
  // The same account as makeStore's default, so this store works on the folder where book 1 was
  // just saved; only the storage behind its key differs.
  auto store = makeStore(QStringLiteral("7"), locked);
  // The failure may arrive as the store's own exception or as the platform's, so both are turned
  // into their code. An exception of another type passes through and fails the test.
  const auto keyringFailure = [](auto&& action) -> QString {
    try {
      action();
    } catch (const TalvoOfflineException& error) {
      return error.code();
    } catch (const PlatformException& error) {
      return error.code();
    }
    return QStringLiteral("(succeeded)");
  };
  EXPECT_EQ(keyringFailure([&] { runTask(store->list()); }),
            QStringLiteral("secure_storage_failed"));
  EXPECT_EQ(keyringFailure([&] { runTask(store->load(1)); }),
            QStringLiteral("secure_storage_failed"));
  EXPECT_EQ(keyringFailure([&] { runTask(store->removeUnreadable()); }),
            QStringLiteral("secure_storage_failed"));
  EXPECT_EQ(filesOf(*store).size(), 3) << "downloads were removed while their key was safe";
  EXPECT_TRUE(fallback->values().isEmpty()) << "a key was minted over the keyring's";
  // Qt keeps connections by name for the whole process. Dropping this one keeps a later
  // connectToBus with the same name from getting the dead connection back.
  QDBusConnection::disconnectFromBus(QStringLiteral("locked-keyring"));

  // Once the keyring answers, the same key reads the same downloads.
  const std::vector<Json> listed = runTask(makeStore()->list());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(runTask(makeStore()->source(1, hexSha256(pdf))), pdf);
  // Still the single key from the first save: neither the locked run nor the later reads added
  // another.
  EXPECT_EQ(storage_->values().size(), 1);
}

TEST_F(OfflineStoreTest, LinksInPlaceOfTheFolderOrTheLockAreRefused) {
  auto store = makeStore();
  // Creates only the parent folder, so that the link below can take the place of the store's own
  // folder.
  QDir().mkpath(root_.path() + QStringLiteral("/talvo-offline-v1"));
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.path(), folderOf(*store)));
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("invalid_storage"));
  // Removes the link itself, not the folder it points to.
  ASSERT_TRUE(QFile::remove(folderOf(*store)));
  ASSERT_TRUE(QDir().mkpath(folderOf(*store)));
  // The target does not exist. Opening the lock through the link with permission to create would
  // make that file outside the store's folder, which the check below rules out.
  ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("lock")), folderOf(*store) + QStringLiteral("/store.lock")));
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("invalid_storage"));
  EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("lock"))));

  // A link in place of a record is not read through.
  ASSERT_TRUE(QFile::remove(folderOf(*store) + QStringLiteral("/store.lock")));
  const QByteArray pdf = offlinePdf(64);
  runTask(store->save(1, offlineRecord(1, pdf), pdf));
  // The link leads to a sound record, yet the answer is invalid_download and not the
  // authentication failure that a copied record gives. The link is refused as such, before its
  // content is judged.
  ASSERT_TRUE(QFile::link(folderOf(*store) + QStringLiteral("/book-1.record"),
                          folderOf(*store) + QStringLiteral("/book-2.record")));
  EXPECT_EQ(offlineFailure([&] { runTask(store->load(2)); }), QStringLiteral("invalid_download"));
}

TEST_F(OfflineStoreTest, OperationsQueuedBeforeATokenChangeFailWithAccountChanged) {
  auto store = makeStore();
  const QByteArray pdf = offlinePdf(64);
  QCoro::Task<void> save = store->save(1, offlineRecord(1, pdf), pdf);
  QCoro::Task<std::optional<Json>> load = store->load(1);
  current_ = false;  // before either has run its locked body
  EXPECT_EQ(offlineFailure([&] { runTask(std::move(save)); }), QStringLiteral("account_changed"));
  EXPECT_EQ(offlineFailure([&] { runTask(std::move(load)); }), QStringLiteral("account_changed"));
  EXPECT_TRUE(filesOf(*store).isEmpty());
  // The account is checked when an operation runs, not once when the store is made, so the same
  // store works again. The empty answer also shows that the failed save left no record.
  current_ = true;
  EXPECT_FALSE(runTask(store->load(1)));
}

TEST_F(OfflineStoreTest, AnotherHolderOfTheLockMakesTheStoreWaitWithoutBlockingTheLoop) {
  auto store = makeStore();
  EXPECT_TRUE(runTask(store->list()).empty());  // makes the folder
  const QString lockPath = folderOf(*store) + QStringLiteral("/store.lock");
  // Another open file description conflicts like another process.
  const int other = ::open(QFile::encodeName(lockPath).constData(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // SharedTask lets the test ask whether the listing is done while it is still pending, and then
  // wait for that same listing at the end.
  SharedTask<std::vector<Json>> waiting(store->list());
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  testing::pumpFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(waiting.isDone());
  // A free event loop fires the 10 ms timer about 30 times in 300 ms, while a store that blocked
  // in flock would allow none. Asking for more than 5 leaves room for a slow machine.
  EXPECT_GT(ticks, 5);
  ::flock(other, LOCK_UN);
  ::close(other);
  // Once the other holder has unlocked, the waiting listing gets the lock by itself and finishes;
  // it is neither failed nor started again.
  EXPECT_TRUE(runTask(waiting).empty());
}

}  // namespace
}  // namespace talvo
