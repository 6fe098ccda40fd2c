// What the status view offers when sync needs the student: the recovery buttons after a
// failed set-up, the recovery options dialog, and the conflict action while a conflict waits.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "editor/editor.h"
#include "editor/sync_conflict_action.h"
#include "platform/quillary/ui/talvo_reader_action.h"
#include "screens/pdf_viewer/quillary_history.h"
#include "reader_errors/quillary_errors.h"
#include "utils/error_reporting.h"

#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvo {

namespace text = quillary_screen_text;

namespace {

// The dialog's body and its three choices, each closing the dialog with its result.
constexpr const char* kRecoveryTitle = "ملاحظاتك محفوظة — اختر الخطوة التالية";
// Chosen when _isSyncConflict recognises the stored sync error. It promises that nothing is
// replaced or uploaded automatically and warns that retrying alone may not settle differing
// versions, so a flow that did either on its own would contradict this text.
constexpr const char* kRecoveryConflictBody =
    "تعذّر التأكد من أن ملاحظات هذا الجهاز مبنية على آخر نسخة سحابية. لن نستبدلها أو نرفعها "
    "تلقائيًا. يمكنك حفظها على هذا الجهاز ومتابعة القراءة، أو عرض إصدارات السحابة للمقارنة. إعادة "
    "المحاولة وحدها قد لا تحل اختلاف النسخ.";
// The body for every other sync failure: check the connection and retry, or save here and go on
// reading, with edits reaching other devices only once sync succeeds.
constexpr const char* kRecoveryBody =
    "المزامنة متوقفة مؤقتًا. تحقق من الإنترنت ثم أعد المحاولة. يمكنك أيضًا حفظ الملاحظات على هذا "
    "الجهاز ومتابعة القراءة؛ لن تظهر التعديلات على أجهزتك الأخرى حتى تنجح المزامنة.";
// Labels the choice whose result is "local", which saves through the controller and starts no
// sync.
constexpr const char* kSaveHere = "حفظ على هذا الجهاز والمتابعة";
// The same wording appears as the second entry of kConflictTexts; change both together so the two
// places keep naming one action alike.
constexpr const char* kViewCloudVersions = "عرض إصدارات السحابة";

// The conflict action's texts, in its order.
constexpr const char* kConflictTexts[] = {
    "استخدام نسخة السحابة",
    "عرض إصدارات السحابة",
    "مراجعة تعارض الملاحظات",
    "الملاحظات اتغيّرت على جهاز آخر",
    "اختر النسخة التي تريد استخدامها. نسخة السحابة تحتوي على التعديلات المتزامنة من أجهزتك الأخرى. "
    "سنحتفظ بنسخة الجهاز الحالي للرجوع إليها. الاختيار لا يدمج النسختين.",
    "استخدام تعديلات هذا الجهاز",
    "متابعة المذاكرة الآن",
    "تحديث النسخ",
    "جارٍ مراجعة نسخة السحابة…",
    "تعذّر مراجعة نسخة السحابة. اتصل بالإنترنت وحدّث النسخ، أو كمّل المذاكرة على هذا الجهاز واختار لاحقًا.",
    "لم يتم تأكيد اختيار النسخة. حدّث النسخ قبل الاختيار مجددًا، أو كمّل المذاكرة على هذا الجهاز.",
};

// Builds the small ghost button used by both the recovery row and the dialog. `key` becomes the
// object name and `parent` owns the button. `pressed` may be empty, which is how the recovery row
// withholds its actions during a retry.
TalvoButton* textButton(const QString& label, const QString& key, std::function<void()> pressed,
                        QWidget* parent) {
  TalvoButton::Fields fields;
  fields.label = label;
  fields.onPressed = std::move(pressed);
  fields.variant = TalvoButtonVariant::ghost;
  fields.size = TalvoButtonSize::small;
  auto* button = new TalvoButton(std::move(fields), parent);
  button->setObjectName(key);
  return button;
}

}  // namespace

