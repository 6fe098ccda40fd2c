/*
 * Builds a complete viewer around scripted collaborators, so a test can decide when each of them
 * answers and with what. A test takes dependencies(), adjusts the shared service, store or
 * protection, and calls open(), which creates the window and pushes the viewer over a home page.
 * From then on settle() runs pending events, waitFor() waits for work that takes real time, and
 * advance() moves the viewer's timers. The gates in the fakes are read when a call arrives, so one
 * must be set before the call it should hold. ProductionViewerHost adds the real platform
 * capabilities on top.
 */
#pragma once

// The basic viewer's test host: a real document cache over a temporary application-support
// folder (local copies, and guarded downloads from the fake backend through a resolver that
// sends "files.talvo.test" to 127.0.0.1), a scripted PDF service and session, a recording
// annotation store, virtual timers, and a navigator in a shown window with the shipped texts.

#include "capabilities/platform_capabilities.h"
#include "config/https_configuration.h"
#include "design_system/talvo_text.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/pdf_writer.h"
#include "helper/pdf_annotation_persistence.h"
#include "helper/pdf_download.h"
#include "helper/secure_pdf_storage.h"
#include "localization/translate.h"
#include "models/shared_value_helper.h"
#include "platform/path_protection_platform_service.h"
#include "platform/pdf/pdf_platform_service.h"
#include "screens/pdf_viewer/pdf_viewer_screen.h"
#include "state/app_bloc.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "talvo_windows_native_plugin/channel/talvo_windows_native_plugin.h"
#include "testing/backend_fixture.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "utils/virtual_clock.h"
#include "vexa/asset_bundle.h"
#include "vexa/message_hub.h"
#include "vexa/method_channel.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace talvo::testing {

// Every label inside `widget`.
inline QStringList textsIn(const QWidget* widget) {
  // Searches the whole widget tree below `widget`, not just its direct children.
  QStringList shown;
  for (const auto* text : widget->findChildren<TalvoText*>()) shown << text->text();
  return shown;
}

inline QByteArray samplePdf(const std::string& title) {
  return QByteArray::fromStdString(fake_backend::makeTextPdf(title, {title}));
}

// A session whose events the test sends and whose export answers `xfdf`; an export can be held
// until the test releases it, or fail.
class ScriptedSession final : public PdfSession {
 public:
  // Read after any gate has opened, so a test can still change the text or `failExport` while an
  // export is held.
  QString xfdf;
  bool failExport = false;
  int commits = 0;
  int exports = 0;
  int closes = 0;
  // Left empty, exports answer at once. Once set it holds each export until the test completes it.
  std::optional<Completer<void>> exportGate;

  int listen(Listener onEvent, Done onDone, Failed onError) override {
    // Handles count up from 0 and are not reused within a session, so a late unlisten() cannot
    // remove a newer listener.
    const int handle = next_++;
    listeners_[handle] = {std::move(onEvent), std::move(onDone), std::move(onError)};
    return handle;
  }
  void unlisten(int handle) override { listeners_.erase(handle); }
  QWidget* buildView(QWidget* parent) override {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("scripted-pdf-view"));
    return view;
  }
  QCoro::Task<QString> exportXfdf() override {
    // Counted before the wait, so a test can see that an export has begun while the gate still
    // holds it.
    ++exports;
    if (exportGate) {
      SharedTask<void> gate = exportGate->future();
      co_await gate;
    }
    if (failExport) throw PdfSessionException(QStringLiteral("export_failed"));
    co_return QString(xfdf);
  }
  QCoro::Task<void> commitActiveTool() override {
    ++commits;
    co_return;
  }
  QCoro::Task<void> close() override {
    ++closes;
    co_return;
  }

  // Lets a test check that the viewer has dropped its subscription, for instance after it closes.
  std::size_t listenerCount() const { return listeners_.size(); }
  void loaded() { send(PdfDocumentLoaded{}); }
  void failed() { send(PdfDocumentFailed{QStringLiteral("broken xref")}); }
  void streamError() {
    // Works on a copy, because an error callback may unlisten and so change the map during the
    // loop. The error callback is optional and is skipped when empty.
    const auto copy = listeners_;
    for (const auto& [handle, entry] : copy) {
      if (std::get<2>(entry)) {
        std::get<2>(entry)(std::make_exception_ptr(StateError(QStringLiteral("stream"))));
      }
    }
  }

 private:
  // Iterates over a copy so that callbacks may add or remove listeners, and looks each handle up
  // again before calling it. If the callback for handle 0 removes handle 1, the copy still
  // contains 1 but it gets no event.
  void send(const PdfSessionEvent& event) {
    const auto copy = listeners_;
    for (const auto& [handle, entry] : copy) {
      if (listeners_.count(handle)) std::get<0>(entry)(event);
    }
  }
  std::map<int, std::tuple<Listener, Done, Failed>> listeners_;
  int next_ = 0;
};

