/*
 * The module page is run from here: it collects home, folder and recent-book state, turns it into
 * inputs for the content widget and carries out the actions that widget reports. State changes
 * arrive through subscriptions and lead to rebuild, which derives the inputs afresh. Actions are
 * coroutines that may outlive the widget, so they take a mounted token before suspending and test
 * it before touching members again. Opening a subject and resuming a book share one busy flag, and
 * folder edits go through the page's own folder cubit, whose state tells whether they failed.
 */
#include "screens/main_screen/module_screen/module_screen.h"

#include "design_system/app_dialogs.h"
#include "design_system/file_picking/enhanced_file_picker.h"
#include "models/shared_value_helper.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/subject_screen/local_pdf_copy.h"
#include "screens/main_screen/subject_screen/subject_book_rules.h"
#include "screens/main_screen/subject_screen/subject_screen.h"
#include "screens/main_screen/widgets/reader_page.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/home_cubit.h"
#include "state/navigator_cubit.h"
#include "theme/talvo_theme.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/toasts.h"
#include "widgets/form_helpers.h"

#include <QPointer>
#include <QVBoxLayout>

namespace talvo {
namespace {

constexpr int kLibraryPage = 5;
const QColor kSuccessGreen = QColor::fromRgb(0x2E, 0x9E, 0x5B);
// The first byte here is alpha, so FF makes the colour opaque.
const QColor kRenameAmber = QColor::fromRgba(0xFFF39C12);
constexpr char32_t kFolderDialogIcon = 16481;
constexpr char32_t kRenameDialogIcon = 15194;

// A function-local static, so one override serves all instances of the screen. While it is empty,
// _copyToSecureStorage uses localPdfsFolder() instead.
QString& copiesFolder() {
  static QString folder;
  return folder;
}

// Holds a replacement for the file copy in the same way; an empty function means copyToLocalPdfs
// does the work.
ModuleScreen::CopyFile& copyFile() {
  static ModuleScreen::CopyFile copy;
  return copy;
}

// The text is taken by value because QString::replace changes it in place. With "{name} created"
// and "Algebra" the result is "Algebra created"; a text without the placeholder comes back
// unchanged.
QString named(QString text, const QString& name) { return text.replace(QStringLiteral("{name}"), name); }

}  // namespace

void ModuleScreen::setLocalPdfsFolder(QString folder) { copiesFolder() = std::move(folder); }
void ModuleScreen::setCopyFile(CopyFile copy) { copyFile() = std::move(copy); }

ModuleScreen::ModuleScreen(ModuleModel module, int parentPage, QWidget* parent, Clock& clock)
    : QWidget(parent),
      module_(std::move(module)),
      parentPage_(parentPage),
      clock_(clock),
      folders_(std::make_unique<FolderCubit>(clock)) {
  setObjectName(QStringLiteral("ModuleScreen"));
  // Qt fills a plain widget's background from the Window palette role only with this flag on, so
  // the colour set below depends on it.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  storage_ = new vexa::ui::PageStorage(this);

  StudyModuleContent::Callbacks callbacks;
  // The navigator is looked up at the moment of the tap, not at construction, when the page may
  // not yet sit inside one.
  callbacks.onBack = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
  };
  callbacks.onParent = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this))
      navigator->popUntil([](const vexa::ui::Route* route) { return route->isFirst(); });
  };
  // The callbacks return nothing, so the coroutine is detached with a label instead of being
  // awaited.
  callbacks.onSubject = [this](const Subjects& item) {
    detach(onSubjectCardTap(item), QStringLiteral("module open"));
  };
  callbacks.onFolderOptions = [this](const Subjects& folder) {
    detach(_showFolderOptions(folder), QStringLiteral("module folder options"));
  };
  callbacks.onCreateFolder = [this] { detach(_showCreateFolder(), QStringLiteral("module create folder")); };
  callbacks.onRetryFolders = [this] { _refreshFolders(); };
  callbacks.onResume = [this](const StudyRecentEntry& entry) {
    detach(_resume(entry), QStringLiteral("module resume"));
  };
  // The content must exist before the subscriptions and the first rebuild below, since rebuild
  // hands its inputs to content_ and returns early without it.
  content_ = new StudyModuleContent({}, std::move(callbacks), storage_, this);
  layout->addWidget(content_);

  home_ = AppBloc::homeCubit().listen([this](const HomeState&) { rebuild(); });
  folderState_ = folders_->listen([this](const FolderState&) { rebuild(); });
  // Changes announced outside this page's cubit lead to a full reload, whose result then arrives
  // through the folder state listener above.
  folderChanges_ = FolderCubit::changes().addListener([this] { _refreshFolders(); });
  recentChanges_ = StudyRecentBooks::instance().changes().addListener(
      [this] { detach(_refreshRecent(), QStringLiteral("module recent")); });
  // This first pass shows whatever home already holds; the two loads started next fill in recent
  // books and folders when they finish.
  rebuild();
  detach(_refreshRecent(), QStringLiteral("module recent"));
  _refreshFolders();
}

