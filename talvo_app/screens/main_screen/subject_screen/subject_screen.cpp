/*
 * Runs one subject's page: it loads the book list, download states and reading positions, hands
 * them as one snapshot to the content widget through rebuild(), and carries out the actions that
 * come back. The work is done in coroutines that may outlive the page or the account. They capture
 * a mounted token and the identity before suspending, and check both before touching members
 * again; the three loads also compare a request number so an older reply cannot overwrite a newer
 * one. A change of identity clears the lists and starts over. Opening a book or its details holds
 * one shared busy state, while downloads are tracked per book.
 */
#include "screens/main_screen/subject_screen/subject_screen.h"

#include "api/api.h"
#include "design_system/app_dialogs.h"
#include "design_system/file_picking/enhanced_file_picker.h"
#include "models/shared_value_helper.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_quillary_prefetch.h"
#include "repository/commerce_repositories.h"
#include "responses/result_api_model.h"
#include "screens/main_screen/book_view_screen/book_view_screen.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/subject_screen/local_pdf_copy.h"
#include "screens/main_screen/widgets/reader_page.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/home_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/toasts.h"
#include "widgets/form_helpers.h"

#include <QVBoxLayout>

namespace talvo {
namespace {

// The parentPage value for which the root crumb reads "study_library"; other values give "home".
constexpr int kLibraryPage = 5;
// 50 MiB (50 * 1024 * 1024), handed to the picker as its size limit per import.
constexpr qint64 kMaxImportBytes = 52428800;
const QColor kStoredGreen = QColor::fromRgb(0x2E, 0x9E, 0x5B);

// Empty until set; while empty, _loadBooks() offers its books to the shared TalvoQuillaryPrefetch
// instead.
SubjectScreen::PrefetchOffer& prefetchOffer() {
  static SubjectScreen::PrefetchOffer offer;
  return offer;
}

QString& copiesFolder() {
  static QString folder;
  return folder;
}

// The subject's books of a reply; none for a refused or unreadable reply.
std::optional<QList<Books>> readSubjectBooks(const Json& body) {
  if (body.is_null()) return std::nullopt;
  try {
    ResultApiModel result = ResultApiModel::fromJson(body, {{}, [](const Json& data) {
      QList<std::shared_ptr<BaseResult>> books;
      const auto list = data.find("books");
      // A reply without a "books" array counts as a subject with no books, not as a failure.
      if (list == data.end() || !list->is_array()) return books;
      for (const Json& element : *list) {
        // One bad element rejects the whole reply: the throw ends in the catch below, so a list of
        // nine good books and one number yields none rather than nine.
        if (!element.is_object()) throw TypeError(QStringLiteral("A book is not an object"));
        books.append(std::make_shared<Books>(Books::fromJson(element)));
      }
      return books;
    }});
    if (result.error) return std::nullopt;
    return result.listDataAs<Books>().value_or(QList<Books>());
  } catch (...) {
    debugLog(QStringLiteral("subject books: unreadable reply: ") + errorText(std::current_exception()));
    return std::nullopt;
  }
}

SubjectScreen::BookRepositoryFactory& repositoryFactory() {
  static SubjectScreen::BookRepositoryFactory factory;
  return factory;
}

// Builds a new repository for each call, from the factory if one is set. The caller owns it and
// calls dispose() when done, on the failure path too.
std::unique_ptr<QuillaryRepository> bookRepository() {
  if (const SubjectScreen::BookRepositoryFactory& factory = repositoryFactory()) return factory();
  QuillaryRepositorySettings settings;
  settings.kind = QuillaryDocumentKind::book;
  settings.extraCaFile = Api::httpManager().settings().extraCaFile;
  // The credentials go in as a function, not as a value read here.
  return std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                              &talvoQuillaryCredentials, std::move(settings));
}

}  // namespace

// These three overrides are process-wide and are read at the moment of use, so a change also
// affects a screen that is already open. Setting an empty value brings back the built-in choice.
void SubjectScreen::setPrefetchOffer(PrefetchOffer offer) { prefetchOffer() = std::move(offer); }
void SubjectScreen::setLocalPdfsFolder(QString folder) { copiesFolder() = std::move(folder); }
void SubjectScreen::setBookRepositoryFactory(BookRepositoryFactory factory) {
  repositoryFactory() = std::move(factory);
}