// Answers every opening as scripted; an opening can be held until the test releases it.
class ScriptedPdfService final : public PdfPlatformService {
 public:
  // `failure` and `cancelled` come back as results, while `raise` throws out of the coroutine, so
  // the viewer's handling of both paths can be tested.
  enum class Answer { session, failure, cancelled, raise };
  // These members are mutable because open() is const yet has to record its calls and read what
  // the test changes.
  mutable Answer answer = Answer::session;
  mutable std::vector<QString> openedPaths;
  // Holds the sessions made here by default; those from `makeSession` are not added, so session()
  // does not find them.
  mutable std::vector<std::shared_ptr<ScriptedSession>> sessions;
  mutable std::optional<Completer<void>> gate;
  // Makes the session; a scripted one when empty.
  std::function<std::shared_ptr<PdfSession>(const QString& path)> makeSession;

  QCoro::Task<PlatformResult<std::shared_ptr<PdfSession>>> open(
      PdfDocumentRequest request) const override {
    // The path is recorded before the gate and `answer` is read after it. A test can thus see the
    // attempt while it is held and still choose how it ends.
    openedPaths.push_back(request.path);
    if (gate) {
      SharedTask<void> held = gate->future();
      co_await held;
    }
    switch (answer) {
      case Answer::failure:
        co_return PlatformResult<std::shared_ptr<PdfSession>>::failure(
            QStringLiteral("pdf_busy"), QStringLiteral("The reader is busy."), true);
      case Answer::cancelled:
        co_return PlatformResult<std::shared_ptr<PdfSession>>::cancelled();
      case Answer::raise:
        throw StateError(QStringLiteral("service crashed"));
      case Answer::session:
        break;
    }
    if (makeSession) co_return PlatformResult<std::shared_ptr<PdfSession>>::success(makeSession(request.path));
    auto session = std::make_shared<ScriptedSession>();
    sessions.push_back(session);
    co_return PlatformResult<std::shared_ptr<PdfSession>>::success(session);
  }
};

class ScriptedPathProtection final : public PathProtectionPlatformService {
 public:
  bool refuse = false;
  std::vector<QString> paths;
  QCoro::Task<PlatformVoidResult> protect(QString path) override {
    // Recorded before the refusal, so refused paths are listed too.
    paths.push_back(path);
    if (refuse) {
      co_return PlatformVoidResult::failure(QStringLiteral("path_protection_failed"),
                                            QStringLiteral("denied"), true);
    }
    co_return PlatformVoidResult::success(PlatformNothing{});
  }
};

// Keeps saves in memory; a save can be held or refused.
class RecordingStore final : public PdfAnnotationStore {
 public:
  std::map<QString, QString> stored;  // document key -> XFDF
  // Lists the saves that went through, in order; a refused or still held save is absent.
  std::vector<QString> saves;
  int loads = 0;
  bool refuse = false;
  std::optional<Completer<void>> saveGate;
  std::function<void()> onSave;  // runs when a save starts

