#include "app/tests/harness_driver.h"

#include "app/tests/harness_shell.h"
#include "app/tests/reader_road.h"

#include "bootstrap/app_entry.h"
#include "config/https_configuration.h"
#include "controller/controller.h"
#include "config/package_info.h"
#include "monitoring/monitoring_dsn.h"
#include "monitoring/monitoring_transport.h"
#include "screens/pdf_viewer/talvo_quillary_screen.h"
#include "screens/pdf_viewer/talvo_quillary_screen_state.h"
#include "utils/error_reporting.h"
#include "utils/json.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/text_field.h"

#include <QApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace talvo::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 50ms;
constexpr auto kSettle = 700ms;  // transitions and entrance motion end within this
constexpr std::chrono::milliseconds kStepLimit = 30s;
// Every hostile reply must be turned into an error well before this: the slowest is the
// endless body, which the client caps.
constexpr std::chrono::milliseconds kErrorLimit = 45s;
// A reader's staged notes go up at its next access check, once a minute.
constexpr std::chrono::milliseconds kStagedLimit = 90s;

// How the family's route misbehaves: a scripted failure, or the other-name certificate.
struct HostileKind {
  const char* name;
  std::function<Json(const QString& origin, const QString& path)> script;
  bool otherNameCertificate = false;
};

std::vector<HostileKind> hostileKinds() {
  return {
      {"truncated",
       [](const QString&, const QString&) { return Json{{"drop_after_bytes", 20}}; }},
      {"wrong_type",
       [](const QString&, const QString&) {
         return Json{{"status", 200},
                     {"body", R"({"success":true,"error":false,"message":"","data":"wrong"})"}};
       }},
      {"large",
       [](const QString&, const QString&) {
         return Json{{"status", 200}, {"filler_bytes", int64_t(50) << 20}};
       }},
      {"endless", [](const QString&, const QString&) { return Json{{"endless", true}}; }},
      {"reset", [](const QString&, const QString&) { return Json{{"drop", true}}; }},
      {"redirect",
       [](const QString& origin, const QString& path) {
         // "localhost" is another origin on the same server, so a followed redirect shows
         // in the request log.
         QString elsewhere = origin;
         elsewhere.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
         return Json{{"status", 302},
                     {"location", (elsewhere + path + QStringLiteral("?redirected=1"))
                                      .toStdString()}};
       }},
      {"certificate", [](const QString&, const QString&) { return Json(); }, true},
  };
}

QString certificatePath() { return QStringLiteral("/__control/certificate"); }
QString failuresPath() { return QStringLiteral("/__control/failures"); }
Json otherName(bool on) { return Json{{"other_name", on}}; }

// GCC 12 mishandles temporaries inside co_await expressions: the task is a named local.
#define AWAIT_OR_FAIL(task)              \
  do {                                   \
    auto awaited_ = (task);              \
    if (!co_await std::move(awaited_)) { \
      co_return false;                   \
    }                                    \
  } while (false)

