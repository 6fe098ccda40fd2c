#pragma once

// A book in object mode on a fake backend of its own, its capabilities and transport, and
// the server's view of what was sent: shared by the object transport and object sync tests.

#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/quillary_repository.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "testing/memory_object_tree.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvo {

// The text of whatever an action threw: "(ok)", "QuillarySegmentedConflict",
// "QuillaryAccessException(code)" or the vocabulary's text form ("FormatException: ...").
inline std::string outcomeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const quillary_vexa::QuillarySegmentedConflict&) {
    return "QuillarySegmentedConflict";
  } catch (const QuillaryAccessException& error) {
    return "QuillaryAccessException(" + error.code().toStdString() + ")";
  } catch (const Exception& error) {
    return error.toString().toStdString();
  }
  return "(ok)";
}

class ObjectDocumentTest : public ::testing::Test {
 protected:
  static constexpr const char* kBegin = "POST /api/v3/quillary/books/{id}/uploads";
  static constexpr const char* kContains = "POST /api/v3/quillary/books/{id}/uploads/{lease}/contains";
  static constexpr const char* kPut = "PUT /api/v3/quillary/books/{id}/uploads/{lease}/objects/{sha256}";
  static constexpr const char* kCommit = "POST /api/v3/quillary/books/{id}/uploads/{lease}/commit";
  static constexpr const char* kFetch = "GET /api/v3/quillary/books/{id}/objects/{sha256}";
  static constexpr const char* kHead = "GET /api/v3/quillary/books/{id}/head";

  void SetUp() override {
    testing::ensureApp();
    fake_backend::FakeBackend::Options options;
    options.noDelay = true;
    backend_ = std::make_unique<fake_backend::FakeBackend>(options);
    backend_->start();
    backend_->withState([this](fake_backend::BackendState& s) {
      for (const auto& [id, book] : s.books)
        if (!book_ && s.canOpen(s.members[fake_backend::demo::kMemberId], book)) book_ = id;
    });
    credentials_ = QuillaryCredentials{
        QString::number(fake_backend::demo::kMemberId),
        QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId))};
    backend_->moveReaderToObjects("book", book_, fake_backend::demo::kMemberId);
    repository_ = makeRepository();
    capabilities_ = *testing::runTask(repository_->objectCapabilities(book_));
    remote_ = repository_->objectTransport(capabilities_);
    storage_ = std::make_shared<quillary_vexa::testing::MemorySegmentedStorage>(capabilities_.scope);
    backend_->clearRequestLog();
  }

  void TearDown() override {
    remote_.reset();
    repository_->dispose();
    backend_->stop();
  }

  std::unique_ptr<QuillaryRepository> makeRepository() {
    QuillaryRepositorySettings settings;
    settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend_->origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  // A transport of its own repository at the server's current head (another device).
  std::shared_ptr<TalvoPdfObjectRemote> freshRemote(QuillaryRepository& repository) {
    return repository.objectTransport(*testing::runTask(repository.objectCapabilities(book_)));
  }

  std::string bookPath(const std::string& suffix = {}) const {
    return "/api/v3/quillary/books/" + std::to_string(book_) + suffix;
  }

  // The routes the server matched since the last clear, in order.
  std::vector<std::string> routes() const {
    std::vector<std::string> out;
    for (const auto& entry : backend_->requestLog()) out.push_back(entry.route);
    return out;
  }
  long countOf(const char* route) const {
    const std::vector<std::string> seen = routes();
    return std::count(seen.begin(), seen.end(), route);
  }
  // The object addresses the server was sent, in order.
  std::vector<QString> putAddresses() const {
    std::vector<QString> out;
    for (const auto& entry : backend_->requestLog())
      if (entry.route == kPut)
        out.push_back(QString::fromStdString(entry.path.substr(entry.path.rfind('/') + 1)));
    return out;
  }
  // The server's head as its own view holds it.
  fake_backend::Json serverHead() const {
    return backend_->readerState("book", book_, fake_backend::demo::kMemberId);
  }

  // The addresses of every object the server keeps for the book.
  std::set<std::string> serverObjects() const {
    std::set<std::string> out;
    backend_->withState([&](fake_backend::BackendState& s) {
      const fake_backend::ReaderDocumentKey key{"book", book_, fake_backend::demo::kMemberId};
      for (const auto& [address, bytes] : s.reader.overrides[key].objects) out.insert(address);
    });
    return out;
  }

  static fake_backend::ScriptedFailure replyWith(int status, std::string body = {}) {
    fake_backend::ScriptedFailure failure;
    failure.status = status;
    failure.body = std::move(body);
    return failure;
  }
  static std::string receipt(const std::string& data) {
    return "{\"success\":true,\"message\":\"ok\",\"data\":" + data + "}";
  }

  std::unique_ptr<fake_backend::FakeBackend> backend_;
  int book_ = 0;
  std::optional<QuillaryCredentials> credentials_;
  std::unique_ptr<QuillaryRepository> repository_;
  TalvoPdfObjectCapabilities capabilities_;
  std::shared_ptr<TalvoPdfObjectRemote> remote_;
  std::shared_ptr<quillary_vexa::testing::MemorySegmentedStorage> storage_;
};

}  // namespace talvo
