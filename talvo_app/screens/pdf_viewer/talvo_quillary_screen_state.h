#pragma once

// The reader screen's state and flows. The flows are split by concern over
// talvo_quillary_screen_opening.cpp (opening the document), _access.cpp (access checks,
// lifecycle, revocation), _host.cpp (editor host, status, failure texts, leaving) and
// _sync.cpp (engine changes, reading position, sync set-up).

#include "screens/pdf_viewer/talvo_quillary_screen.h"

#include "controller/controller_objects.h"
#include "controller/object_checkpoint.h"
#include "editor/editor_inputs.h"
#include "model/loading.h"
#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/quillary_error_messages.h"
#include "platform/quillary/talvo_legacy_import.h"
#include "utils/cancel_token.h"
#include "utils/change_notifier.h"
#include "utils/clock.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"
#include "utils/shared_task.h"
#include "xfdf/xfdf_inventory.h"

#include <QByteArray>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexa::ui {
enum class AppLifecycleState;
}

namespace quillary_vexa {
class QuillaryController;
class QuillaryEditor;
}  // namespace quillary_vexa

namespace talvo {

class QuillaryFailureReporter;
class QuillaryForegroundCheck;
class TalvoNoteCoverRecorder;
class TalvoReaderSync;
class TalvoQuillaryStrings;
class TalvoQuillaryUxStore;
enum class ConnectivityResult;
class TalvoUpdateProtectedSession;

// Fixed texts of the screen: Arabic source texts, shown through TalvoQuillaryStrings.
namespace quillary_screen_text {
inline constexpr const char* kLoadingNotes = "جارٍ تحميل الملاحظات…";
inline constexpr const char* kPreparingNotes = "جارٍ تجهيز الملاحظات…";
inline constexpr const char* kDownloading = "جارٍ تحميل الكتاب…";
inline constexpr const char* kVerifying = "جارٍ التحقق من الكتاب…";
inline constexpr const char* kPreparingPages = "جارٍ تجهيز الصفحات والملاحظات…";
inline constexpr const char* kCheckingAccess = "جارٍ تأكيد صلاحية الوصول…";
inline constexpr const char* kDisplaying = "جارٍ عرض الكتاب…";
inline constexpr const char* kOpeningSecurely = "جارٍ فتح الكتاب بشكل آمن…";
inline constexpr const char* kRevoked = "انتهت صلاحية الوصول. ملاحظاتك المحفوظة محليًا محفوظة لحسابك.";
inline constexpr const char* kVersionChanged = "تغيّرت نسخة الكتاب أو ملاحظاته. أغلقه وأعد فتحه للمراجعة.";
inline constexpr const char* kEarlierNotesSetAside =
    "ملاحظاتك على ملف الكتاب السابق جانبًا ولم تُحذف؛ تجدها في إصدارات الملاحظات.";
inline constexpr const char* kFileChanged =
    "تغيّر ملف الكتاب بعد تدوين ملاحظاتك عليه. أعد فتح الكتاب لقراءة الملف الجديد؛ تبقى ملاحظاتك السابقة جانبًا للمراجعة ولا يُحذف شيء.";
inline constexpr const char* kAccessUnconfirmed = "تعذّر تأكيد صلاحية الوصول. اتصل بالإنترنت للمحاولة مجددًا.";
inline constexpr const char* kSuspendFailed = "تعذّر تحديث حالة الوصول. أعد فتح الكتاب.";
inline constexpr const char* kCheckAccessAgain = "إعادة تأكيد الوصول";
inline constexpr const char* kSavingNotes = "جارٍ حفظ الملاحظات…";
inline constexpr const char* kNotesSynced = "تم حفظ الملاحظات ومزامنتها";
inline constexpr const char* kLocalKept = "تمت مزامنة تعديلات هذا الجهاز. الإصدارات السابقة محفوظة.";
inline constexpr const char* kRecoveryOptions = "الحلول";
inline constexpr const char* kRetrySync = "إعادة محاولة المزامنة";
inline constexpr const char* kSavedLocalOnly =
    "تم الحفظ على هذا الجهاز فقط. المزامنة لم تكتمل؛ استخدم الحلول للمراجعة.";
inline constexpr const char* kNotesStaged = "الملاحظات محفوظة على الجهاز. ستتم المزامنة عند عودة الاتصال.";
inline constexpr const char* kLegacyPartial = kLegacyPartialNotice;
inline constexpr const char* kLegacyRefused = kLegacyRefusedNotice;
inline constexpr const char* kLocalNotesSetAside = kLocalNotesSetAsideNotice;
inline constexpr const char* kStudyOffline = "مذاكرة دون إنترنت";
inline constexpr const char* kOfflinePreparing = "جارٍ حفظ نسخة مشفّرة دون إنترنت…";
inline constexpr const char* kOfflineFailed =
    "تعذّر تجهيز التنزيل. تحقق من الاتصال والمساحة المتاحة. ملاحظاتك محفوظة.";
// The three texts of the screen's own wording, with their English texts.
inline constexpr const char* kOfflineSubtitle = "احفظ نسخة مشفّرة من الكتاب على هذا الجهاز";
inline constexpr const char* kOfflineSubtitleEnglish = "Keep an encrypted copy of the book on this device";
inline constexpr const char* kOfflineReady = "الكتاب جاهز للمذاكرة دون إنترنت على هذا الجهاز.";
inline constexpr const char* kOfflineReadyEnglish = "The book is ready to study offline on this device.";
}  // namespace quillary_screen_text

// The screen's state. Members keep the names of the flows they belong to; everything runs on
// the UI thread, and every flow calls `_check` after each await.
class TalvoQuillaryScreenState {
 public:
  TalvoQuillaryScreenState(TalvoQuillaryScreen* screen, Books book, QuillaryDocumentKind kind,
                           std::optional<QuillaryPreparedBook> prepared,
                           quillary_vexa::QuillaryLegacyImportPolicy legacyImportPolicy,
                           std::optional<TalvoRecoverySwitch> recoverySwitch,
                           TalvoQuillaryScreenServices services);
  ~TalvoQuillaryScreenState();
  TalvoQuillaryScreenState(const TalvoQuillaryScreenState&) = delete;
  TalvoQuillaryScreenState& operator=(const TalvoQuillaryScreenState&) = delete;

