#pragma once

// The page of one subject of a module: its books from the server (or, for a local folder,
// from the device) followed by the files imported into it. Books open in the reader or lead
// to their details page; server books can be kept offline and files can be imported.

#include "models/module_model.h"
#include "reader_errors/quillary_errors.h"
#include "platform/files/file_platform_service.h"
#include "screens/main_screen/subject_screen/subject_books_content.h"
#include "utils/clock.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa::ui {
class Navigator;
class Route;
}  // namespace vexa::ui

namespace talvo {

class QuillaryRepository;

class SubjectScreen : public QWidget {
  Q_OBJECT

 public:
  SubjectScreen(Subjects subject, ModuleModel module, int parentPage, QWidget* parent = nullptr,
                Clock& clock = systemClock());
  ~SubjectScreen() override;

  SubjectBooksContent* content() const { return content_; }
  const QList<Books>& books() const { return books_; }
  const SubjectBookDownloads& downloads() const { return downloads_; }
  const QSet<qint64>& downloading() const { return downloading_; }
  const SubjectBookHistory& history() const { return history_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool busy() const { return busy_; }
  bool importing() const { return importing_; }
  const std::optional<QuillaryCredentials>& identity() const { return identity_; }

  QCoro::Task<void> _refreshAll();
  QCoro::Task<void> onDoctorCardTap(Books book);
  QCoro::Task<void> _details(Books book);
  QCoro::Task<void> _showBookOptions(Books book);
  QCoro::Task<void> _download(Books book);
  void _showEnhancedFileUpload();
  QCoro::Task<void> _handleFileSelection(PickedFiles files, QPointer<vexa::ui::Navigator> navigator,
                                         QPointer<vexa::ui::Route> route);

  static bool _identityMatches(const std::optional<QuillaryCredentials>& a,
                               const std::optional<QuillaryCredentials>& b);

  // Where the page sends the books it received for the reader's prefetch (by default the
  // reader services' prefetch), and where private copies go (by default the
  // application-support folder's "local_pdfs"); tests put their own.
  using PrefetchOffer = std::function<void(const QList<Books>&)>;
  static void setPrefetchOffer(PrefetchOffer offer);
  static void setLocalPdfsFolder(QString folder);
  // Where the page's reader repositories come from (the offline states and the downloads):
  // by default book repositories on the backend's reader API; tests give their own store.
  using BookRepositoryFactory = std::function<std::unique_ptr<QuillaryRepository>()>;
  static void setBookRepositoryFactory(BookRepositoryFactory factory);

 private:
  // Only on a page that still exists: callers test their MountedToken first after a wait.
  bool _sameOwner(const std::optional<QuillaryCredentials>& captured) const;
  QCoro::Task<void> _loadBooks();
  void _applyBooks();
  QCoro::Task<void> _loadHistory();
  QCoro::Task<void> _loadDownloads();
  QCoro::Task<void> getPaymentMethods();
  void _userChanged();
  void _setBusy(qint64 bookId);
  // Only while the captured identity still owns the page.
  void _clearBusy(const std::optional<QuillaryCredentials>& captured);
  void rebuild();
  const ModuleModel& currentModule() const;
  Subjects currentSubject() const;
  void showSnack(const QString& message, const QColor& background);

  Subjects subject_;
  ModuleModel module_;
  int parentPage_;
  Clock& clock_;
  std::optional<QuillaryCredentials> identity_;
  int booksRequest_ = 0;
  int downloadsRequest_ = 0;
  int historyRequest_ = 0;
  QList<Books> serverBooks_;
  QList<Books> books_;
  bool loading_ = true;
  bool failed_ = false;
  bool busy_ = false;
  std::optional<qint64> busyBookId_;
  SubjectBookHistory history_;
  SubjectBookDownloads downloads_;
  QSet<qint64> downloading_;
  bool importing_ = false;
  SubjectBooksContent* content_ = nullptr;
  Subscription user_;
  Subscription home_;
  bool homeLoading_ = false;
  Subscription historyChanges_;
  QMetaObject::Connection lifecycle_;
  Mounted mounted_;
};

}  // namespace talvo
