/*
 * Shows the signed-in member's downloaded books and keeps that page in step with the account and
 * the store. A read goes from the repository through _loadBooks and captured into a shared future;
 * watch turns its end into outcome_, and rebuildBody picks a spinner, an error, an empty state or
 * the list from that. Work that resumes late is dropped by three guards: the mounted token, the
 * request number and the identity of the current future. The last good list is kept, so a failed
 * refresh still leaves something to show. Opening, removing and downloading again end in a reload
 * while the page is still mounted and the work succeeded.
 */
#include "screens/pdf_viewer/offline_books/talvo_offline_books_screen.h"

#include "api/api.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_progress_indicator.h"
#include "localization/translate.h"
#include "monitoring/talvo_monitoring.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "screens/main_screen/widgets/reader_page.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "screens/pdf_viewer/offline_books/offline_books_content.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "vexa/ui/toasts.h"

#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace talvo {
namespace {

// One factory shared by the whole process. While it is empty, repository() falls back to
// defaultRepository().
TalvoOfflineBooksScreen::RepositoryFactory& repositoryFactory() {
  static TalvoOfflineBooksScreen::RepositoryFactory factory;
  return factory;
}

// The credentials are handed over as a function, not as a value, so the repository can ask for the
// current ones after an account change.
std::unique_ptr<QuillaryRepository> defaultRepository() {
  QuillaryRepositorySettings settings;
  settings.kind = QuillaryDocumentKind::book;
  settings.extraCaFile = Api::httpManager().settings().extraCaFile;
  return std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                              &talvoQuillaryCredentials, std::move(settings));
}

// Two absent accounts count as equal. The token is compared too, so a renewed token of the same
// member is a change here, while confirmedRemoval and _downloadAgain compare just the member id.
bool sameIdentity(const std::optional<QuillaryCredentials>& a,
                  const std::optional<QuillaryCredentials>& b) {
  if (!a || !b) return !a && !b;
  return a->memberId == b->memberId && a->accessToken == b->accessToken;
}

// How often a page that waits for a locked keyring reads again; the storage itself asks the
// keyring again at most every 10 s.
constexpr std::chrono::seconds kKeyringRetry{5};

QString screenSaid(const QWidget* context, const char* arabic) {
  return TalvoQuillaryStrings::of(context).text(QString::fromUtf8(arabic));
}

// Reports a failed load and passes the same exception on. The report is detached because C++
// forbids co_await inside a catch block, and so the page does not wait for it before showing the
// failure.
QCoro::Task<std::vector<Json>> captured(QCoro::Task<std::vector<Json>> loading) {
  try {
    co_return co_await std::move(loading);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    detach(TalvoMonitoring::capture(error, std::nullopt, QStringLiteral("offline_catalog")),
           QStringLiteral("offline catalog capture"));
    std::rethrow_exception(error);
  }
}

}  // namespace

// A page asks for the factory when it first needs its repository, so a factory set later does not
// reach a page that already has one.
void TalvoOfflineBooksScreen::setRepositoryFactory(RepositoryFactory factory) {
  repositoryFactory() = std::move(factory);
}

TalvoOfflineBooksScreen::TalvoOfflineBooksScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TalvoOfflineBooksScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  setPalette(palette);
  auto* host = new QWidget;
  bodyLayout_ = new QVBoxLayout(host);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  TalvoPageFrame::Fields frame;
  frame.title = screenSaid(this, "الكتب دون إنترنت");
  frame.subtitle = getLang(QStringLiteral("offline_page_subtitle"));
  frame.body = host;
  frame.maxWidth = 840;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame, this));

  // The credentials are stored before listening, so a callback that comes straight away finds the
  // same identity and does nothing. bodyLayout_ must exist by now as well, since a read that ends
  // at once builds a body from within _readBooks.
  credentials_ = talvoQuillaryCredentials();
  user_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { userChanged(); });
  (void)_readBooks();
  rebuildBody();
}

// Unmounting comes first, so a coroutine resumed during the rest of the teardown stops at its
// mounted check instead of touching the page.
TalvoOfflineBooksScreen::~TalvoOfflineBooksScreen() {
  mounted_.unmount();
  user_ = Subscription();
  if (repository_) repository_->dispose();
}

QuillaryRepository& TalvoOfflineBooksScreen::repository() {
  if (!repository_) {
    const RepositoryFactory& factory = repositoryFactory();
    repository_ = factory ? factory() : defaultRepository();
  }
  return *repository_;
}

// Null while the body is a spinner, an error or the empty state, so callers must test it.
TalvoOfflineBooksContent* TalvoOfflineBooksScreen::content() const {
  return qobject_cast<TalvoOfflineBooksContent*>(body_);
}

