#pragma once

// One fake backend per suite over HTTPS, a book repository of the demo member on it, and
// books of their own per test: the fixture of the reader sync and revision tests.

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "platform/quillary/quillary_repository.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo::testing {

// The books `member` may open, in the backend's order.
inline std::vector<int> openableBooks(fake_backend::BackendState& s, int member) {
  std::vector<int> books;
  for (const auto& [id, book] : s.books)
    if (s.canOpen(s.members[member], book)) books.push_back(id);
  return books;
}

// A PDF source of `size` bytes: the header, then `fill`.
inline std::string pdfOf(qint64 size, char fill) {
  std::string pdf = "%PDF-1.7\n";
  pdf.append(size_t(size) - pdf.size(), fill);
  return pdf;
}

class ReaderBackendTest : public ::testing::Test {
 protected:
  static constexpr int kMember = fake_backend::demo::kMemberId;

  static void SetUpTestSuite() {
    ensureApp();
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
    backend_->withState([](fake_backend::BackendState& s) { openable_ = openableBooks(s, kMember); });
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
    backend_ = nullptr;
    openable_.clear();
  }

  void SetUp() override {
    backend().clearFailures();
    credentials_ = QuillaryCredentials{QString::number(kMember),
                                       QString::fromStdString(backend().issueToken(kMember))};
    books_ = makeRepository();
  }

  std::unique_ptr<QuillaryRepository> makeRepository() {
    QuillaryRepositorySettings settings;
    settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  // The index-th book the member may open, with a source of its own so that tests sharing a
  // book never see each other's notes.
  QuillaryRemoteDocument document(int index) {
    const int book = bookAt(index);
    backend().replaceReaderSource("book", book, kMember,
                                  "%PDF-1.7\n" + std::string(size_t(300 + index), 'q'));
    return runTask(books_->open(book));
  }
  static int bookAt(int index) { return openable_.at(size_t(index) % openable_.size()); }

  int requestsTo(const std::string& route) const {
    int count = 0;
    for (const auto& entry : backend().requestLog())
      if (entry.method + " " + entry.path == route) ++count;
    return count;
  }

  static fake_backend::FakeBackend& backend() { return *backend_; }

  std::optional<QuillaryCredentials> credentials_;
  std::unique_ptr<QuillaryRepository> books_;
  static inline fake_backend::FakeBackend* backend_ = nullptr;
  static inline std::vector<int> openable_;
};

}  // namespace talvo::testing