  // Parameters.
  TalvoQuillaryScreen* screen;
  Books book;
  QuillaryDocumentKind kind;
  std::optional<QuillaryPreparedBook> prepared;
  quillary_vexa::QuillaryLegacyImportPolicy legacyImportPolicy;
  std::optional<TalvoRecoverySwitch> recoverySwitch;
  TalvoQuillaryScreenServices services;

  // Services.
  std::shared_ptr<QuillaryRepository> _repository;  // shared: requests in flight hold it
  std::unique_ptr<QuillaryFailureReporter> _failureReporter;
  std::shared_ptr<TalvoQuillaryUxStore> _uxStore;
  std::unique_ptr<QuillaryForegroundCheck> _accessCheck;
  std::function<void()> _prefetchRelease;

  // Identity and document.
  std::optional<QuillaryCredentials> _openedCredentials;
  quillary_vexa::QuillaryController* _controller = nullptr;
  std::optional<QuillaryRemoteDocument> _document;
  std::optional<quillary_vexa::QuillaryXfdfInventory> _inventory;
  std::optional<QByteArray> _seed;
  std::shared_ptr<quillary_vexa::QuillaryControllerObjects> _objects;
  std::unique_ptr<TalvoRecoverySelection> _recoverySelection;
  std::optional<QString> _branch;
  bool _legacyPartial = false;
  bool _legacyRefused = false;       // the engine took none of the older notes
  bool _localNotesSetAside = false;  // notes kept on this device could not be read
  bool _setAsideNoticeShown = false;  // the page told the student, once
  std::unique_ptr<TalvoNoteCoverRecorder> _noteCoverRecorder;

  // Opening.
  std::shared_ptr<quillary_vexa::QuillaryProgressHolder> _loadingProgress;
  std::shared_ptr<quillary_vexa::QuillaryProgressHolder> _translatedProgress;
  QLocale _locale{QLocale::English};
  QString _openingPhaseName;  // empty: none yet
  int _progressPercent = -1;
  std::optional<Completer<void>> _openingCompleter;
  bool _openingFailed = false;