// Takes its number before the first suspension, so numbers follow the order in which loads start,
// not the order in which they end.
QCoro::Task<std::vector<Json>> TalvoOfflineBooksScreen::_loadBooks() {
  const int request = ++request_;
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::vector<Json>> listing = repository().offlineBooks();
  std::vector<Json> records = co_await std::move(listing);
  // The token is tested first because request_ belongs to the page, which may be gone. Say load 1
  // is waiting when another member signs in: userChanged raises request_ to 2 and the new load to
  // 3, so load 1 finds 1 != 3 and leaves lastList_ alone.
  if (mounted && request_ == request) lastList_ = records;
  co_return records;
}

SharedTask<std::vector<Json>> TalvoOfflineBooksScreen::_readBooks() {
  // Current before the watcher runs: a read that fails at once is still shown.
  outcome_ = Outcome();
  // books_ has to be set before watch starts, because watch compares its own future with books_ to
  // tell whether it is still the current one.
  books_ = SharedTask<std::vector<Json>>(captured(_loadBooks()));
  detach(watch(books_), QStringLiteral("offline books"));
  return books_;
}

// Waits for one read and publishes its end. A missing key and a locked keyring are told apart by
// exception type and code, as rebuildBody offers different ways out; any other failure leaves both
// flags false and gets the general error.
QCoro::Task<void> TalvoOfflineBooksScreen::watch(SharedTask<std::vector<Json>> books) {
  MountedToken mounted = mounted_.token();
  std::optional<std::vector<Json>> result;
  bool keyLost = false;
  bool keyringLocked = false;
  try {
    result = co_await books;
  } catch (const TalvoOfflineException& failure) {
    keyLost = failure.code() == QLatin1String("key_unavailable");
  } catch (const PlatformException& failure) {
    keyringLocked = failure.code() == QLatin1String("secure_storage_failed");
  } catch (...) {
    result.reset();  // the body shows the failure
  }
  // A newer read or a sign-out has replaced books_ in the meantime, so this end, good or bad, must
  // not overwrite outcome_.
  if (!mounted || !books.sameAs(books_)) co_return;
  outcome_ = Outcome{true, !result.has_value(), keyLost, keyringLocked, std::move(result)};
  rebuildBody();
}

// Rebuilds at once, without waiting for the read, so the list is marked as refreshing or the
// spinner appears while it runs.
void TalvoOfflineBooksScreen::_reload() {
  (void)_readBooks();
  rebuildBody();
}

QCoro::Task<void> TalvoOfflineBooksScreen::_refresh() {
  _reload();
  // A copy, because books_ may be replaced while this waits. Nothing of the page is used after the
  // wait, so it may also be closed by then.
  SharedTask<std::vector<Json>> books = books_;
  try {
    (void)co_await books;
  } catch (...) {
    // The panel or the error state tells.
  }
}

void TalvoOfflineBooksScreen::userChanged() {
  if (!mounted_.isMounted()) return;
  const std::optional<QuillaryCredentials> next = talvoQuillaryCredentials();
  // User updates that leave member and token as they were end here, without a new read.
  if (sameIdentity(next, credentials_)) return;
  credentials_ = next;
  // The old member's list must go before the rebuild, or it would be shown as the last good one.
  // Raising request_ stops a running load from putting it back, also on sign-out, where no new
  // load raises the number.
  lastList_.reset();
  ++request_;
  if (credentials_) {
    (void)_readBooks();
  } else {
    // Signed out, there is nothing to read: a finished future replaces the running one, whose
    // watcher then gives up, and the page shows the empty state.
    books_ = SharedTask<std::vector<Json>>::fromValue(std::vector<Json>());
    outcome_ = Outcome{true, false, false, false, std::vector<Json>()};
  }
  rebuildBody();
}

// Compares the account the body was built for with the live one, not with credentials_, so a
// button pressed before userChanged has run is already refused.
bool TalvoOfflineBooksScreen::sameBodyIdentity() const {
  return mounted_.isMounted() && sameIdentity(bodyCredentials_, talvoQuillaryCredentials());
}

