/*
 * Tests the sealed payload format and the key file that protects it. The sealing tests pass bytes
 * through seal and unseal with in-memory keys, check them against a separate OpenSSL writer, and
 * alter one part of a blob at a time to see which check refuses it. The key file tests work in
 * real folders: a first loadKey creates the key, the test then changes the file or its folder, and
 * a further loadKey must keep, replace or retire the key. Results are often confirmed through a
 * second provider, which knows only what is on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "desktop/sealing.h"
#include "desktop/sha256.h"
#include "desktop/tests/recovery_test_support.h"

namespace quillary::desktop {
namespace {

using testing_support::bytesOf;
using testing_support::errorOf;
using testing_support::FixedKey;
using testing_support::ScratchFolder;
using Bytes = std::vector<uint8_t>;

// The fixed digests in the context test belong to this text, so changing it means changing them.
const std::string kSealIdentity = "document-1";

// Fills in the usual identity, so that a test names one only when the identity is what it varies.
Bytes seal(const Bytes& plaintext, uint32_t purpose, RecoveryKeyProvider& keys,
           const std::string& identity = kSealIdentity) {
  return sealRecoveryPayload(plaintext, bytesOf(identity), purpose, &keys);
}

Bytes unseal(const Bytes& sealed, uint32_t purpose, RecoveryKeyProvider& keys,
             const std::string& identity = kSealIdentity) {
  return unsealRecoveryPayload(sealed, bytesOf(identity), purpose, &keys);
}

// An independent writer of the sealed format: "QLRWIN01", context, nonce, AES-256-GCM
// ciphertext and tag with the context as associated data.
Bytes sealByHand(const std::array<uint8_t, 32>& key, const std::string& context,
                 const Bytes& plaintext) {
  // 72 bytes of header (8 of magic, 64 of context), 12 of nonce, the ciphertext at the length of
  // the plaintext, and 16 of tag: 1000 bytes become 1100.
  Bytes out(72 + 12 + plaintext.size() + 16);
  std::memcpy(out.data(), "QLRWIN01", 8);
  // Reads 64 characters, so the context must be at least that long; recoveryContext returns
  // exactly 64.
  std::memcpy(out.data() + 8, context.data(), 64);
  uint8_t* nonce = out.data() + 72;
  // A fixed nonce is enough for a test file, since the reader takes the nonce from the blob.
  for (uint8_t i = 0; i < 12; ++i) nonce[i] = i + 1;
  uint8_t* cipherText = nonce + 12;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce);
  // Without an output buffer, EVP treats the input as associated data: covered by the tag but not
  // encrypted. It has to come before the plaintext.
  EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(context.data()), 64);
  EVP_EncryptUpdate(ctx, cipherText, &n, plaintext.data(), static_cast<int>(plaintext.size()));
  // GCM adds no bytes here, but the tag can be fetched only after this call.
  EVP_EncryptFinal_ex(ctx, cipherText + plaintext.size(), &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, cipherText + plaintext.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST(RecoveryContext, IsFixedPerIdentityAndPurpose) {
  // Pinned values: the context is stored in each sealed file and compared on opening, so a
  // different derivation would make existing files unreadable.
  EXPECT_EQ(recoveryContext(bytesOf(kSealIdentity), 0),
            "6d0b27090c22319207ffcb1c971e0f92bff1cc72a56a7796890929dc5362fbb0");
  EXPECT_EQ(recoveryContext(bytesOf(kSealIdentity), 1),
            "29f5a1b4ea0f6e43a0499db0d97441b2ce99f5ba648f49b5f88edfd126194fa2");
  // The longest identity allowed; the result is 64 characters whatever the input length.
  EXPECT_EQ(recoveryContext(bytesOf(std::string(4096, 'x')), 0).size(), 64u);
  EXPECT_EQ(errorOf([] { recoveryContext({}, 0); }), "Invalid private recovery context");
  EXPECT_EQ(errorOf([] { recoveryContext(bytesOf(std::string(4097, 'x')), 0); }),
            "Invalid private recovery context");
  EXPECT_EQ(errorOf([] { recoveryContext(bytesOf(kSealIdentity), 2); }),
            "Invalid recovery payload purpose");
}

TEST(Sealing, RoundTripsWithLayoutAndFreshNonce) {
  FixedKey keys(1);
  // The zero byte and 255 show that the payload is handled as raw bytes and not as text.
  const Bytes plaintext = {'s', 'n', 'a', 'p', 0, 255};
  for (uint32_t purpose : {0u, 1u}) {
    SCOPED_TRACE(purpose);
    const Bytes first = seal(plaintext, purpose, keys);
    const Bytes second = seal(plaintext, purpose, keys);
    // For these six bytes the total is 106.
    ASSERT_EQ(first.size(), 72 + 12 + plaintext.size() + 16);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 8), "QLRWIN01");
    EXPECT_EQ(std::string(first.begin() + 8, first.begin() + 72),
              recoveryContext(bytesOf(kSealIdentity), purpose));
    // Bytes 72 to 83 hold the nonce. Two seals under one key must differ there, because GCM loses
    // its protection when a nonce is repeated.
    EXPECT_NE(Bytes(first.begin() + 72, first.begin() + 84),
              Bytes(second.begin() + 72, second.begin() + 84));
    EXPECT_EQ(unseal(first, purpose, keys), plaintext);
    EXPECT_EQ(unseal(second, purpose, keys), plaintext);
  }
}

TEST(Sealing, OpensAnIndependentlyWrittenFile) {
  FixedKey keys(3);
  const std::string context = recoveryContext(bytesOf(kSealIdentity), 0);
  const Bytes plaintext(1000, 0x42);
  // Proves that unseal reads the format as described, and not merely whatever seal happens to
  // write.
  EXPECT_EQ(unseal(sealByHand(keys.key, context, plaintext), 0, keys), plaintext);
  // Sizes outside 1..cap that only a foreign writer could produce.
  EXPECT_EQ(errorOf([&] { unseal(sealByHand(keys.key, context, {}), 0, keys); }),
            "Invalid recovered snapshot size");
  // The blob is only 100 bytes longer than this, well within the 64 KiB allowed on top of the cap,
  // so it passes the length check and decrypts; the size of the plaintext is what refuses it.
  const Bytes overCap(kRecoveryAnnotationsCap + 1, 7);
  EXPECT_EQ(errorOf([&] { unseal(sealByHand(keys.key, context, overCap), 0, keys); }),
            "Invalid recovered snapshot size");
}

TEST(Sealing, RefusesFilesOfAnotherContextBeforeDecrypting) {
  FixedKey keys(5);
  const Bytes sealed = seal({1, 2, 3}, 0, keys);
  Bytes contextChanged = sealed;
  // Index 40 lies within the context, which spans 8 to 71. Picking another hex digit keeps the
  // header well-formed but wrong.
  contextChanged[40] = contextChanged[40] == 'a' ? 'b' : 'a';
  Bytes magicChanged = sealed;
  // The last character of the magic, normally '1'.
  magicChanged[7] = '2';
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t purpose;
    std::string identity;
  } cases[] = {
      {"other purpose", sealed, 1, kSealIdentity},
      {"other identity", sealed, 0, "document-2"},
      {"context byte", contextChanged, 0, kSealIdentity},
      {"magic", magicChanged, 0, kSealIdentity},
      {"header only", Bytes(sealed.begin(), sealed.begin() + 72), 0, kSealIdentity},
      {"above cap + 64 KiB",
       [&] {
         Bytes big = sealed;
         // One byte above the largest blob accepted for purpose 0, which is the cap plus 65536;
         // the header at its front is still correct.
         big.resize(kRecoveryAnnotationsCap + 65537);
         return big;
       }(),
       0, kSealIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so that the count below belongs to this case alone.
    keys.loads = 0;
    EXPECT_EQ(errorOf([&] { unseal(c.bytes, c.purpose, keys, c.identity); }),
              "Private recovery format or context mismatch");
    // The key was never asked for, so the refusal came from the header or the length, before any
    // decryption.
    EXPECT_EQ(keys.loads, 0);
  }
}

TEST(Sealing, RefusesDamagedBlobsAndOtherKeys) {
  FixedKey keys(7);
  const Bytes sealed = seal({1, 2, 3, 4, 5}, 0, keys);
  FixedKey otherUser(8);
  // Same seed as the good provider, so availability is the only difference.
  FixedKey noKey(7);
  noKey.available = false;
  // The stored context rewritten to another identity's: the header then matches, but the
  // context is bound into the tag.
  Bytes relabelled = sealed;
  // Unsealing as "document-2" gets past the header comparison and fails on the tag.
  const std::string otherContext = recoveryContext(bytesOf("document-2"), 0);
  std::memcpy(relabelled.data() + 8, otherContext.data(), 64);
  struct Case {
    const char* name;
    Bytes bytes;
    // A reference, because the cases share providers; these must outlive the table.
    RecoveryKeyProvider& keys;
    std::string identity;
  } cases[] = {
      {"nonce byte",
       [&] {
         Bytes b = sealed;
         // The first byte of the nonce.
         b[72] ^= 1;
         return b;
       }(),
       keys, kSealIdentity},
      {"ciphertext byte",
       [&] {
         Bytes b = sealed;
         // The ciphertext of five bytes spans 84 to 88, so this hits its third byte; the tag
         // follows from 89 to 104.
         b[86] ^= 1;
         return b;
       }(),
       keys, kSealIdentity},
      {"tag byte",
       [&] {
         Bytes b = sealed;
         b.back() ^= 1;
         return b;
       }(),
       keys, kSealIdentity},
      {"short blob", Bytes(sealed.begin(), sealed.begin() + 90), keys, kSealIdentity},
      {"another user's key", sealed, otherUser, kSealIdentity},
      {"key unavailable", sealed, noKey, kSealIdentity},
      {"relabelled context", relabelled, keys, "document-2"},
  };
  // The short blob of 90 bytes has a full header but only 18 bytes after it, where nonce and tag
  // alone need 28. It counts as damaged, not as a foreign format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage, a wrong key and a missing key all give one message, so a caller cannot tell them
    // apart by the text.
    EXPECT_EQ(errorOf([&] { unseal(c.bytes, 0, c.keys, c.identity); }),
              "Windows could not open private recovery for this user");
  }
  // No provider at all is treated like a provider that has no key.
  EXPECT_EQ(errorOf([&] { unsealRecoveryPayload(sealed, bytesOf(kSealIdentity), 0, nullptr); }),
            "Windows could not open private recovery for this user");
}

TEST(Sealing, EnforcesPlaintextCapsBeforeTheKeyIsUsed) {
  FixedKey keys(9);
  const Bytes atCap(kRecoveryAnnotationsCap, 1);
  // A payload of exactly the cap must survive the round trip.
  EXPECT_EQ(unseal(seal(atCap, 0, keys), 0, keys).size(), kRecoveryAnnotationsCap);
  keys.loads = 0;
  // One byte over the cap for each purpose, and the empty payload, which is outside the range as
  // well.
  for (auto [purpose, size] :
       {std::pair{0u, kRecoveryAnnotationsCap + 1}, std::pair{1u, kRecoverySyncJournalCap + 1},
        std::pair{0u, size_t{0}}}) {
    const Bytes plaintext(size, 1);
    // The binding is copied into the lambda under its own name, as structured bindings are not
    // ordinary variables to capture.
    EXPECT_EQ(errorOf([&, purpose = purpose] { seal(plaintext, purpose, keys); }),
              "Private recovery exceeds snapshot budget");
  }
  // All three sizes were refused without a load.
  EXPECT_EQ(keys.loads, 0);
  EXPECT_EQ(errorOf([&] { seal({1}, 2, keys); }), "Invalid recovery payload purpose");
  // A single byte is no valid blob either, so this message shows that the purpose is checked
  // before the format.
  EXPECT_EQ(errorOf([&] { unseal({1}, 2, keys); }), "Invalid recovery payload purpose");
  keys.available = false;
  EXPECT_EQ(errorOf([&] { seal({1}, 0, keys); }), "Windows could not protect private recovery");
  EXPECT_EQ(errorOf([] { sealRecoveryPayload(Bytes{1}, bytesOf(kSealIdentity), 0, nullptr); }),
            "Windows could not protect private recovery");
}

TEST(RecoveryKeyFile, CreatesOnePrivateKeyAndKeepsIt) {
  ScratchFolder scratch;
  // Neither level exists yet; loading the key has to create both.
  const auto folder = scratch.path() / "Talvo" / "keys";
  std::array<uint8_t, 32> first{}, second{}, other{};
  // Each load uses a new provider, so the second can agree with the first only through the file.
  ASSERT_TRUE(RecoveryKeyFile(folder).loadKey(first));
  ASSERT_TRUE(RecoveryKeyFile(folder).loadKey(second));
  EXPECT_EQ(first, second);
  // An array still at its initial zeros would mean that loadKey reported success without filling
  // it.
  EXPECT_NE(first, (std::array<uint8_t, 32>{}));
  // Another folder gets another key, so the key does not simply follow from the user or the
  // machine.
  ASSERT_TRUE(RecoveryKeyFile(scratch.path() / "elsewhere").loadKey(other));
  EXPECT_NE(first, other);

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "recovery.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Just the 32 raw key bytes, with no header around them.
  EXPECT_EQ(info.st_size, 32);
  // Nothing but the key is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(RecoveryKeyFile, AKeyFileThatCannotBeUsedIsReplacedAndKeptAside) {
  ScratchFolder scratch;
  using Key = std::array<uint8_t, 32>;
  struct Row {
    const char* name;
    // Damages the key file in one way, after the key has been created and read once.
    std::function<void(const std::filesystem::path& folder)> spoil;
    const char* aside;  // the mark the old key is kept under
  };
  // A key that others could read is still intact and is set aside as retired, so files sealed with
  // it can be opened. The other rows leave something that cannot be relied on as the user's key
  // and is set aside as unusable.
  const Row rows[] = {
      {"readable by others",
       [](const auto& folder) { ::chmod((folder / "recovery.key").c_str(), 0644); }, ".retired-"},
      {"one byte short",
       [](const auto& folder) { ::truncate((folder / "recovery.key").c_str(), 31); }, ".unusable-"},
      {"of another owner",
       [](const auto& folder) {
         // Changing the owner takes root privileges.
         ASSERT_EQ(::chown((folder / "recovery.key").c_str(), 65534, 65534), 0);
       },
       ".unusable-"},
      {"a link to a key",
       [](const auto& folder) {
         // The link leads to the intact key, so the link itself is the reason for the refusal.
         std::filesystem::rename(folder / "recovery.key", folder / "real.key");
         std::filesystem::create_symlink(folder / "real.key", folder / "recovery.key");
       },
       ".unusable-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A folder of its own for each row, so that the files counted below come from this row alone.
    const auto folder = scratch.path() / row.name;
    Key first{}, second{}, third{};
    ASSERT_TRUE(RecoveryKeyFile(folder).loadKey(first));
    row.spoil(folder);
    ASSERT_TRUE(RecoveryKeyFile(folder).loadKey(second));
    EXPECT_NE(first, second);
    // The replacement must be lasting: a further provider finds it and does not replace it again.
    ASSERT_TRUE(RecoveryKeyFile(folder).loadKey(third));
    EXPECT_EQ(second, third);
    struct stat info {};
    // lstat does not follow links, so a link left in place would show here.
    ASSERT_EQ(::lstat((folder / "recovery.key").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The mark is followed by a varying ending, hence the comparison by prefix.
      if (entry.path().filename().string().starts_with(std::string("recovery.key") + row.aside)) {
        ++kept;
        // Nobody else can read a retired key any longer.
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        // This file had been opened up to mode 0644, so its permissions must have been tightened
        // when it was set aside.
        if (std::string(row.aside) == ".retired-") EXPECT_EQ(info.st_mode & 0777, 0600u);
      }
    }
    EXPECT_EQ(kept, 1u);
    // Without sealed folders to read, a retired key stays available to unseal with.
    const std::vector<RecoveryKey> retired = RecoveryKeyFile(folder).loadRetiredKeys();
    // Only keys under the retired mark are offered for unsealing; unusable ones stay on disk but
    // are not returned.
    EXPECT_EQ(retired.size(), std::string(row.aside) == ".retired-" ? 1u : 0u);
    if (!retired.empty()) EXPECT_EQ(retired[0], first);
  }

  // An open folder of the user is closed and its key kept.
  const auto open = scratch.path() / "open";
  Key before{}, after{};
  ASSERT_TRUE(RecoveryKeyFile(open).loadKey(before));
  ::chmod(open.c_str(), 0755);
  // Loose permissions on the folder are corrected while the key in it stays; loose permissions on
  // the key file itself led to a new key above.
  ASSERT_TRUE(RecoveryKeyFile(open).loadKey(after));
  EXPECT_EQ(before, after);
  struct stat info {};
  ASSERT_EQ(::stat(open.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder that is a link, or another user's, is not the user's key folder.
  Key key{};
  // The target is still a good folder at this point, so the link is what gets refused. The change
  // of owner has to come after this check.
  std::filesystem::create_directory_symlink(open, scratch.path() / "folder-link");
  EXPECT_FALSE(RecoveryKeyFile(scratch.path() / "folder-link").loadKey(key));
  ASSERT_EQ(::chown(open.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(RecoveryKeyFile(open).loadKey(key));
  EXPECT_FALSE(RecoveryKeyFile("relative/keys").loadKey(key));
}

// A provider keeps its key loaded once the key file has stood unchanged; whatever then
// happens to the file or its folder is seen at the next load, as a new provider would see it.
TEST(RecoveryKeyFile, AKeyKeptLoadedFollowsEveryChangeToItsFileAndFolder) {
  ScratchFolder scratch;
  using Key = std::array<uint8_t, 32>;
  // Bytes 200 down to 169, a known key, so a test can tell whether a provider returned what is in
  // the file.
  const Key written = [] {
    Key bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(200 - i);
    return bytes;
  }();
  // With no flags the existing file is overwritten without being truncated: it keeps its identity
  // and its length of 32, and only the content and times change.
  const auto writeKey = [&](const std::filesystem::path& path, int flags) {
    const int file = ::open(path.c_str(), O_WRONLY | flags, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, written.data(), written.size()), ssize_t(written.size()));
    ::close(file);
  };
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> change;
    bool becomesWritten;  // the key is then the bytes written
    // How many retired keys the provider must report after the change; only the exposed key
    // counts.
    size_t retired;
  };
  const Row rows[] = {
      {"written over in place",
       [&](const auto& folder) { writeKey(folder / "recovery.key", 0); }, true, 0},
      {"replaced by another file",
       [&](const auto& folder) {
         // Built beside the key and renamed over it, so the name now leads to a different file.
         writeKey(folder / "next", O_CREAT | O_EXCL);
         std::filesystem::rename(folder / "next", folder / "recovery.key");
       },
       true, 0},
      {"readable by others",
       [](const auto& folder) { ::chmod((folder / "recovery.key").c_str(), 0644); }, false, 1},
      {"removed", [](const auto& folder) { std::filesystem::remove(folder / "recovery.key"); },
       false, 0},
      {"a link to a key",
       [](const auto& folder) {
         std::filesystem::rename(folder / "recovery.key", folder / "real.key");
         std::filesystem::create_symlink(folder / "real.key", folder / "recovery.key");
       },
       false, 0},
      {"its folder moved away",
       [&](const auto& folder) {
         // Nothing remains at the path, so the provider must start a new key there instead of
         // returning the one it holds.
         std::filesystem::rename(folder, scratch.path() / "moved");
       },
       false, 0},
  };
  struct Kept {
    std::unique_ptr<RecoveryKeyFile> provider;
    Key first{};
  };
  // All providers are made before the pause, so that one wait serves every row.
  std::vector<Kept> kept;
  for (const Row& row : rows) {
    kept.push_back({std::make_unique<RecoveryKeyFile>(scratch.path() / row.name)});
    ASSERT_TRUE(kept.back().provider->loadKey(kept.back().first));
  }
  // Long enough for the files to count as settled, so that the next loads keep the keys.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  for (Kept& each : kept) {
    Key again{};
    // Two loads: both must return the first key, whether it comes from the file or from memory.
    ASSERT_TRUE(each.provider->loadKey(again));
    ASSERT_TRUE(each.provider->loadKey(again));
    ASSERT_EQ(again, each.first);
    ASSERT_TRUE(each.provider->loadRetiredKeys().empty());
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const auto folder = scratch.path() / row.name;
    row.change(folder);
    Key after{}, truth{};
    // The long-lived provider goes first, so it has to notice the change itself. A new provider
    // asked earlier would already have repaired the folder for it.
    ASSERT_TRUE(kept[i].provider->loadKey(after));
    EXPECT_NE(after, kept[i].first);
    if (row.becomesWritten) EXPECT_EQ(after, written);
    EXPECT_EQ(kept[i].provider->loadRetiredKeys().size(), row.retired);
    // The new provider has nothing in memory, so it tells what the disk now holds.
    ASSERT_TRUE(RecoveryKeyFile(folder).loadKey(truth));
    EXPECT_EQ(after, truth);
  }
}

// Files sealed under a key that others could read are sealed again under its successor, and
// the exposed key is removed once none needs it; a file whose store is open waits for it.
TEST(RecoveryKeyFile, AnExposedKeyProtectsNothingOnceItsFilesAreSealedAgain) {
  ScratchFolder scratch;
  const auto keys = scratch.path() / "keys";
  const auto sealedFolder = scratch.path() / "Quillary-test";
  std::filesystem::create_directories(sealedFolder);
  // The callback names the folders with sealed files, which the provider needs in order to seal
  // them again after a change of key.
  auto provider = std::make_shared<RecoveryKeyFile>(
      keys, [&] { return std::vector<std::filesystem::path>{sealedFolder}; });
  const std::string identity = "member:document";
  const Bytes notes{'n', 'o', 't', 'e', 's'};
  const Bytes journal{'j'};
  const std::string stem = sha256Hex(identity.data(), identity.size());
  // Writes the sealed file directly under the name a store would use, without taking the lease.
  const auto write = [&](const char* suffix, const Bytes& plaintext, uint32_t purpose) {
    const Bytes sealed = sealRecoveryPayload(plaintext, bytesOf(identity), purpose, provider.get());
    std::ofstream(sealedFolder / (stem + suffix), std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
  };
  const auto read = [&](const char* suffix) {
    std::ifstream in(sealedFolder / (stem + suffix), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  write(".sealed", notes, kRecoveryAnnotations);
  write(".sync", journal, kRecoverySyncJournal);
  // The seed does not matter, since the key is overwritten at once. Holding the old key in a
  // separate provider lets the test try it alone at the end.
  FixedKey exposed(0);
  ASSERT_TRUE(provider->loadKey(exposed.key));
  ::chmod((keys / "recovery.key").c_str(), 0644);

  // The store is open: its lease is held, so only its reader can seal the file again.
  const int lease = ::open((sealedFolder / (stem + ".lease")).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lease, 0);
  // An exclusive lock on the lease is what marks the store as open.
  ASSERT_EQ(::flock(lease, LOCK_EX), 0);
  FixedKey fresh(0);
  // Replaces the exposed key, but the locked lease keeps this load from sealing the files again.
  ASSERT_TRUE(provider->loadKey(fresh.key));
  EXPECT_NE(fresh.key, exposed.key);
  // Kept because both files still depend on it.
  EXPECT_EQ(provider->loadRetiredKeys().size(), 1u);
  bool retired = false;
  // The current key does not fit this file, so the retired one is tried; the flag reports that, so
  // a reader knows the file should be sealed again.
  EXPECT_EQ(unsealRecoveryPayload(read(".sealed"), bytesOf(identity), kRecoveryAnnotations,
                                  provider.get(), &retired),
            notes);
  EXPECT_TRUE(retired);
  ::close(lease);

  // With the lease free, this load seals both files under the new key and drops the retired one.
  ASSERT_TRUE(provider->loadKey(fresh.key));
  EXPECT_TRUE(provider->loadRetiredKeys().empty());
  for (const auto& [suffix, plaintext, purpose] :
       {std::tuple{".sealed", notes, kRecoveryAnnotations},
        std::tuple{".sync", journal, kRecoverySyncJournal}}) {
    SCOPED_TRACE(suffix);
    // Opens with the new key alone, as this provider has no retired keys to fall back on.
    EXPECT_EQ(unsealRecoveryPayload(read(suffix), bytesOf(identity), purpose, &fresh), plaintext);
    // The old key no longer opens either file, so whoever copied it can read nothing from the
    // folder as it now stands.
    EXPECT_EQ(errorOf([&, suffix = suffix, purpose = purpose] {
                unsealRecoveryPayload(read(suffix), bytesOf(identity), purpose, &exposed);
              }),
              "Windows could not open private recovery for this user");
  }
  // Only recovery.key remains; the file of the retired key is gone, not just unlisted.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(keys)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(RecoveryKeyFile, DefaultKeyLivesUnderTheDataHome) {
  ScratchFolder scratch;
  // The environment belongs to the whole process, so both variables are saved here and put back at
  // the end.
  const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::array<uint8_t, 32> key{};
  ::setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
  ASSERT_TRUE(defaultRecoveryKeyProvider()->loadKey(key));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "Talvo" / "keys" / "recovery.key"));
  // A relative data home is not one: the home folder's default is used instead.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", (scratch.path() / "home").c_str(), 1);
  ASSERT_TRUE(defaultRecoveryKeyProvider()->loadKey(key));
  EXPECT_TRUE(
      std::filesystem::exists(scratch.path() / "home/.local/share/Talvo/keys/recovery.key"));
  ::unsetenv("HOME");
  // With a relative data home and no home folder there is no place for a key, so no provider is
  // returned at all.
  EXPECT_EQ(defaultRecoveryKeyProvider(), nullptr);
  // An empty saved value stands for an unset variable, so it is unset again and not set to an
  // empty string.
  saved.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  // If HOME was not set before, nothing is needed, as it was unset above.
  if (!savedHome.empty()) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace quillary::desktop
