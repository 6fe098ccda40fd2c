#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "document/desktop_document_state.h"
#include "document/tests/desktop_session_test_support.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::desktop::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUnavailableLocal =
    "Selected local recovery is unavailable; original notes were preserved";

TEST(DesktopSessionIdentity, TextAndPartRules) {
  const std::string digest = sha256Hex("source", 6);
  const std::string longest(512, 'p');
  const std::string branch = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  struct Row {
    DesktopSessionIdentityParts parts;
    std::string expected;  // the text, or the error
  };
  const std::vector<Row> rows = {
      {{"a", "bc", "d", ""}, "quillary-desktop-v2:1:a:2:bc:1:d:" + digest},
      {{"a", longest, "d", ""}, "quillary-desktop-v2:1:a:512:" + longest + ":1:d:" + digest},
      {{"app", "\xC3\xA9", "d", ""}, "quillary-desktop-v2:3:app:2:\xC3\xA9:1:d:" + digest},
      {{"a", "b", "c:d", branch},
       "quillary-desktop-v2:1:a:1:b:3:c:d:" + digest + ":recovery:" + branch},
      {{std::string(513, 'p'), "b", "c", ""}, "Invalid desktop session identity"},
      {{"a", std::string(513, 'p'), "c", ""}, "Invalid desktop session identity"},
      {{"a", "b", std::string(513, 'p'), ""}, "Invalid desktop session identity"},
      {{"", "b", "c", ""}, "Invalid desktop session identity"},
      {{"a", "", "c", ""}, "Invalid desktop session identity"},
      {{"a", "b", "", ""}, "Invalid desktop session identity"},
      {{std::string("a\0b", 3), "b", "c", ""}, "Invalid desktop session identity"},
      {{"a", std::string("\0", 1), "c", ""}, "Invalid desktop session identity"},
      {{"a", "b", std::string("c\0", 2), ""}, "Invalid desktop session identity"},
      {{"a", "b", "c", "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B"}, "Invalid recovery branch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected.substr(0, 60));
    std::string text;
    const std::string error = errorOf([&] { text = desktopSessionIdentity(row.parts, digest); });
    EXPECT_EQ(error == "no error" ? text : error, row.expected);
  }
}

TEST(DesktopSessionIdentity, OpeningBudgetLimits) {
  struct Row {
    size_t pdf;
    size_t snapshot;
    bool accepted;
  };
  const Row rows[] = {
      {0, 0, false},       {1, 0, true},         {536870912, 0, true},        {536870913, 0, false},
      {1, 16777216, true}, {1, 16777217, false}, {536870912, 16777216, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.pdf) + " " + std::to_string(row.snapshot));
    EXPECT_EQ(errorOf([&] { checkDesktopOpeningBudget(row.pdf, row.snapshot); }),
              row.accepted ? "no error" : "Desktop opening budget exceeded");
  }
}

using DesktopSessionOpen = DesktopSessionTest;

TEST_F(DesktopSessionOpen, BudgetIsCheckedBeforeAnyLocationOpens) {
  EXPECT_EQ(
      errorOf([&] { DesktopSession(Bytes{}, parts, factory(), {}, false, false, "", false); }),
      "Desktop opening budget exceeded");
  const Bytes oversized(16777217, 0);
  EXPECT_EQ(errorOf([&] { open(oversized); }), "Desktop opening budget exceeded");
  const DesktopSessionIdentityParts badPart{"talvo", "", "document-1", ""};
  EXPECT_EQ(errorOf([&] { open({}, false, false, false, &badPart); }),
            "Invalid desktop session identity");
  EXPECT_TRUE(names.empty());
}