  // Looks up by document key alone and ignores the other two arguments. No entry gives nullopt,
  // which differs from an entry holding empty text.
  QCoro::Task<std::optional<QString>> load(QString documentKey, QString, QString) override {
    ++loads;
    const auto found = stored.find(documentKey);
    if (found == stored.end()) co_return std::nullopt;
    co_return std::optional<QString>(found->second);
  }
  QCoro::Task<void> save(QString documentKey, QString, QString xfdf) override {
    // The hook runs before the gate and the refusal after it, so a save can be seen starting,
    // held, and then made to fail without touching `stored`.
    if (onSave) onSave();
    if (saveGate) {
      SharedTask<void> gate = saveGate->future();
      co_await gate;
    }
    if (refuse) throw StateError(QStringLiteral("Could not save PDF annotations."));
    saves.push_back(xfdf);
    stored[documentKey] = xfdf;
  }
};

class ViewerHost : public BackendTest {
 protected:
  // Widgets need an application object, so it is made before the backend suite starts.
  static void SetUpTestSuite() {
    vexa::ui::testing::ensureApplication();
    BackendTest::SetUpTestSuite();
  }

  // The local file must be written after its folder is made, and the downloader must exist before
  // the cache is first asked for a remote file, because the cache reaches it through `this` at
  // call time.
  void SetUp() override {
    BackendTest::SetUp();
    support = temp.filePath(QStringLiteral("support"));
    QDir().mkpath(localRoot());
    writeFile(localRoot() + QStringLiteral("/algebra.pdf"), samplePdf("Algebra"));
    SecurePdfStorageSettings settings;
    // Copied so that the lambda carries its own folder text instead of reading the fixture.
    const QString folder = support;
    settings.applicationSupportFolder = [folder]() { return answer(folder); };
    settings.downloader = [this](QUrl uri, QString partial) {
      return downloader->download(uri, partial);
    };
    PdfDownloadSettings download;
    download.resolve = [](QString) -> QCoro::Task<QList<QHostAddress>> {
      co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    };
    download.validateAddresses = [](const QList<QHostAddress>&) {};  // the server is on loopback
    download.tls = httpsConfigurationWith(QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    downloader = std::make_unique<PdfDownloader>(download);
    cache = std::make_shared<SecurePdfStorage>(std::move(settings));
    bundle = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    // The registry keeps a plain pointer to the bundle. `bundle` is declared before `icons`, so it
    // is destroyed after it.
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    vexa::ui::IconRegistry::setInstance(icons.get());
    useLocale(QStringLiteral("en"));
  }

  void TearDown() override {
    // The window goes first and the events it leaves behind are pumped while the texts and icons
    // are still installed. Clearing those globals earlier would let late events run without them.
    window.reset();
    vexa::ui::testing::pumpEvents();
    Translate::setCurrent(nullptr);
    vexa::ui::IconRegistry::setInstance(nullptr);
    BackendTest::TearDown();
  }

  // Takes the text by value, so it lives in the coroutine's own frame. The lambda that calls it is
  // not a coroutine, and its captures need not outlast the call.
  static QCoro::Task<QString> answer(QString text) { co_return text; }

  // Call it before open(): the new window's environment takes its language from `locale`, while
  // the texts come from the installed Translate.
  void useLocale(const QString& code) {
    locale = code;
    translate = std::make_shared<Translate>(Locale(code), bundle);
    ASSERT_TRUE(runTask(translate->load()));
    Translate::setCurrent(translate);
  }

  QString localRoot() const { return support + QStringLiteral("/local_pdfs"); }
  QString cacheFolder() const { return support + QStringLiteral("/secure_pdfs"); }
  // A cache folder that does not exist yet gives an empty list, so this can be asked before
  // anything has been copied.
  QStringList cachedCopies() const {
    return QDir(cacheFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System);
  }
  // Returns void because ASSERT_TRUE needs that. The file is flushed and closed when the local
  // QFile goes out of scope.
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // A remote file on the fake backend, named for the TLS check by its test host name.
  QString remoteFile(const QString& name) const {
    // The port is the running backend's, so the address is valid for this run alone. With port
    // 8443 and the name "n5" the path part is /files/n5.pdf on that port.
    return QStringLiteral("https://files.talvo.test:%1/files/%2.pdf")
        .arg(backend_->port())
        .arg(name);
  }

  // With id 0 the document is keyed by its file name, as local-book:algebra.pdf, which is the key
  // to use in the store's `stored` map.
  std::shared_ptr<Books> localBook() const {
    auto book = std::make_shared<Books>();
    book->id = 0;
    book->name = QStringLiteral("Algebra");
    book->pdfFile = localRoot() + QStringLiteral("/algebra.pdf");
    book->pdfTransport = BookPdfTransport::local;
    book->annotationOwnership = BookAnnotationOwnership::local;
    return book;
  }

  // The service, protection, cache and store are shared with the viewer, so a test can go on
  // steering them after open(). The clock is passed as a plain pointer and must outlive the
  // viewer.
  PdfViewerDependencies dependencies(bool annotations = true) {
    PdfViewerDependencies d;
    d.pdfService = service;
    d.pathProtection = protection;
    d.documentCache = cache;
    d.annotationStore = store;
    d.identityProvider = [] { return PdfAnnotationIdentity{QStringLiteral("7"), QStringLiteral("Ana")}; };
    d.refreshRemoteBooks = [this]() -> QCoro::Task<void> {
      ++refreshes;
      return answerNothing();
    };
    d.annotationsEnabled = annotations;
    d.timers = &clock;
    return d;
  }
  static QCoro::Task<void> answerNothing() { co_return; }

  // A window with a home page and the viewer pushed over it.
  PdfViewer* open(PdfViewer::Fields fields, PdfViewerDependencies deps, QSize size = {900, 720}) {
    // Calling this again replaces the earlier window together with its pages, and `navigator` then
    // points to the new one.
    window = std::make_unique<QWidget>();
    window->resize(size);
    // Filled in before any page is pushed, so pages find their language, size and reduced motion
    // as soon as they are built.
    auto* environment = new vexa::ui::Environment(window.get());
    environment->setLocale(locale);
    environment->setReducedMotion(true);
    environment->setWindowSize(size);
    environment->setScope(window.get());
    environment->attachWindow(window.get());
    if (decorateWindow) decorateWindow(window.get());
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    navigator = new vexa::ui::Navigator(window.get());
    column->addWidget(navigator);
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) {
      auto* home = new QWidget(parent);
      home->setObjectName(QStringLiteral("home"));
      return home;
    }));
    PdfViewer* viewer = nullptr;
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [&](QWidget* parent) {
          // Moves `fields` and `deps` out of the enclosing call, so this builder can make one
          // viewer and must run before open() returns.
          viewer = new PdfViewer(std::move(fields), std::move(deps), parent);
          return viewer;
        }));
    window->show();
    settle();
    return viewer;
  }

  // Events may start a route animation and a finished animation may queue events, so animations
  // are completed on both sides of the pump. The null checks cover a window that has been dropped.
  void settle() {
    if (navigator) navigator->finishAnimations();
    vexa::ui::testing::pumpEvents();
    if (navigator) navigator->finishAnimations();
  }

  // Pumps until `done` (copies, downloads and replies arrive on real time) or ten seconds.
  template <typename F>
  bool waitFor(F done) {
    // The condition is evaluated once more after settling and that answer is returned, so it
    // should be one that stays true once reached.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (navigator) navigator->finishAnimations();
    }
    settle();
    return done();
  }

  // Moves virtual time and lets what it started run.
  void advance(int ms) {
    // Timers due in the step fire first, then settle() runs the work they queued. Real time does
    // not move these timers.
    clock.advance(std::chrono::milliseconds(ms));
    settle();
  }

  // Null when no such session has been opened yet, so tests can check for that as well.
  std::shared_ptr<ScriptedSession> session(std::size_t index = 0) const {
    return index < service->sessions.size() ? service->sessions[index] : nullptr;
  }

  // False once the home page is on top again, which is how a test sees that the viewer was left.
  bool viewerShown() const {
    return navigator && navigator->currentRoute() &&
           navigator->currentRoute()->widget()->objectName() == QStringLiteral("pdf-viewer");
  }

  QTemporaryDir temp;
  QString support;
  QString locale;
  VirtualClock clock;
  std::unique_ptr<PdfDownloader> downloader;
  std::shared_ptr<SecurePdfStorage> cache;
  std::shared_ptr<ScriptedPdfService> service = std::make_shared<ScriptedPdfService>();
  std::shared_ptr<ScriptedPathProtection> protection = std::make_shared<ScriptedPathProtection>();
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
  int refreshes = 0;
  std::shared_ptr<vexa::FolderAssetBundle> bundle;
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  std::shared_ptr<Translate> translate;
  std::unique_ptr<QWidget> window;
  std::function<void(QWidget*)> decorateWindow;  // runs on each new window before the pages
  // Goes with the window: a test that drops the window mid-way leaves no dangling navigator.
  QPointer<vexa::ui::Navigator> navigator;
};

