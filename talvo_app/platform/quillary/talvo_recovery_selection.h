#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class SecureStorage;

// A retained recovery branch (none: the default branch) and when it was put aside.
struct TalvoRecoveryBackup {
  std::optional<QString> branch;
  QDateTime saved;  // UTC
};

// The active branch (none: the default branch) and the backups, newest first.
struct TalvoRecoveryChoices {
  std::optional<QString> active;
  QList<TalvoRecoveryBackup> backups;
};

// What the reader screen carries when it reopens the reader on another branch.
struct TalvoRecoverySwitch {
  std::optional<QString> expected;  // must still be active
  std::optional<QString> target;    // none: the default branch
  bool restore = false;             // a retained backup, not a new branch for the server's notes
  // A new branch that starts empty, for a book whose file changed under the server's notes:
  // those stay in the server's history and this device's in the branch that was active.
  bool setAside = false;
};

inline constexpr int kRecoveryBackupLimit = 200;

// For one member, one document and one version of its PDF: which recovery branch is active
// and which are kept as backups, as one JSON text in the secure storage. Every operation of
// every selection of the process runs one after another; the account is tested before and
// after each storage access. Nothing is held in memory: every call reads the stored text.
class TalvoRecoverySelection {
 public:
  // `apiBase` is the version 2 base without its trailing "/"; `documentId` is "book:42".
  TalvoRecoverySelection(QString apiBase, QString documentId, std::function<bool()> accountCheck,
                         QString memberId, QString sourceSha256,
                         std::shared_ptr<SecureStorage> storage = {});

  const QString& key() const;

  QCoro::Task<TalvoRecoveryChoices> load();
  // Keeps `branch` as the newest backup; StateError when `expected` is no longer active.
  QCoro::Task<void> reserve(std::optional<QString> branch, std::optional<QString> expected);
  // Makes `branch` active and the previous active branch the newest backup.
  QCoro::Task<void> select(std::optional<QString> branch, std::optional<QString> expected);

  // A random lower-case version 4 UUID.
  static QString newBranch();
  static bool isValidBranch(const std::optional<QString>& branch);

  struct Core;

 private:
  std::shared_ptr<const Core> core_;
};

}  // namespace talvo
