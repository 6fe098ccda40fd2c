/*
 * Hosts one book and swaps a single page inside a fixed content widget as the book moves through
 * its stages. A book with local ownership gets its reader in the constructor; for any other,
 * _select() starts a numbered attempt, and _follow() awaits _resolveReader() and turns the outcome
 * into the reader, the update notice or the failure page. The prepared document travels beside
 * that result, in the shared optional that the readiness callback fills before _follow() reads it.
 * Page changes go through show(), which keeps stage_, page_ and the layout in step.
 */
#include "screens/pdf_viewer/book_reader_screen.h"

#include "chrome/loading.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_page_frame.h"
#include "monitoring/talvo_monitoring.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_notes.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_quillary_channel.h"
#include "platform/quillary/talvo_quillary_prefetch.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/ui/talvo_quillary_chrome.h"
#include "platform/quillary/ui/talvo_quillary_update_notice.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "widgets/app_update_scopes.h"

#include <QPalette>
#include <QVBoxLayout>

namespace talvo {
namespace {

const char* const kCheckingLabel = "جارٍ التحقق من الكتاب والملاحظات…";
const char* const kFailureTitle =
    "تعذّر التحقق من إمكانية فتح الكتاب.\nتحقق من الاتصال وصلاحية حسابك.";
const char* const kRetry = "إعادة المحاولة";

QString readerText(const QWidget* widget, const char* source) {
  return TalvoQuillaryStrings::of(widget).text(QString::fromUtf8(source));
}

}  // namespace

BookReaderScreen::BookReaderScreen(Books book, QWidget* parent, BookReaderScreenServices services)
    : QWidget(parent),
      book_(std::move(book)),
      services_(std::move(services)),
      prepared_(std::make_shared<std::optional<QuillaryPreparedBook>>()) {
  setObjectName(QStringLiteral("BookReaderScreen"));
  prefetchRelease_ = services_.acquireReader ? services_.acquireReader()
                                             : TalvoQuillaryPrefetch::instance().acquireReader();
  _repository = services_.repository ? services_.repository()
                                     : talvoQuillaryRepository(QuillaryDocumentKind::book);
  // Filled in once here, so later attempts, retries included, pass the same messenger to the
  // selection.
  if (!services_.availability.messenger) {
    services_.availability.messenger = TalvoQuillaryChannel::messenger();
  }
  content_ = new QWidget;
  // content_ needs its layout before the first show(), which adds the page through
  // content_->layout().
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoUpdateProtectedSession(content_, this));
  // The checking and error pages are built again in a new language; the readers follow it
  // themselves.
  connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::localeChanged, this, [this] {
    // Only the widget is replaced: generation_ stays as it is, so a selection still running keeps
    // its right to set the next page.
    if (stage_ == Stage::checking) show(Stage::checking, checkingPage());
    if (stage_ == Stage::failed) show(Stage::failed, failurePage());
  });
  if (book_.annotationOwnership == BookAnnotationOwnership::local) {
    // Nobody waits for a selection: the local reader needs none.
    show(Stage::local, new LocalBookReaderScreen(book_, content_, services_.local));
  } else {
    _select();
  }
}

BookReaderScreen::~BookReaderScreen() {
  // Unmounted before the repository is disposed, so a _follow() that resumes from here on finds a
  // dead token and returns without touching the page.
  mounted_.unmount();
  _repository->dispose();
  // The exchange empties the member before the call, so the slot cannot be released twice.
  if (prefetchRelease_) std::exchange(prefetchRelease_, nullptr)();
}

void BookReaderScreen::retry() {
  // A press in any other stage is ignored, so a second press while checking starts no second
  // attempt.
  if (stage_ != Stage::failed) return;
  _select();
}

void BookReaderScreen::_select() {
  const int64_t generation = ++generation_;
  // Must come before _follow(): a QCoro task runs at once up to its first suspension, so a
  // selection that ends without waiting would otherwise have its result covered by the checking
  // page.
  show(Stage::checking, checkingPage());
  detach(_follow(generation), QStringLiteral("reader_selection"));
}

