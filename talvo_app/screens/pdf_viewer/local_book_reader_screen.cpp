/*
 * Runs a device-kept book in an embedded editor and withdraws access when the signed-in
 * credentials stop matching those it was opened with. The editor is given _open() as its opening
 * callback; it records the credentials, reads the file, carries over older ink notes, prepares the
 * annotation objects and then opens the controller. Up to that opening, each await is followed by
 * _check(), which throws if the page or the authorization is gone. _accessEnded and _notices feed
 * _buildReader(), so a change in either reaches the editor only through a new setInputs().
 * _accessEnded is never reset.
 */
#include "screens/pdf_viewer/local_book_reader_screen.h"

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "controller/xfdf_ink_migration.h"
#include "config/package_info.h"
#include "design_system/talvo_empty_state.h"
#include "models/shared_value_helper.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_local_book.h"
#include "platform/quillary/talvo_legacy_import.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/talvo_quillary_ux_store.h"
#include "platform/quillary/ui/talvo_quillary_chrome.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "widgets/app_update_scopes.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace talvo {
namespace {

using quillary_vexa::QuillaryController;

const char* const kAccessEndedTitle = "انتهت صلاحية الوصول لهذا الكتاب.";
const char* const kAccessEndedMessage = "انتهت صلاحية الوصول. ملاحظاتك المحفوظة محليًا محفوظة لحسابك.";

[[noreturn]] void authenticationChanged() {
  throw QuillaryAccessException(QStringLiteral("authentication_changed"));
}

// Inactive counts as foreground, so a move between resumed and inactive is no change for
// didChangeAppLifecycleState() and causes no new access check.
bool isForeground(vexa::ui::AppLifecycleState state) {
  return state == vexa::ui::AppLifecycleState::resumed || state == vexa::ui::AppLifecycleState::inactive;
}

}  // namespace

LocalBookReaderScreen::LocalBookReaderScreen(Books book, QWidget* parent,
                                             LocalBookReaderScreenServices services)
    : QWidget(parent), book_(std::move(book)), services_(std::move(services)) {
  setObjectName(QStringLiteral("LocalBookReaderScreen"));
  // Created once and passed along with each rebuilt set of inputs, so setInputs() does not swap
  // the store under the editor.
  _uxStore = std::make_shared<TalvoQuillaryUxStore>();
  const vexa::ui::AppLifecycleState state = vexa::ui::Environment::global().lifecycleState();
  // Unknown is taken as foreground for this starting value only; later changes go through
  // isForeground() alone, where unknown is background.
  _foreground = state == vexa::ui::AppLifecycleState::unknown || isForeground(state);
  connect(&vexa::ui::Environment::global(), &vexa::ui::Environment::lifecycleStateChanged, this,
          [this](vexa::ui::AppLifecycleState next) { didChangeAppLifecycleState(next); });
  userSubscription_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) {
    // Until _open() has recorded credentials there is nothing to compare with, so earlier user
    // changes are ignored.
    if (!openedCredentials_ || _authorized()) return;
    // The panel goes up before the suspension is requested, so a slow or failing controller call
    // does not delay it.
    endAccess();
    detach(_applyAccess(true), QStringLiteral("local_reader_access"));
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  editor_ = new quillary_vexa::QuillaryEditor(_buildReader(), nullptr, services_.editor);
  layout->addWidget(new TalvoUpdateProtectedSession(editor_, this));
}

LocalBookReaderScreen::~LocalBookReaderScreen() {
  _disposed = true;
  mounted_.unmount();
  // Given up before the members are destroyed, since the listener reaches them through a bare
  // this.
  userSubscription_ = Subscription();
  // The editor owns the controller; it goes with this page.
}