TEST_F(DesktopSessionOpen, ChoosesTheOpeningSnapshot) {
  const Bytes local = snapshotWithPens(1);
  const Bytes initial = snapshotWithPens(2);
  struct Row {
    const char* name;
    bool storeLocal;
    bool giveInitial;
    bool requireLocal;
    bool preview;
    std::string error;
    std::string_view restoredFrom;
    uint32_t pens;
  };
  const std::vector<Row> rows = {
      {"nothing", false, false, false, false, "", "new", 0},
      {"initial only", false, true, false, false, "", "remote", 2},
      {"local wins", true, true, false, false, "", "local", 1},
      {"local required and stored", true, false, true, false, "", "local", 1},
      {"local required, none stored", false, true, true, false, kUnavailableLocal, "", 0},
      {"preview ignores local", true, true, false, true, "", "remote", 2},
      {"preview cannot require local", true, true, true, true, kUnavailableLocal, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clearRecovery();
    if (row.storeLocal) store()->write(kRecoveryAnnotations, local, std::nullopt);
    std::unique_ptr<DesktopSession> session;
    const std::string error = errorOf([&] {
      session = open(row.giveInitial ? initial : Bytes{}, row.preview, false, row.requireLocal);
    });
    if (!row.error.empty()) {
      EXPECT_EQ(error, row.error);
      // Nothing stored was touched and the lease is free again.
      EXPECT_EQ(stored(), row.storeLocal ? std::optional<Bytes>(local) : std::nullopt);
      continue;
    }
    ASSERT_EQ(error, "no error");
    EXPECT_EQ(kRestoredFromWords.at(session->restoredFrom()), row.restoredFrom);
    EXPECT_TRUE(holdsSerialPens(session->document(), row.pens));
    EXPECT_EQ(session->lastDigest(), row.restoredFrom == "local"
                                         ? std::optional<std::string>(sha256Hex(local))
                                         : std::nullopt);
    EXPECT_EQ(session->saveState(), kSaveStateSaved);
    EXPECT_EQ(session->readOnlyPreview(), row.preview);
    // A preview opens no location at all, so it takes no lease.
    EXPECT_EQ(names.size(), row.preview ? 0u : 1u);
    if (row.preview) {
      EXPECT_NO_THROW(store());
    }
  }
}

TEST_F(DesktopSessionOpen, AdapterMustExistUnlessPreviewing) {
  const RecoveryBackendFactory none;
  const RecoveryBackendFactory empty = [](const std::string&) {
    return std::unique_ptr<RecoveryBackend>();
  };
  for (const RecoveryBackendFactory* backends : {&none, &empty}) {
    EXPECT_EQ(
        errorOf([&] { DesktopSession(Bytes(pdf), parts, *backends, {}, false, false, "", false); }),
        "Private recovery adapter unavailable");
    DesktopSession preview(Bytes(pdf), parts, *backends, {}, true, false, "", false);
    EXPECT_TRUE(preview.isOpen());
  }
}

TEST_F(DesktopSessionOpen, OpensSuspendedWhenAsked) {
  auto session = open({}, false, true);
  EXPECT_TRUE(session->accessSuspended());
  EXPECT_EQ(errorOf([&] { session->document(); }), "Document access suspended");
  session->setAccessSuspended(false);
  EXPECT_FALSE(session->document().accessSuspended());
}

TEST_F(DesktopSessionOpen, AStoredPayloadThatDoesNotDecodeFailsTheOpeningAndStays) {
  const Bytes valid = snapshotWithPens(1);
  const Bytes truncated(valid.begin(), valid.end() - 7);
  const Bytes foreign = [&] {
    const Bytes other = makeBlankPdf(3);
    const std::vector<PageSize> sizes{{612, 792}, {612, 792}, {612, 792}};
    return snapshotOf(other, pagesFor(other, sizes), sizes);
  }();
  for (const Bytes& payload : {Bytes{'n', 'o', 't', 'e', 's'}, truncated, foreign}) {
    clearRecovery();
    store()->write(kRecoveryAnnotations, payload, std::nullopt);
    const std::string decoder = errorOf([&] { openPdf(pdf, payload); });
    SCOPED_TRACE(decoder);
    ASSERT_NE(decoder, "no error");
    EXPECT_EQ(errorOf([&] { open(snapshotWithPens(2)); }), decoder);
    EXPECT_EQ(stored(), payload);
  }
}

// The files of the store named like the payload of a purpose and set aside.
std::vector<fs::path> setAsideFiles(const fs::path& root, const char* suffix) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().find(std::string(suffix) + ".unreadable-") !=
        std::string::npos)
      found.push_back(entry.path());
  }
  return found;
}

