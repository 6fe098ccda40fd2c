#pragma once

// The page of one module: its subjects, the books of the module read last and the student's
// own folders on this device, leading into subject pages and the reader. The page owns its
// own folder holder; every folder operation runs through it.

#include "platform/files/file_platform_service.h"
#include "models/module_model.h"
#include "screens/main_screen/module_screen/module_content.h"
#include "state/folder_cubit.h"
#include "utils/clock.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

namespace vexa::ui {
class PageStorage;
}

namespace talvo {

class ModuleScreen : public QWidget {
  Q_OBJECT

 public:
  ModuleScreen(ModuleModel module, int parentPage, QWidget* parent = nullptr,
               Clock& clock = systemClock());
  ~ModuleScreen() override;

  StudyModuleContent* content() const { return content_; }
  FolderCubit& folders() { return *folders_; }
  bool busy() const { return busy_; }
  const QList<StudyRecentEntry>& recent() const { return recent_; }

  QCoro::Task<void> onSubjectCardTap(Subjects item);
  QCoro::Task<void> _resume(StudyRecentEntry entry);
  QCoro::Task<void> _refreshRecent();
  void _refreshFolders();

  QCoro::Task<void> _showFolderOptions(Subjects folder);
  QCoro::Task<void> _showCreateFolder();
  QCoro::Task<void> _showRenameFolder(Subjects folder);
  QCoro::Task<void> _showDeleteFolder(Subjects folder);
  void _showAddFilesToFolder(Subjects folder);
  QCoro::Task<void> _addFilesToFolder(Subjects folder, PickedFiles files);

  // Where private copies go (by default the application-support folder's "local_pdfs") and
  // what makes them (by default copyToLocalPdfs); tests put their own.
  static void setLocalPdfsFolder(QString folder);
  using CopyFile = std::function<QCoro::Task<QString>(QString sourcePath, qint64 nowMs, QString folder)>;
  static void setCopyFile(CopyFile copy);

 private:
  QCoro::Task<QString> _copyToSecureStorage(const PickedFileRef& file);
  void _showSuccessMessage(const QString& text);
  void _showPlainMessage(const QString& text);
  // Loads the module's folders and answers the fresh record of `id`; none when the page left,
  // the load failed or the folder is gone.
  QCoro::Task<std::optional<Subjects>> freshFolder(qint64 id);
  bool foldersFailed() const;
  const ModuleModel& currentModule() const;
  void rebuild();

  ModuleModel module_;
  int parentPage_;
  Clock& clock_;
  std::unique_ptr<FolderCubit> folders_;
  QList<StudyRecentEntry> recent_;
  int recentRequest_ = 0;
  bool busy_ = false;
  vexa::ui::PageStorage* storage_ = nullptr;
  StudyModuleContent* content_ = nullptr;
  Subscription home_;
  Subscription folderState_;
  Subscription folderChanges_;
  Subscription recentChanges_;
  Mounted mounted_;
};

}  // namespace talvo