quillary_vexa::QuillaryEditorInputs LocalBookReaderScreen::_buildReader() {
  quillary_vexa::QuillaryEditorInputs inputs;
  inputs.title = book_.name;
  inputs.applicationId = packageInfo().packageName;
  inputs.onOpen = [this](QuillaryController& controller) { return _open(controller); };
  inputs.beforeClose = [](QuillaryController& controller) { return controller.save(); };
  // The callback may run after the page has gone. During the destructor the QPointer can still be
  // set, but the token is already dead, so both are tested.
  inputs.afterClose = [alive = mounted_.token(), self = QPointer<LocalBookReaderScreen>(this)] {
    if (!alive || !self) return;
    if (vexa::ui::Route* route = vexa::ui::Route::of(self)) route->close();
  };
  if (_accessEnded) {
    inputs.blockingOverlay = [this](QWidget* parent) { return accessEndedPanel(parent); };
  }
  inputs.showStatus = true;
  if (!_notices.empty()) {
    inputs.status = [this](QWidget* parent) { return noticesView(parent); };
  }
  inputs.configuration = talvoQuillaryChrome(TalvoQuillaryStrings::of(this));
  inputs.uxStore = _uxStore;
  inputs.uxConfiguration = quillary_vexa::QuillaryEditorUxConfiguration{900, 280, 700};
  inputs.writingConfiguration = quillary_vexa::QuillaryWritingConfiguration{std::chrono::milliseconds(650)};
  return inputs;
}

QWidget* LocalBookReaderScreen::accessEndedPanel(QWidget* parent) const {
  const TalvoQuillaryStrings strings = TalvoQuillaryStrings::of(this);
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("localAccessEndedPanel"));
  panel->setAutoFillBackground(true);
  QPalette colours = panel->palette();
  colours.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  panel->setPalette(colours);
  auto* column = new QVBoxLayout(panel);
  TalvoEmptyState::Fields fields;
  fields.icon = vexa::ui::findIcon(u"lock");
  fields.illustrationHeight = 240;
  fields.title = strings.text(QString::fromUtf8(kAccessEndedTitle));
  fields.message = strings.text(QString::fromUtf8(kAccessEndedMessage));
  column->addWidget(new TalvoEmptyState(std::move(fields), panel));
  return panel;
}