// Unmounting comes first, so that rebuild and the suspended coroutines see the page as gone before
// anything else is taken down. The subscriptions are cancelled before the folder cubit closes, so
// closing it can't call back into this object.
ModuleScreen::~ModuleScreen() {
  mounted_.unmount();
  ++recentRequest_;
  home_.cancel();
  folderState_.cancel();
  folderChanges_.cancel();
  recentChanges_.cancel();
  (void)folders_->close();
}

// Prefers the home cubit's entry with the same id, so a reloaded name or subject list shows up
// here, and falls back to the module passed in when home has none. The result refers to stored
// data, so code that suspends needs its own copy, as onSubjectCardTap takes.
const ModuleModel& ModuleScreen::currentModule() const {
  for (const ModuleModel& module : AppBloc::homeCubit().modules())
    if (module.id == module_.id) return module;
  return module_;
}

// Reads the cubit's present state, so after an awaited folder operation it tells how that
// operation ended.
bool ModuleScreen::foldersFailed() const { return std::holds_alternative<FolderError>(folders_->state()); }

// Recomputes all inputs from current state instead of patching the old ones, so it can run after
// any change and in any order with the others.
void ModuleScreen::rebuild() {
  if (!content_ || !mounted_.isMounted()) return;
  const ModuleModel& module = currentModule();
  StudyModuleContent::Inputs inputs;
  inputs.title = module.name;
  inputs.parentLabel = study::text(parentPage_ == kLibraryPage ? QStringLiteral("study_library")
                                                               : QStringLiteral("home"));
  inputs.subjects = moduleSubjects(module);
  inputs.folders = moduleFolders(folders_->folders(), module_.id);
  // Recent books are matched against the module's server subjects only; a book filed under a local
  // folder's id is left out unless that id also belongs to a server subject.
  QSet<qint64> subjectIds;
  for (const Subjects& subject : inputs.subjects) subjectIds.insert(subject.id);
  inputs.recent = moduleRecentEntries(recent_, subjectIds);
  for (const Subjects& folder : inputs.folders) {
    QList<Books> imported;
    // The try block sits inside the loop so that one folder with unreadable stored books still
    // gets a count from folder.books, and the folders after it are counted as usual.
    try {
      imported = SharedValueHelper::getBooks(folder.moduleId, folder.id).value_or(QList<Books>());
    } catch (...) {
      debugLog(QStringLiteral("module: stored files unreadable"));  // counted without them
    }
    inputs.fileCounts.insert(folder.id, moduleFolderFileCount(folder.books, imported));
  }
  // Loading is reported only while there is nothing to list, so a home reload leaves subjects
  // already on screen in place.
  inputs.subjectsLoading =
      std::holds_alternative<HomeLoading>(AppBloc::homeCubit().state()) && inputs.subjects.isEmpty();
  inputs.foldersLoading = std::holds_alternative<FolderLoading>(folders_->state());
  inputs.foldersFailed = foldersFailed();
  content_->setInputs(std::move(inputs));
}