  // Access.
  bool _accessValidated = false;
  bool _overlayShown = false;
  QString _overlayMessage = QString::fromUtf8(quillary_screen_text::kCheckingAccess);
  bool _checkingAccess = false;
  std::optional<CancelToken> _accessCancelToken;
  int64_t _accessRequest = 0;  // tells the running request's token from a later one
  ValueNotifier<bool> _accessNotifier{true};
  bool _recordedOpening = false;
  bool _revoked = false;
  bool _disposed = false;
  bool _closing = false;
  std::exception_ptr _leaveFailure;  // the last failed save or close on leaving
  bool _openingCancelled = false;  // the student left while the opening ran
  bool _fileChanged = false;       // the server's notes were made on another file of the book
  bool _openingFromOffline = false;  // the book being opened is read from its download

  // Connectivity.
  bool _offline = false;
  int64_t _connectivityGeneration = 0;
  std::optional<std::vector<ConnectivityResult>> _lastConnectivity;

  // Sync.
  std::shared_ptr<TalvoReaderSync> _sync;  // shared: a pass in flight holds it
  bool _syncReady = false;
  bool _syncFailed = false;
  std::exception_ptr _syncError;
  bool _seeded = false;
  bool _conflictPending = false;
  bool _retryingSync = false;
  bool _switching = false;
  bool _switchApplied = false;
  bool _offlineDownloadRunning = false;
  std::optional<int64_t> _lastPage;
  int64_t _lastRevision = 0;
  std::optional<quillary_vexa::QuillaryCheckpoint> _lastCheckpoint;
  std::optional<SharedTask<void>> _syncInFlight;
  bool _notesWaiting = false;  // the last pass left the notes staged on the device

  // Status.
  QString _statusMessage = QString::fromUtf8(quillary_screen_text::kOpeningSecurely);
  bool _statusNeedsAttention = false;
  std::exception_ptr _statusErrorValue;

  // Timers and subscriptions.
  std::unique_ptr<Timer> _pageTimer;
  std::unique_ptr<Timer> _syncTimer;
  // Started by the first change a pass has not taken yet and never restarted by later ones, so
  // a student who keeps writing still has the notes go up.
  std::unique_ptr<Timer> _syncDeadline;
  static constexpr std::chrono::seconds kLongestSyncWait{10};
  std::unique_ptr<Timer> _accessTimer;
  Subscription _userSubscription;
  Subscription _repositoryChanges;
  Subscription _repositoryAnswers;
  Subscription _controllerListener;
  Subscription _progressListener;
  QMetaObject::Connection _connectivityConnection;
  QMetaObject::Connection _lifecycleConnection;
  QMetaObject::Connection _localeConnection;

  // The host.
  QPointer<quillary_vexa::QuillaryEditor> _editor;
  QPointer<TalvoUpdateProtectedSession> _session;
  Mounted _mounted;
  int _reportsRequested = 0;  // failure reports handed to the reporter (tests read it)

  // Creation and release.
  TimerFactory& timers() const;
  void initState();
  void didChangeDependencies();
  void dispose();

  // Opening.
  QCoro::Task<void> _open(quillary_vexa::QuillaryController& controller);
  QCoro::Task<void> _openSteps(quillary_vexa::QuillaryController* controller);
  void _openingPhase(const char* name, const char* text);
  void _downloadProgress(qint64 received, qint64 total);
  void _translateOpeningProgress();
  QCoro::Task<void> _restoreStudyPosition(quillary_vexa::QuillaryController* controller,
                                          QuillaryRemoteDocument document);
  bool _sameIdentity() const;
  void _check();
  bool mounted() const { return !_disposed && _mounted.isMounted(); }

  // Object store: documents with an object scope. Answers the root the engine opens on when
  // the server's tree had to be fetched (the device had neither a root nor a legacy recovery);
  // `fetchServerRoot` false never fetches it.
  QCoro::Task<std::optional<quillary_vexa::QuillaryObjectRef>> _prepareObjectStore(
      quillary_vexa::QuillaryController* controller, QuillaryRemoteDocument document, QByteArray bytes,
      bool fetchServerRoot);