QWidget* LocalBookReaderScreen::noticesView(QWidget* parent) const {
  const TalvoQuillaryStrings strings = TalvoQuillaryStrings::of(this);
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("localReaderNotices"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(8, 2, 8, 2);
  // Notices are stored as source text and looked up here, each time the view is built.
  for (const QString& notice : _notices) {
    auto* label = new QLabel(strings.text(notice), view);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  return view;
}

bool LocalBookReaderScreen::_authorized() const {
  if (_disposed || _accessEnded) return false;
  const std::optional<QuillaryCredentials> current = talvoQuillaryCredentials();
  // The token has to match as well as the member: the same member with a renewed access token no
  // longer counts as the one who opened the book.
  return current && openedCredentials_ && current->memberId == openedCredentials_->memberId &&
         current->accessToken == openedCredentials_->accessToken;
}

void LocalBookReaderScreen::_check(const MountedToken& alive) const {
  // An unmounted page and changed credentials end in the same exception, so _open() has one way to
  // stop. The token comes first because _authorized() reads members.
  if (!alive || !_authorized()) authenticationChanged();
}

QCoro::Task<void> LocalBookReaderScreen::_open(QuillaryController& controller) {
  const MountedToken alive = mounted_.token();
  // Recorded before the first await, so the user listener and each later _check() compare against
  // the account that started the opening.
  openedCredentials_ = talvoQuillaryCredentials();
  controller_ = &controller;
  // Throws when nobody is signed in, which is what makes the dereference of openedCredentials_
  // below valid.
  _check(alive);
  const QString memberId = openedCredentials_->memberId;
  const QString path = book_.pdfFile;
  QCoro::Task<QByteArray> reading =
      readLocalBookSource(path, [this, alive] { return alive.isMounted() && _authorized(); });
  const QByteArray bytes = co_await std::move(reading);
  _check(alive);

  const QString identifier = SharedValueHelper::getLocalBookIdentifier(book_);
  const std::shared_ptr<PreferencesStore> preferences =
      services_.preferences ? services_.preferences() : SharedValueHelper::preferences();
  const QString legacy = talvoLocalLegacyAnnotations(preferences.get(), identifier, memberId);
  QCoro::Task<quillary_vexa::QuillaryXfdfInkMigration> migrating =
      quillary_vexa::QuillaryXfdfInkMigration::prepare(legacy);
  quillary_vexa::QuillaryXfdfInkMigration migration = co_await std::move(migrating);
  _check(alive);
  QCoro::Task<TalvoLegacyImport> importing = talvoImportLegacyInk(controller, migration, bytes, false);
  const TalvoLegacyImport imported = co_await std::move(importing);
  _check(alive);
  const std::optional<QByteArray> seed = imported.archive;
  if (imported.refused) _notices.push_back(QString::fromUtf8(kLegacyRefusedNotice));
  // A refusal outranks a partial result, so at most one of the two notices is added. For the
  // partial one, a loss reported by either the migration or the import is enough.
  if (!imported.refused && (migration.partial() || imported.partial))
    _notices.push_back(QString::fromUtf8(kLegacyPartialNotice));

  const QString documentId = localBookDocumentId(book_);
  // The scope is computed from the file's bytes and the older notes as well as from the ids, so
  // both must have been read by now.
  QCoro::Task<quillary_vexa::QuillaryObjectScope> scoping = localBookScope(memberId, documentId, bytes, legacy);
  const quillary_vexa::QuillaryObjectScope scope = co_await std::move(scoping);
  _check(alive);
  QCoro::Task<std::shared_ptr<quillary_vexa::QuillaryControllerObjects>> preparing =
      quillary_vexa::QuillaryControllerObjectPreparation::prepareAnnotationObjects(
          controller, bytes, documentId, memberId, scope);
  std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects = co_await std::move(preparing);
  _check(alive);

  // With an imported archive, open() gets the same bytes twice, raw as the seed and encoded as the
  // additions; without one, both stay empty.
  std::optional<vexa::EncodableValue> additions;
  if (seed) additions = quillary_vexa::codecBytes(*seed);
  const QString watermark = talvoQuillaryWatermarkLabel();
  QCoro::Task<void> opening =
      controller.open(bytes, memberId, documentId, watermark, std::move(objects), seed, std::move(additions));
  co_await std::move(opening);
  _check(alive);
  if (controller.value().localNotesSetAside) _notices.push_back(QString::fromUtf8(kLocalNotesSetAsideNotice));
  // The inputs the editor holds were built while _notices was empty and so have no status view;
  // new ones are needed for the notices to appear.
  if (!_notices.empty()) editor_->setInputs(_buildReader());
  // Should the controller refuse, _applyAccess() catches the exception and ends access, so _open()
  // still completes normally.
  QCoro::Task<void> resuming = _applyAccess(false);
  co_await std::move(resuming);
}

QCoro::Task<void> LocalBookReaderScreen::_applyAccess(bool suspended) {
  // Before _open() has run there is no controller, and so nothing to suspend or resume.
  if (!controller_ || controller_->isDisposed()) co_return;
  const MountedToken alive = mounted_.token();
  bool refused = false;
  try {
    QCoro::Task<void> applying = controller_->setAccessSuspended(suspended);
    co_await std::move(applying);
  } catch (...) {
    refused = true;
  }
  // Both directions count: a failed resume blocks the editor just as a failed suspension does. The
  // token is tested before _disposed, because the page may have gone during the await.
  if (refused && alive && !_disposed) endAccess();
}

void LocalBookReaderScreen::endAccess() {
  if (_accessEnded || _disposed) return;
  // Set before _buildReader(), which adds the blocking overlay only when it finds this flag. The
  // test above makes repeated calls harmless.
  _accessEnded = true;
  editor_->setInputs(_buildReader());
}

void LocalBookReaderScreen::didChangeAppLifecycleState(vexa::ui::AppLifecycleState state) {
  const bool foreground = isForeground(state);
  // Only a real crossing between background and foreground goes further; repeated states of the
  // same kind stop here.
  if (foreground == _foreground) return;
  _foreground = foreground;
  // Credentials are compared afresh on each return: a mismatch suspends the controller, a match
  // resumes it. Once access has ended, _authorized() stays false, so coming back cannot lift the
  // suspension. Going to the background sends nothing.
  if (foreground) detach(_applyAccess(!_authorized()), QStringLiteral("local_reader_access"));
}

}  // namespace talvo