void TalvoOfflineBooksScreen::rebuildBody() {
  const bool done = outcome_.done;
  const bool failed = outcome_.failed;
  const std::optional<std::vector<Json>>& result = outcome_.result;
  enum class Shown { spinner, error, empty, content } shown;
  std::vector<Json> records;
  // Spinner and error need lastList_ to be unset. With three books read and then a failed refresh,
  // result is empty, so the three old records are shown with the failed flag set.
  if (!done && !lastList_) {
    shown = Shown::spinner;
  } else if (failed && !lastList_) {
    shown = Shown::error;
  } else {
    records = result ? *result : lastList_ ? *lastList_ : std::vector<Json>();
    shown = records.empty() ? Shown::empty : Shown::content;
  }

  // request_ serves as the cover generation: the start and end of one read share a number, while
  // the next read brings a new one and with it new cover futures.
  TalvoOfflineBooksContent::Inputs inputs{records, !done, failed, request_};
  // The same account keeps its content (search and filter); another account starts anew.
  if (shown == Shown::content && content() && sameIdentity(bodyCredentials_, credentials_)) {
    content()->setInputs(std::move(inputs));
    return;
  }
  // The retry button reaches this line through _reload, from inside the body being replaced, so
  // that widget must not be destroyed before its click handler has returned.
  if (body_) study::discard(body_);
  body_ = nullptr;
  bodyCredentials_ = credentials_;
  QWidget* next = nullptr;
  QWidget* host = bodyLayout_->parentWidget();
  switch (shown) {
    case Shown::spinner: {
      next = new QWidget(host);
      auto* centre = new QVBoxLayout(next);
      centre->addWidget(new TalvoProgressIndicator(36, {}, next), 0, Qt::AlignCenter);
      next->setObjectName(QStringLiteral("offline-books-loading"));
      break;
    }
    case Shown::error: {
      TalvoErrorState::Fields error;
      error.title = screenSaid(this, "تعذّر قراءة التنزيلات. ملاحظاتك لم تتغيّر.");
      error.retryLabel = getLang(QStringLiteral("Try again"));
      error.onRetry = [this] { _reload(); };
      if (outcome_.keyringLocked) {
        // Nothing is lost: the downloads are read again on their own once the keyring answers.
        error.title = getLang(QStringLiteral("offline_keyring_locked_title"));
        error.message = getLang(QStringLiteral("offline_keyring_locked_hint"));
        next = new TalvoErrorState(error, host);
        next->setObjectName(QStringLiteral("offline-books-keyring-locked"));
        // The timer belongs to the panel and ends with it. It calls _readBooks without
        // rebuildBody, so the panel stays up during the read instead of flashing a spinner; watch
        // rebuilds when the read ends.
        auto* again = new QTimer(next);
        again->setInterval(kKeyringRetry);
        QObject::connect(again, &QTimer::timeout, next, [this] {
          if (sameBodyIdentity()) (void)_readBooks();
        });
        again->start();
        break;
      }
      if (!outcome_.keyLost) {
        next = new TalvoErrorState(error, host);
        next->setObjectName(QStringLiteral("offline-books-error"));
        break;
      }
      // The key may still come back (a keyring unlocked late): trying again stays offered.
      error.message = getLang(QStringLiteral("offline_unreadable_hint"));
      next = new QWidget(host);
      next->setObjectName(QStringLiteral("offline-books-error"));
      auto* column = new QVBoxLayout(next);
      column->addStretch(1);
      auto* state = new TalvoErrorState(error, next);
      // Maximum keeps the error state from growing past its size hint, so the removal button sits
      // right below it and the two stretches centre the pair.
      state->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
      column->addWidget(state);
      auto* removal = new TalvoStyledButton(getLang(QStringLiteral("offline_remove_unreadable")),
                                            talvoLinkStyle(this), [this] {
        if (sameBodyIdentity()) detach(_removeUnreadable(), QStringLiteral("offline remove unreadable"));
      }, next);
      removal->setObjectName(QStringLiteral("offline-remove-unreadable"));
      column->addWidget(removal, 0, Qt::AlignHCenter);
      column->addStretch(1);
      break;
    }
    case Shown::empty: {
      TalvoEmptyState::Fields empty;
      empty.illustrationAsset = QStringLiteral("assets/images/illustrations/empty/empty_library.png");
      empty.title = getLang(QStringLiteral("offline_empty_title"));
      empty.message = getLang(QStringLiteral("offline_empty_hint"));
      next = new TalvoEmptyState(empty, host);
      next->setObjectName(QStringLiteral("offline-books-empty"));
      break;
    }
    case Shown::content: {
      TalvoOfflineBooksContent::Actions actions;
      actions.open = [this](Books book) -> QCoro::Task<void> {
        // The caller awaits a task, so a refused open returns one that has nothing to do. The
        // inner lambda captures nothing, so its coroutine does not depend on the temporary
        // closure.
        if (!sameBodyIdentity()) return []() -> QCoro::Task<void> { co_return; }();
        return _open(std::move(book));
      };
      actions.remove = [this](Books book) {
        if (sameBodyIdentity()) detach(_remove(std::move(book)), QStringLiteral("offline remove"));
      };
      actions.downloadAgain = [this](Books book) {
        if (sameBodyIdentity()) detach(_downloadAgain(std::move(book)), QStringLiteral("offline download again"));
      };
      actions.refresh = [this] { return _refresh(); };
      actions.coverLoader = [this](qint64 bookId, QString address) {
        return repository().offlineCover(int(bookId), std::move(address));
      };
      next = new TalvoOfflineBooksContent(std::move(inputs), std::move(actions), host);
      break;
    }
  }
  body_ = next;
  bodyLayout_->addWidget(next);
}