QCoro::Task<void> BookReaderScreen::_follow(int64_t generation) {
  // Taken before the first await and kept in the coroutine frame, because the page may be gone
  // when the selection returns.
  const MountedToken alive = mounted_.token();
  std::exception_ptr failure;
  try {
    QCoro::Task<QuillaryReader> selecting = _resolveReader();
    // Only success or an exception matters here; the returned QuillaryReader is dropped.
    co_await std::move(selecting);
  } catch (...) {
    failure = std::current_exception();
  }
  // Every failed selection is reported, also one the page no longer waits for.
  if (failure) {
    detach(TalvoMonitoring::capture(failure, std::nullopt, QStringLiteral("reader_selection")),
           QStringLiteral("capture"));
  }
  // The token is tested first, since generation_ may only be read while the page exists. An
  // attempt holding 1 while generation_ is 2 stops here and changes nothing.
  if (!alive || generation != generation_) co_return;
  if (!failure) {
    // The inner optional is passed on as it is, so a selection that succeeded without filling it
    // hands the reader an empty one.
    show(Stage::reader, new TalvoQuillaryScreen(book_, QuillaryDocumentKind::book, *prepared_,
                                                quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly,
                                                std::nullopt, content_, services_.reader));
  } else if (isQuillaryAccessFailure(failure, "update_required")) {
    show(Stage::updateNotice, framed(new TalvoQuillaryUpdateNotice(false)));
  } else {
    show(Stage::failed, failurePage());
  }
}

QCoro::Task<QuillaryReader> BookReaderScreen::_resolveReader() {
  // Local ownership or an id of 0 or below does not skip the selection; it is told that the book
  // is not eligible.
  const bool eligible = book_.annotationOwnership != BookAnnotationOwnership::local && book_.id > 0;
  const int bookId = static_cast<int>(book_.id);
  std::shared_ptr<QuillaryRepository> repository = _repository;
  std::shared_ptr<std::optional<QuillaryPreparedBook>> prepared = prepared_;
  QuillaryReadiness readiness = [repository, prepared, bookId]() -> QCoro::Task<bool> {
    // The values go in as parameters because a coroutine copies those into its own frame. Captures
    // stay in the closure object, which may be destroyed while the task is still suspended.
    return [](std::shared_ptr<QuillaryRepository> repository,
              std::shared_ptr<std::optional<QuillaryPreparedBook>> prepared,
              int bookId) -> QCoro::Task<bool> {
      QCoro::Task<std::optional<QuillaryPreparedBook>> preparing =
          prepareQuillaryBook(*repository, bookId);
      std::optional<QuillaryPreparedBook> book = co_await std::move(preparing);
      *prepared = book;
      // False when preparing gave no book; the line above has then also cleared what an earlier
      // attempt left.
      co_return book.has_value();
    }(repository, prepared, bookId);
  };
  QuillaryAvailabilityChannel availability = services_.availability;
  return selectQuillaryReader(std::move(readiness), &talvoQuillaryCredentials, eligible, availability);
}

void BookReaderScreen::show(Stage stage, QWidget* page) {
  // deleteLater() and not delete, because the old page may still be running the handler that led
  // here: the retry action calls retry(), then _select(), then show().
  if (page_) page_->deleteLater();
  stage_ = stage;
  page_ = page;
  content_->layout()->addWidget(page);
  // Emitted last, so a slot that asks for stage() and page() gets the new pair.
  emit stageChanged(stage);
}

QWidget* BookReaderScreen::framed(QWidget* body) {
  TalvoPageFrame::Fields fields;
  fields.title = book_.name;
  fields.body = body;
  return new TalvoPageFrame(std::move(fields));
}

QWidget* BookReaderScreen::checkingPage() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  const quillary_vexa::QuillaryChromeConfiguration chrome = talvoQuillaryChrome(TalvoQuillaryStrings::of(this));
  quillary_vexa::QuillaryLoadingProgress progress;
  progress.label = readerText(this, kCheckingLabel);
  const QColor text = chrome.foregroundColor() ? QColor::fromRgba(*chrome.foregroundColor())
                                               : palette().color(QPalette::WindowText);
  auto* indicator = new quillary_vexa::QuillaryLoadingIndicator(
      progress, QColor::fromRgba(chrome.accentColor()), text, body);
  indicator->setObjectName(QStringLiteral("bookCheckingIndicator"));
  // At its full width, so the label keeps to one line: a centred wrapped label would be cut.
  indicator->setMinimumWidth(indicator->maximumWidth());
  column->addStretch(1);
  column->addWidget(indicator, 0, Qt::AlignCenter);
  column->addStretch(1);
  QWidget* page = framed(body);
  page->setObjectName(QStringLiteral("bookCheckingPage"));
  return page;
}

QWidget* BookReaderScreen::failurePage() {
  TalvoErrorState::Fields fields;
  fields.title = readerText(this, kFailureTitle);
  fields.retryLabel = readerText(this, kRetry);
  fields.onRetry = [this] { retry(); };
  fields.illustrationHeight = 240;
  QWidget* page = framed(new TalvoErrorState(std::move(fields)));
  page->setObjectName(QStringLiteral("bookErrorPage"));
  return page;
}

}  // namespace talvo
