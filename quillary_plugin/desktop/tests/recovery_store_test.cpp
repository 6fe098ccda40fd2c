/*
 * Exercises WindowsRecovery on a real folder, looking both at what the store returns and at the
 * files it leaves on disk. The fixture supplies a scratch folder and an in-memory key; tests write
 * and read through a store, then inspect, replace or re-own its files directly and ask the store
 * again. A store holds the lease of its identity while it lives, so one must be destroyed before
 * the same identity can be opened again. Refusals are told apart by their message text, which
 * errorOf turns into a string.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "desktop/recovery_store.h"
#include "desktop/sha256.h"
#include "desktop/tests/recovery_test_support.h"
#include "testing/child_process.h"

namespace quillary::desktop {
namespace {

namespace fs = std::filesystem;
using testing_support::bytesOf;
using testing_support::errorOf;
using testing_support::FixedKey;
using testing_support::ScratchFolder;
using Bytes = std::vector<uint8_t>;

// The identity used unless a test names another; its SHA-256 is the stem of the file names on
// disk.
const std::string kIdentity = "member:document";
// The refusal of the compare-and-swap rule: the digest the caller passed is not that of the stored
// payload.
const std::string kChanged = "Private recovery changed; refresh the session";

// A file that cannot be opened gives an empty vector, the same as an empty file, so tests check
// existence separately where that matters.
Bytes fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes past the store, with no lease, sealing or temporary, to plant files that the store itself
// would not produce.
void putFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// GoogleTest builds a new fixture for each test, so no files or keys carry over. Stores are locals
// of the test bodies and are gone before the scratch folder is removed.
class RecoveryStoreTest : public ::testing::Test {
 protected:
  // Uses whatever provider keys holds at the moment of the call: a test that reassigns keys
  // changes the user for the stores it opens afterwards.
  std::unique_ptr<WindowsRecovery> open(const std::string& identity = kIdentity) {
    return std::make_unique<WindowsRecovery>(root(), identity, keys);
  }
  // The fixture does not create this folder; opening a store does.
  fs::path root() const { return scratch.path() / "Quillary-test"; }
  // Mirrors the naming of the store: purpose 0 ends in .sealed and purpose 1 in .sync, next to the
  // .lease file of the same stem.
  fs::path payloadPath(uint32_t purpose, const std::string& identity = kIdentity) const {
    return root() /
           (sha256Hex(identity.data(), identity.size()) + (purpose == 0 ? ".sealed" : ".sync"));
  }

  ScratchFolder scratch;
  std::shared_ptr<FixedKey> keys = std::make_shared<FixedKey>(11);
};

TEST_F(RecoveryStoreTest, StartsEmptyInPrivateFiles) {
  auto store = open();
  EXPECT_FALSE(store->read(0));
  EXPECT_FALSE(store->read(1));
  EXPECT_FALSE(store->read(0, 10));
  struct stat info {};
  ASSERT_EQ(::stat(root().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: only the owner may enter the
  // folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string stem = sha256Hex(kIdentity.data(), kIdentity.size());
  // Opening alone has already made the lease, a file without content.
  ASSERT_EQ(::stat((root() / (stem + ".lease")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  // Passing no digest says that nothing is stored yet, which is the only state in which such a
  // write is accepted.
  store->write(0, Bytes{1, 2, 3}, std::nullopt);
  ASSERT_EQ(::stat(payloadPath(0).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The magic stands in clear at the front; the rest opens only with the same identity, purpose
  // and key, so this also ties the store to the shared sealing format.
  const Bytes onDisk = fileBytes(payloadPath(0));
  EXPECT_EQ(std::string(onDisk.begin(), onDisk.begin() + 8), "QLRWIN01");
  EXPECT_EQ(unsealRecoveryPayload(onDisk, bytesOf(kIdentity), 0, keys.get()), (Bytes{1, 2, 3}));
  // Only the lease and the payload: no temporary is left after a write.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), {}), 2);
}

TEST_F(RecoveryStoreTest, ReplacesOnlyWhenTheCallerSawTheCurrentPayload) {
  auto store = open();
  const Bytes first = {'a'};
  const Bytes second = {'b', 'b'};
  // A digest cannot match when nothing is stored, even if it is the digest of the very bytes being
  // written.
  EXPECT_EQ(errorOf([&] { store->write(0, first, sha256Hex(first)); }), kChanged);
  EXPECT_FALSE(fs::exists(payloadPath(0)));

  store->write(0, first, std::nullopt);
  EXPECT_EQ(store->read(0), first);
  // Sealing takes a fresh nonce each time, so comparing sealed bytes would reveal even a rewrite
  // of the same plaintext.
  const Bytes sealedFirst = fileBytes(payloadPath(0));
  // Four ways to be out of date: no digest, the digest of other bytes, a well-formed digest of
  // nothing stored here, and the right digest cut to 63 of its 64 characters. The last one shows
  // that a matching prefix is not enough.
  for (const std::optional<std::string>& stale :
       {std::optional<std::string>(), std::optional<std::string>(sha256Hex(second)),
        std::optional<std::string>(std::string(64, '0')),
        std::optional<std::string>(sha256Hex(first).substr(0, 63))}) {
    EXPECT_EQ(errorOf([&] { store->write(0, second, stale); }), kChanged);
  }
  EXPECT_EQ(fileBytes(payloadPath(0)), sealedFirst);

  // The same bytes again still need the digest of what is stored.
  store->write(0, first, sha256Hex(first));
  store->write(0, second, sha256Hex(first));
  EXPECT_EQ(store->read(0), second);
  // Each purpose has its own payload and digest: purpose 1 is still empty after the writes to
  // purpose 0, so its first write again passes no digest.
  EXPECT_FALSE(store->read(1));
  store->write(1, first, std::nullopt);
  EXPECT_EQ(store->read(1), first);
  EXPECT_EQ(store->read(0), second);
}

// At namespace scope because recordStep is a plain function without captures. It has no lock, so
// it suits only writes made from one thread.
std::vector<RecoveryWriteStep> reachedSteps;
void recordStep(RecoveryWriteStep step) { reachedSteps.push_back(step); }

TEST_F(RecoveryStoreTest, DeferredWritesSyncTheirBytesAndLeaveTheFolderToOneLaterSync) {
  auto first = open("first");
  auto second = open("second");
  reachedSteps.clear();
  // Installed after both stores are open, so that only the steps of the writes are recorded.
  setRecoveryWriteHookForTesting(&recordStep);
  first->writeDeferringFolderSync(0, Bytes{1}, std::nullopt);
  second->writeDeferringFolderSync(0, Bytes{2}, std::nullopt);
  // Copied before the list is cleared for the full write that follows.
  const std::vector<RecoveryWriteStep> deferred = reachedSteps;
  reachedSteps.clear();
  // Purpose 1 of this identity is still empty, so the write may pass no digest although purpose 0
  // is already stored.
  first->write(1, Bytes{3}, std::nullopt);
  const std::vector<RecoveryWriteStep> full = reachedSteps;
  // The hook is shared by the whole process; left in place, it would go on recording the writes of
  // later tests.
  setRecoveryWriteHookForTesting(nullptr);

  using Step = RecoveryWriteStep;
  // The order matters for a crash: the bytes are synced before the rename, so the final name does
  // not come to stand for unsynced content.
  const std::vector<Step> oneDeferred = {Step::kTemporaryCreated, Step::kTemporaryWritten,
                                         Step::kTemporarySynced, Step::kRenamed};
  std::vector<Step> twoDeferred = oneDeferred;
  twoDeferred.insert(twoDeferred.end(), oneDeferred.begin(), oneDeferred.end());
  // Eight steps in all, four for each store, with no folder sync among them.
  EXPECT_EQ(deferred, twoDeferred);
  std::vector<Step> oneFull = oneDeferred;
  oneFull.push_back(Step::kFolderSynced);
  // A full write is the same four steps followed by the folder sync, five in all.
  EXPECT_EQ(full, oneFull);

  // Deferred or not, a write is in place at once and keeps the compare-and-swap rule.
  EXPECT_EQ(first->read(0), Bytes{1});
  EXPECT_EQ(second->read(0), Bytes{2});
  // Refused because {1} is already stored, which the next line confirms is unchanged.
  EXPECT_EQ(errorOf([&] { first->writeDeferringFolderSync(0, Bytes{4}, std::nullopt); }), kChanged);
  EXPECT_EQ(first->read(0), Bytes{1});
  // Both stores lie in one root, so a single sync through either of them covers the renames of
  // both.
  EXPECT_NO_THROW(second->syncFolder());
}

// Six threads share one store and all claim to have seen {0}. The first write to get through
// changes the digest, so the other five must be refused: 1 + 5 = 6.
TEST_F(RecoveryStoreTest, RacingWritersOfOneDigestHaveOneWinner) {
  auto store = open();
  const Bytes base = {0};
  store->write(0, base, std::nullopt);
  std::atomic<int> wins = 0, refused = 0;
  std::vector<std::thread> writers;
  for (uint8_t i = 1; i <= 6; ++i) {
    // The loop variable is captured by value because it moves on while the thread runs; everything
    // else is shared by reference and outlives the threads, which are joined below.
    writers.emplace_back([&, i] {
      try {
        store->write(0, Bytes{i}, sha256Hex(base));
        ++wins;
      } catch (const Error& error) {
        // An error with another message is counted in neither total, so the two expectations below
        // would show it.
        if (error.what() == kChanged) ++refused;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(refused, 5);
}

TEST_F(RecoveryStoreTest, ChecksPurposesBudgetsAndCaps) {
  auto store = open();
  // The messages also fix the order of the checks: an empty payload for purpose 2 is refused for
  // its size, while one byte for purpose 2 is refused for its purpose.
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {"read purpose 2", [&] { store->read(2); }, "Invalid private payload purpose"},
      {"limited read purpose 2", [&] { store->read(2, 5); }, "Invalid private payload purpose"},
      {"limit 0", [&] { store->read(0, 0); }, "Invalid private recovery operation budget"},
      {"limit above cap", [&] { store->read(0, kRecoveryAnnotationsCap + 1); },
       "Invalid private recovery operation budget"},
      {"write purpose 2", [&] { store->write(2, Bytes{1}, std::nullopt); },
       "Invalid private payload purpose"},
      {"empty payload", [&] { store->write(0, Bytes{}, std::nullopt); },
       "Private recovery exceeds payload budget"},
      {"empty payload purpose 2", [&] { store->write(2, Bytes{}, std::nullopt); },
       "Private recovery exceeds payload budget"},
      {"16 MiB + 1", [&] { store->write(0, Bytes(kRecoveryAnnotationsCap + 1), std::nullopt); },
       "Private recovery exceeds payload budget"},
      {"40 MiB + 1", [&] { store->write(1, Bytes(kRecoverySyncJournalCap + 1), std::nullopt); },
       "Private recovery exceeds payload budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.action), c.message);
  }
  // Exactly at the caps, 16 MiB and 40 MiB, both payloads must still pass; the table above covers
  // one byte more.
  const Bytes annotations(kRecoveryAnnotationsCap, 0x33);
  const Bytes journal(kRecoverySyncJournalCap, 0x44);
  store->write(0, annotations, std::nullopt);
  store->write(1, journal, std::nullopt);
  EXPECT_EQ(store->read(0), annotations);
  EXPECT_EQ(store->read(1), journal);
  EXPECT_EQ(store->read(0, kRecoveryAnnotationsCap)->size(), kRecoveryAnnotationsCap);
  // The limit itself is valid, being below the cap of purpose 1, but the stored journal is one
  // byte larger. That is a different message from an invalid limit.
  EXPECT_EQ(errorOf([&] { store->read(1, kRecoverySyncJournalCap - 1); }),
            "Private recovery exceeds operation budget");
}

TEST_F(RecoveryStoreTest, RefusesPayloadFilesOutsideTheBudget) {
  auto store = open();
  // A file of zero bytes is an error, unlike a missing file, which reads as no payload.
  putFile(payloadPath(0), {});
  EXPECT_EQ(errorOf([&] { store->read(0); }), "Private recovery file exceeds budget");
  // limit 10 allows 10 + 64 KiB of sealed bytes.
  putFile(payloadPath(0), Bytes(10 + 65537, 'Q'));
  // The file has 65547 bytes where 65546 are allowed.
  EXPECT_EQ(errorOf([&] { store->read(0, 10); }), "Private recovery file exceeds budget");
  // With 65546 bytes the size is accepted, so the read gets as far as the header and fails there
  // instead.
  putFile(payloadPath(0), Bytes(10 + 65536, 'Q'));
  EXPECT_EQ(errorOf([&] { store->read(0, 10); }), "Private recovery format or context mismatch");
}

TEST_F(RecoveryStoreTest, HoldsItsIdentityExclusively) {
  auto first = open();
  // The lease also excludes a second store within the same process.
  EXPECT_EQ(errorOf([&] { open(); }), "Cannot access private recovery storage");
  auto other = open("another identity");
  other->write(0, Bytes{9}, std::nullopt);
  // Destroying the store gives its lease back; the other identity stays open and keeps its own.
  first.reset();
  auto second = open();
  // The payload written under the other identity does not show up here.
  EXPECT_FALSE(second->read(0));
  EXPECT_EQ(errorOf([&] { open("another identity"); }), "Cannot access private recovery storage");

  // Another process is refused as well.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must leave through _exit: returning would run the rest of the tests and remove the
    // scratch folder that the parent still uses.
    const std::string message = errorOf([&] { open(); });
    ::_exit(message == "Cannot access private recovery storage" ? 0 : 1);
  }
  // No status means that the child did not end, which is what a blocking lock instead of a refusal
  // would look like.
  const std::optional<int> status = talvo::testing::waitForChild(child);
  ASSERT_TRUE(status) << "the other process's refused opening did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The locations of a shared folder each hold their own lease, and while any of them lives the
// others are made in the folder it opened, even once that folder was moved away; after the last
// one went, the next location opens the folder at its path again.
TEST_F(RecoveryStoreTest, LocationsOfASharedFolderHoldTheirOwnLeasesInTheFolderTheyOpened) {
  const RecoveryBackendFactory locations = sharedFolderRecoveryFactory(root(), keys);
  const std::string stem = sha256Hex(kIdentity.data(), kIdentity.size());
  auto first = locations(kIdentity);
  EXPECT_EQ(errorOf([&] { locations(kIdentity); }), "Cannot access private recovery storage");
  // A store opened directly on the root competes for the same lease as the locations of the
  // factory.
  EXPECT_EQ(errorOf([&] { open(); }), "Cannot access private recovery storage");
  // Lengths 0 and 4097 lie just outside the accepted 1 to 4096.
  for (const std::string& identity : {std::string(), std::string(4097, 'i')}) {
    EXPECT_EQ(errorOf([&] { locations(identity); }), "Invalid private recovery identity or root");
  }

  const fs::path moved = scratch.path() / "moved";
  // Moved while first is alive, so the open folder and the path now part ways.
  fs::rename(root(), moved);
  auto second = locations("another identity");
  second->write(0, Bytes{4, 5}, std::nullopt);
  first->write(0, Bytes{6}, std::nullopt);
  // Neither write went by path, or the old root would have been made again.
  EXPECT_FALSE(fs::exists(root()));
  // payloadPath still points below the old root, so the file is looked up under the moved folder
  // by its stem.
  EXPECT_EQ(unsealRecoveryPayload(fileBytes(moved / (stem + ".sealed")), bytesOf(kIdentity), 0,
                                  keys.get()),
            (Bytes{6}));

  // Both have to go: either one alone would keep the moved folder in use.
  first.reset();
  second.reset();
  auto reopened = locations(kIdentity);
  // Empty, because the {6} written earlier stayed behind in the moved folder.
  EXPECT_FALSE(reopened->read(0));
  reopened->write(0, Bytes{7}, std::nullopt);
  EXPECT_EQ(open("third identity")->read(0), std::nullopt);
  EXPECT_TRUE(fs::exists(payloadPath(0)));

  // Making the factory does not check the root; the error comes when a location is asked for.
  const RecoveryBackendFactory badRoot = sharedFolderRecoveryFactory("relative/Quillary", keys);
  EXPECT_EQ(errorOf([&] { badRoot(kIdentity); }), "Invalid private recovery identity or root");
}

TEST_F(RecoveryStoreTest, RefusesBadRootsAndIdentities) {
  const fs::path base = scratch.path();
  // Roots must be absolute, below "/", and already in plain form: a trailing slash, ".", ".." or a
  // doubled slash is refused rather than normalised. The last two rows keep a good root and vary
  // the identity length.
  struct Case {
    fs::path root;
    std::string identity;
  } cases[] = {
      {"relative/Quillary", kIdentity},
      {"/", kIdentity},
      {base / "Quillary/", kIdentity},
      {base / "." / "Quillary", kIdentity},
      {base / "x" / ".." / "Quillary", kIdentity},
      {fs::path(base.string() + "//Quillary"), kIdentity},
      {base / "Quillary", ""},
      {base / "Quillary", std::string(4097, 'i')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.string());
    EXPECT_EQ(errorOf([&] { WindowsRecovery(c.root, c.identity, keys); }),
              "Invalid private recovery identity or root");
  }
  // The longest identity accepted, one byte below the last row of the table.
  EXPECT_NO_THROW(WindowsRecovery(base / "Quillary", std::string(4096, 'i'), keys));
  // Only the last folder of the path is created. A missing parent passes the check of the path's
  // form and fails on access instead.
  EXPECT_EQ(errorOf([&] { WindowsRecovery(base / "missing" / "Quillary", kIdentity, keys); }),
            "Cannot access private recovery storage");
}

TEST_F(RecoveryStoreTest, RefusesLinkedOrForeignFiles) {
  {
    // The inner scope ends the store, and with it the lease, so that the identity can be opened
    // again below.
    auto store = open();
    store->write(0, Bytes{1, 2}, std::nullopt);
  }
  const std::string stem = sha256Hex(kIdentity.data(), kIdentity.size());

  // A payload replaced by a link to an identical copy.
  fs::rename(payloadPath(0), root() / "copy");
  // The target would unseal without trouble, so the refusal can only come from the link itself.
  fs::create_symlink(root() / "copy", payloadPath(0));
  {
    // Opening succeeds because the payload is not examined until it is read or written.
    auto store = open();
    EXPECT_EQ(errorOf([&] { store->read(0); }), "Unsafe private recovery path");
    // The digest is the right one, so this does not fail the compare-and-swap rule: a write looks
    // at the stored file first and meets the link.
    EXPECT_EQ(errorOf([&] {
                store->write(0, Bytes{3}, sha256Hex(Bytes{1, 2}));
              }),
              "Unsafe private recovery path");
  }
  fs::remove(payloadPath(0));
  fs::create_directory(payloadPath(0));
  EXPECT_EQ(errorOf([&] { open()->read(0); }), "Unsafe private recovery path");
  fs::remove(payloadPath(0));

  // A linked lease, and a root that is a link or a file.
  fs::remove(root() / (stem + ".lease"));
  // Earlier openings left a real lease under this name, which is why it is removed before the link
  // is made.
  fs::create_symlink(root() / "copy", root() / (stem + ".lease"));
  EXPECT_EQ(errorOf([&] { open(); }), "Unsafe private recovery path");
  fs::create_directory_symlink(root(), scratch.path() / "linked-root");
  EXPECT_EQ(errorOf([&] { WindowsRecovery(scratch.path() / "linked-root", "x", keys); }),
            "Unsafe private recovery path");
  // An ordinary file where the folder should be is refused with the same message as a link.
  putFile(scratch.path() / "file-root", {1});
  EXPECT_EQ(errorOf([&] { WindowsRecovery(scratch.path() / "file-root", "x", keys); }),
            "Unsafe private recovery path");
}

TEST_F(RecoveryStoreTest, RefusesFilesOfOtherOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  {
    auto store = open("owned");
    store->write(0, Bytes{5}, std::nullopt);
    // Changed while the store is open, so ownership must be checked at each read and not only on
    // opening.
    ASSERT_EQ(::chown(payloadPath(0, "owned").c_str(), 4242, 4242), 0);
    EXPECT_EQ(errorOf([&] { store->read(0); }), "Unsafe private recovery path");
  }
  // With a foreign root even an identity that has no files yet is refused, already on opening.
  ASSERT_EQ(::chown(root().c_str(), 4242, 4242), 0);
  EXPECT_EQ(errorOf([&] { open("someone"); }), "Unsafe private recovery path");
}

TEST_F(RecoveryStoreTest, IgnoresOrphanTemporaries) {
  auto store = open();
  // The name has the form of a temporary left by an interrupted write. The store must neither take
  // it for the payload nor touch it.
  const std::string orphan = payloadPath(0).string() + ".tmp-0123456789abcdef0123456789abcdef";
  putFile(orphan, {'j', 'u', 'n', 'k'});
  EXPECT_FALSE(store->read(0));
  store->write(0, Bytes{7}, std::nullopt);
  EXPECT_EQ(store->read(0), Bytes{7});
  EXPECT_EQ(fileBytes(orphan), (Bytes{'j', 'u', 'n', 'k'}));
}

TEST_F(RecoveryStoreTest, UnreadablePayloadFailsWritesWithItsOwnMessage) {
  {
    auto store = open();
    store->write(0, Bytes{1}, std::nullopt);
  }
  const Bytes sealed = fileBytes(payloadPath(0));

  // Another user (another key): every write fails, and says why, leaving the file alone.
  keys = std::make_shared<FixedKey>(12);
  {
    auto store = open();
    const std::string why = "Windows could not open private recovery for this user";
    EXPECT_EQ(errorOf([&] { store->read(0); }), why);
    // The stored payload must be unsealed before its digest can be compared, so the key problem is
    // reported whether the digest is missing or correct.
    EXPECT_EQ(errorOf([&] { store->write(0, Bytes{2}, std::nullopt); }), why);
    EXPECT_EQ(errorOf([&] { store->write(0, Bytes{2}, sha256Hex(Bytes{1})); }), why);
    EXPECT_EQ(fileBytes(payloadPath(0)), sealed);
  }
  // A file of another identity copied into place.
  keys = std::make_shared<FixedKey>(11);
  // The sealed header names the context of the first identity, so under the file name of another
  // it is refused although key and digest are right.
  putFile(payloadPath(0, "stranger"), sealed);
  {
    auto store = open("stranger");
    EXPECT_EQ(errorOf([&] { store->write(0, Bytes{2}, sha256Hex(Bytes{1})); }),
              "Private recovery format or context mismatch");
  }
  // A key that cannot be had at all fails sealing of a first payload.
  keys->available = false;
  // Nothing is stored for this identity, so there is nothing to open first; the failure comes from
  // sealing and has the other message.
  EXPECT_EQ(errorOf([&] { open("fresh")->write(0, Bytes{2}, std::nullopt); }),
            "Windows could not protect private recovery");
  EXPECT_FALSE(fs::exists(payloadPath(0, "fresh")));
  // Lease and payload for each of the first two identities make four; "fresh" adds only a lease,
  // as its payload was never written.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), {}), 5);  // leases and payloads
}

// A device that fills up: the write says so, and what was stored stays whole until a write
// fits again. The child process gets a file system of 64 KiB in a mount namespace of its own.
TEST_F(RecoveryStoreTest, AWriteWithoutRoomSaysSoAndKeepsTheStoredPayload) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The new namespace is made private before the mount, so the small file system stays invisible
    // to the parent. Where the process may not do this, exit code 77 tells the parent to skip.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", scratch.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77);
    }
    int outcome = 0;
    // Every exception is caught here, so that the child reaches _exit and does not unwind into the
    // test runner.
    try {
      auto store = open();
      const Bytes small(1000, 'a');
      store->write(0, small, std::nullopt);
      // 200000 bytes cannot fit in 65536, and the digest is correct, so lack of room is the only
      // reason to refuse.
      const std::string refused = errorOf(
          [&] { store->write(0, Bytes(200000, 'b'), sha256Hex(small.data(), small.size())); });
      size_t temporaries = 0;
      for (const auto& entry : fs::directory_iterator(root())) {
        temporaries += entry.path().filename().string().find(".tmp-") != std::string::npos;
      }
      // Sealing adds 100 bytes, so the old file of 1100 and the new one of 2100 fit side by side
      // while the old one is being replaced.
      const Bytes later(2000, 'c');
      if (refused != "Device out of space for private recovery") {
        outcome = 1;
      } else if (store->read(0) != small) {
        outcome = 2;
      } else if (temporaries != 0) {
        outcome = 3;
      } else {
        const std::string again =
            errorOf([&] { store->write(0, later, sha256Hex(small.data(), small.size())); });
        // Running an empty action gives the text that errorOf returns for success, so the literal
        // need not be repeated here.
        if (again != errorOf([] {}) || store->read(0) != later) {
          std::fprintf(stderr, "write after room came back: %s\n", again.c_str());
          outcome = 4;
        }
      }
    } catch (...) {
      outcome = 5;
    }
    ::_exit(outcome);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Checked before the expectation below, which would otherwise report the missing namespace as a
  // failure.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small file system here";
  // 1: another message, 2: the stored payload changed, 3: a temporary was left, 4: no write
  // after room came back, 5: something else threw.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillary::desktop
