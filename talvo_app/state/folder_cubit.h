#pragma once

#include "models/books.h"
#include "models/module_model.h"
#include "utils/change_notifier.h"
#include "utils/clock.h"
#include "utils/cubit.h"
#include "utils/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace talvo {

struct FolderInitial {
  bool operator==(const FolderInitial&) const = default;
};
struct FolderLoading {
  bool operator==(const FolderLoading&) const = default;
};
struct FolderLoaded {
  QList<Subjects> folders;
  bool operator==(const FolderLoaded&) const = default;
};
struct FolderError {
  QString message;
  bool operator==(const FolderError&) const = default;
};
// Compared by value: an equal state is not delivered again.
using FolderState = std::variant<FolderInitial, FolderLoading, FolderLoaded, FolderError>;

// The local folders of one module, kept under "local_subjects_<module>". The registry keeps
// one; the module page may make its own. Every folder change of the process runs through one
// write chain, so two quick changes never lose each other's edit.
class FolderCubit : public Cubit<FolderState> {
 public:
  explicit FolderCubit(Clock& clock = systemClock());

  // Raised by 1 after every successful folder change of any module.
  static ValueNotifier<int>& changes();

  QCoro::Task<void> loadFolders(qint64 moduleId);
  QCoro::Task<void> createFolder(qint64 moduleId, QString name);
  QCoro::Task<void> renameFolder(qint64 folderId, QString name);
  QCoro::Task<void> addFileToFolder(qint64 folderId, Books book);
  QCoro::Task<void> deleteFolder(qint64 folderId, qint64 moduleId);

  const QList<Subjects>& folders() const { return folders_; }
  std::optional<qint64> moduleId() const { return moduleId_; }

 private:
  using Edit = std::function<QList<Subjects>(QList<Subjects>)>;
  // Queues a read-edit-write of the module's stored list; the result is that step's outcome.
  SharedTask<void> change(qint64 moduleId, Edit edit);
  static QCoro::Task<void> runChange(qint64 moduleId, Edit edit, std::weak_ptr<int> alive,
                                     FolderCubit* self);
  // The folder of that id among those shown, else StateError "Folder no longer exists".
  const Subjects& shownFolder(qint64 folderId) const;
  QString nowText() const;
  void publish(FolderState state);

  Clock& clock_;
  QList<Subjects> folders_;
  int generation_ = 0;
  std::optional<qint64> moduleId_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
