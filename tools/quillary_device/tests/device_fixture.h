#pragma once

// The fake backend over HTTPS in the test process, one book in object mode and a signed-in
// member, and device programs made for them under a temporary folder.

#include "device_process.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace quillary_device::testing {

class DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    talvo::testing::ensureApp();
    backend_ = new talvo::fake_backend::FakeBackend();
    backend_->start();
    // Each suite starts from a fresh backend and its own list of books.
    openable_.clear();
    nextBook_ = 0;
    backend_->withState([](talvo::fake_backend::BackendState& s) {
      for (const auto& [id, book] : s.books) {
        if (s.canOpen(s.members[talvo::fake_backend::demo::kMemberId], book)) openable_.push_back(id);
      }
    });
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    backend().clearFailures();
    backend().clearRequestLog();
    ASSERT_TRUE(folder_.isValid());
  }

  // A book of its own per test, moved to objects.
  int objectBook() {
    const int book = openable_.at(nextBook_++ % openable_.size());
    backend().moveReaderToObjects("book", book, talvo::fake_backend::demo::kMemberId);
    return book;
  }

  std::unique_ptr<DeviceProcess> device(const QString& name, int book) {
    DeviceIdentity identity;
    identity.origin = QString::fromStdString(backend().origin());
    identity.caFile = QString::fromStdString(talvo::fake_backend::FakeBackend::testCaFile());
    identity.memberId = QString::number(talvo::fake_backend::demo::kMemberId);
    identity.token = QString::fromStdString(backend().issueToken(talvo::fake_backend::demo::kMemberId));
    identity.bookId = book;
    return std::make_unique<DeviceProcess>(folder_.path() + QLatin1Char('/') + name, identity);
  }

  static talvo::fake_backend::FakeBackend& backend() { return *backend_; }

  QTemporaryDir folder_;
  static inline talvo::fake_backend::FakeBackend* backend_ = nullptr;
  static inline std::vector<int> openable_;
  static inline std::size_t nextBook_ = 0;
};

}  // namespace quillary_device::testing
