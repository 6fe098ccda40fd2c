/*
 * Loads and edits the locally stored folders of one module. An edit is a function from the old
 * list to the new one: change puts it on a queue shared by the whole process, and runChange reads
 * the stored list, applies the edit, saves it and publishes the result. Running the edits in turn
 * keeps one from overwriting another. A generation number discards loads that were overtaken, and
 * a weak token tells a queued edit whether its holder still exists.
 */
#include "state/folder_cubit.h"

#include "models/shared_value_helper.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"

#include <algorithm>

namespace talvo {

namespace {

// Allocated once and not destroyed, so it stays usable during static destruction at exit.
SerialQueue& writeChain() {
  static SerialQueue* chain = new SerialQueue();  // shared by every folder holder
  return *chain;
}

// The error's own message: "Folder no longer exists", not "Bad state: Folder no longer exists".
QString messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.message();
  } catch (...) {
    return errorText(error);
  }
}

// Returns end() for an unknown id. The iterator is valid until the list is changed.
QList<Subjects>::iterator findFolder(QList<Subjects>& folders, qint64 id) {
  return std::find_if(folders.begin(), folders.end(),
                      [id](const Subjects& folder) { return folder.id == id; });
}

}  // namespace

FolderCubit::FolderCubit(Clock& clock)
    : Cubit(FolderInitial{}, QStringLiteral("FolderCubit")), clock_(clock) {}

// Counts successful writes from any folder holder, so listeners learn of changes made elsewhere.
ValueNotifier<int>& FolderCubit::changes() {
  static ValueNotifier<int>* counter = new ValueNotifier<int>(0);
  return *counter;
}

void FolderCubit::publish(FolderState state) {
  if (!isClosed()) emitState(std::move(state));
}