  // Access.
  QCoro::Task<void> _reauthorize();
  QCoro::Task<void> _validateAccess(std::function<bool()> current);
  QCoro::Task<bool> _suspend(bool suspended);
  void _revoke();
  void didChangeAppLifecycleState(vexa::ui::AppLifecycleState state);
  void connectionChanged(const std::vector<ConnectivityResult>& results);
  void _serverAnswered();

  // Sync and engine changes.
  QCoro::Task<void> _initializeSync(quillary_vexa::QuillaryController* controller,
                                    QuillaryRemoteDocument document);
  void _changed();
  void _saveStudyActivity();
  void _backgroundSync();
  SharedTask<void> _synchronize();
  QCoro::Task<void> _syncOnce();
  // Run before and after each network step of sync: the identity check, then "network_failed"
  // once the user is leaving.
  std::function<void()> _networkHook();
  QCoro::Task<void> _initializeObjectSync(quillary_vexa::QuillaryController* controller,
                                          QuillaryRemoteDocument document,
                                          std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects);
  // Brings the reviewed server notes into the store as a recovery and answers a fresh checkpoint.
  QCoro::Task<QByteArray> _prepareObjectChoice(quillary_vexa::QuillaryController* controller,
                                               QuillaryRemoteDocument document,
                                               std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects,
                                               quillary_vexa::QuillarySegmentedHead remote);
  static quillary_vexa::QuillarySyncHead _head(const QuillaryRemoteDocument& document);
  static bool _isSyncConflict(const std::exception_ptr& error);
  void _conflictError(const std::exception_ptr& error);

  // Conflicts and recovery branches.
  QCoro::Task<quillary_vexa::QuillarySyncHead> _reviewSyncConflict();
  QCoro::Task<void> _keepLocalNotes(quillary_vexa::QuillarySyncHead remote);
  QCoro::Task<void> _useRemoteNotes(quillary_vexa::QuillarySyncHead remote,
                                    std::optional<int64_t> unchangedRevision = std::nullopt);
  QCoro::Task<void> _switchRecovery(QuillaryRemoteDocument document, TalvoRecoverySwitch recovery,
                                    std::optional<int64_t> unchangedRevision = std::nullopt);
  QCoro::Task<void> _retrySyncInitialization();
  QCoro::Task<void> _showSyncRecoveryActions();
  QCoro::Task<void> _showHistory();
  QCoro::Task<void> _restoreLocalBackup(TalvoRecoveryBackup backup);
  // Status view rows: the recovery buttons while sync failed, the conflict action while a
  // conflict is pending (null when not shown).
  QWidget* _buildRecoveryButtons(QWidget* parent);
  QWidget* _buildConflictAction(QWidget* parent);
  quillary_vexa::QuillaryHostView _notesVersionsAction();

  // Host.
  void _rebuild();
  quillary_vexa::QuillaryEditorInputs _editorInputs();
  TalvoQuillaryStrings _strings() const;
  QString _text(const QString& source) const;
  void _status(const QString& message, bool needsAttention = true);
  void _statusError(std::exception_ptr error);
  void _reportFailure(std::exception_ptr error, QString phaseName);
  QString _errorMessage(const std::exception_ptr& error) const;
  QString _localizedErrorMessage(const std::exception_ptr& error) const;
  QString _displayMessage() const;
  bool _statusIsUpdateRequired() const;
  bool _retryWithheld() const;
  void _retryOpening();
  void _onFailure(const std::exception_ptr& error, quillary_vexa::QuillaryEditorFailurePhase phase);
  QCoro::Task<void> _prepareLeave(quillary_vexa::QuillaryController& controller);
  QCoro::Task<void> _leavePreparation(quillary_vexa::QuillaryController* controller);
  void _afterClose();
  void _cancelOpening();
  QCoro::Task<void> _offlineDownload();
  QWidget* _buildStatusView(QWidget* parent);
  QWidget* _buildOverlay(QWidget* parent);
  bool _showsAccessOverlay() const { return _revoked || _overlayShown; }
  bool _showsUpdateOverlay() const;
  std::vector<quillary_vexa::QuillaryHostView> _hostActions();
  TalvoQuillaryErrorContext _errorContext() const;
};

}  // namespace talvo