// Waits until the reader is closed, then reads the list again if this page is still there. The
// builder holds its own copy of the book.
QCoro::Task<void> TalvoOfflineBooksScreen::_open(Books book) {
  MountedToken mounted = mounted_.token();
  StudyPageBuilder reader = [book](QWidget* parent) { return makeBookReaderScreen(book, parent); };
  QCoro::Task<void> closed = pushOnAppNavigator(std::move(reader));
  co_await std::move(closed);
  if (mounted) _reload();
}

QCoro::Task<void> TalvoOfflineBooksScreen::_remove(Books book) {
  QCoro::Task<void> removal = confirmedRemoval(
      screenSaid(this, "حذف التنزيل"),
      screenSaid(this, "سيُحذف ملف الكتاب المنزّل فقط. ملاحظاتك ورسوماتك ستظل محفوظة."),
      screenSaid(this, "حذف التنزيل؟"),
      [this, id = int(book.id)] { return repository().removeOffline(id); });
  co_await std::move(removal);
}

QCoro::Task<void> TalvoOfflineBooksScreen::_removeUnreadable() {
  QCoro::Task<void> removal = confirmedRemoval(
      getLang(QStringLiteral("offline_remove_unreadable")),
      getLang(QStringLiteral("offline_remove_unreadable_message")),
      getLang(QStringLiteral("offline_remove_unreadable_title")),
      [this] { return repository().removeUnreadableOffline(); });
  co_await std::move(removal);
}

// Asks, removes, then reloads or shows a toast. The texts and the removing function are taken by
// value because they must live in the coroutine across the dialog; removing may capture the page,
// as it is called after the mounted check.
QCoro::Task<void> TalvoOfflineBooksScreen::confirmedRemoval(
    QString confirm, QString message, QString title, std::function<QCoro::Task<void>()> removing) {
  const std::optional<QuillaryCredentials> asked = talvoQuillaryCredentials();
  if (!asked || asked->memberId.isEmpty()) co_return;
  MountedToken mounted = mounted_.token();
  QCoro::Task<std::optional<bool>> dialog = AppDialogs::showDelete(
      this, screenSaid(this, "إلغاء"), std::move(confirm), std::move(message), std::move(title));
  const std::optional<bool> answer = co_await std::move(dialog);
  // A dialog closed without a choice gives no value, which also differs from true, so nothing is
  // removed.
  if (answer != true || !mounted) co_return;
  const std::optional<QuillaryCredentials> now = talvoQuillaryCredentials();
  // A renewed token of the same member still removes; another member does not.
  if (!now || now->memberId != asked->memberId) co_return;
  bool removed = true;
  try {
    // Called inside the try, so a removal that throws before its first suspension is reported like
    // one that fails later.
    QCoro::Task<void> running = removing();
    co_await std::move(running);
  } catch (...) {
    removed = false;
  }
  if (!mounted) co_return;
  if (removed) {
    _reload();
    co_return;
  }
  vexa::ui::SnackBarOptions bar;
  bar.message = screenSaid(this, "تعذّر حذف التنزيل. حاول مجددًا.");
  bar.key = QStringLiteral("offline-remove-failed");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// Fetches the book and stores it anew with the book's own record. A failure in either step ends in
// the same toast, while a change of member ends it silently.
QCoro::Task<void> TalvoOfflineBooksScreen::_downloadAgain(Books book) {
  const std::optional<QuillaryCredentials> asked = talvoQuillaryCredentials();
  if (!asked || asked->memberId.isEmpty()) co_return;
  MountedToken mounted = mounted_.token();
  bool stored = true;
  try {
    // From the server, not from the damaged copy.
    QCoro::Task<QuillaryRemoteDocument> opening = repository().open(int(book.id), false, true);
    const QuillaryRemoteDocument document = co_await std::move(opening);
    if (!mounted) co_return;
    const std::optional<QuillaryCredentials> now = talvoQuillaryCredentials();
    // Checked between fetching and saving, so a document opened for one member is not stored after
    // another has signed in. A renewed token of the same member passes.
    if (!now || now->memberId != asked->memberId) co_return;
    QCoro::Task<void> saving = repository().downloadOffline(document, book.toJson());
    co_await std::move(saving);
  } catch (...) {
    stored = false;
  }
  if (!mounted) co_return;
  if (stored) {
    _reload();
    co_return;
  }
  vexa::ui::SnackBarOptions bar;
  bar.message = screenSaid(this, kOfflineDownloadAgainFailedText);
  bar.key = QStringLiteral("offline-download-again-failed");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

}  // namespace talvo