QWidget* visibleByKey(QWidget* window, const QString& key) {
  if (!window) return nullptr;
  for (QWidget* widget : window->findChildren<QWidget*>(key)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// The system browser for the sign-in: opens the provider's page with the account of
// TALVO_TEST_PLANTED_UID chosen and follows its redirect back to the app's loop-back address.
class TestBrowser final : public QObject {
  Q_OBJECT

 public slots:
  void open(const QUrl& url) { detach(visit(url), QStringLiteral("test browser")); }

 private:
  // The page's redirect target, if any.
  QCoro::Task<QUrl> get(QUrl url) {
    QNetworkRequest request(url);
    request.setSslConfiguration(httpsConfigurationWith(buildSettings().extraCaFile));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    auto finishing = qCoro(reply).waitForFinished();
    co_await std::move(finishing);
    const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
    reply->deleteLater();
    co_return location;
  }

  QCoro::Task<void> visit(QUrl url) {
    QUrlQuery query(url);
    // The account is chosen by its sign-in id alone, so the address never travels in a URL.
    query.addQueryItem(QStringLiteral("uid"), qEnvironmentVariable("TALVO_TEST_PLANTED_UID"));
    url.setQuery(query);
    auto page = get(url);
    const QUrl back = co_await std::move(page);
    if (!back.isValid()) co_return;
    auto returning = get(back);
    co_await std::move(returning);
  }

  QNetworkAccessManager network_;
};

class Harness final : public QObject {
 public:
  Harness(QWidget* root, QString road)
      : root_(root),
        road_(std::move(road)),
        out_(qEnvironmentVariable("TALVO_TEST_OUT")),
        suffix_(qEnvironmentVariable("TALVO_TEST_SUFFIX", QStringLiteral("en"))),
        origin_(qEnvironmentVariable("TALVO_TEST_BACKEND_ORIGIN")) {
    QDir().mkpath(out_);
    // Counts each time a keyed widget is shown, so a retried error panel is told from the one
    // that stayed.
    qApp->installEventFilter(this);
  }

  void start() { detach(run(), QStringLiteral("harness road")); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !watched->objectName().isEmpty())
      ++shows_[watched->objectName()];
    return false;
  }

 private:
  QWidget* window() const { return root_ ? root_->window() : nullptr; }
  QWidget* find(const QString& key) const { return visibleByKey(window(), key); }

  void shot(const QString& name) {
    vexa::ui::testing::screenshot(window(), out_ + QStringLiteral("/") + name +
                                                QStringLiteral("_") + suffix_ +
                                                QStringLiteral(".png"));
  }

  void tap(const QString& key) { tapInView(find(key)); }

  void typeInto(const QString& key, const QString& text) {
    QWidget* field = find(key);
    auto* input = field ? field->findChild<vexa::ui::TextField*>() : nullptr;
    if (input) vexa::ui::testing::typeText(input, text);
  }

  // Waits for `ready`, then lets the page settle. False (and the road fails) at the limit.
  QCoro::Task<bool> step(QString name, std::function<bool()> ready,
                         std::chrono::milliseconds limit = kStepLimit) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
      if (clock.elapsed() > limit.count()) {
        if (failure_.isEmpty()) failure_ = name;
        co_return false;
      }
      auto waiting = QCoro::sleepFor(kPoll);
      co_await std::move(waiting);
    }
    auto settling = QCoro::sleepFor(kSettle);
    co_await std::move(settling);
    co_return true;
  }

  std::function<bool()> shown(const QString& key) {
    return [this, key] { return find(key) != nullptr; };
  }

  // One request to the backend's control routes. The other-name certificate is the only
  // fault these requests accept, so the road can switch it off again.
  QCoro::Task<bool> control(QByteArray method, QString path, Json body) {
    QNetworkRequest request(QUrl(origin_ + path));
    request.setSslConfiguration(httpsConfigurationWith(buildSettings().extraCaFile));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const std::string text = body.is_null() ? std::string() : writeJson(body);
    QNetworkReply* reply =
        network_.sendCustomRequest(request, method, QByteArray::fromStdString(text));
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
      for (const QSslError& error : errors)
        if (error.error() != QSslError::HostNameMismatch) return;
      reply->ignoreSslErrors(errors);
    });
    auto finishing = qCoro(reply).waitForFinished();
    co_await std::move(finishing);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    lastControlReply_ = reply->readAll();
    reply->deleteLater();
    if (status != 200 && failure_.isEmpty())
      failure_ = QStringLiteral("control ") + path + QStringLiteral(" ") + QString::number(status);
    co_return status == 200;
  }

  QCoro::Task<bool> misbehave(const HostileKind& kind, QString route, QString path) {
    if (kind.otherNameCertificate) {
      auto switching = control(QByteArray("PUT"), certificatePath(), otherName(true));
      co_return co_await std::move(switching);
    }
    Json script = kind.script(origin_, path);
    script["route"] = route.toStdString();
    auto scripting = control(QByteArray("POST"), failuresPath(), script);
    co_return co_await std::move(scripting);
  }

  QCoro::Task<bool> behave() {
    auto switching = control(QByteArray("PUT"), certificatePath(), otherName(false));
    const bool certificate = co_await std::move(switching);
    auto clearing = control(QByteArray("DELETE"), failuresPath(), Json());
    const bool failures = co_await std::move(clearing);
    co_return certificate && failures;
  }

  QCoro::Task<bool> signIn(QString email, QString password) {
    AWAIT_OR_FAIL(step(QStringLiteral("intro"), shown(QStringLiteral("welcome-screen"))));
    tap(QStringLiteral("intro-skip"));
    AWAIT_OR_FAIL(step(QStringLiteral("sign-in choice"), shown(QStringLiteral("login-screen"))));
    tap(QStringLiteral("auth-email"));
    AWAIT_OR_FAIL(step(QStringLiteral("e-mail page"),
                       shown(QStringLiteral("email-login-screen"))));
    typeInto(QStringLiteral("email-field"), email);
    typeInto(QStringLiteral("password-field"), password);
    co_return true;
  }

  TalvoQuillaryScreen* readerScreen() const {
    for (QWidget* widget : window()->findChildren<QWidget*>(QStringLiteral("TalvoQuillaryScreen"))) {
      if (auto* screen = dynamic_cast<TalvoQuillaryScreen*>(widget)) return screen;
    }
    return nullptr;
  }

  quillary_vexa::QuillaryController* readerController() const {
    TalvoQuillaryScreen* screen = readerScreen();
    return screen ? screen->state()._controller : nullptr;
  }

  // What the open reader's sync is doing, for a failure's message.
  QString readerSyncState() const {
    if (TalvoQuillaryScreen* screen = readerScreen()) {
      const auto& s = screen->state();
      return QStringLiteral("(status '%1', offline %2, waiting %3, pass running %4, overlay %5, conflict %6, "
                            "sync ready %7, sync failed %8, checking access %9)")
          .arg(s._statusMessage)
          .arg(s._offline)
          .arg(s._notesWaiting)
          .arg(s._syncInFlight && !s._syncInFlight->isDone())
          .arg(s._overlayShown)
          .arg(s._conflictPending)
          .arg(s._syncReady)
          .arg(s._syncFailed)
          .arg(s._checkingAccess);
    }
    return QStringLiteral("(no reader)");
  }

  // The requests to `route` in the last request log read, and how many the server accepted.
  std::pair<int, int> loggedRequests(const std::string& route) const {
    const std::optional<Json> log =
        tryParseJson(std::string_view(lastControlReply_.constData(), lastControlReply_.size()));
    std::pair<int, int> counts{0, 0};
    if (!log || !log->contains("data")) return counts;
    for (const Json& entry : log->at("data").value("requests", Json::array())) {
      if (entry.value("route", "") != route) continue;
      ++counts.first;
      if (entry.value("status", 0) == 200) ++counts.second;
    }
    return counts;
  }

  // Whether the last request log read shows the book's notes accepted by the server.
  bool uploaded() const {
    return loggedRequests("PUT /api/v2/quillary/books/{id}/snapshot").second > 0;
  }

  QCoro::Task<int> requestsTo(QString route) {
    auto asking = control(QByteArray("GET"), QStringLiteral("/__control/requests"), Json());
    co_await std::move(asking);
    co_return loggedRequests(route.toStdString()).first;
  }

  bool reading() const { return find(QStringLiteral("BookReaderScreen")) != nullptr; }

  std::function<bool()> home() {
    return [this] {
      return find(QStringLiteral("MainScreen")) && !find(QStringLiteral("email-login-screen"));
    };
  }

  QCoro::Task<bool> signedIn(QString email, QString password) {
    AWAIT_OR_FAIL(signIn(email, password));
    tap(QStringLiteral("email-main"));
    auto reaching = step(QStringLiteral("home"), home());
    co_return co_await std::move(reaching);
  }

  // From the home to the first module's list of subjects.
  QCoro::Task<bool> openModuleSubjects() {
    tap(QStringLiteral("home-module"));
    AWAIT_OR_FAIL(step(QStringLiteral("module"), shown(QStringLiteral("module-tab-subjects"))));
    tap(QStringLiteral("module-tab-subjects"));
    auto listing = step(QStringLiteral("subjects"), shown(QStringLiteral("subject-tile")));
    co_return co_await std::move(listing);
  }

  QCoro::Task<bool> secretsRoad() {
    const QString email = qEnvironmentVariable("TALVO_TEST_PLANTED_EMAIL");
    const QString password = qEnvironmentVariable("TALVO_TEST_PLANTED_PASSWORD");
    AWAIT_OR_FAIL(signedIn(email, password));
    auto studying = study();
    co_return co_await std::move(studying);
  }

  // The browser sign-in: the provider's page is played by `browser_`, which picks the planted
  // account and sends the browser back to the app's loop-back address.
  QCoro::Task<bool> secretsBrowserRoad() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser_, "open");
    AWAIT_OR_FAIL(step(QStringLiteral("intro"), shown(QStringLiteral("welcome-screen"))));
    tap(QStringLiteral("intro-skip"));
    AWAIT_OR_FAIL(step(QStringLiteral("sign-in choice"), shown(QStringLiteral("login-screen"))));
    tap(QStringLiteral("auth-google"));
    AWAIT_OR_FAIL(step(QStringLiteral("home after the browser"), home()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    auto studying = study();
    co_return co_await std::move(studying);
  }

  // A module's subject, its book downloaded and opened, a note saved and uploaded.
  QCoro::Task<bool> study() {
    AWAIT_OR_FAIL(openModuleSubjects());
    tap(QStringLiteral("subject-tile"));
    AWAIT_OR_FAIL(step(QStringLiteral("subject"), shown(QStringLiteral("subject-book-main"))));
    // The offline download, then the book itself (the download may open it at once).
    if (find(QStringLiteral("subject-book-download"))) {
      tap(QStringLiteral("subject-book-download"));
      AWAIT_OR_FAIL(step(QStringLiteral("download"), [this] {
        return find(QStringLiteral("subject-book-ready")) || reading();
      }));
    }
    if (!reading()) tap(QStringLiteral("subject-book-main"));
    AWAIT_OR_FAIL(step(QStringLiteral("book"), [this] { return reading(); }));
    shot(QStringLiteral("secrets_book"));
    // A note on the book: the reader saves it and uploads it to the server.
    AWAIT_OR_FAIL(step(QStringLiteral("reader ready"), [this] { return readerController(); }));
    quillary_vexa::QuillaryController* controller = readerController();
    const int64_t before = controller->value().revision;
    auto marking = controller->setPageBookmark(1, true);
    co_await std::move(marking);
    AWAIT_OR_FAIL(step(QStringLiteral("edit"), [this, before] {
      quillary_vexa::QuillaryController* now = readerController();
      return now && now->value().revision != before;
    }));
    QElapsedTimer clock;
    clock.start();
    while (!uploaded()) {
      if (clock.elapsed() > kStepLimit.count()) {
        failure_ = QStringLiteral("no upload of the saved notes");
        co_return false;
      }
      auto asking = control(QByteArray("GET"), QStringLiteral("/__control/requests"), Json());
      AWAIT_OR_FAIL(std::move(asking));
      auto waiting = QCoro::sleepFor(250ms);
      co_await std::move(waiting);
    }
    co_return true;
  }

  // The e-mail page: every hostile reply to the sign-in leaves the page with an error toast,
  // and the sign-in works once the server behaves.
  QCoro::Task<bool> hostileSignIn() {
    AWAIT_OR_FAIL(signIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    for (const HostileKind& kind : hostileKinds()) {
      const QString name = QString::fromLatin1(kind.name);
      AWAIT_OR_FAIL(misbehave(kind, QStringLiteral("POST /api/v1/login"),
                              QStringLiteral("/api/v1/login")));
      tap(QStringLiteral("email-main"));
      AWAIT_OR_FAIL(step(QStringLiteral("sign-in toast ") + name,
                         [this] {
                           return find(QStringLiteral("talvo-toast")) &&
                                  find(QStringLiteral("email-login-screen"));
                         },
                         kErrorLimit));
      if (shots_.count(name)) shot(QStringLiteral("hostile_signin_") + name);
      AWAIT_OR_FAIL(behave());
      AWAIT_OR_FAIL(step(QStringLiteral("toast gone ") + name,
                         [this] { return !find(QStringLiteral("talvo-toast")); }));
    }
    tap(QStringLiteral("email-main"));
    auto reaching = step(QStringLiteral("home after hostile sign-in"), home());
    co_return co_await std::move(reaching);
  }

  // A page that loads from one route: how it is opened, retried after a failure, and shown
  // once the route behaves.
  struct Screen {
    QString family;   // the screenshots' name
    QString route;    // the backend's route key
    QString path;     // a path of that route, for the redirect
    QString errorKey; // shown (again) after each failed load
    std::function<void()> open;
    std::function<void()> retry;
    QString loadedKey;
    // The shell page shown once `open` has reached the home, for pages whose error
    // comes from a load made on the way in.
    std::optional<ShellPage> page;
    // Whether the content is shown, where `loadedKey` alone cannot tell.
    std::function<bool()> loaded;
    // What the student keeps on the device is still there after a failure.
    std::function<bool()> intact;
    // The error is a toast: the next attempt waits until it has gone.
    bool toast = false;
    // Another widget that shows the error, for a page with two ways of telling it.
    QString otherErrorKey;
  };

  // Each hostile reply shows the page's error state anew; once the server behaves the page
  // shows its content again.
  QCoro::Task<bool> hostileScreen(Screen screen) {
    bool first = true;
    for (const HostileKind& kind : hostileKinds()) {
      const QString name = QString::fromLatin1(kind.name);
      auto counting = requestsTo(screen.route);
      const int requestsBefore = co_await std::move(counting);
      AWAIT_OR_FAIL(misbehave(kind, screen.route, screen.path));
      const QString errorKey = screen.errorKey;
      const QString otherKey = screen.otherErrorKey;
      const auto errorShows = [this, errorKey, otherKey] {
        return shows_[errorKey] + (otherKey.isEmpty() ? 0 : shows_[otherKey]);
      };
      const auto errorShown = [this, errorKey, otherKey] {
        return find(errorKey) || (!otherKey.isEmpty() && find(otherKey));
      };
      const int before = errorShows();
      if (first) {
        screen.open();
        first = false;
        if (screen.page) {
          AWAIT_OR_FAIL(step(screen.family + QStringLiteral(" home"), home(), kErrorLimit));
          showShellPage(*screen.page);
        }
      } else {
        screen.retry();
      }
      AWAIT_OR_FAIL(step(screen.family + QStringLiteral(" error ") + name,
                         [errorShows, errorShown, before] {
                           return errorShows() > before && errorShown();
                         },
                         kErrorLimit));
      if (shots_.count(name)) shot(QStringLiteral("hostile_") + screen.family + "_" + name);
      if (screen.intact && !screen.intact()) {
        failure_ = screen.family + QStringLiteral(" lost what it kept ") + name;
        co_return false;
      }
      AWAIT_OR_FAIL(behave());
      if (screen.toast) {
        AWAIT_OR_FAIL(step(screen.family + QStringLiteral(" toast gone ") + name,
                           [errorShown] { return !errorShown(); }));
      }
      // The error came from the hostile reply, not from another request: the route was asked
      // (a connection refused at the handshake never reaches the log).
      auto recounting = requestsTo(screen.route);
      const int requestsAfter = co_await std::move(recounting);
      if (!kind.otherNameCertificate && requestsAfter <= requestsBefore) {
        failure_ = screen.family + QStringLiteral(" route not asked ") + name;
        co_return false;
      }
    }
    screen.retry();
    auto loading = step(screen.family + QStringLiteral(" loaded"),
                        screen.loaded ? screen.loaded : shown(screen.loadedKey));
    co_return co_await std::move(loading);
  }

  void tapWithin(const QString& parentKey, const QString& key) {
    QWidget* parent = find(parentKey);
    if (QWidget* widget = parent ? visibleByKey(parent, key) : nullptr)
      vexa::ui::testing::tap(widget);
  }

  QCoro::Task<bool> onPage(ShellPage page, QString key) {
    showShellPage(page);
    auto showing = step(QStringLiteral("page of ") + key, shown(key));
    co_return co_await std::move(showing);
  }

  // The catalogue of the home, asked while signing in: the home's unavailable surface.
  Screen homeCatalogue() {
    return {QStringLiteral("home"),
            QStringLiteral("GET /api/v2/home"),
            QStringLiteral("/api/v2/home"),
            QStringLiteral("home-unavailable"),
            [this] { tap(QStringLiteral("email-main")); },
            [this] { tap(QStringLiteral("home-retry")); },
            QStringLiteral("home-module")};
  }

  // The same catalogue seen from the library page.
  Screen library() {
    Screen screen{QStringLiteral("library"),
                  QStringLiteral("GET /api/v2/home"),
                  QStringLiteral("/api/v2/home"),
                  QStringLiteral("library-retry"),
                  [this] { tap(QStringLiteral("email-main")); },
                  [this] { tap(QStringLiteral("library-retry")); },
                  QStringLiteral("library-module")};
    screen.page = ShellPage::library;
    return screen;
  }

  Screen quizzes() {
    return {QStringLiteral("quizzes"),
            QStringLiteral("GET /api/v2/quiz/categories"),
            QStringLiteral("/api/v2/quiz/categories"),
            QStringLiteral("practice-error"),
            [this] { showShellPage(ShellPage::practice); },
            [this] { tapWithin(QStringLiteral("practice-error"), QStringLiteral("talvo-empty-action")); },
            QStringLiteral("QuizCategoryCard")};
  }

  // The notebooks, asked while signing in; a failed reload keeps a list already shown, so the
  // failure surface is that of a first load.
  Screen notebooks() {
    Screen screen{QStringLiteral("notebooks"),
                  QStringLiteral("GET /api/v1/notes"),
                  QStringLiteral("/api/v1/notes"),
                  QStringLiteral("notes-failed"),
                  [this] { tap(QStringLiteral("email-main")); },
                  [this] { tapWithin(QStringLiteral("notes-failed"), QStringLiteral("notes-retry")); },
                  QStringLiteral("notes-card")};
    screen.page = ShellPage::notebooks;
    return screen;
  }

  // The academic years the profile editor offers for the student's faculty.
  Screen profile() {
    return {QStringLiteral("profile"),
            QStringLiteral("GET /api/v1/academic-year/{id}"),
            QStringLiteral("/api/v1/academic-year/1"),
            QStringLiteral("edit-profile-retry"),
            [this] { tap(QStringLiteral("profile-edit")); },
            [this] { tap(QStringLiteral("edit-profile-retry")); },
            QStringLiteral("edit-profile-year")};
  }

  // The book's source, fetched once the reader has checked the book can be opened: the reader
  // stays with its status line and the way to reopen the book.
  Screen readerSource() {
    Screen screen{QStringLiteral("reader_source"),
                  QStringLiteral("GET /api/v2/quillary/books/{id}/source"),
                  QStringLiteral("/api/v2/quillary/books/1/source"),
                  QStringLiteral("quillaryRetryOpening"),
                  [this] { tap(QStringLiteral("subject-book-main")); },
                  [this] { tap(QStringLiteral("quillaryRetryOpening")); },
                  QString()};
    screen.loaded = [this] {
      quillary_vexa::QuillaryController* controller = readerController();
      return controller && controller->value().isOpen && !find(QStringLiteral("quillaryRetryOpening"));
    };
    return screen;
  }

  Screen inbox() {
    return {QStringLiteral("inbox"),
            QStringLiteral("GET /api/v1/notifications"),
            QStringLiteral("/api/v1/notifications"),
            QStringLiteral("inbox-error"),
            [this] { tap(QStringLiteral("app-bar-inbox")); },
            [this] { tapWithin(QStringLiteral("inbox-error"), QStringLiteral("talvo-empty-action")); },
            QStringLiteral("inbox-list")};
  }

  Screen subject() {
    return {QStringLiteral("subject"),
            QStringLiteral("GET /api/v2/subjects/{id}/books"),
            QStringLiteral("/api/v2/subjects/1/books"),
            QStringLiteral("subject-load-failed"),
            [this] { tap(QStringLiteral("subject-tile")); },
            [this] { tap(QStringLiteral("subject-refresh")); },
            QStringLiteral("subject-book-main")};
  }

  Screen reader() {
    return {QStringLiteral("reader"),
            QStringLiteral("GET /api/v2/quillary/books/{id}"),
            QStringLiteral("/api/v2/quillary/books/1"),
            QStringLiteral("bookErrorPage"),
            [this] { tap(QStringLiteral("subject-book-main")); },
            [this] { tapWithin(QStringLiteral("bookErrorPage"), QStringLiteral("talvo-empty-action")); },
            QStringLiteral("TalvoQuillaryScreen")};
  }

  // From the subject's books: the book opened by its card.
  QCoro::Task<bool> hostileReader(Screen screen) {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    AWAIT_OR_FAIL(openModuleSubjects());
    tap(QStringLiteral("subject-tile"));
    AWAIT_OR_FAIL(step(QStringLiteral("subject"), shown(QStringLiteral("subject-book-main"))));
    auto road = hostileScreen(std::move(screen));
    co_return co_await std::move(road);
  }

  QCoro::Task<bool> hostileSubject() {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    AWAIT_OR_FAIL(openModuleSubjects());
    auto road = hostileScreen(subject());
    co_return co_await std::move(road);
  }

  QCoro::Task<bool> signedInHostile(Screen screen) {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    auto road = hostileScreen(std::move(screen));
    co_return co_await std::move(road);
  }

  // Pages whose load is asked while signing in: the sign-in itself is their first opening.
  QCoro::Task<bool> signingInHostile(Screen screen) {
    AWAIT_OR_FAIL(signIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    auto road = hostileScreen(std::move(screen));
    co_return co_await std::move(road);
  }

  QCoro::Task<bool> hostileProfile() {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    AWAIT_OR_FAIL(onPage(ShellPage::profile, QStringLiteral("profile-edit")));
    auto road = hostileScreen(profile());
    co_return co_await std::move(road);
  }

  // The notes' upload from an open book (`route`, one of its steps): each hostile reply to it
  // leaves the book open with the edit kept on the device; once the server behaves the staged
  // notes go up without another edit (the reader's periodic check starts the next pass).
  QCoro::Task<bool> hostileReaderUpload(QString family, QString route, QString path) {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    AWAIT_OR_FAIL(openModuleSubjects());
    tap(QStringLiteral("subject-tile"));
    AWAIT_OR_FAIL(step(QStringLiteral("subject"), shown(QStringLiteral("subject-book-main"))));
    tap(QStringLiteral("subject-book-main"));
    AWAIT_OR_FAIL(step(QStringLiteral("book open"), [this] {
      quillary_vexa::QuillaryController* controller = readerController();
      return controller && controller->value().isOpen;
    }));
    bool marked = false;
    int accepted = 0;
    for (const HostileKind& kind : hostileKinds()) {
      const QString name = QString::fromLatin1(kind.name);
      auto counting = requestsTo(route);
      const int before = co_await std::move(counting);
      AWAIT_OR_FAIL(misbehave(kind, route, path));
      quillary_vexa::QuillaryController* controller = readerController();
      if (!controller) {
        failure_ = QStringLiteral("reader gone before ") + name;
        co_return false;
      }
      const int64_t revision = controller->value().revision;
      marked = !marked;
      auto marking = controller->setPageBookmark(1, marked);
      co_await std::move(marking);
      AWAIT_OR_FAIL(step(QStringLiteral("edit ") + name, [this, revision] {
        quillary_vexa::QuillaryController* now = readerController();
        return now && now->value().revision != revision;
      }));
      const int64_t edited = readerController() ? readerController()->value().revision : 0;
      // The upload was tried (a refused handshake never reaches the log: a few seconds then).
      QElapsedTimer clock;
      clock.start();
      while (true) {
        auto asking = requestsTo(route);
        const int now = co_await std::move(asking);
        if (kind.otherNameCertificate ? clock.elapsed() > 5000 : now > before) break;
        if (clock.elapsed() > kErrorLimit.count()) {
          failure_ = QStringLiteral("upload not tried ") + name + QStringLiteral(" ") + readerSyncState();
          co_return false;
        }
        auto waiting = QCoro::sleepFor(250ms);
        co_await std::move(waiting);
      }
      AWAIT_OR_FAIL(step(QStringLiteral("kept ") + name, [this, edited] {
        quillary_vexa::QuillaryController* now = readerController();
        return reading() && now && now->value().isOpen && now->value().revision == edited;
      }));
      if (shots_.count(name)) shot(QStringLiteral("hostile_") + family + QStringLiteral("_") + name);
      auto reading = requestsTo(route);
      co_await std::move(reading);
      accepted = loggedRequests(route.toStdString()).second;
      AWAIT_OR_FAIL(behave());
    }
    // The last edit goes up once the server behaves.
    QElapsedTimer clock;
    clock.start();
    while (loggedRequests(route.toStdString()).second <= accepted) {
      if (clock.elapsed() > kStagedLimit.count()) {
        failure_ = QStringLiteral("the staged notes never went up");
        co_return false;
      }
      auto asking = control(QByteArray("GET"), QStringLiteral("/__control/requests"), Json());
      AWAIT_OR_FAIL(std::move(asking));
      auto waiting = QCoro::sleepFor(500ms);
      co_await std::move(waiting);
    }
    co_return true;
  }

  // The cash order of the checkout: each failure shows the checkout's error with the cart as it
  // was; once the server behaves the order goes and the cart is emptied.
  Screen checkout() {
    Screen screen{QStringLiteral("cart"),
                  QStringLiteral("POST /api/v1/placeOrder"),
                  QStringLiteral("/api/v1/placeOrder"),
                  QStringLiteral("checkout-error"),
                  [this] { tap(QStringLiteral("checkout-confirm")); },
                  [this] { tap(QStringLiteral("checkout-confirm")); },
                  QString()};
    screen.loaded = [this] { return !find(QStringLiteral("PaymentScreen")) && cartQuantity() == 0; };
    screen.intact = [] { return cartQuantity() == 1; };
    return screen;
  }

  QCoro::Task<bool> hostileCheckout() {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    prepareCheckout();
    tap(QStringLiteral("app-bar-cart"));
    AWAIT_OR_FAIL(step(QStringLiteral("cart"), shown(QStringLiteral("cart-continue"))));
    tap(QStringLiteral("cart-continue"));
    AWAIT_OR_FAIL(step(QStringLiteral("checkout"), shown(QStringLiteral("checkout-confirm"))));
    auto road = hostileScreen(checkout());
    co_return co_await std::move(road);
  }

  // Saving an edited profile: each failure is a toast (the server's message, or the page's own
  // notice for a reply it cannot read) with the edit still typed and the stored profile as it
  // was; once the server behaves the edit is saved.
  Screen profileSave() {
    Screen screen{QStringLiteral("profile_save"),
                  QStringLiteral("POST /api/v1/update/profile"),
                  QStringLiteral("/api/v1/update/profile"),
                  QStringLiteral("talvo-toast"),
                  [this] { tap(QStringLiteral("edit-profile-save")); },
                  [this] { tap(QStringLiteral("edit-profile-save")); },
                  QString()};
    screen.toast = true;
    screen.otherErrorKey = QStringLiteral("vexa-snack-bar");
    screen.intact = [this] {
      QWidget* field = find(QStringLiteral("edit-profile-first-name"));
      auto* input = field ? field->findChild<vexa::ui::TextField*>() : nullptr;
      return signedInFirstName() == QLatin1String("Mona") && input &&
             input->text() == QLatin1String("Mona Edited");
    };
    screen.loaded = [] { return signedInFirstName() == QLatin1String("Mona Edited"); };
    return screen;
  }

  QCoro::Task<bool> hostileProfileSave() {
    AWAIT_OR_FAIL(signedIn(QStringLiteral("student@talvo.test"), QStringLiteral("Talvo-demo-2026")));
    AWAIT_OR_FAIL(onPage(ShellPage::profile, QStringLiteral("profile-edit")));
    tap(QStringLiteral("profile-edit"));
    AWAIT_OR_FAIL(step(QStringLiteral("profile editor"), shown(QStringLiteral("edit-profile-year"))));
    QWidget* field = find(QStringLiteral("edit-profile-first-name"));
    if (auto* input = field ? field->findChild<vexa::ui::TextField*>() : nullptr) {
      input->clear();
      vexa::ui::testing::typeText(input, QStringLiteral("Mona Edited"));
    }
    auto road = hostileScreen(profileSave());
    co_return co_await std::move(road);
  }

  // The road named `road_`, or none.
  std::optional<QCoro::Task<bool>> road() {
    if (road_ == QLatin1String("secrets")) return secretsRoad();
    if (road_ == QLatin1String("secrets_browser")) return secretsBrowserRoad();
    if (road_ == QLatin1String("signed_in"))
      return step(QStringLiteral("home of the kept session"), home());
    if (road_ == QLatin1String("hostile_signin")) return hostileSignIn();
    if (road_ == QLatin1String("hostile_inbox")) return signedInHostile(inbox());
    if (road_ == QLatin1String("hostile_reader")) return hostileReader(reader());
    if (road_ == QLatin1String("hostile_subject")) return hostileSubject();
    if (road_ == QLatin1String("hostile_home")) return signingInHostile(homeCatalogue());
    if (road_ == QLatin1String("hostile_library")) return signingInHostile(library());
    if (road_ == QLatin1String("hostile_quizzes")) return signedInHostile(quizzes());
    if (road_ == QLatin1String("hostile_notebooks")) return signingInHostile(notebooks());
    if (road_ == QLatin1String("hostile_profile")) return hostileProfile();
    if (road_ == QLatin1String("hostile_reader_source")) return hostileReader(readerSource());
    if (road_ == QLatin1String("hostile_reader_upload")) {
      return hostileReaderUpload(QStringLiteral("reader_upload"),
                                 QStringLiteral("PUT /api/v2/quillary/books/{id}/snapshot"),
                                 QStringLiteral("/api/v2/quillary/books/1/snapshot"));
    }
    // A book whose notes the server keeps as objects: the commit of each upload misbehaves.
    if (road_ == QLatin1String("hostile_reader_objects")) {
      return hostileReaderUpload(
          QStringLiteral("reader_objects"),
          QStringLiteral("POST /api/v3/quillary/books/{id}/uploads/{lease}/commit"),
          QStringLiteral("/api/v3/quillary/books/1/uploads/1/commit"));
    }
    if (road_ == QLatin1String("hostile_cart")) return hostileCheckout();
    if (road_ == QLatin1String("hostile_profile_save")) return hostileProfileSave();
    return std::nullopt;
  }

  QCoro::Task<void> run() {
    QPointer<Harness> self(this);
    bool passed = false;
    std::optional<QCoro::Task<bool>> chosen = road();
    if (chosen) {
      auto driving = std::move(*chosen);
      passed = co_await std::move(driving);
    } else {
      failure_ = QStringLiteral("unknown road ") + road_;
    }
    if (!self) co_return;
    if (!passed) shot(QStringLiteral("harness_failure_") + road_);
    QFile file(out_ + QStringLiteral("/result.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(passed ? QByteArrayLiteral("OK") : (QStringLiteral("FAIL ") + failure_).toUtf8());
    }
  }

  QPointer<QWidget> root_;
  QString road_;
  QString out_;
  QString suffix_;
  QString origin_;
  QString failure_;
  QByteArray lastControlReply_;
  QNetworkAccessManager network_;
  TestBrowser browser_;
  std::map<QString, int> shows_;
  // The kinds whose screens are kept as screenshots.
  const std::set<QString> shots_{QStringLiteral("large"), QStringLiteral("redirect"),
                                 QStringLiteral("certificate")};
};

}  // namespace

void startHarnessDriver(QWidget* rootView, AppEntryOptions& options) {
  const QString road = qEnvironmentVariable("TALVO_TEST_HARNESS");
  if (road.isEmpty() || !rootView) return;
  if (auto dsn = MonitoringDsn::parse(qEnvironmentVariable("TALVO_TEST_MONITORING_DSN"))) {
    options.monitoringTransport =
        std::make_shared<HttpsMonitoringTransport>(*dsn, buildSettings().extraCaFile);
  }
  (new Harness(rootView, road))->start();
}

}  // namespace talvo::testing

#include "harness_driver.moc"
