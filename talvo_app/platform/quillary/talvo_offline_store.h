#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvo {

class SecureStorage;

inline constexpr qint64 kOfflineStoreBudget = 2147483648LL;  // all downloads of an account
inline constexpr int kOfflineListLimit = 200;

// Whether a failure is that of a file that cannot be read or fails its check: a damaged copy,
// as opposed to a lock, key or account failure.
bool isUnreadableOfflineFile(const std::exception_ptr& error);

// Where a store keeps its files and key; tests replace both.
struct TalvoOfflineStoreSettings {
  std::function<QString()> applicationSupport;    // AppDataLocation when empty
  std::shared_ptr<SecureStorage> secureStorage;   // the platform's when null
};

// One account's downloaded books: sealed records, sources and manifests in a namespace
// folder of its own, under a store key kept only in the secure storage. Every operation of
// every store of the process runs one after another, and across processes under the
// folder's "store.lock"; the identity is re-tested at every step, so nothing read or written
// for one account reaches another. Failures are TalvoOfflineException codes, except the
// format, type and authentication errors of unreadable files, which pass unchanged.
class TalvoOfflineStore {
 public:
  // `isCurrent` answers false once the identity the store was made for is gone.
  TalvoOfflineStore(QString apiBase, QString memberId, std::function<bool()> isCurrent,
                    TalvoOfflineStoreSettings settings = {});

  const QString& scope() const;
  const QString& storeNamespace() const;
  const QString& memberId() const;

  // `record` carries "book_id", "member_id", "source_sha256", "legacy_sha256",
  // "source_bytes", "book" and "manifest"; `source` is the verified PDF.
  QCoro::Task<void> save(qint64 bookId, Json record, QByteArray source);
  // The record, with its "manifest" when asked; nothing when the book has no download. A seed
  // (the stored manifest) that fails its check marks the record damaged.
  QCoro::Task<std::optional<Json>> load(qint64 bookId, bool includeManifest = true);
  // The verified PDF of the download whose source is `expectedSha256`; a source that fails its
  // check marks the record damaged.
  QCoro::Task<QByteArray> source(qint64 bookId, QString expectedSha256);
  // The record even when blocked.
  QCoro::Task<std::optional<Json>> catalogRecord(qint64 bookId);
  // Every readable record (blocked ones too), at most 200, in folder order; a record that cannot
  // be read as {"book_id", "damaged": true}. A record whose source failed its check carries
  // "damaged": true until it is saved again.
  QCoro::Task<std::vector<Json>> list();
  // Record, source and seed; an unreadable record goes with every data file of its book.
  QCoro::Task<void> remove(qint64 bookId);
  // When the store key is lost (absent, or not a key), every record and data file of the
  // folder, found by their names and never read, and the unusable key; the next operation
  // starts the store afresh. Nothing while the key is there to read them.
  QCoro::Task<void> removeUnreadable();
  // Later loads and sources of the book fail with access_denied until the next save.
  QCoro::Task<void> block(qint64 bookId);
  // Loads and sources of a blocked book work again (the server let its member open it again).
  QCoro::Task<void> unblock(qint64 bookId);
  // Keeps a 1 to 65536 byte thumbnail while the record still names `coverAddress`.
  QCoro::Task<void> saveCover(qint64 bookId, QString coverAddress, QByteArray bytes);

  struct Core;

 private:
  std::shared_ptr<const Core> core_;
};

}  // namespace talvo
