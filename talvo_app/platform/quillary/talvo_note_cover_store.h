#pragma once

#include "reader_errors/quillary_errors.h"
#include "utils/listener_list.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class SecureStorage;

// What the notebook previews read covers through.
class TalvoNoteCoverCache {
 public:
  virtual ~TalvoNoteCoverCache() = default;
  virtual const QString& memberId() const = 0;
  // False once the signed-in member or token is no longer the one the cache was made for.
  virtual bool isCurrent() const = 0;
  virtual QCoro::Task<std::optional<QByteArray>> read(int noteId) = 0;
};

// A stored cover: which member's note.
struct TalvoNoteCoverChange {
  QString memberId;
  int noteId = 0;
};

// Where a store keeps its files and key; the platform's own when left empty.
struct TalvoNoteCoverSettings {
  std::function<QString()> applicationSupport;  // AppDataLocation
  std::shared_ptr<SecureStorage> secureStorage;
  // Moves the finished partial file into place; rename(2).
  std::function<bool(const QString& from, const QString& to)> rename;
};

// Per member, one PNG per note sealed with AES-256-GCM under a random key kept in the secure
// storage. Every read and write of every store runs one after another, and all of them fail
// with "Cover account changed" once the account the store was made for is gone.
class TalvoNoteCoverStore final : public TalvoNoteCoverCache {
 public:
  static constexpr qsizetype kLargestImage = 1048576;
  static constexpr qsizetype kSealOverhead = 28;

  // `apiBase` is the backend origin and "/api/v2", without a final "/".
  TalvoNoteCoverStore(QString apiBase, QString memberId, std::function<bool()> accountCheck,
                      TalvoNoteCoverSettings settings = {});

  // The store of the signed-in member (a new one after a change of member or token), or
  // none when signed out.
  static std::shared_ptr<TalvoNoteCoverStore> current();
  static std::shared_ptr<TalvoNoteCoverStore> current(
      const std::function<std::optional<QuillaryCredentials>()>& credentials,
      const QString& apiBase, const TalvoNoteCoverSettings& settings);

  // Every stored cover of the process.
  static Subscription changes(std::function<void(const TalvoNoteCoverChange&)> listener);

  const QString& memberId() const override;
  bool isCurrent() const override;
  // None for a missing, oversized, damaged or foreign file, or when no key exists yet.
  QCoro::Task<std::optional<QByteArray>> read(int noteId) override;
  QCoro::Task<void> write(int noteId, QByteArray png);

  // The secure-storage name of the key and the cover folder.
  QString keyName() const;
  QString folder() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace talvo