// Loads may overlap, and the latest one wins. If request 1 is still running when request 2 starts,
// the counter stands at 2, so request 1 drops its result even if it finishes last.
QCoro::Task<void> ModuleScreen::_refreshRecent() {
  if (!mounted_.isMounted()) co_return;
  MountedToken mounted = mounted_.token();
  const int request = ++recentRequest_;
  QList<StudyRecentEntry> entries;
  try {
    QCoro::Task<QList<StudyRecentEntry>> load = StudyRecentBooks::instance().load();
    entries = co_await std::move(load);
  } catch (...) {
    entries.clear();  // a failed list shows no recent section
  }
  // The token is tested first because recentRequest_ belongs to the page and must not be read once
  // the page is gone.
  if (!mounted || request != recentRequest_) co_return;
  recent_ = entries;
  rebuild();
}

// Returns before the load ends; its outcome reaches the page through the folder state listener.
void ModuleScreen::_refreshFolders() {
  if (!mounted_.isMounted()) return;
  detach(folders_->loadFolders(module_.id), QStringLiteral("module folders"));
}

// Reloads the folders and then finds one by id, so the caller gets its current name and files
// instead of those on the tapped row. It gives nullopt when the page has gone, the load failed or
// the folder no longer exists.
QCoro::Task<std::optional<Subjects>> ModuleScreen::freshFolder(qint64 id) {
  MountedToken mounted = mounted_.token();
  QCoro::Task<void> load = folders_->loadFolders(module_.id);
  co_await std::move(load);
  if (!mounted || foldersFailed()) co_return std::nullopt;
  for (const Subjects& folder : folders_->folders())
    if (folder.id == id) co_return folder;
  co_return std::nullopt;
}

