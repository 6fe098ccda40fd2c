/*
 * Lets a test build offline stores that share one folder, one secure storage and one account flag.
 * The free functions supply a PDF and a record whose hash and size are computed from it, and turn
 * a thrown error into a string that can be compared.
 */
#pragma once

// A store over a temporary application-support folder and an in-memory secure storage.

#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_offline_store.h"

#include "storage/secure_storage.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvo {

inline const QString kOfflineBase = QStringLiteral("https://reader.test/api/v2/");

// The size includes the 9-byte header, so a size of 100 appends 91 fill bytes; below 9 the header
// stands alone. Another fill character gives a different hash at the same size.
inline QByteArray offlinePdf(qint64 size, char fill = 'x') {
  QByteArray pdf("%PDF-1.7\n");
  pdf.append(QByteArray(size - pdf.size(), fill));
  return pdf;
}

// What the offline download hands the store.
inline Json offlineRecord(qint64 bookId, const QByteArray& pdf, const QString& member = QStringLiteral("7")) {
  Json record = Json::object();
  record["book_id"] = bookId;
  record["member_id"] = member.toStdString();
  // Hash and source_bytes both come from the PDF passed in, so the record fits only those bytes.
  record["source_sha256"] = hexSha256(pdf).toStdString();
  record["legacy_sha256"] = std::string(64, 'c');
  record["source_bytes"] = pdf.size();
  record["manifest"] = Json{{"revision", 3}, {"legacy_xfdf", "<xfdf/>"}};
  record["book"] = Json{{"id", bookId}, {"name", "Book"}, {"cover_image", "https://cdn.test/c.png"}};
  return record;
}

// The code of a TalvoOfflineException, the message of any other of the app's errors.
template <typename F>
QString offlineFailure(F&& action) {
  try {
    action();
  } catch (const TalvoOfflineException& error) {
    return error.code();
  } catch (const Exception& error) {
    return error.message();
  }
  // Reached only when nothing was thrown; an exception of neither type above passes on to the
  // test.
  return QStringLiteral("(succeeded)");
}

class OfflineStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApp(); }

  std::unique_ptr<TalvoOfflineStore> makeStore(const QString& member = QStringLiteral("7"),
                                               std::shared_ptr<SecureStorage> storage = nullptr) {
    TalvoOfflineStoreSettings settings;
    settings.applicationSupport = [path = root_.path()] { return path; };
    // Without a storage argument, stores share the fixture's.
    settings.secureStorage = storage ? std::move(storage) : storage_;
    // The flag is read at each check, so a test can set it to false midway to make the account
    // stale. The lambda holds the fixture, which must outlive the store.
    return std::make_unique<TalvoOfflineStore>(kOfflineBase, member, [this] { return current_; },
                                               settings);
  }

  QString folderOf(const TalvoOfflineStore& store) const {
    return root_.path() + QStringLiteral("/talvo-offline-v1/") + store.storeNamespace();
  }
  QStringList filesOf(const TalvoOfflineStore& store, const QString& pattern = QStringLiteral("book-*")) const {
    // Hidden and System also list dot files and special files when the pattern matches them. A
    // missing folder gives an empty list, so a wrong path looks the same as no files.
    return QDir(folderOf(store)).entryList({pattern}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
  }

  QTemporaryDir root_;
  std::shared_ptr<MemorySecureStorage> storage_ = std::make_shared<MemorySecureStorage>();
  bool current_ = true;
};

}  // namespace talvo
