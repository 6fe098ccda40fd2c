#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "desktop/error.h"
#include "desktop/recovery_store.h"
#include "desktop/sha256.h"
#include "desktop/tests/recovery_test_support.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::desktop::testing {

using Bytes = std::vector<uint8_t>;

inline const std::string kChangedText = "Private recovery changed; refresh the session";
inline const std::string kRefusedWriteText = "Cannot write private recovery";

// A pen stroke whose identity and place follow its serial, so a page's drawings tell which
// changes reached it.
inline drawing::Mark serialPen(uint32_t serial) {
  const double y = 0.05 + 0.9 * double(serial % 100) / 100;
  drawing::Mark mark = drawing::testing::storedPen({{0.1, y}, {0.5, y}, {0.9, y}});
  mark.identity = drawing::testing::identityOf(0);
  mark.identity[2] = static_cast<uint8_t>(serial);
  mark.identity[3] = static_cast<uint8_t>(serial >> 8);
  mark.identity[4] = static_cast<uint8_t>(serial >> 16);
  return mark;
}

// Adds serialPen(serial) to the first page.
inline bool addSerialPen(DesktopDocument& document, uint32_t serial) {
  const uint64_t revision = document.catalog().revision();
  const Uuid page = document.catalog().pages()[0]->identity;
  return document.editCatalog(revision, [&](drawing::PageCatalog& catalog) {
    std::vector<drawing::Mark> drawings = catalog.pages()[0]->drawings;
    drawings.push_back(serialPen(serial));
    return catalog.replacePageDrawings(page, std::move(drawings));
  });
}

// True when the first page holds exactly serialPen(1) .. serialPen(count), in order.
// Whether the session's background save settles (stored or failed) within 20 seconds.
inline bool settles(DesktopSession& session) {
  for (int i = 0; i < 4000; ++i) {
    if (session.settleBackgroundSave()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline bool holdsSerialPens(DesktopDocument& document, uint32_t count) {
  const std::vector<drawing::Mark>& drawings = document.catalog().pages()[0]->drawings;
  if (drawings.size() != count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (drawings[i].identity != serialPen(i + 1).identity) return false;
  }
  return true;
}

// What a test does to the real store that the session's lease keeps it from doing outside.
struct RecoveryScript {
  WindowsRecovery* store = nullptr;   // the wrapped store while its session holds it
  int refuseWrites = 0;               // the next writes fail as a full disk would
  std::function<void()> duringWrite;  // runs once, inside the next write, before it stores
  int writes = 0;                     // writes that reached the store
};

class ScriptedRecovery : public RecoveryBackend {
 public:
  ScriptedRecovery(std::unique_ptr<WindowsRecovery> store, std::shared_ptr<RecoveryScript> script)
      : store_(std::move(store)), script_(std::move(script)) {
    script_->store = store_.get();
  }
  ~ScriptedRecovery() override { script_->store = nullptr; }

  std::optional<std::vector<uint8_t>> read(uint32_t purpose) override {
    return store_->read(purpose);
  }
  std::optional<std::vector<uint8_t>> read(uint32_t purpose, size_t limit) override {
    return store_->read(purpose, limit);
  }
  void write(uint32_t purpose, std::span<const uint8_t> payload,
             const std::optional<std::string>& expected) override {
    if (std::function<void()> during = std::exchange(script_->duringWrite, nullptr)) during();
    if (script_->refuseWrites > 0) {
      --script_->refuseWrites;
      throw Error(kRefusedWriteText);
    }
    store_->write(purpose, payload, expected);
    ++script_->writes;
  }
  void setAside(uint32_t purpose) override { store_->setAside(purpose); }

 private:
  std::unique_ptr<WindowsRecovery> store_;
  std::shared_ptr<RecoveryScript> script_;
};

// Sessions over real WindowsRecovery stores in a scratch folder, on small generated PDFs.
class DesktopSessionTest : public DocumentTest {
 protected:
  std::filesystem::path root() const { return scratch.path() / "recovery"; }
  void clearRecovery() {
    std::filesystem::remove_all(root());
    names.clear();
  }

  // Plain stores; `names` collects every location name asked for.
  RecoveryBackendFactory factory() {
    return [this](const std::string& name) -> std::unique_ptr<RecoveryBackend> {
      names.push_back(name);
      return std::make_unique<WindowsRecovery>(root(), name, keys);
    };
  }
  RecoveryBackendFactory scriptedFactory() {
    return [this](const std::string& name) -> std::unique_ptr<RecoveryBackend> {
      names.push_back(name);
      return std::make_unique<ScriptedRecovery>(
          std::make_unique<WindowsRecovery>(root(), name, keys), script);
    };
  }

  std::unique_ptr<DesktopSession> open(std::span<const uint8_t> initial = {}, bool preview = false,
                                       bool suspended = false, bool requireLocal = false,
                                       const DesktopSessionIdentityParts* identity = nullptr) {
    return std::make_unique<DesktopSession>(Bytes(pdf), identity ? *identity : parts,
                                            scriptedFactory(), initial, preview, suspended, "",
                                            requireLocal);
  }

  // The store of the session identity, opened while no session holds it.
  std::unique_ptr<WindowsRecovery> store(const DesktopSessionIdentityParts* identity = nullptr) {
    return std::make_unique<WindowsRecovery>(
        root(), desktopSessionIdentity(identity ? *identity : parts, sha256Hex(pdf)), keys);
  }
  std::optional<Bytes> stored(uint32_t purpose = kRecoveryAnnotations) {
    return store()->read(purpose);
  }

  // A snapshot of this PDF whose first page holds serialPen(1) .. serialPen(count).
  Bytes snapshotWithPens(uint32_t count) {
    std::vector<drawing::Mark> drawings;
    for (uint32_t i = 1; i <= count; ++i) drawings.push_back(serialPen(i));
    const std::vector<PageSize> sizes{{612, 792}, {612, 792}};
    return snapshotOf(pdf, pagesFor(pdf, sizes, {std::move(drawings)}), sizes);
  }

  testing_support::ScratchFolder scratch;
  std::shared_ptr<testing_support::FixedKey> keys = std::make_shared<testing_support::FixedKey>(41);
  std::shared_ptr<RecoveryScript> script = std::make_shared<RecoveryScript>();
  std::vector<std::string> names;
  Bytes pdf = makeBlankPdf(2);
  DesktopSessionIdentityParts parts{"talvo", "member-1", "document-1", ""};
};

}  // namespace quillary::desktop::testing