// The item is taken by value because the coroutine's frame must hold it across suspensions, after
// the caller's reference may have expired. The busy flag stays set until the opened page closes,
// so a second tap, or a resume, returns at once.
QCoro::Task<void> ModuleScreen::onSubjectCardTap(Subjects item) {
  if (busy_ || !mounted_.isMounted()) co_return;
  busy_ = true;
  MountedToken mounted = mounted_.token();
  // The exception is kept so that busy_ is reset before it is thrown on; otherwise one failure
  // would block later taps.
  std::exception_ptr failure;
  try {
    std::optional<Subjects> opened = item;
    // Local folders are read again before opening; a server subject opens as given. If the folder
    // has gone, opened is empty and nothing is pushed.
    if (item.isLocal) {
      QCoro::Task<std::optional<Subjects>> fresh = freshFolder(item.id);
      opened = co_await std::move(fresh);
    }
    if (opened && mounted) {
      // Set before the push, so the context already names the subject when its page is built.
      AppBloc::appbarCubit().setBrowseContext(parentPage_, module_.id, opened->id);
      // The page builder captures copies, not this, so it does not depend on the screen or on the
      // home list staying unchanged.
      const Subjects subject = *opened;
      const ModuleModel module = currentModule();
      const int parentPage = parentPage_;
      QPointer<vexa::ui::Navigator> navigator(vexa::ui::Navigator::of(this));
      StudyPageBuilder page = [subject, module, parentPage](QWidget* parent) -> QWidget* {
        return new SubjectScreen(subject, module, parentPage, parent);
      };
      QCoro::Task<void> closed = pushStudyPage(navigator, std::move(page));
      co_await std::move(closed);
      if (mounted) {
        // The subject page may have added files.
        QCoro::Task<void> reload = folders_->loadFolders(module_.id);
        co_await std::move(reload);
        // The token is tested again because the reload suspended. The context goes back to module
        // level only if this page is on top; otherwise another route's context would be
        // overwritten.
        vexa::ui::Route* route = mounted ? vexa::ui::Route::of(this) : nullptr;
        if (route && route->isCurrent()) AppBloc::appbarCubit().setBrowseContext(parentPage_, module_.id);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // busy_ is a member, so it may be written only while the page exists.
  if (mounted) busy_ = false;
  if (failure) std::rethrow_exception(failure);
}

// Shares busy_ with onSubjectCardTap, so a reader and a subject page can't both be opened from
// here at the same time. Once the reader closes, the recent list is read again, since reading may
// have changed its order or page numbers.
QCoro::Task<void> ModuleScreen::_resume(StudyRecentEntry entry) {
  if (busy_ || !mounted_.isMounted()) co_return;
  busy_ = true;
  MountedToken mounted = mounted_.token();
  std::exception_ptr failure;
  try {
    const Books book = entry.book;
    StudyPageBuilder reader = [book](QWidget* parent) { return makeBookReaderScreen(book, parent); };
    QCoro::Task<void> closed = pushOnAppNavigator(std::move(reader));
    co_await std::move(closed);
    if (mounted) {
      QCoro::Task<void> refresh = _refreshRecent();
      co_await std::move(refresh);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (mounted) busy_ = false;
  if (failure) std::rethrow_exception(failure);
}

// Items that aren't local have no options and end here. The folder is reloaded before the sheet
// opens, so the sheet and the action chosen from it work on the same fresh copy.
QCoro::Task<void> ModuleScreen::_showFolderOptions(Subjects folder) {
  if (!folder.isLocal || !mounted_.isMounted()) co_return;
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::optional<Subjects>> fresh = freshFolder(folder.id);
  const std::optional<Subjects> current = co_await std::move(fresh);
  if (!current || !mounted) co_return;
  const Subjects shown = *current;
  QCoro::Task<QVariant> sheet = showStudySheet(this, [shown](QWidget* parent) -> QWidget* {
    return new ModuleFolderOptions(shown, parent);
  });
  const QVariant chosen = co_await std::move(sheet);
  // Cancelling gives no value. This must be tested before toInt, which would turn an empty value
  // into 0, the number for open.
  if (!mounted || !chosen.isValid() || chosen.isNull()) co_return;
  // The number is the enum's position, so 2 leads to rename; reordering ModuleFolderAction changes
  // what numbers mean on both sides.
  switch (ModuleFolderAction(chosen.toInt())) {
    case ModuleFolderAction::open: {
      // This loads the folder once more, so one deleted while the sheet was up isn't opened.
      QCoro::Task<void> open = onSubjectCardTap(shown);
      co_await std::move(open);
      break;
    }
    case ModuleFolderAction::addFiles:
      // Not awaited: it shows the dialog and returns, and the picker's callback carries on from
      // there.
      _showAddFilesToFolder(shown);
      break;
    case ModuleFolderAction::rename: {
      QCoro::Task<void> rename = _showRenameFolder(shown);
      co_await std::move(rename);
      break;
    }
    case ModuleFolderAction::remove: {
      QCoro::Task<void> remove = _showDeleteFolder(shown);
      co_await std::move(remove);
      break;
    }
  }
}

// Asks for a name, creates the folder and then reports success. A cancelled dialog or a blank name
// such as "  " ends it with nothing created.
QCoro::Task<void> ModuleScreen::_showCreateFolder() {
  if (!mounted_.isMounted()) co_return;
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::optional<QString>> asked = AppDialogs::showInput(
      this, study::text(QStringLiteral("Cancel")), study::text(QStringLiteral("create")),
      vexa::ui::findIcon(kFolderDialogIcon), std::nullopt, study::text(QStringLiteral("folder_name_required")),
      study::text(QStringLiteral("create_new_folder")), study::text(QStringLiteral("enter_folder_name")));
  const std::optional<QString> result = co_await std::move(asked);
  if (!mounted || !result) co_return;
  const QString name = result->trimmed();
  if (name.isEmpty()) co_return;
  QCoro::Task<void> create = folders_->createFolder(module_.id, name);
  co_await std::move(create);
  // The cubit reports failure through its state, so the success message depends on this test after
  // the await.
  if (!mounted || foldersFailed()) co_return;
  // Detached, so the message below doesn't wait for home to reload.
  detach(AppBloc::homeCubit().onLoad(), QStringLiteral("module home reload"));
  _showSuccessMessage(named(study::text(QStringLiteral("folder_created")), name));
}

QCoro::Task<void> ModuleScreen::_showRenameFolder(Subjects folder) {
  if (!mounted_.isMounted()) co_return;
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::optional<QString>> asked = AppDialogs::showInput(
      this, study::text(QStringLiteral("Cancel")), study::text(QStringLiteral("rename")),
      vexa::ui::findIcon(kRenameDialogIcon), kRenameAmber, study::text(QStringLiteral("new_name")),
      study::text(QStringLiteral("rename_folder")), std::nullopt, folder.name);
  const std::optional<QString> result = co_await std::move(asked);
  // moduleRenameChanges returns false for an empty result, which is what allows result to be
  // dereferenced on the next step.
  if (!mounted || !moduleRenameChanges(result, folder.name)) co_return;
  QCoro::Task<void> rename = folders_->renameFolder(folder.id, result->trimmed());
  co_await std::move(rename);
  if (!mounted || foldersFailed()) co_return;
  detach(AppBloc::homeCubit().onLoad(), QStringLiteral("module home reload"));
  _showSuccessMessage(study::text(QStringLiteral("folder_renamed")));
}

QCoro::Task<void> ModuleScreen::_showDeleteFolder(Subjects folder) {
  if (!mounted_.isMounted()) co_return;
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::optional<bool>> asked = AppDialogs::showDelete(
      this, study::text(QStringLiteral("Cancel")), study::text(QStringLiteral("Delete")),
      named(study::text(QStringLiteral("delete_folder_confirm")), folder.name),
      study::text(QStringLiteral("delete_folder")));
  const std::optional<bool> confirmed = co_await std::move(asked);
  // A dialog closed without an answer counts as a refusal, so deletion needs an explicit true.
  if (!mounted || !confirmed.value_or(false)) co_return;
  // The folder's copied files stay on the device.
  QCoro::Task<void> remove = folders_->deleteFolder(folder.id, module_.id);
  co_await std::move(remove);
  if (!mounted || foldersFailed()) co_return;
  detach(AppBloc::homeCubit().onLoad(), QStringLiteral("module home reload"));
  _showSuccessMessage(study::text(QStringLiteral("folder_deleted")));
}

// Builds the picker inside a content dialog and returns at once. The callbacks hold a QPointer to
// the page and a copy of the folder, because they can run after the page is destroyed.
void ModuleScreen::_showAddFilesToFolder(Subjects folder) {
  QPointer<ModuleScreen> self(this);
  // The panel's callback closes the panel's own dialog, so it is wired here.
  AppDialogChild wiredPanel = [self, folder](QWidget* parent) -> QWidget* {
    EnhancedFilePicker::Fields fields;
    fields.type = FilePickerType::multiple;
    fields.category = FileCategory::document;
    // The reader opens PDF files only; anything else would be kept and then never open.
    fields.allowedExtensions = {QStringLiteral("pdf")};
    fields.title = study::text(QStringLiteral("select_files_to_add"));
    fields.showDropZone = true;
    // The callback is written before the picker exists, so it shares this holder, which is filled
    // once the picker is built. Its QPointer turns null if the picker is destroyed.
    auto holder = std::make_shared<QPointer<QWidget>>();
    fields.onFilesSelected = [self, holder, folder](const PickedFiles& files) {
      if (!self || !*holder || files.empty()) return;
      // The dialog closes before copying starts, so the files are added with the page in view.
      if (vexa::ui::Route* route = vexa::ui::Route::of(*holder)) route->close(QVariant());
      QPointer<ModuleScreen> screen = self;
      // The lambda captures nothing and takes its data as parameters: parameters are copied into
      // the coroutine frame, while captures would die with the temporary lambda at its first
      // suspension.
      detach([](QPointer<ModuleScreen> screen, Subjects folder, PickedFiles files) -> QCoro::Task<void> {
        MountedToken mounted = screen->mounted_.token();
        try {
          QCoro::Task<void> adding = screen->_addFilesToFolder(folder, files);
          co_await std::move(adding);
        } catch (...) {
          debugLog(QStringLiteral("module: adding files failed: ") + errorText(std::current_exception()));
          if (mounted && screen) screen->_showPlainMessage(study::text(QStringLiteral("failed_save_file")));
        }
      }(screen, folder, files), QStringLiteral("module add files"));
    };
    auto* picker = new EnhancedFilePicker(std::move(fields), parent);
    picker->setObjectName(QStringLiteral("module-file-picker"));
    *holder = picker;
    return picker;
  };
  (void)AppDialogs::showContentDialog(this, std::move(wiredPanel), vexa::ui::findIcon(kFolderDialogIcon),
                                      moduleAddFilesTitle(folder.name), 0.65);
}

QCoro::Task<QString> ModuleScreen::_copyToSecureStorage(const PickedFileRef& file) {
  // An override folder takes precedence over the default one, and both copy functions get the same
  // source path, time and target folder.
  const QString folder = copiesFolder().isEmpty() ? localPdfsFolder() : copiesFolder();
  const qint64 nowMs = clock_.now().toMSecsSinceEpoch();
  QCoro::Task<QString> copying = copyFile() ? copyFile()(file.path, nowMs, folder)
                                            : copyToLocalPdfs(file.path, nowMs, folder);
  co_return co_await std::move(copying);
}

// Files are handled one after another: copy, confirm the page still wants the copy, then record
// it. Leaving or a folder failure ends the loop, so if the second of three fails, the first stays
// added and the third is not copied.
QCoro::Task<void> ModuleScreen::_addFilesToFolder(Subjects folder, PickedFiles files) {
  if (!mounted_.isMounted()) co_return;
  MountedToken mounted = mounted_.token();
  Clock& clock = clock_;
  for (int position = 0; position < int(files.size()); ++position) {
    const PickedFileRef file = files[size_t(position)];
    QCoro::Task<QString> copying = _copyToSecureStorage(file);
    const QString copy = co_await std::move(copying);
    // The page may have closed during the copy, so its present mounted state is passed on to
    // decide whether the new file is kept.
    QCoro::Task<bool> retaining = retainCopiedFileForMountedOwner(copy, mounted.isMounted());
    const bool kept = co_await std::move(retaining);
    if (!kept || !mounted) co_return;  // left: the copy is gone, nothing more is added
    // The time is read again after the copy. The position goes along with it, so two files
    // recorded in the same millisecond still differ, as 0 and 1.
    const QDateTime now = clock.now();
    const Books record = subjectLocalBook(file.name, copy, folder.id, now.toMSecsSinceEpoch(), position,
                                          now.toLocalTime());
    QCoro::Task<void> adding = folders_->addFileToFolder(folder.id, record);
    co_await std::move(adding);
    if (!mounted || foldersFailed()) co_return;
  }
  // Awaited here, unlike after the other folder edits, so the message appears once home has
  // reloaded.
  QCoro::Task<void> reload = AppBloc::homeCubit().onLoad();
  co_await std::move(reload);
  if (!mounted) co_return;
  _showSuccessMessage(
      named(study::count(QStringLiteral("files_added_to"), files.size()), folder.name));
}

// Both message helpers use the same key, so the page's bars can be found under one name whatever
// their outcome.
void ModuleScreen::_showSuccessMessage(const QString& text) {
  vexa::ui::SnackBarOptions bar;
  bar.message = text;
  bar.background = kSuccessGreen;
  bar.key = QStringLiteral("module-snack-bar");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// Leaves the background at the option's default, which sets it apart from the green success bar.
void ModuleScreen::_showPlainMessage(const QString& text) {
  vexa::ui::SnackBarOptions bar;
  bar.message = text;
  bar.key = QStringLiteral("module-snack-bar");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

}  // namespace talvo