QString FolderCubit::nowText() const {
  return clock_.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QCoro::Task<void> FolderCubit::loadFolders(qint64 moduleId) {
  // Each load takes a new number and publishes only while it is still the latest. If a listener of
  // the loading state starts another load, the outer one holds 4, the inner one 5, and the outer
  // result is dropped.
  const int generation = ++generation_;
  moduleId_ = moduleId;
  publish(FolderLoading{});
  QList<Subjects> folders;
  try {
    folders = SharedValueHelper::getLocalSubjects(moduleId);
  } catch (...) {
    const QString text = messageOf(std::current_exception());
    debugLog(QStringLiteral("Error parsing local subjects: ") + text);
    // An overtaken load still logs its failure but does not replace the newer state.
    if (generation == generation_)
      publish(FolderError{QStringLiteral("Failed to load folders: ") + text});
    co_return;
  }
  if (generation != generation_) co_return;
  folders_ = folders;
  publish(FolderLoaded{std::move(folders)});
}

SharedTask<void> FolderCubit::change(qint64 moduleId, Edit edit) {
  // A holder with no module yet adopts this one, so that runChange will publish the result to it.
  if (!moduleId_) moduleId_ = moduleId;
  std::weak_ptr<int> alive = alive_;
  // The queue may run this after the holder is gone. The raw pointer is therefore passed along
  // with the weak token, which must be checked before the pointer is used.
  return writeChain().enqueue<void>([moduleId, edit = std::move(edit), alive, this] {
    return runChange(moduleId, edit, alive, this);
  });
}

QCoro::Task<void> FolderCubit::runChange(qint64 moduleId, Edit edit, std::weak_ptr<int> alive,
                                         FolderCubit* self) {
  if (!SharedValueHelper::preferences()) {
    throw StateError(QStringLiteral("Folder storage unavailable"));
  }
  // The list is read when the edit's turn comes, not taken from folders_, so it includes the edits
  // queued earlier. An edit that throws leaves before the save, with nothing written.
  QList<Subjects> folders = edit(SharedValueHelper::getLocalSubjects(moduleId));
  if (!SharedValueHelper::saveLocalSubjects(moduleId, folders)) {
    throw StateError(QStringLiteral("Folder write failed"));
  }
  // The write stands even when the holder that asked for it is gone.
  if (!alive.expired() && self->moduleId_ == moduleId) {
    // Makes a load still in progress give up its list, which may predate this write. A holder
    // showing another module is left alone.
    ++self->generation_;
    self->folders_ = folders;
    self->publish(FolderLoaded{std::move(folders)});
  }
  // Outside the holder check because the stored data has changed either way.
  changes().setValue(changes().value() + 1);
  co_return;
}

// Searches the list on show, not the stored one. The reference points into folders_ and is good
// until that list is replaced, so callers copy what they need at once.
const Subjects& FolderCubit::shownFolder(qint64 folderId) const {
  auto it = std::find_if(folders_.begin(), folders_.end(),
                         [folderId](const Subjects& folder) { return folder.id == folderId; });
  if (it == folders_.end()) throw StateError(QStringLiteral("Folder no longer exists"));
  return *it;
}

QCoro::Task<void> FolderCubit::createFolder(qint64 moduleId, QString name) {
  std::weak_ptr<int> alive = alive_;
  const qint64 nowMs = clock_.now().toMSecsSinceEpoch();
  const QString now = nowText();
  Edit edit = [moduleId, name, nowMs, now](QList<Subjects> folders) {
    // Two folders made in one millisecond would share an id, and deleting one would delete
    // both: a new id is always above every stored one.
    qint64 id = nowMs;
    // With the clock at 1000 and stored ids 1000 and 1004, the id goes to 1001 and then to 1005.
    for (const Subjects& folder : folders) id = std::max(id, folder.id + 1);
    Subjects folder;
    folder.id = id;
    folder.name = name;
    folder.createdAt = now;
    folder.updatedAt = now;
    folder.onlinePrice = QStringLiteral("0");
    folder.moduleId = moduleId;
    folder.isLocal = true;
    folders.append(folder);
    return folders;
  };
  try {
    SharedTask<void> step = change(moduleId, std::move(edit));
    co_await step;
  } catch (...) {
    // The holder may be gone after the await, and publish would then touch a dead object; the
    // local token is checked first.
    if (!alive.expired()) {
      publish(FolderError{QStringLiteral("Failed to create folder: ") +
                          messageOf(std::current_exception())});
    }
  }
}

QCoro::Task<void> FolderCubit::renameFolder(qint64 folderId, QString name) {
  std::weak_ptr<int> alive = alive_;
  try {
    // Inside the try block, so a folder missing from the shown list ends as a FolderError too.
    const qint64 moduleId = shownFolder(folderId).moduleId;
    const QString now = nowText();
    Edit edit = [folderId, name, now](QList<Subjects> folders) {
      auto it = findFolder(folders, folderId);
      // Checked again on the stored list, since an edit queued earlier may have deleted the
      // folder.
      if (it == folders.end()) throw StateError(QStringLiteral("Folder no longer exists"));
      Subjects::Changes changes;
      changes.name = name;
      changes.updatedAt = now;
      *it = it->copyWith(changes);
      return folders;
    };
    SharedTask<void> step = change(moduleId, std::move(edit));
    co_await step;
  } catch (...) {
    if (!alive.expired()) {
      publish(FolderError{QStringLiteral("Failed to rename folder: ") +
                          messageOf(std::current_exception())});
    }
  }
}

QCoro::Task<void> FolderCubit::addFileToFolder(qint64 folderId, Books book) {
  std::weak_ptr<int> alive = alive_;
  try {
    const qint64 moduleId = shownFolder(folderId).moduleId;
    Edit edit = [folderId, book](QList<Subjects> folders) {
      auto it = findFolder(folders, folderId);
      if (it == folders.end()) throw StateError(QStringLiteral("Folder no longer exists"));
      Subjects::Changes changes;
      // Starts from the folder's present books, so the new one is added at the end and the others
      // are kept.
      changes.books = it->books;
      changes.books->append(book);
      *it = it->copyWith(changes);
      return folders;
    };
    SharedTask<void> step = change(moduleId, std::move(edit));
    co_await step;
  } catch (...) {
    if (!alive.expired()) {
      publish(FolderError{QStringLiteral("Failed to add file to folder: ") +
                          messageOf(std::current_exception())});
    }
  }
}

QCoro::Task<void> FolderCubit::deleteFolder(qint64 folderId, qint64 moduleId) {
  std::weak_ptr<int> alive = alive_;
  Edit edit = [folderId](QList<Subjects> folders) {
    // An unknown id is no error here: the unchanged list is saved and published as usual.
    folders.removeIf([folderId](const Subjects& folder) { return folder.id == folderId; });
    return folders;
  };
  try {
    SharedTask<void> step = change(moduleId, std::move(edit));
    co_await step;
  } catch (...) {
    if (!alive.expired()) {
      publish(FolderError{QStringLiteral("Failed to delete folder: ") +
                          messageOf(std::current_exception())});
    }
  }
}

}  // namespace talvo