SubjectScreen::SubjectScreen(Subjects subject, ModuleModel module, int parentPage, QWidget* parent,
                             Clock& clock)
    : QWidget(parent),
      subject_(std::move(subject)),
      module_(std::move(module)),
      parentPage_(parentPage),
      clock_(clock) {
  setObjectName(QStringLiteral("SubjectScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  SubjectBooksContent::Callbacks callbacks;
  callbacks.onBack = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
  };
  callbacks.onRootCrumb = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this))
      navigator->popUntil([](const vexa::ui::Route* route) { return route->isFirst(); });
  };
  callbacks.onModuleCrumb = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->pop();
  };
  callbacks.onAddFiles = [this] { _showEnhancedFileUpload(); };
  callbacks.onRefresh = [this]() { return _refreshAll(); };
  // The handlers are coroutines that take the book by value, so they keep their own copy when a
  // rebuild replaces the cards while they are suspended.
  callbacks.onOpen = [this](const Books& book) { detach(onDoctorCardTap(book), QStringLiteral("subject open")); };
  callbacks.onDetails = [this](const Books& book) { detach(_details(book), QStringLiteral("subject details")); };
  callbacks.onOptions = [this](const Books& book) {
    detach(_showBookOptions(book), QStringLiteral("subject options"));
  };
  callbacks.onDownload = [this](const Books& book) { detach(_download(book), QStringLiteral("subject download")); };
  // Starts with empty inputs; the rebuild() further down fills them. It must exist before the
  // listeners and loads below, which report through it.
  content_ = new SubjectBooksContent({}, std::move(callbacks), this);
  layout->addWidget(content_);

  // Start: the app's lifecycle, the identity, the reading positions, the signed-in user.
  lifecycle_ = connect(&vexa::ui::Environment::global(), &vexa::ui::Environment::lifecycleStateChanged,
                       this, [this](vexa::ui::AppLifecycleState state) {
                         // Coming back to the foreground refreshes only downloads and positions;
                         // the book list is not requested again.
                         if (state != vexa::ui::AppLifecycleState::resumed || !mounted_.isMounted()) return;
                         detach(_loadDownloads(), QStringLiteral("subject downloads"));
                         detach(_loadHistory(), QStringLiteral("subject history"));
                       });
  // Must be set before the first loads start: they capture it as their owner, and _sameOwner()
  // compares it with the live credentials.
  identity_ = talvoQuillaryCredentials();
  historyChanges_ = StudyRecentBooks::instance().changes().addListener(
      [this] { detach(_loadHistory(), QStringLiteral("subject history")); });
  user_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { _userChanged(); });
  home_ = AppBloc::homeCubit().listen([this](const HomeState& state) {
    // A finished reload of the home data (after a redeemed code, for one) may change what the
    // student may open here, so the books are asked for again.
    const bool reloaded = homeLoading_ && std::holds_alternative<HomeSuccess>(state);
    // Updated after `reloaded` is computed, since that needs the previous state. Loading followed
    // by success triggers a reload of the books; a second success without loading in between does
    // not.
    homeLoading_ = std::holds_alternative<HomeLoading>(state);
    // Needed for each home state, because the module and subject names shown come from the home
    // data.
    rebuild();
    if (reloaded && identity_) detach(_loadBooks(), QStringLiteral("subject books"));
  });
  rebuild();
  detach(getPaymentMethods(), QStringLiteral("subject payment methods"));
  detach(_loadBooks(), QStringLiteral("subject books"));
  detach(_loadDownloads(), QStringLiteral("subject downloads"));
  detach(_loadHistory(), QStringLiteral("subject history"));
}

// Coroutines may still be suspended here. Unmounting makes their tokens report false, so they stop
// before using the page, and the listeners are cancelled because their callbacks hold `this`.
SubjectScreen::~SubjectScreen() {
  ++booksRequest_;
  ++downloadsRequest_;
  ++historyRequest_;
  mounted_.unmount();
  historyChanges_.cancel();
  user_.cancel();
  home_.cancel();
  disconnect(lifecycle_);
}

// Two absent identities match, an absent and a present one do not. The token counts as well as the
// member, so the same member with a new access token is treated as a change.
bool SubjectScreen::_identityMatches(const std::optional<QuillaryCredentials>& a,
                                     const std::optional<QuillaryCredentials>& b) {
  if (!a || !b) return !a && !b;
  return a->memberId == b->memberId && a->accessToken == b->accessToken;
}

