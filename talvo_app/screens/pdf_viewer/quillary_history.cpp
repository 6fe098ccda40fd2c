// The notes-versions page: loading server revisions page by page, the read-only preview of one
// revision in its own engine session, and the confirmed restore of a local backup.

#include "screens/pdf_viewer/quillary_history.h"

#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_progress_indicator.h"
#include "chrome/editor_chrome.h"
#include "config/package_info.h"
#include "editor/revision_preview.h"
#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

namespace talvo {

namespace {

// The constants hold the Arabic text that is handed to TalvoQuillaryStrings for lookup, so
// changing one here also changes what gets looked up. They are UTF-8, which is why the callers
// decode them with fromUtf8. kVersion needs its {revision} placeholder filled and therefore goes
// through text() with an argument map instead of tr().
constexpr const char* kPageTitle = "إصدارات الملاحظات";
constexpr const char* kPageSubtitle = "راجع نسخة محفوظة دون تغيير ملاحظاتك الحالية.";
constexpr const char* kExpired = "انتهت صلاحية الوصول لهذا الكتاب.";
constexpr const char* kBackupsHeading = "نسخ احتياطية على هذا الجهاز";
constexpr const char* kBackupTitle = "نسخة محفوظة من ملاحظاتك";
constexpr const char* kRestoreBackup = "استعادة النسخة";
constexpr const char* kRestoreTitle = "استعادة النسخة المحفوظة؟";
constexpr const char* kRestoreMessage = "ستظل ملاحظاتك الحالية محفوظة كنسخة احتياطية على هذا الجهاز.";
constexpr const char* kCancel = "إلغاء";
constexpr const char* kPreviewNotice = "معاينة فقط · ملاحظاتك الحالية لم تتغيّر";
constexpr const char* kVersion = "الإصدار {revision}";
constexpr const char* kReadOnly = "معاينة للقراءة فقط";
constexpr const char* kLinked = "مرتبط بنسخة أخرى من الكتاب · محفوظ دون تغيير";
constexpr const char* kLatest = "أحدث نسخة محفوظة";
constexpr const char* kPreviewVersion = "معاينة النسخة";
constexpr const char* kNoVersions = "لا توجد إصدارات محفوظة على الخادم بعد.";
constexpr const char* kHistoryRetry = "إعادة المحاولة";
constexpr const char* kOlder = "عرض إصدارات أقدم";
constexpr const char* kFitWidth = "ملاءمة العرض";
constexpr const char* kCheckAgain = "إعادة تأكيد الوصول";

const vexa::ui::IconEntry* icon(const char* name) { return vexa::ui::findIcon(QString::fromLatin1(name)); }

// The key becomes the object name and is not shown. Wrapping is on by default so long translations
// grow downwards; a caller that needs one line, such as the latest chip, turns it off afterwards.
QLabel* label(const QString& text, const QString& key, QWidget* parent, bool bold = false) {
  auto* widget = new QLabel(text, parent);
  widget->setObjectName(key);
  widget->setWordWrap(true);
  if (bold) {
    QFont font = widget->font();
    font.setWeight(QFont::DemiBold);
    widget->setFont(font);
  }
  return widget;
}

TalvoEmptyState* emptyState(const char* iconName, const QString& title, const QString& key, QWidget* parent) {
  TalvoEmptyState::Fields fields;
  fields.icon = icon(iconName);
  fields.title = title;
  fields.illustrationHeight = 240;
  auto* state = new TalvoEmptyState(std::move(fields), parent);
  state->setObjectName(key);
  return state;
}

}  // namespace

// TalvoRevisionCard

TalvoRevisionCard::TalvoRevisionCard(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("quillaryRevisionCard"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  // The glyph and its object name both follow compatible, so a revision tied to another copy of
  // the book shows a lock instead of the history icon.
  auto* glyph = new vexa::ui::IconView(fields_.compatible ? u"update" : u"lock", 22,
                                       palette().color(QPalette::WindowText), this);
  glyph->setObjectName(fields_.compatible ? QStringLiteral("quillaryRevisionHistoryIcon")
                                          : QStringLiteral("quillaryRevisionLockIcon"));
  row->addWidget(glyph, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  column->addWidget(label(fields_.title, QStringLiteral("quillaryRevisionTitle"), this, true));
  column->addWidget(label(fields_.subtitle, QStringLiteral("quillaryRevisionSubtitle"), this));
  auto* chips = new QHBoxLayout();
  chips->setSpacing(8);
  // The chip depends on isLatest alone, while the highlighted border in paintEvent also needs
  // compatible. A newest revision that belongs to another copy therefore gets the chip but keeps
  // the plain border.
  if (fields_.isLatest) {
    auto* chip = label(fields_.latestLabel, QStringLiteral("quillaryRevisionLatest"), this);
    chip->setStyleSheet(QStringLiteral("border-radius: 9px; padding: 2px 8px; background: rgba(0,0,0,0.06);"));
    chip->setWordWrap(false);
    chips->addWidget(chip);
  }
  // An empty onPreview is what makes a card inert: it gets no button here, no pointing-hand cursor
  // below and no reaction in mouseReleaseEvent. The callback is copied into the button because the
  // card keeps its own for clicks elsewhere on its surface.
  if (fields_.onPreview) {
    TalvoButton::Fields button;
    button.label = fields_.previewLabel;
    button.onPressed = fields_.onPreview;
    button.variant = TalvoButtonVariant::ghost;
    button.size = TalvoButtonSize::small;
    button.icon = icon("search");
    auto* preview = new TalvoButton(std::move(button), this);
    preview->setObjectName(QStringLiteral("quillaryRevisionPreview"));
    chips->addWidget(preview);
  }
  chips->addStretch(1);
  column->addLayout(chips);
  row->addLayout(column, 1);
  if (fields_.onPreview) setCursor(Qt::PointingHandCursor);
}

void TalvoRevisionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor border = palette().color(QPalette::Mid);
  if (fields_.isLatest && fields_.compatible) {
    border = palette().color(QPalette::Highlight);
    border.setAlphaF(0.3);
  }
  QPainterPath path;
  // The half-pixel inset keeps the one-pixel outline inside the widget. For a card 100 wide the
  // path runs from 0.5 to 99.5, so the pen covers 0 to 100 and no side is cut off.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  painter.fillPath(path, palette().color(QPalette::Base));
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
}

// The position test matters because Qt keeps sending mouse events to the pressed widget: a press
// on the card that is dragged off and released outside must not open the preview. Releases that
// don't qualify go on to the base class.
void TalvoRevisionCard::mouseReleaseEvent(QMouseEvent* event) {
  if (fields_.onPreview && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    fields_.onPreview();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// TalvoQuillaryHistory

TalvoQuillaryHistory::TalvoQuillaryHistory(TalvoQuillaryHistoryFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("TalvoQuillaryHistory"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // A change of access redraws the page, and buildBody then reads the new value to choose between
  // the list and the expired notice. The guarded pointer turns a late notification into a no-op
  // once the page is gone.
  if (fields_.access) {
    QPointer<TalvoQuillaryHistory> self(this);
    accessListener_ = fields_.access->addListener([self] {
      if (self) self->rebuild();
    });
  }
  rebuild();
  // QCoro tasks start running at once, so _load has already set loading_ and rebuilt the page by
  // the time the constructor returns. Members that _load uses must be ready before this line.
  detach(_load(), QStringLiteral("TalvoQuillaryHistory.load"));
}

// Unmounting makes the tokens held by suspended _load, _restore and _authorize calls read as
// false, so when they resume they leave without touching the destroyed members.
TalvoQuillaryHistory::~TalvoQuillaryHistory() { mounted_.unmount(); }

QString TalvoQuillaryHistory::tr(const char* source) const {
  return TalvoQuillaryStrings(fields_.locale).text(QString::fromUtf8(source));
}

// Both hashes have to match. A revision with the same sourceSha256 but a different legacySha256
// still counts as belonging to another copy, and buildBody then gives its card no preview action.
bool TalvoQuillaryHistory::compatible(const QuillaryRemoteRevision& revision) const {
  return revision.sourceSha256 == fields_.document.sourceSha256 &&
         revision.legacySha256 == fields_.document.legacySha256;
}

QString TalvoQuillaryHistory::backupTime(const QDateTime& savedUtc, const QLocale& locale) {
  // Stored in UTC, shown in the device's time zone: a medium date, then hour and minute.
  const QDateTime local = savedUtc.toTimeZone(QTimeZone::systemTimeZone());
  // The conversion comes before the split into date and time, so the day can move too: 1 March
  // 2024 22:30 UTC on a device at UTC+3 reads "2 Mar 2024 · 01:30" in an English locale.
  return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(" · ") +
         locale.toString(local.time(), QStringLiteral("HH:mm"));
}

// Fetches one page and appends it to revisions_. nextBefore_ is the cursor: it is passed with the
// request and replaced only after a page has been accepted, so a failed call leaves the list and
// cursor unchanged and the next call asks for the same page.
QCoro::Task<void> TalvoQuillaryHistory::_load() {
  // loading_ is shared with _restore, so a page load and a running restore exclude each other. A
  // second call returns without an error or a redraw.
  if (loading_) co_return;
  const MountedToken alive = mounted_.token();
  loading_ = true;
  error_ = nullptr;
  rebuild();
  try {
    // identityCheck returns nothing and can refuse only by throwing. It sits inside the try so
    // that a refusal becomes error_ and is shown on the page.
    fields_.identityCheck();
    QCoro::Task<QuillaryRevisionPage> loading = fields_.repository->revisions(fields_.document, nextBefore_);
    const QuillaryRevisionPage page = co_await std::move(loading);
    // The token test has to come before any member access, because the page may have been
    // destroyed during the wait.
    if (!alive) co_return;
    // The identity may have changed while the request was running. Checking again before the
    // append means a page fetched for the earlier identity is dropped rather than mixed into the
    // list.
    fields_.identityCheck();
    for (const QuillaryRemoteRevision& revision : page.revisions) revisions_.push_back(revision);
    nextBefore_ = page.nextBeforeRevision;
    loaded_ = true;
  } catch (...) {
    // The exception can arrive after the page is gone, so even storing it needs the token.
    if (alive) error_ = std::current_exception();
  }
  if (!alive) co_return;
  loading_ = false;
  rebuild();
}

// The backup is taken by value because the coroutine outlives the tile that started it: rebuild()
// discards that tile, and the copy captured by its button, while the restore is still running.
QCoro::Task<void> TalvoQuillaryHistory::_restore(TalvoRecoveryBackup backup) {
  if (loading_) co_return;
  const MountedToken alive = mounted_.token();
  QCoro::Task<std::optional<bool>> asking =
      AppDialogs::showConfirm(this, tr(kCancel), tr(kRestoreBackup), icon("update"),
                              tr(kRestoreMessage), tr(kRestoreTitle));
  const std::optional<bool> answer = co_await std::move(asking);
  // The answer has three states. An empty optional and false both compare unequal to true, so a
  // dialog that gives no answer ends here just like a cancel, before loading_ is set.
  if (!alive || answer != true) co_return;
  loading_ = true;
  error_ = nullptr;
  // Redrawing now brings up the spinner and recreates the restore buttons without a handler, so no
  // second restore can be started from them while this one runs.
  rebuild();
  try {
    fields_.identityCheck();
    QCoro::Task<void> restoring = fields_.restore(backup);
    co_await std::move(restoring);
  } catch (...) {
    if (alive) error_ = std::current_exception();
  }
  if (!alive) co_return;
  loading_ = false;
  rebuild();
}

// The preview calls this to confirm access again. Success is a normal return and every refusal is
// an exception, so a caller must let the exception through or handle it as a denial.
QCoro::Task<void> TalvoQuillaryHistory::_authorize() {
  fields_.identityCheck();
  const MountedToken alive = mounted_.token();
  QCoro::Task<QuillaryRemoteHead> reading = fields_.repository->head(fields_.document.bookId);
  const QuillaryRemoteHead head = co_await std::move(reading);
  // A plain return would count as confirmed access, so a page that vanished during the wait has to
  // throw here, unlike in _load and _restore, which just stop.
  if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
  fields_.identityCheck();
  // The same two hashes as in compatible(), but read from the server's current head instead of a
  // listed revision. A difference means the book's copy has changed since this page was given its
  // document.
  if (head.sourceSha256 != fields_.document.sourceSha256 || head.legacySha256 != fields_.document.legacySha256) {
    throw QuillaryAccessException(QStringLiteral("revision_conflict"));
  }
  fields_.identityCheck();
}

// Collects everything the preview page needs and pushes it as a route. Without a navigator above
// this widget the call does nothing. The revision is a copy, so later rebuilds of the list don't
// affect an open preview.
void TalvoQuillaryHistory::_preview(QuillaryRemoteRevision revision) {
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this);
  if (!navigator) return;
  quillary_vexa::QuillaryRevisionPreviewInputs inputs;
  inputs.title = TalvoQuillaryStrings(fields_.locale)
                     .text(QString::fromUtf8(kVersion), {{QStringLiteral("revision"), QVariant::fromValue(revision.revision)}});
  inputs.subtitle = tr(kPreviewNotice);
  inputs.fitLabel = tr(kFitWidth);
  inputs.reauthorizeLabel = tr(kCheckAgain);
  inputs.expiredText = tr(kExpired);
  // These locals are captured in place of this, so opening a revision doesn't depend on the
  // history page. The repository remains a raw pointer and must outlive the preview that uses it.
  QuillaryRepository* repository = fields_.repository;
  const QuillaryRemoteDocument document = fields_.document;
  const std::function<void()> check = fields_.identityCheck;
  inputs.onOpen = [repository, document, check, revision](quillary_vexa::QuillaryController& controller)
      -> QCoro::Task<void> {
    quillary_vexa::QuillaryController* engine = &controller;
    // The coroutine is a lambda without captures that receives everything as parameters.
    // Parameters are copied into the coroutine frame, whereas captures stay in the lambda object,
    // which may be gone when the coroutine resumes after a wait. The engine travels as a pointer
    // and must live until the task ends.
    return [](QuillaryRepository* repository, QuillaryRemoteDocument document, std::function<void()> check,
              QuillaryRemoteRevision revision, quillary_vexa::QuillaryController* engine) -> QCoro::Task<void> {
      check();
      QCoro::Task<QByteArray> fetching = repository->source(document);
      const QByteArray bytes = co_await std::move(fetching);
      // The identity is checked again after each wait in this coroutine, so no result is used or
      // passed to the next step once the identity has changed.
      check();
      // Revisions come in two forms. One with an objectRoot is assembled from separately
      // downloaded objects and leaves through the co_return below; one without is fetched as a
      // single snapshot and opened by openPreview.
      if (revision.objectRoot) {
        const std::optional<TalvoPdfObjectCapabilities> capabilities =
            repository->objectCapabilitiesForDocument(document);
        if (!capabilities) throw QuillaryAccessException(QStringLiteral("invalid_manifest"));
        QCoro::Task<TalvoPdfObjectRevision> reading = repository->objectRevision(*capabilities, revision.revision);
        const TalvoPdfObjectRevision stored = co_await std::move(reading);
        check();
        // The stored revision must be downloadable and still have the root that the list showed.
        // Otherwise the preview would display content other than the version the reader picked.
        if (!stored.canDownload() || stored.head.root != revision.objectRoot)
          throw QuillaryAccessException(QStringLiteral("revision_conflict"));
        const quillary_vexa::QuillaryObjectRef root = *revision.objectRoot;
        // The object store is prepared under an id derived from the document id and this root,
        // while openObjectPreview further down receives the plain document id. The two are not
        // interchangeable.
        QCoro::Task<std::shared_ptr<quillary_vexa::QuillaryControllerObjects>> preparing =
            quillary_vexa::QuillaryControllerObjectPreparation::prepareAnnotationObjects(
                *engine, bytes, quillary_vexa::QuillaryObjectPreview::documentId(document.documentId(), root),
                document.memberId, capabilities->scope);
        const std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects = co_await std::move(preparing);
        check();
        // The download fills the same objects instance that openObjectPreview reads, so it has to
        // finish before the opening step starts.
        QCoro::Task<void> fetching = QuillaryRepository::downloadObjects(
            repository->objectRevisionTransport(stored), capabilities->scope, objects, root);
        co_await std::move(fetching);
        check();
        QCoro::Task<void> opening = quillary_vexa::QuillaryControllerObjectPreparation::openObjectPreview(
            *engine, bytes, document.documentId(), document.memberId, objects, root, talvoQuillaryWatermarkLabel());
        co_await std::move(opening);
        check();
        co_return;
      }
      QCoro::Task<QByteArray> reading = repository->revision(document, revision);
      const QByteArray snapshot = co_await std::move(reading);
      check();
      QCoro::Task<void> opening = engine->openPreview(bytes, document.documentId(), document.memberId, snapshot,
                                                      talvoQuillaryWatermarkLabel());
      co_await std::move(opening);
      check();
    }(repository, document, check, revision, engine);
  };
  QPointer<TalvoQuillaryHistory> self(this);
  // This lambda is an ordinary function that returns a task, not a coroutine. If the page is gone,
  // the exception is thrown at the call itself and not when the task is awaited.
  inputs.authorize = [self]() -> QCoro::Task<void> {
    if (!self) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    return self->_authorize();
  };
  inputs.access = fields_.access;
  inputs.errorMessage = fields_.errorText;
  inputs.configuration = quillary_vexa::QuillaryChromeConfiguration();
  inputs.applicationId = packageInfo().packageName;
  QPointer<vexa::ui::Navigator> nav(navigator);
  // The inputs move into shared ownership so the route's builder can hold them after this function
  // returns. onClose is added afterwards and captures only the navigator pointer; capturing shared
  // there would make the inputs own themselves and never be freed.
  auto shared = std::make_shared<quillary_vexa::QuillaryRevisionPreviewInputs>(std::move(inputs));
  shared->onClose = [nav] {
    if (nav) nav->pop();
  };
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [shared](QWidget* parent) -> QWidget* {
        auto* preview = new quillary_vexa::QuillaryRevisionPreview(*shared, parent);
        preview->setObjectName(QStringLiteral("quillaryRevisionPreviewPage"));
        return preview;
      },
      vexa::ui::RouteSettings{QStringLiteral("readerRevisionPreview"), {}}));
}

// Discards the whole frame and builds a new one from the current fields, so a state change shows
// up only after a call to this. The scroll area is new each time as well, so the list starts at
// the top again.
void TalvoQuillaryHistory::rebuild() {
  if (frame_) {
    // Out of the page at once (a button of the old frame may be running this); deleted later.
    layout_->removeWidget(frame_);
    frame_->hide();
    frame_->setParent(nullptr);
    frame_->deleteLater();
  }
  TalvoPageFrame::Fields frame;
  frame.title = tr(kPageTitle);
  frame.subtitle = tr(kPageSubtitle);
  frame.maxWidth = 840;
  frame.body = buildBody(nullptr);
  frame_ = new TalvoPageFrame(std::move(frame), this);
  layout_->addWidget(frame_);
}

// Picks one of three pages in order of priority: expired, first loading, then the list. It only
// reads state; work starts later from the button callbacks.
QWidget* TalvoQuillaryHistory::buildBody(QWidget* parent) {
  // Lost access wins over everything, hiding revisions already loaded and local backups too. A
  // null access object means the page is not gated at all.
  if (fields_.access && !fields_.access->value()) {
    return emptyState("lock", tr(kExpired), QStringLiteral("quillaryHistoryExpired"), parent);
  }
  // The full-page spinner appears only when there is nothing else to show. With a local backup
  // present, the list is drawn during the first load and the small spinner at its end is used
  // instead.
  if (loading_ && revisions_.empty() && fields_.backups.isEmpty()) {
    auto* box = new QWidget(parent);
    auto* centre = new QVBoxLayout(box);
    auto* spinner = new TalvoProgressIndicator(36, {}, box);
    spinner->setObjectName(QStringLiteral("quillaryHistoryLoading"));
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    return box;
  }
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget(scroll);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(10);
  if (!fields_.backups.isEmpty()) {
    column->addWidget(label(tr(kBackupsHeading), QStringLiteral("quillaryBackupsHeading"), list, true));
    for (const TalvoRecoveryBackup& backup : fields_.backups) {
      auto* tile = new QWidget(list);
      tile->setObjectName(QStringLiteral("quillaryBackupTile"));
      auto* row = new QHBoxLayout(tile);
      row->setContentsMargins(0, 4, 0, 4);
      auto* texts = new QVBoxLayout();
      texts->addWidget(label(tr(kBackupTitle), QStringLiteral("quillaryBackupTitle"), tile, true));
      texts->addWidget(label(backupTime(backup.saved, fields_.locale), QStringLiteral("quillaryBackupTime"), tile));
      row->addLayout(texts, 1);
      TalvoButton::Fields restore;
      restore.label = tr(kRestoreBackup);
      restore.variant = TalvoButtonVariant::ghost;
      restore.size = TalvoButtonSize::small;
      // While something is loading the button is created without a handler. The guard at the start
      // of _restore covers a press that still gets through.
      if (!loading_) {
        QPointer<TalvoQuillaryHistory> self(this);
        restore.onPressed = [self, backup] {
          if (self) detach(self->_restore(backup), QStringLiteral("TalvoQuillaryHistory.restore"));
        };
      }
      auto* button = new TalvoButton(std::move(restore), tile);
      button->setObjectName(QStringLiteral("quillaryBackupRestore"));
      row->addWidget(button);
      column->addWidget(tile);
    }
  }
  if (!revisions_.empty()) {
    column->addWidget(label(tr(kPreviewNotice), QStringLiteral("quillaryPreviewNotice"), list));
    // The first entry is taken as the newest, which relies on the repository returning revisions
    // newest first. Later pages are appended, so with 12 to 8 loaded and then 7 to 3, the latest
    // stays 12.
    const int64_t latest = revisions_.front().revision;
    const TalvoQuillaryStrings strings(fields_.locale);
    for (const QuillaryRemoteRevision& revision : revisions_) {
      TalvoRevisionCard::Fields card;
      card.title = strings.text(QString::fromUtf8(kVersion),
                                {{QStringLiteral("revision"), QVariant::fromValue(revision.revision)}});
      card.compatible = compatible(revision);
      card.subtitle = tr(card.compatible ? kReadOnly : kLinked);
      card.latestLabel = tr(kLatest);
      card.previewLabel = tr(kPreviewVersion);
      card.isLatest = revision.revision == latest;
      if (card.compatible) {
        QPointer<TalvoQuillaryHistory> self(this);
        card.onPreview = [self, revision] {
          if (self) self->_preview(revision);
        };
      }
      column->addWidget(new TalvoRevisionCard(std::move(card), list));
    }
  }
  // loaded_ is set only by a successful request, so a failed first load shows its error without
  // also claiming that no versions exist.
  if (loaded_ && revisions_.empty()) {
    column->addWidget(emptyState("update", tr(kNoVersions), QStringLiteral("quillaryHistoryEmpty"), list));
  }
  if (error_) {
    auto* text = label(fields_.errorText ? fields_.errorText(error_) : QString(), QStringLiteral("quillaryHistoryError"), list);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
  }
  if (loading_) {
    auto* spinner = new TalvoProgressIndicator(24, {}, list);
    spinner->setObjectName(QStringLiteral("quillaryHistoryLoading"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (!loaded_ || nextBefore_ || error_) {
    TalvoButton::Fields more;
    more.label = tr(error_ ? kHistoryRetry : kOlder);
    more.variant = TalvoButtonVariant::outline;
    more.size = TalvoButtonSize::medium;
    more.icon = icon("retry");
    QPointer<TalvoQuillaryHistory> self(this);
    // Retry and older share one handler, since _load continues from nextBefore_ in both cases and
    // a failed page did not move it.
    more.onPressed = [self] {
      if (self) detach(self->_load(), QStringLiteral("TalvoQuillaryHistory.load"));
    };
    auto* button = new TalvoButton(std::move(more), list);
    button->setObjectName(error_ ? QStringLiteral("quillaryHistoryRetry") : QStringLiteral("quillaryHistoryOlder"));
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  // The stretch takes up the spare height, so a short list stays at the top instead of spreading
  // over the viewport.
  column->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}

}  // namespace talvo