// Returns null unless sync has failed and access still stands, so the caller has to allow for a
// missing row. The row is a snapshot: its handlers are decided from _retryingSync at build time,
// and a change of that flag shows only after a rebuild.
QWidget* TalvoQuillaryScreenState::_buildRecoveryButtons(QWidget* parent) {
  if (!_syncFailed || _revoked) return nullptr;
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("quillaryRecoveryButtons"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // While a retry runs both handlers stay empty, so neither button can open the dialog or start a
  // second retry beside the first.
  const bool idle = !_retryingSync;
  const MountedToken alive = _mounted.token();
  std::function<void()> options;
  std::function<void()> retry;
  if (idle) {
    // A press can arrive after the screen's state has gone. The token is captured by value and
    // tested before `this` is touched; the flow itself runs detached because a button handler
    // cannot await.
    options = [this, alive] {
      if (alive) detach(_showSyncRecoveryActions(), QStringLiteral("TalvoQuillaryScreen.recoveryOptions"));
    };
    retry = [this, alive] {
      if (alive) detach(_retrySyncInitialization(), QStringLiteral("TalvoQuillaryScreen.retrySync"));
    };
  }
  layout->addWidget(textButton(_text(QString::fromUtf8(text::kRecoveryOptions)),
                               QStringLiteral("quillaryRecoveryOptions"), std::move(options), row));
  layout->addWidget(textButton(_text(QString::fromUtf8(text::kRetrySync)), QStringLiteral("quillaryRetrySync"),
                               std::move(retry), row));
  return row;
}

// Needs a pending conflict, a finished sync set-up and access that has not been revoked. A set-up
// that failed is served by the recovery buttons instead.
QWidget* TalvoQuillaryScreenState::_buildConflictAction(QWidget* parent) {
  if (!_conflictPending || !_syncReady || _revoked) return nullptr;
  const MountedToken alive = _mounted.token();
  // Gives the callbacks that return a task a failed one once the state has gone, so the error
  // reaches whoever awaits it. The co_return after the throw is never reached, but it is what
  // makes the inner lambda a coroutine; without it the throw would happen at the call itself.
  const auto gone = [] {
    return QCoro::Task<void>([]() -> QCoro::Task<void> {
      throw QuillaryAccessException(QStringLiteral("authentication_changed"));
      co_return;
    }());
  };
  quillary_vexa::QuillarySyncConflictInputs inputs;
  // Unlike the callbacks built on `gone`, this one is a plain function returning a task, so with a
  // dead token it throws at the call and not at the await.
  inputs.review = [this, alive]() -> QCoro::Task<quillary_vexa::QuillarySyncHead> {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    return _reviewSyncConflict();
  };
  inputs.keepLocal = [this, alive, gone](quillary_vexa::QuillarySyncHead head) {
    return alive ? _keepLocalNotes(std::move(head)) : gone();
  };
  inputs.onError = [this, alive](const std::exception_ptr& error) {
    if (alive) _conflictError(error);
  };
  inputs.useRemote = [this, alive, gone](quillary_vexa::QuillarySyncHead head) {
    return alive ? _useRemoteNotes(std::move(head)) : gone();
  };
  // The reviewed head is ignored: the history page works from the screen's own document.
  inputs.viewVersions = [this, alive, gone](quillary_vexa::QuillarySyncHead) {
    return alive ? _showHistory() : gone();
  };
  // Pairs with kConflictTexts by position: index 0 fills useRemoteLabel, index 4 fills message
  // (two adjacent literals joined into one entry), index 10 fills choiceFailedText. Reordering one
  // array without the other puts texts on the wrong controls.
  QString* fields[] = {&inputs.useRemoteLabel, &inputs.viewVersionsLabel, &inputs.buttonLabel,
                       &inputs.title,          &inputs.message,           &inputs.keepLocalLabel,
                       &inputs.continueLabel,  &inputs.refreshLabel,      &inputs.checkingLabel,
                       &inputs.reviewFailedText, &inputs.choiceFailedText};
  // The bound comes from `fields`, so both arrays must keep the same length, now eleven. A pointer
  // added without a text would read past the end of the texts, and a text added without a pointer
  // would never be shown.
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = _text(QString::fromUtf8(kConflictTexts[i]));
  // The status view is rebuilt with every status; an open review stays until the reader goes.
  inputs.owner = screen;
  auto* action = new quillary_vexa::QuillarySyncConflictAction(std::move(inputs), parent);
  action->setObjectName(QStringLiteral("quillarySyncConflictAction"));
  return action;
}

// Returns a builder, not a widget. The title and subtitle are translated here and captured, so
// views built later from the same builder keep the language of this call.
quillary_vexa::QuillaryHostView TalvoQuillaryScreenState::_notesVersionsAction() {
  const QString title = _text(QString::fromUtf8("إصدارات الملاحظات"));
  const QString subtitle = _text(QString::fromUtf8("راجع نسخة محفوظة بأمان"));
  return [this, title, subtitle](QWidget* parent) -> QWidget* {
    TalvoReaderAction::Fields fields;
    fields.icon = vexa::ui::findIcon(u"update");
    fields.title = title;
    fields.subtitle = subtitle;
    const MountedToken alive = _mounted.token();
    fields.onPressed = [this, alive] {
      if (!alive) return;
      // The sheet closes first, then the page opens.
      if (_editor) _editor->_dismissTransientRoutes(true);
      // The state and token are passed as parameters, not captured, because a coroutine copies its
      // parameters into its frame while captures live in the lambda object, which is destroyed
      // once this statement ends. Failures are caught inside, so they reach the student through
      // _conflictError.
      detach([](TalvoQuillaryScreenState* self, MountedToken alive) -> QCoro::Task<void> {
        try {
          QCoro::Task<void> showing = self->_showHistory();
          co_await std::move(showing);
        } catch (...) {
          if (alive) self->_conflictError(std::current_exception());
        }
      }(this, alive), QStringLiteral("TalvoQuillaryScreen.history"));
    };
    auto* action = new TalvoReaderAction(std::move(fields), parent);
    action->setObjectName(QStringLiteral("quillaryNotesVersions"));
    return action;
  };
}

// Shows the dialog, waits for its result string, then runs the matching flow. The strings "local",
// "history" and "retry" link the table below to the comparisons after the await, so a new choice
// needs an entry in both.
QCoro::Task<void> TalvoQuillaryScreenState::_showSyncRecoveryActions() {
  const MountedToken alive = _mounted.token();
  const QString body = _text(QString::fromUtf8(_isSyncConflict(_syncError) ? kRecoveryConflictBody : kRecoveryBody));
  struct Choice {
    const char* label;
    const char* key;
    const char* result;
  };
  const std::vector<Choice> choices{{kSaveHere, "quillaryRecoverySaveHere", "local"},
                                    {kViewCloudVersions, "quillaryRecoveryHistory", "history"},
                                    {text::kRetrySync, "quillaryRecoveryRetry", "retry"}};
  // Labels are translated before the dialog is built, which lets the child builder capture only
  // values and no `this`. The copied Choice entries hold pointers to string literals, which live
  // for the whole program.
  std::vector<std::pair<QString, Choice>> labelled;
  for (const Choice& choice : choices) labelled.emplace_back(_text(QString::fromUtf8(choice.label)), choice);
  AppDialogChild child = [body, labelled](QWidget* parent) -> QWidget* {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("quillaryRecoveryDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* message = new QLabel(body, content);
    message->setObjectName(QStringLiteral("quillaryRecoveryBody"));
    message->setWordWrap(true);
    column->addWidget(message);
    for (const auto& [label, choice] : labelled) {
      const QString result = QString::fromLatin1(choice.result);
      // The guard turns a press into a no-op once the dialog content has been destroyed.
      QPointer<QWidget> self = content;
      column->addWidget(textButton(label, QString::fromLatin1(choice.key), [self, result] {
        if (!self) return;
        if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(self)) navigator->pop(QVariant(result));
      }, content));
    }
    column->addStretch(1);
    return content;
  };
  QCoro::Task<QVariant> showing = AppDialogs::showContentDialog(
      screen, std::move(child), vexa::ui::findIcon(u"info"), _text(QString::fromUtf8(kRecoveryTitle)), 0.6);
  const QVariant result = co_await std::move(showing);
  // An invalid result means the dialog ended without a choice, so nothing runs. The token is
  // tested first because _disposed may be read only while the state exists.
  if (!alive || _disposed || !result.isValid()) co_return;
  try {
    // The identity may have changed while the dialog was open. A throw here lands in the catch
    // below, as do failures of the three flows.
    _check();
    const QString chosen = result.toString();
    if (chosen == QLatin1String("local")) {
      if (!_controller) co_return;
      QCoro::Task<void> saving = _controller->save();
      co_await std::move(saving);
      // The token comes before _check because the save may have outlasted the state, and _check is
      // a member call.
      if (!alive) co_return;
      _check();
      // Attention stays on: the notes are stored on this device, yet the sync failure that opened
      // the dialog has not been resolved.
      _status(QString::fromUtf8(text::kSavedLocalOnly), true);
    } else if (chosen == QLatin1String("history")) {
      QCoro::Task<void> showingHistory = _showHistory();
      co_await std::move(showingHistory);
    } else if (chosen == QLatin1String("retry")) {
      QCoro::Task<void> retrying = _retrySyncInitialization();
      co_await std::move(retrying);
    }
  } catch (...) {
    if (alive) _conflictError(std::current_exception());
  }
}

// Loads the local backups first, when there is a recovery selection, then opens the history page
// and waits for its route to finish. Without a document or navigator it returns quietly and no
// page opens.
QCoro::Task<void> TalvoQuillaryScreenState::_showHistory() {
  const MountedToken alive = _mounted.token();
  std::optional<TalvoRecoveryChoices> choices;
  if (_recoverySelection) {
    QCoro::Task<TalvoRecoveryChoices> loading = _recoverySelection->load();
    choices = co_await std::move(loading);
    if (!alive) co_return;
  }
  _check();
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(screen);
  if (!mounted() || !_document || !navigator) co_return;
  // The page follows the reader's access: false once revoked.
  auto access = std::make_shared<ValueNotifier<bool>>(_accessNotifier.value());
  // The page gets its own notifier, seeded with the current value and updated by this listener.
  // The subscription lives in this coroutine's frame across the push, so changes of access keep
  // reaching the open page.
  auto mirror = std::make_shared<Subscription>(
      _accessNotifier.addListener([this, access] { access->setValue(_accessNotifier.value()); }));
  TalvoQuillaryHistoryFields fields;
  // A raw pointer: the shared copy taken below, held by this coroutine and by the route's builder,
  // is what keeps the repository alive.
  fields.repository = _repository.get();
  fields.document = *_document;
  fields.access = access;
  fields.identityCheck = [this, alive] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  // Rethrows to sort by type: an access failure gets its own localized message, anything else the
  // general text saying the version could not be shown and the current notes are unchanged.
  fields.errorText = [this, alive](const std::exception_ptr& error) -> QString {
    try {
      std::rethrow_exception(error);
    } catch (const QuillaryAccessException&) {
      if (alive) return _localizedErrorMessage(error);
    } catch (...) {
    }
    return _text(QString::fromUtf8("تعذّر عرض هذا الإصدار. ملاحظاتك الحالية لم تتغيّر."));
  };
  // Left at its default when there is no recovery selection, since nothing was loaded.
  if (choices) fields.backups = choices->backups;
  fields.restore = [this, alive](TalvoRecoveryBackup backup) -> QCoro::Task<void> {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    return _restoreLocalBackup(std::move(backup));
  };
  fields.locale = _locale;
  std::shared_ptr<QuillaryRepository> repository = _repository;  // outlives the page
  QCoro::Task<QVariant> pushed = navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [fields, repository](QWidget* parent) -> QWidget* { return new TalvoQuillaryHistory(fields, parent); },
      vexa::ui::RouteSettings{QStringLiteral("readerHistory"), {}}));
  co_await std::move(pushed);
  mirror.reset();
}

}  // namespace talvo