// Compares the captured identity with both the live credentials and identity_. The two can differ
// for a moment, when the credentials have changed but _userChanged() has not run yet, and work for
// the old account must stop then too.
bool SubjectScreen::_sameOwner(const std::optional<QuillaryCredentials>& captured) const {
  return mounted_.isMounted() && _identityMatches(captured, talvoQuillaryCredentials()) &&
         _identityMatches(captured, identity_);
}

void SubjectScreen::_userChanged() {
  const std::optional<QuillaryCredentials> next = talvoQuillaryCredentials();
  // The user cubit also reports changes that leave member and token alone; those must not empty
  // the page.
  if (_identityMatches(next, identity_) || !mounted_.isMounted()) return;
  // Makes the loads still running for the previous identity drop their results, since their
  // request numbers no longer match.
  ++booksRequest_;
  ++downloadsRequest_;
  ++historyRequest_;
  identity_ = next;
  serverBooks_.clear();
  books_.clear();
  downloads_.clear();
  history_.clear();
  downloading_.clear();
  loading_ = false;
  failed_ = false;
  // The reader or details page of the previous identity may still be open. Its later _clearBusy()
  // does nothing for a changed owner, so the busy state has to be reset here.
  busy_ = false;
  busyBookId_.reset();
  rebuild();
  // When signed out the page stays empty and nothing is requested.
  if (identity_) detach(_refreshAll(), QStringLiteral("subject reload"));
}

// QCoro tasks start running when called, so the three loads are under way together before the
// first co_await; awaiting them in turn only waits for the slowest.
QCoro::Task<void> SubjectScreen::_refreshAll() {
  MountedToken mounted = mounted_.token();
  QCoro::Task<void> books = _loadBooks();
  QCoro::Task<void> downloads = _loadDownloads();
  QCoro::Task<void> history = _loadHistory();
  co_await std::move(books);
  co_await std::move(downloads);
  co_await std::move(history);
  (void)mounted;
}

QCoro::Task<void> SubjectScreen::_loadBooks() {
  MountedToken mounted = mounted_.token();
  const std::optional<QuillaryCredentials> captured = identity_;
  // Numbers this load. If loads 1 and 2 overlap, the counter stands at 2 and the reply to 1 is
  // dropped whenever it arrives.
  const int request = ++booksRequest_;
  loading_ = true;
  failed_ = false;
  rebuild();
  QList<Books> server;
  // A local subject sends no request: `server` stays empty and _applyBooks() takes the books from
  // the subject itself.
  if (!subject_.isLocal) {
    QCoro::Task<Json> reply = Api::requestSubjectBooks(subject_.id);
    const Json body = co_await std::move(reply);
    // The mounted check must come first, because the other two read members of a page that may be
    // gone.
    if (!mounted || !_sameOwner(captured) || request != booksRequest_) co_return;
    std::optional<QList<Books>> received = readSubjectBooks(body);
    if (!received) {
      // serverBooks_ still holds the last good reply, so after a failed refresh the earlier books
      // stay listed along with the failed flag.
      _applyBooks();
      loading_ = false;
      failed_ = true;
      rebuild();
      co_return;
    }
    server = std::move(*received);
  }
  if (!_sameOwner(captured) || request != booksRequest_) co_return;
  serverBooks_ = server;
  _applyBooks();
  loading_ = false;
  rebuild();
  if (prefetchOffer()) {
    prefetchOffer()(server);
  } else {
    TalvoQuillaryPrefetch::instance().offerBooks(server);
  }
}

// Rebuilds books_ from its two sources, the subject's own or server list and the books stored on
// the device for this module and subject. It makes no request, so the import also uses it to show
// new files.
void SubjectScreen::_applyBooks() {
  const Subjects subject = currentSubject();
  QList<Books> saved;
  try {
    saved = SharedValueHelper::getBooks(module_.id, subject_.id).value_or(QList<Books>());
  } catch (...) {
    debugLog(QStringLiteral("subject: stored books unreadable"));  // shown without them
  }
  books_ = subjectShownBooks(subject.isLocal ? subject.books : serverBooks_, saved);
}