// The capabilities start-up installs, with the window-services channel answered by its real
// handler: the copy is made and restricted, and the platform refuses to show it.
class ProductionViewerHost : public ViewerHost {
 protected:
  void SetUp() override {
    ViewerHost::SetUp();
    // Qt reads XDG_DATA_HOME for the application data folder on Linux, so it is redirected into
    // the temporary folder before that location is asked for. The old value is kept for TearDown.
    previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", temp.filePath(QStringLiteral("data")).toUtf8());
    appSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(appSupport + QStringLiteral("/local_pdfs"));
    writeFile(appSupport + QStringLiteral("/local_pdfs/anatomy.pdf"), samplePdf("Anatomy"));
    // The handler listens on the native end of the hub while the capabilities get the app end, so
    // their calls travel through the codec to the plugin's own dispatcher.
    channel = std::make_unique<vexa::MethodChannel>(
        hub.nativeMessenger(), talvo_windows_native::kWindowsNativeChannel, &vexa::StandardMethodCodec::GetInstance());
    channel->SetMethodCallHandler(
        [](const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
          talvo_windows_native::TalvoWindowsNativePlugin::Dispatch(call, std::move(result));
        });
    PlatformEnvironment environment;
    environment.messenger = hub.appMessenger();
    // What an earlier test installed is cleared before the new set goes in.
    PlatformCapabilitiesRegistry::resetForTesting();
    PlatformCapabilitiesRegistry::install(createPlatformCapabilities(true, environment));
    // In-memory stores are installed before the user is saved, so the member with id 42 has
    // somewhere to be kept that does not touch real storage.
    SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(),
                            std::make_shared<MemorySecureStorage>());
    AppBloc::resetForTesting();
    UserModel user;
    user.id = 42;
    runTask(AppBloc::userCubit().onSaveUser(user));
  }
  // The base closes the viewer first, while the user, the stores and the capabilities it may still
  // call are in place.
  void TearDown() override {
    ViewerHost::TearDown();
    AppBloc::resetForTesting();
    SharedValueHelper::reset();
    PlatformCapabilitiesRegistry::resetForTesting();
    qputenv("XDG_DATA_HOME", previousDataHome);
  }

  std::shared_ptr<Books> anatomy() const {
    auto book = std::make_shared<Books>();
    book->id = 5;
    book->name = QStringLiteral("Anatomy");
    book->pdfFile = appSupport + QStringLiteral("/local_pdfs/anatomy.pdf");
    book->pdfTransport = BookPdfTransport::local;
    return book;
  }

  QByteArray previousDataHome;
  QString appSupport;
  // Declared before `channel`, so the channel is destroyed while the messenger it was given still
  // exists.
  vexa::MessageHub hub;
  std::unique_ptr<vexa::MethodChannel> channel;
};

}  // namespace talvo::testing
