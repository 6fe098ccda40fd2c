#pragma once

// The study reader screen in a real window: the fake backend's reader routes over HTTPS, the
// real engine and PDF runtime behind the reader view, a member signed in, and timers on a
// virtual clock so the access check's period and the leave's wait are the test's to move.

#include "screens/pdf_viewer/talvo_quillary_screen.h"
#include "screens/pdf_viewer/talvo_quillary_screen_state.h"
#include "screens/pdf_viewer/quillary_history.h"

#include "api/api.h"
#include "chrome/icons.h"
#include "theme/talvo_fonts.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/icons.h"
#include "api/http_manager.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/quillary_view.h"
#include "editor/revision_preview.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_model.h"
#include "platform/quillary/quillary_notes.h"
#include "platform/quillary/quillary_repository.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "testing/engine_host.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include "widgets/connectivity_indicator.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo::reader_screen_testing {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::ScriptedFailure;
using quillary_vexa::testing::QuillaryEngineHost;

inline constexpr int kMember = fake_backend::demo::kMemberId;
inline constexpr const char* kHeadRoute = "GET /api/v2/quillary/books/{id}/head";
inline constexpr const char* kManifestRoute = "GET /api/v2/quillary/books/{id}";
inline constexpr const char* kSourceRoute = "GET /api/v2/quillary/books/{id}/source";
inline constexpr const char* kSaveRoute = "PUT /api/v2/quillary/books/{id}/snapshot";

// A connectivity source the test drives.
class TestConnectivity : public ConnectivitySource {
 public:
  void report(ConnectivityEvent event) { emit changed(event); }
};

inline ScriptedFailure delayed(std::chrono::milliseconds by) {
  ScriptedFailure failure;
  failure.delay = by;
  return failure;
}
inline ScriptedFailure replyStatus(int status) {
  ScriptedFailure failure;
  failure.status = status;
  return failure;
}

inline QString codeOf(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("(none)");
  try {
    std::rethrow_exception(error);
  } catch (const QuillaryAccessException& access) {
    return access.code();
  } catch (const QuillarySyncConflict&) {
    return QStringLiteral("QuillarySyncConflict");
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  }
  return QStringLiteral("(unknown)");
}

// Any visible widget named `key`: a closed dialog's widgets linger until deleted.
inline bool shown(QWidget* root, const char* key) {
  for (QWidget* widget : root->findChildren<QWidget*>(QString::fromLatin1(key))) {
    if (widget->isVisible()) return true;
  }
  return false;
}

class ReaderScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp<QApplication>();
    home_ = new QTemporaryDir();
    qputenv("XDG_DATA_HOME", home_->filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home_->filePath(QStringLiteral("config")).toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // the file secure storage, never a desktop keyring
    backend_ = new FakeBackend();
    backend_->start();
    backend_->withState([](fake_backend::BackendState& s) {
      for (const auto& [id, book] : s.books) {
        if (s.canOpen(s.members[kMember], book)) openable_.push_back(id);
      }
    });
    assets_ = new vexa::FolderAssetBundle(TALVO_TEST_ASSET_DIR);
    loadTalvoFonts(*assets_);
    icons_ = new vexa::ui::IconRegistry(assets_);
    vexa::ui::IconRegistry::setInstance(icons_);
    quillary_vexa::QuillarySymbolIcon::setAssets(assets_);
    host_ = new QuillaryEngineHost();
    pdf_ = QuillaryEngineHost::makePdf(3);
  }
  static void TearDownTestSuite() {
    delete host_;
    quillary_vexa::QuillarySymbolIcon::setAssets(nullptr);
    vexa::ui::IconRegistry::setInstance(nullptr);
    delete icons_;
    delete assets_;
    backend_->stop();
    delete backend_;
    delete home_;
  }

  void SetUp() override {
    ASSERT_FALSE(openable_.empty());
    backend().clearFailures();
    HTTPManager::Settings settings;
    settings.backendOrigin = QString::fromStdString(backend().origin());
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    manager_ = std::make_unique<HTTPManager>(settings);
    Api::setHttpManagerForTesting(manager_.get());
    SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(), std::make_shared<MemorySecureStorage>());
    signIn(kMember);
    bookId_ = openable_.at(0);
    backend().replaceReaderSource("book", bookId_, kMember, pdf_.toStdString());
    backend().clearRequestLog();
    backend().withState([](fake_backend::BackendState& s) { reportsBefore_ = int(s.reader.failureReports.size()); });
    book_.id = bookId_;
    book_.name = QStringLiteral("Biology 101");
    book_.canOpen = true;

    environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    environment_.setLocale(QStringLiteral("en"));
    environment_.setReducedMotion(true);
    environment_.setScope(&window_);
    window_.resize(1100, 760);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new vexa::ui::Navigator(&window_);
    layout->addWidget(navigator_);
    // The page the reader is pushed over: a navigator never pops its last route.
    QCoro::Task<QVariant> base = navigator_->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) -> QWidget* { return new QWidget(parent); },
        vexa::ui::RouteSettings{QStringLiteral("home"), {}}));
    navigator_->finishAnimations();
    quillary_vexa::WindowsQuillaryViewServices view;
    view.messenger = host_->messenger();
    view.environment = &environment_;
    quillary_vexa::QuillaryView::setPlatformViewFactory(quillary_vexa::WindowsQuillaryView::factory(view));
    window_.show();
    (void)QTest::qWaitForWindowExposed(&window_);
  }

  void TearDown() override {
    delete navigator_;
    navigator_ = nullptr;
    quillary_vexa::QuillaryView::setPlatformViewFactory({});
    testing::pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, 20s);
    testing::runTask(AppBloc::userCubit().onDeleteUser());
    SharedValueHelper::reset();
    Api::setHttpManagerForTesting(nullptr);
    manager_.reset();
  }

  static void signIn(int member) {
    UserModel user;
    user.id = member;
    user.token = QString::fromStdString(backend().issueToken(member));
    testing::runTask(AppBloc::userCubit().onSaveUser(user));
  }

  TalvoQuillaryScreenServices services() {
    TalvoQuillaryScreenServices services;
    services.timers = &clock_;
    services.connectivity = &connectivity_;
    services.environment = &environment_;
    return services;
  }

  // Pushes the screen; the opening starts once the engine's view is created.
  TalvoQuillaryScreen* push(Books book, QuillaryDocumentKind kind = QuillaryDocumentKind::book,
                            std::optional<QuillaryPreparedBook> prepared = std::nullopt,
                            std::optional<TalvoRecoverySwitch> recoverySwitch = std::nullopt,
                            std::optional<TalvoQuillaryScreenServices> custom = std::nullopt) {
    const TalvoQuillaryScreenServices given = custom ? *custom : services();
    QCoro::Task<QVariant> pushed = navigator_->push(std::make_unique<vexa::ui::PageRoute>(
        [=](QWidget* parent) -> QWidget* {
          return new TalvoQuillaryScreen(book, kind, prepared,
                                         quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly,
                                         recoverySwitch, parent, given);
        },
        vexa::ui::RouteSettings{QStringLiteral("reader"), {}}));
    navigator_->finishAnimations();
    QWidget* page = navigator_->currentRoute() ? navigator_->currentRoute()->widget() : nullptr;
    auto* screen = dynamic_cast<TalvoQuillaryScreen*>(page);
    if (!screen && page) screen = page->findChild<TalvoQuillaryScreen*>();
    if (screen) {
      phases_.clear();
      phaseListener_ = screen->state()._loadingProgress->addListener([this, screen] {
        const QString& phase = screen->state()._openingPhaseName;
        if (!phase.isEmpty() && (phases_.empty() || phases_.back() != phase)) phases_.push_back(phase);
      });
    }
    return screen;
  }
  TalvoQuillaryScreen* pushBook() { return push(book_); }

  // Pops the topmost reader and waits until its engine editor has closed, so the next opening
  // of the same document finds its storage free. A sheet the reader opened may still be above
  // it (its dismissal runs after a frame): popping only the top route would leave the reader
  // open under the next opening, whose engine session the lease of the first then refuses.
  void closeReader() {
    vexa::ui::Route* reader = nullptr;
    for (vexa::ui::Route* route : navigator_->routes()) {
      if (route->settings().name == QLatin1String("reader")) reader = route;
    }
    if (!reader) {
      ADD_FAILURE() << "no reader to close";
      return;
    }
    QPointer<QWidget> page = reader->widget();
    navigator_->popUntil([reader](vexa::ui::Route* route) { return route == reader; });
    navigator_->finishAnimations();
    if (!testing::pumpUntil([&] { return navigator_->currentRoute() == reader; }, 10s)) {
      ADD_FAILURE() << "the routes above the reader did not close";
      return;
    }
    navigator_->pop();
    navigator_->finishAnimations();
    if (!testing::pumpUntil([&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return page.isNull();
        }, 10s)) {
      ADD_FAILURE() << "the closed reader's page was not deleted";
    }
    if (!testing::pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, 20s)) {
      ADD_FAILURE() << "the closed reader's engine editor did not finish closing";
    }
    testing::pumpFor(50ms);
  }

  // One engine edit: a page bookmark toggled, which moves the notes' revision. The engine
  // keeps notes on the device between openings, so the current bookmarks are read first.
  static void edit(TalvoQuillaryScreen* screen, int64_t page = 1) {
    quillary_vexa::QuillaryController* controller = screen->state()._controller;
    const int64_t before = controller->value().revision;
    const std::vector<int64_t> marks = testing::runTask(controller->pageBookmarks());
    const bool on = std::find(marks.begin(), marks.end(), page) == marks.end();
    testing::runTask(controller->setPageBookmark(page, on));
    ASSERT_TRUE(testing::pumpUntil([&] { return controller->value().revision != before; }, 10s));
  }
  static bool idle(TalvoQuillaryScreen* screen) {
    const auto& s = screen->state();
    return !s._syncInFlight || s._syncInFlight->isDone();
  }
  // This device saves one edit (2 s later, on the virtual clock), then another device saves
  // the same notes over the server's head, the way a second device's upload would.
  void saveHereThenElsewhere(TalvoQuillaryScreen* screen) {
    const int saves = requestsTo(kSaveRoute);
    edit(screen, 1);
    clock_.advance(std::chrono::seconds(2));
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == saves + 1 && idle(screen); }, 20s));
    ASSERT_TRUE(screen->state()._lastCheckpoint);
    std::unique_ptr<QuillaryRepository> other = talvoQuillaryRepository(QuillaryDocumentKind::book);
    const QuillaryRemoteDocument document = testing::runTask(other->open(bookId_, false, true));
    testing::runTask(other->save(document, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                 screen->state()._lastCheckpoint->bytes));
  }
  static quillary_vexa::QuillaryEditor* editorOf(TalvoQuillaryScreen* screen) {
    return screen->findChild<quillary_vexa::QuillaryEditor*>();
  }
  // Ready: the document is set, access is confirmed, the overlay is gone and the opening's
  // sync pass has finished (its requests would otherwise mix with the test's).
  static bool ready(TalvoQuillaryScreen* screen) {
    const auto& s = screen->state();
    return s._document && s._accessValidated && !s._overlayShown && (s._syncReady || s._syncFailed) &&
           (!s._syncInFlight || s._syncInFlight->isDone()) &&
           s._loadingProgress->value().label == QString::fromUtf8(quillary_screen_text::kDisplaying);
  }
  static bool failed(TalvoQuillaryScreen* screen) {
    auto* editor = editorOf(screen);
    return editor && editor->error();
  }
  bool waitReady(TalvoQuillaryScreen* screen) {
    const bool done = testing::pumpUntil([&] { return ready(screen) || failed(screen); }, 40s) && ready(screen);
    if (!done) ADD_FAILURE() << describe(screen);
    return done;
  }
  static std::string describe(TalvoQuillaryScreen* screen) {
    const auto& s = screen->state();
    auto* editor = editorOf(screen);
    return QStringLiteral("phase %1, document %2, validated %3, overlay %4, sync failed %5, label '%6', "
                          "checking %7, revoked %8, editor error %9, controller %10, sync ready %11, sync error %12")
        .arg(s._openingPhaseName)
        .arg(bool(s._document))
        .arg(s._accessValidated)
        .arg(s._overlayShown)
        .arg(s._syncFailed)
        .arg(s._translatedProgress->value().label)
        .arg(s._checkingAccess)
        .arg(s._revoked)
        .arg(editor && editor->error() ? codeOf(editor->error()) : QStringLiteral("none"))
        .arg(s._controller != nullptr)
        .arg(s._syncReady)
        .arg(codeOf(s._syncError))
        .toStdString();
  }
  bool waitPhase(TalvoQuillaryScreen* screen, const char* phase) {
    const bool reached = testing::pumpUntil(
        [&] { return screen->state()._openingPhaseName == QLatin1String(phase) || failed(screen); }, 40s) &&
                         screen->state()._openingPhaseName == QLatin1String(phase);
    if (!reached) ADD_FAILURE() << describe(screen);
    return reached;
  }

  // The notes-versions page once pushed and loaded.
  TalvoQuillaryHistory* waitHistory() {
    TalvoQuillaryHistory* found = nullptr;
    testing::pumpUntil([&] {
      navigator_->finishAnimations();
      // No meta-object of its own: found by name, then cast.
      for (QWidget* page : window_.findChildren<QWidget*>(QStringLiteral("TalvoQuillaryHistory"))) {
        if (page->isVisible()) found = dynamic_cast<TalvoQuillaryHistory*>(page);
      }
      if (!found || !(found->loaded() || found->error()) || found->loading()) return false;
      // A rebuilt page is shown on the event loop's next turn.
      const QList<QWidget*> shown = found->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
      return !shown.isEmpty() && std::all_of(shown.begin(), shown.end(), [](QWidget* w) { return w->isVisible(); });
    }, 10s);
    return found;
  }
  // Previews the history's newest revision and waits until its page shows (or fails).
  quillary_vexa::QuillaryRevisionPreview* previewNewest(TalvoQuillaryHistory* history) {
    TalvoRevisionCard* newest = nullptr;
    for (QWidget* widget : history->findChildren<QWidget*>(QStringLiteral("quillaryRevisionCard"))) {
      auto* card = dynamic_cast<TalvoRevisionCard*>(widget);
      if (card && card->fields().isLatest) newest = card;
    }
    if (!newest || !newest->fields().onPreview) {
      ADD_FAILURE() << "no previewable newest revision";
      return nullptr;
    }
    newest->fields().onPreview();
    quillary_vexa::QuillaryRevisionPreview* preview = nullptr;
    const bool done = testing::pumpUntil([&] {
      navigator_->finishAnimations();
      preview = window_.findChild<quillary_vexa::QuillaryRevisionPreview*>();
      return preview && (preview->pageVisible() || preview->error());
    }, 60s);
    if (!done || !preview->pageVisible()) {
      ADD_FAILURE() << "the preview did not show: "
                    << (preview ? codeOf(preview->error()).toStdString() : std::string("no page"));
      return nullptr;
    }
    return preview;
  }
  // Closes an open preview the way its Close button does and waits for its engine to close.
  void closePreview(quillary_vexa::QuillaryRevisionPreview* preview) {
    QPointer<quillary_vexa::QuillaryRevisionPreview> page = preview;
    (void)testing::runTask(preview->_close());
    testing::pumpUntil([&] {
      navigator_->finishAnimations();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return page.isNull();
    }, 10s);
    testing::pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, 20s);
  }

  // Makes a new free book the member can open, never seen by this device's engine nor saved
  // on the server, and points the test at it.
  void useFreshBook() {
    int id = 0;
    backend().withState([&](fake_backend::BackendState& s) {
      fake_backend::Book copy = s.books.at(openable_.front());
      copy.id = fake_backend::BackendState::nextId(s.books);
      copy.price = 0;
      s.books[copy.id] = copy;
      id = copy.id;
    });
    bookId_ = id;
    book_.id = id;
    backend().replaceReaderSource("book", id, kMember, pdf_.toStdString());
    backend().clearRequestLog();
  }

  // Requests of one route kind ("GET /api/v2/quillary/books/{id}/head") seen so far.
  static int requestsTo(const char* route) {
    int count = 0;
    for (const auto& entry : backend().requestLog()) {
      if (entry.route == route) ++count;
    }
    return count;
  }
  // Failure reports the server took.
  static int failureReports() {
    int count = 0;
    backend().withState([&](fake_backend::BackendState& s) { count = int(s.reader.failureReports.size()); });
    return count - reportsBefore_;
  }
  static inline int reportsBefore_ = 0;

  QString screenshotPath(const char* name, const QString& locale) const {
    QDir().mkpath(QStringLiteral(TALVO_SCREENSHOT_DIR));
    return QStringLiteral(TALVO_SCREENSHOT_DIR "/%1_%2.png").arg(QString::fromLatin1(name), locale);
  }

  static FakeBackend& backend() { return *backend_; }

  static inline QTemporaryDir* home_ = nullptr;
  static inline FakeBackend* backend_ = nullptr;
  static inline QuillaryEngineHost* host_ = nullptr;
  static inline vexa::FolderAssetBundle* assets_ = nullptr;
  static inline vexa::ui::IconRegistry* icons_ = nullptr;
  static inline std::vector<int> openable_;
  static inline QByteArray pdf_;

  std::unique_ptr<HTTPManager> manager_;
  VirtualClock clock_;
  TestConnectivity connectivity_;
  vexa::ui::Environment environment_;
  QWidget window_;
  vexa::ui::Navigator* navigator_ = nullptr;
  int bookId_ = 0;
  Books book_;
  std::vector<QString> phases_;
  Subscription phaseListener_;
};

}  // namespace talvo::reader_screen_testing