QCoro::Task<void> SubjectScreen::_loadHistory() {
  MountedToken mounted = mounted_.token();
  const std::optional<QuillaryCredentials> captured = identity_;
  const int request = ++historyRequest_;
  QList<StudyRecentEntry> entries;
  try {
    QCoro::Task<QList<StudyRecentEntry>> load = StudyRecentBooks::instance().load();
    entries = co_await std::move(load);
  } catch (...) {
    co_return;  // the positions shown stay as they were
  }
  if (!mounted || !_sameOwner(captured) || request != historyRequest_) co_return;
  SubjectBookHistory history;
  // The first entry for a book wins: with entries for books 7, 9 and 7 again, the second 7 is
  // ignored. Entries of other subjects are left out.
  for (const StudyRecentEntry& entry : entries)
    if (entry.book.subjectId == subject_.id && !history.contains(entry.book.id))
      history.insert(entry.book.id, entry);
  history_ = history;
  rebuild();
}

QCoro::Task<void> SubjectScreen::_loadDownloads() {
  MountedToken mounted = mounted_.token();
  const std::optional<QuillaryCredentials> captured = identity_;
  const int request = ++downloadsRequest_;
  // Without an identity there is nothing to list. The counter has already moved on, so an earlier
  // load is cancelled all the same.
  if (!captured) co_return;
  std::unique_ptr<QuillaryRepository> repository;
  try {
    repository = bookRepository();
  } catch (...) {
    co_return;
  }
  // Keeps failure apart from an empty result: an empty list clears the download states, while no
  // list leaves them as they were.
  std::optional<std::vector<Json>> records;
  try {
    QCoro::Task<std::vector<Json>> listed = studyOfflineBooks()(*repository);
    records = co_await std::move(listed);
  } catch (...) {
    records.reset();  // the states shown stay as they were
  }
  // Released before the ownership checks, so the early return below cannot skip it.
  repository->dispose();
  repository.reset();
  if (!records || !mounted || !_sameOwner(captured) || request != downloadsRequest_) co_return;
  downloads_ = subjectBookDownloadsFrom(*records);
  rebuild();
}

// Touches no member of the page, so unlike the loads it needs no mounted token or request number.
QCoro::Task<void> SubjectScreen::getPaymentMethods() {
  try {
    PaymentRepository payments;
    QCoro::Task<PaymentMethods> methods = payments.getFawaterakMethods();
    (void)co_await std::move(methods);
  } catch (...) {
    // The page shows nothing of the methods, so a failure ends here.
  }
}