Bytes fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DesktopSessionOpen, NotesTheKeyCannotOpenAreSetAsideAndTheBookOpensFromTheServersNotes) {
  const Bytes local = snapshotWithPens(1);
  const Bytes journal{'j', 'o', 'u', 'r', 'n', 'a', 'l'};
  const fs::path annotations = [&] {
    return root() / (recoveryFileStem(root(), desktopSessionIdentity(parts, sha256Hex(pdf))) +
                     ".sealed");
  }();
  struct Row {
    const char* name;
    bool keyReplaced;  // the journal, sealed under the same key, is unreadable too
    std::function<void()> spoil;
  };
  const std::vector<Row> rows = {
      {"the key was replaced", true, [&] { keys = std::make_shared<testing_support::FixedKey>(42); }},
      {"the file is damaged", false,
       [&] {
         Bytes sealed = fileBytes(annotations);
         sealed[sealed.size() - 3] ^= 0x10;
         std::ofstream(annotations, std::ios::binary | std::ios::trunc)
             .write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clearRecovery();
    keys = std::make_shared<testing_support::FixedKey>(41);
    store()->write(kRecoveryAnnotations, local, std::nullopt);
    store()->write(kRecoverySyncJournal, journal, std::nullopt);
    row.spoil();
    const Bytes spoiled = fileBytes(annotations);

    std::unique_ptr<DesktopSession> session;
    ASSERT_EQ(errorOf([&] { session = open(snapshotWithPens(2)); }), "no error");
    EXPECT_EQ(kRestoredFromWords.at(session->restoredFrom()), "remote");
    EXPECT_TRUE(holdsSerialPens(session->document(), 2));
    EXPECT_TRUE(session->localNotesSetAside());
    EXPECT_EQ(session->readSyncJournal().bytes, row.keyReplaced ? std::nullopt : std::optional<Bytes>(journal));
    // Kept, byte for byte, under another name; the notes are saved afresh beside them.
    const std::vector<fs::path> aside = setAsideFiles(root(), ".sealed");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fileBytes(aside[0]), spoiled);
    EXPECT_EQ(setAsideFiles(root(), ".sync").size(), row.keyReplaced ? 1u : 0u);
    EXPECT_FALSE(fs::exists(annotations));
    session.reset();
    // Put back under the old key, the notes open again.
    if (row.keyReplaced) {
      keys = std::make_shared<testing_support::FixedKey>(41);
      fs::rename(aside[0], annotations);
      EXPECT_EQ(stored(), local);
    }
  }
}

// Sessions over the user's key file, as the program keeps it.
class DesktopSessionKeyFile : public DesktopSessionTest {
 protected:
  fs::path keyFolder() const { return scratch.path() / "keys"; }
  fs::path keyFile() const { return keyFolder() / "recovery.key"; }
  std::shared_ptr<RecoveryKeyFile> keyFile_ = std::make_shared<RecoveryKeyFile>(
      keyFolder(), [this] { return std::vector<fs::path>{root()}; });
  std::unique_ptr<DesktopSession> openOverKeyFile(std::span<const uint8_t> initial = {}) {
    RecoveryBackendFactory factory = [this](const std::string& name) {
      return std::unique_ptr<RecoveryBackend>(
          std::make_unique<WindowsRecovery>(root(), name, keyFile_));
    };
    return std::make_unique<DesktopSession>(Bytes(pdf), parts, factory, initial, false, false, "",
                                            false);
  }
  std::vector<fs::path> keyFolderEntries(std::string_view mark) const {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(keyFolder())) {
      if (entry.path().filename().string().find(mark) != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
};

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST_F(DesktopSessionKeyFile, AKeyFileThatCannotBeUsedNeverLocksTheBook) {
  struct Row {
    const char* name;
    std::function<void()> spoil;
    bool exposed;      // others could read the key: the notes are kept under a new key
    bool keyReplaced;  // the key is lost: the notes are set aside, the server's open
  };
  const std::vector<Row> rows = {
      {"the key readable by others", [&] { ::chmod(keyFile().c_str(), 0644); }, true, true},
      {"the key emptied", [&] { ::truncate(keyFile().c_str(), 0); }, false, true},
      {"the key of another owner", [&] { ASSERT_EQ(::chown(keyFile().c_str(), 65534, 65534), 0); },
       false, true},
      {"its folder open to others", [&] { ::chmod(keyFolder().c_str(), 0755); }, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clearRecovery();
    fs::remove_all(keyFolder());
    {
      auto first = openOverKeyFile();
      ASSERT_TRUE(first->apply([](DesktopDocument& d) { return addSerialPen(d, 1); }));
      first->close();
    }
    const Bytes oldKey = fileBytes(keyFile());
    ASSERT_EQ(oldKey.size(), 32u);
    row.spoil();

    const bool lost = row.keyReplaced && !row.exposed;
    std::unique_ptr<DesktopSession> session;
    ASSERT_EQ(errorOf([&] { session = openOverKeyFile(snapshotWithPens(2)); }), "no error");
    EXPECT_EQ(kRestoredFromWords.at(session->restoredFrom()), lost ? "remote" : "local");
    const uint32_t pens = lost ? 2 : 1;
    EXPECT_TRUE(holdsSerialPens(session->document(), pens));
    EXPECT_EQ(session->localNotesSetAside(), lost);
    EXPECT_EQ(setAsideFiles(root(), ".sealed").size(), lost ? 1u : 0u);
    EXPECT_EQ(modeOf(keyFolder()), 0700u);
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(fileBytes(keyFile()).size(), 32u);
    EXPECT_EQ(fileBytes(keyFile()) != oldKey, row.keyReplaced);
    EXPECT_EQ(keyFolderEntries(".unusable-").size(), lost ? 1u : 0u);
    ASSERT_TRUE(session->apply([&](DesktopDocument& d) { return addSerialPen(d, pens + 1); }));
    session->close();
    session.reset();

    if (row.exposed) {
      // The exposed key opens nothing any more, and is gone.
      testing_support::FixedKey old(0);
      std::copy(oldKey.begin(), oldKey.end(), old.key.begin());
      const fs::path sealed =
          root() /
          (recoveryFileStem(root(), desktopSessionIdentity(parts, sha256Hex(pdf))) + ".sealed");
      std::array<uint8_t, 32> current{};
      ASSERT_TRUE(keyFile_->loadKey(current));
      EXPECT_TRUE(keyFolderEntries(".retired-").empty());
      EXPECT_EQ(errorOf([&] {
                  unsealRecoveryPayload(
                      fileBytes(sealed),
                      testing_support::bytesOf(desktopSessionIdentity(parts, sha256Hex(pdf))),
                      kRecoveryAnnotations, &old);
                }),
                "Windows could not open private recovery for this user");
    }
    // The stroke written after survives a restart.
    auto again = openOverKeyFile();
    EXPECT_TRUE(holdsSerialPens(again->document(), pens + 1));
  }
}

TEST_F(DesktopSessionKeyFile, AKeyThatCannotBeHadSetsNothingAside) {
  {
    auto first = openOverKeyFile();
    ASSERT_TRUE(first->apply([](DesktopDocument& d) { return addSerialPen(d, 1); }));
    first->close();
  }
  // Only a key folder of another user keeps the key out of reach; the notes wait for it.
  ASSERT_EQ(::chown(keyFolder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(errorOf([&] { openOverKeyFile(snapshotWithPens(2)); }),
            "Windows could not open private recovery for this user");
  EXPECT_TRUE(setAsideFiles(root(), ".sealed").empty());
  ASSERT_EQ(::chown(keyFolder().c_str(), ::geteuid(), ::getegid()), 0);
  auto again = openOverKeyFile(snapshotWithPens(2));
  EXPECT_TRUE(holdsSerialPens(again->document(), 1));
  EXPECT_FALSE(again->localNotesSetAside());
}

TEST_F(DesktopSessionOpen, IdentityPartsNeverBecomePaths) {
  const DesktopSessionIdentityParts hostile{"../..", "../../x", "/etc/passwd", ""};
  auto session = open({}, false, false, false, &hostile);
  ASSERT_TRUE(session->apply([](DesktopDocument& d) { return addSerialPen(d, 1); }));
  session->save();
  session->writeSyncJournal(Bytes{1}, std::nullopt);
  const std::string stem = sha256Hex(names.at(0).data(), names.at(0).size());
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(root())) files.insert(entry.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{stem + ".lease", stem + ".sealed", stem + ".sync"}));
  // Nothing beside the recovery folder either.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), 1);
  session->close();
  auto again = open({}, false, false, true, &hostile);
  EXPECT_TRUE(holdsSerialPens(again->document(), 1));
}

}  // namespace
}  // namespace quillary::desktop::testing