// Opens the reader and waits until it closes, then reloads what reading may have changed. A book
// that is not available goes to _details() instead, before the busy state is set, since _details()
// returns at once while busy.
QCoro::Task<void> SubjectScreen::onDoctorCardTap(Books book) {
  if (busy_ || !_sameOwner(identity_)) co_return;
  if (!subjectBookAvailable(book)) {
    QCoro::Task<void> details = _details(book);
    co_await std::move(details);
    co_return;
  }
  const std::optional<QuillaryCredentials> captured = identity_;
  MountedToken mounted = mounted_.token();
  _setBusy(book.id);
  // The failure is kept and rethrown only after the busy state is cleared; otherwise an error
  // while opening would leave the page blocked.
  std::exception_ptr failure;
  try {
    StudyPageBuilder reader = [book](QWidget* parent) { return makeBookReaderScreen(book, parent); };
    QCoro::Task<void> closed = pushOnAppNavigator(std::move(reader));
    co_await std::move(closed);
    if (mounted && _sameOwner(captured)) {
      QCoro::Task<void> downloads = _loadDownloads();
      QCoro::Task<void> history = _loadHistory();
      co_await std::move(downloads);
      co_await std::move(history);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (mounted) _clearBusy(captured);
  if (failure) std::rethrow_exception(failure);
}

// A local book gets a confirm dialog that can lead on to the reader; other books get their full
// page, followed by a refresh of books, downloads and positions.
QCoro::Task<void> SubjectScreen::_details(Books book) {
  if (busy_ || !_sameOwner(identity_)) co_return;
  const std::optional<QuillaryCredentials> captured = identity_;
  MountedToken mounted = mounted_.token();
  _setBusy(book.id);
  if (book.annotationOwnership == BookAnnotationOwnership::local) {
    QCoro::Task<std::optional<bool>> asked = AppDialogs::showConfirm(
        this, study::text(QStringLiteral("Cancel")), study::text(QStringLiteral("study_open")),
        vexa::ui::findIcon(char32_t(15460)), study::text(QStringLiteral("Local File")), book.name);
    const std::optional<bool> answer = co_await std::move(asked);
    if (!mounted) co_return;
    // Must come before onDoctorCardTap(), which does nothing while the page is busy.
    _clearBusy(captured);
    // A dialog closed without an answer counts as a no.
    if (answer.value_or(false) && _sameOwner(captured)) {
      QCoro::Task<void> open = onDoctorCardTap(book);
      co_await std::move(open);
    }
    co_return;
  }
  std::exception_ptr failure;
  try {
    const QString tag = QStringLiteral("book_") + QString::number(book.id);
    // The names are copied now, so the page builder does not have to reach back into this screen.
    const QString moduleName = currentModule().name;
    const QString subjectName = currentSubject().name;
    StudyPageBuilder page = [tag, book, moduleName, subjectName](QWidget* parent) -> QWidget* {
      return new BookViewScreen(tag, book, moduleName, subjectName, parent);
    };
    QCoro::Task<void> closed = pushOnAppNavigator(std::move(page));
    co_await std::move(closed);
    if (mounted && _sameOwner(captured)) {
      QCoro::Task<void> refreshed = _refreshAll();
      co_await std::move(refreshed);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (mounted) _clearBusy(captured);
  if (failure) std::rethrow_exception(failure);
}

// Does not set the busy state, because the action chosen in the sheet checks it again itself. The
// download status passed in is a snapshot from the moment of opening.
QCoro::Task<void> SubjectScreen::_showBookOptions(Books book) {
  if (!_sameOwner(identity_) || busy_) co_return;
  MountedToken mounted = mounted_.token();
  const std::optional<QuillaryCredentials> captured = identity_;
  std::optional<SubjectBookDownload> download;
  if (downloads_.contains(book.id)) download = downloads_.value(book.id);
  const bool downloading = downloading_.contains(book.id);
  QCoro::Task<QVariant> sheet = showStudySheet(this, [book, download, downloading](QWidget* parent) -> QWidget* {
    return new SubjectBookOptions(book, download, downloading, true, parent);
  });
  const QVariant chosen = co_await std::move(sheet);
  // A sheet dismissed without a choice returns no usable value. This must be ruled out before
  // toInt(), which would turn it into 0 and so into an action number.
  if (!mounted || !_sameOwner(captured) || !chosen.isValid() || chosen.isNull()) co_return;
  // The list may have been reloaded while the sheet was open, so the book is looked up again.
  // Ownership and transport must match as well as the id; if no such book is left, the choice is
  // dropped.
  const auto found = std::find_if(books_.begin(), books_.end(), [&book](const Books& shown) {
    return shown.id == book.id && shown.annotationOwnership == book.annotationOwnership &&
           shown.pdfTransport == book.pdfTransport;
  });
  if (found == books_.end()) co_return;
  // A copy, because a reload during the awaits below replaces books_ and would invalidate the
  // iterator.
  const Books current = *found;
  switch (SubjectBookAction(chosen.toInt())) {
    case SubjectBookAction::open: {
      QCoro::Task<void> open = onDoctorCardTap(current);
      co_await std::move(open);
      break;
    }
    case SubjectBookAction::details: {
      QCoro::Task<void> details = _details(current);
      co_await std::move(details);
      break;
    }
    case SubjectBookAction::download: {
      QCoro::Task<void> download = _download(current);
      co_await std::move(download);
      break;
    }
  }
}

QCoro::Task<void> SubjectScreen::_download(Books book) {
  std::optional<SubjectBookDownload> state;
  if (downloads_.contains(book.id)) state = downloads_.value(book.id);
  if (!_sameOwner(identity_) || !subjectBookCanDownload(book, state)) co_return;
  // One download per book at a time.
  if (downloading_.contains(book.id)) co_return;
  // Marked before the first suspension, so a second tap on the same book finds it here and
  // returns. Other books can still download at the same time.
  downloading_.insert(book.id);
  rebuild();
  MountedToken mounted = mounted_.token();
  const std::optional<QuillaryCredentials> captured = identity_;
  std::unique_ptr<QuillaryRepository> repository;
  bool stored = false;
  try {
    repository = bookRepository();
    QCoro::Task<QuillaryRemoteDocument> opening = repository->open(int(book.id));
    const QuillaryRemoteDocument document = co_await std::move(opening);
    QCoro::Task<void> saving = repository->downloadOffline(document, book.toJson());
    co_await std::move(saving);
    stored = true;
    // The states are reloaded while the book is still marked as downloading, so its card does not
    // briefly fall back to "not downloaded" before the stored state arrives.
    if (mounted) {
      QCoro::Task<void> states = _loadDownloads();
      co_await std::move(states);
    }
  } catch (...) {
    debugLog(QStringLiteral("subject download failed: ") + errorText(std::current_exception()));
  }
  if (repository) repository->dispose();
  // After an identity change _userChanged() has already emptied downloading_. Removing the book
  // here could take away a mark set by the new account's own download.
  if (!mounted || !_sameOwner(captured)) co_return;
  showSnack(study::text(stored ? QStringLiteral("study_download_success") : QStringLiteral("study_download_failed")),
            stored ? kStoredGreen : QColor::fromRgba(TalvoColors::error));
  downloading_.remove(book.id);
  rebuild();
}

void SubjectScreen::_showEnhancedFileUpload() {
  // The dialog's callbacks may run after the page is gone, so they hold a guarded pointer instead
  // of `this`.
  QPointer<SubjectScreen> self(this);
  // The panel's callback needs the panel itself (its dialog and route), so it is wired here.
  AppDialogChild wiredPanel = [self](QWidget* parent) -> QWidget* {
    EnhancedFilePicker::Fields fields;
    fields.type = FilePickerType::multiple;
    fields.category = FileCategory::document;
    // The reader opens PDF files only; anything else would be kept and then never open.
    fields.allowedExtensions = {QStringLiteral("pdf")};
    fields.maxSizeBytes = kMaxImportBytes;
    fields.title = study::text(QStringLiteral("select_files_to_add"));
    fields.showDropZone = true;
    // The callback is moved into the picker's fields before the picker exists, so it reads the
    // picker through this shared slot, which is filled right after construction.
    auto holder = std::make_shared<QPointer<QWidget>>();
    fields.onFilesSelected = [self, holder](const PickedFiles& files) {
      if (!self || !*holder) return;
      // Navigator and route are looked up now, while the picker is still there; the import may
      // finish after the dialog has been closed.
      QPointer<vexa::ui::Navigator> navigator(vexa::ui::Navigator::of(*holder));
      QPointer<vexa::ui::Route> route(vexa::ui::Route::of(*holder));
      detach(self->_handleFileSelection(files, navigator, route), QStringLiteral("subject import"));
    };
    auto* picker = new EnhancedFilePicker(std::move(fields), parent);
    picker->setObjectName(QStringLiteral("subject-file-picker"));
    *holder = picker;
    return picker;
  };
  const QString title = study::text(QStringLiteral("add_files_to")) + QLatin1Char(' ') + currentSubject().name;
  (void)AppDialogs::showContentDialog(this, std::move(wiredPanel), vexa::ui::findIcon(char32_t(16481)), title,
                                      0.65);
}

// Copies the chosen files one after another and adds a book record for each copy. A file that
// fails is reported and the next one goes on; a changed owner or a closed page ends the whole
// import silently.
QCoro::Task<void> SubjectScreen::_handleFileSelection(PickedFiles files,
                                                      QPointer<vexa::ui::Navigator> navigator,
                                                      QPointer<vexa::ui::Route> route) {
  if (importing_ || files.empty()) co_return;
  // _userChanged() does not reset this flag, so each way out below has to do so while the page is
  // mounted, or later imports would be ignored.
  importing_ = true;
  MountedToken mounted = mounted_.token();
  const std::optional<QuillaryCredentials> captured = identity_;
  const qint64 moduleId = module_.id;
  const qint64 subjectId = subject_.id;
  const QString folder = copiesFolder().isEmpty() ? localPdfsFolder() : copiesFolder();
  Clock& clock = clock_;
  // Checks the token before _sameOwner(), so `this` is not used once the page is gone. It refers
  // to locals of this coroutine and must not be kept beyond it.
  auto owns = [this, &mounted, &captured] { return mounted.isMounted() && _sameOwner(captured); };
  try {
    for (int position = 0; position < int(files.size()); ++position) {
      const PickedFileRef& file = files[size_t(position)];
      if (!file.name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        showSnack(study::text(QStringLiteral("import_pdf_only")) + QLatin1Char(' ') + file.name,
                  QColor::fromRgba(TalvoColors::error));
        continue;
      }
      try {
        QCoro::Task<QString> copying = copyToLocalPdfs(file.path, clock.now().toMSecsSinceEpoch(), folder);
        const QString copy = co_await std::move(copying);
        // Ownership is evaluated anew after the copy, since the account may have changed while the
        // file was being written.
        QCoro::Task<bool> retaining = retainCopiedFileForMountedOwner(copy, owns());
        const bool kept = co_await std::move(retaining);
        if (!kept || !owns()) {
          // Left or another account: the copy is gone and the import ends without a word.
          if (mounted) importing_ = false;
          co_return;
        }
        const QDateTime now = clock.now();
        const Books record = subjectLocalBook(file.name, copy, subjectId, now.toMSecsSinceEpoch(),
                                              position, now.toLocalTime());
        debugLog(QStringLiteral("📁 Saved local PDF to permanent storage:"));
        debugLog(QStringLiteral("   Original: ") + file.path);
        debugLog(QStringLiteral("   Permanent: ") + copy);
        AppBloc::homeCubit().addBook(record, moduleId, subjectId);
      } catch (...) {
        debugLog(QStringLiteral("❌ Error copying file to permanent storage: ") +
                 errorText(std::current_exception()));
        // Checked before showing anything, because the error may arrive after the page has closed,
        // when there is no place for a message.
        if (!owns()) {
          if (mounted) importing_ = false;
          co_return;
        }
        showSnack(study::text(QStringLiteral("failed_save_file")) + QLatin1Char(' ') + file.name,
                  QColor::fromRgba(TalvoColors::error));
      }
    }
  } catch (...) {
    if (mounted) importing_ = false;
    throw;
  }
  if (!owns()) {
    if (mounted) importing_ = false;
    co_return;
  }
  // The home cubit has the new records by now; this reads the stored books again so that they
  // appear in the list.
  _applyBooks();
  rebuild();
  // The user may have closed the dialog during the import, or something may lie on top of it.
  // pop() removes the topmost route, so it is used only when the dialog is that route; otherwise
  // the dialog is taken out from below.
  if (navigator && route && navigator->contains(route)) {
    if (route->isCurrent()) {
      navigator->pop();
    } else {
      navigator->removeRoute(route);
    }
  }
  showSnack(study::count(QStringLiteral("files_added_success"), files.size()), kStoredGreen);
  importing_ = false;
}

void SubjectScreen::showSnack(const QString& message, const QColor& background) {
  vexa::ui::SnackBarOptions bar;
  bar.message = message;
  bar.background = background;
  bar.key = QStringLiteral("subject-snack-bar");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// Blocks opening, details and options for the whole page, while the id tells the content which
// card to show as busy. Paired with _clearBusy().
void SubjectScreen::_setBusy(qint64 bookId) {
  busy_ = true;
  busyBookId_ = bookId;
  rebuild();
}

void SubjectScreen::_clearBusy(const std::optional<QuillaryCredentials>& captured) {
  // After an identity change the busy state has been reset already and may now belong to the new
  // account, so an old action must leave it alone.
  if (!_sameOwner(captured)) return;
  busy_ = false;
  busyBookId_.reset();
  rebuild();
}

// Prefers the module as the home data has it now, so renamed or reloaded entries show up; the one
// given at construction serves when the home data no longer lists it.
const ModuleModel& SubjectScreen::currentModule() const {
  for (const ModuleModel& module : AppBloc::homeCubit().modules())
    if (module.id == module_.id) return module;
  return module_;
}

Subjects SubjectScreen::currentSubject() const {
  for (const Subjects& subject : currentModule().subjects)
    if (subject.id == subject_.id && subject.isLocal == subject_.isLocal) return subject;
  return subject_;
}

// Hands the content a complete snapshot instead of single changes. The content does not read this
// screen's members, so a change to them stays invisible until this is called.
void SubjectScreen::rebuild() {
  if (!content_) return;
  const Subjects subject = currentSubject();
  SubjectBooksContent::Inputs inputs;
  inputs.title = subject.name;
  inputs.moduleLabel = currentModule().name;
  inputs.rootLabel = study::text(parentPage_ == kLibraryPage ? QStringLiteral("study_library")
                                                             : QStringLiteral("home"));
  inputs.books = books_;
  inputs.downloads = downloads_;
  inputs.downloading = downloading_;
  inputs.history = history_;
  inputs.loading = loading_;
  inputs.failed = failed_;
  // The expected number of books is taken from the subject itself, so it is known before the reply
  // arrives.
  inputs.loadingCount = studySubjectBookTotal(subject);
  inputs.busyBookId = busyBookId_;
  content_->setInputs(std::move(inputs));
}

}  // namespace talvo
