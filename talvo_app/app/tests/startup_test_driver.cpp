#include "app/tests/startup_test_driver.h"

#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/text_field.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <functional>
#include <vector>

namespace talvo::testing {

namespace {

constexpr int kPollMs = 50;
constexpr int kSettleMs = 700;  // transitions and entrance motion end within this
constexpr int kStepLimitMs = 30000;

// One step: wait until `ready` holds, let the page settle, then act.
struct Step {
  QString name;
  std::function<bool()> ready;
  std::function<void()> act;
};

QWidget* visibleByKey(QWidget* window, const QString& key) {
  if (!window) return nullptr;
  for (QWidget* widget : window->findChildren<QWidget*>(key)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

class Driver final : public QObject {
 public:
  Driver(QWidget* root, QString road, QString out, QString suffix)
      : root_(root), road_(std::move(road)), out_(std::move(out)), suffix_(std::move(suffix)) {
    QDir().mkpath(out_);
    steps_ = stepsFor(road_);
    // The splash lasts only as long as the start decides; it is caught the moment it shows.
    qApp->installEventFilter(this);
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
    clock_.start();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !introPainted_ &&
        watched->objectName() == QStringLiteral("welcome-screen")) {
      introPainted_ = true;
      noteIntroPainted();
    }
    if (event->type() == QEvent::Show && !splashShot_ &&
        watched->objectName() == QStringLiteral("splash-screen")) {
      splashShot_ = true;
      QPointer<QWidget> splash = qobject_cast<QWidget*>(watched);
      QTimer::singleShot(0, this, [this, splash] {
        if (splash && splash->isVisible()) shot(QStringLiteral("main_road_splash"));
      });
    }
    return false;
  }

 private:
  QWidget* window() const { return root_ ? root_->window() : nullptr; }

  // The start-up benchmark times the start to here, on the clock of the journal's records.
  void noteIntroPainted() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 micros = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    QFile file(out_ + QStringLiteral("/intro-painted.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(QByteArray::number(micros));
    }
  }

  void shot(const QString& name) {
    vexa::ui::testing::screenshot(window(), out_ + QStringLiteral("/") + name +
                                                QStringLiteral("_") + suffix_ +
                                                QStringLiteral(".png"));
  }

  void typeInto(const QString& key, const QString& text) {
    QWidget* field = visibleByKey(window(), key);
    auto* input = field ? field->findChild<vexa::ui::TextField*>() : nullptr;
    if (input) vexa::ui::testing::typeText(input, text);
  }

  void tapKey(const QString& key) {
    if (QWidget* widget = visibleByKey(window(), key)) vexa::ui::testing::tap(widget);
  }

  std::function<bool()> shown(const QString& key) {
    return [this, key] { return visibleByKey(window(), key) != nullptr; };
  }

  std::vector<Step> stepsFor(const QString& road) {
    if (road == QStringLiteral("failure")) {
      return {{QStringLiteral("failure app"), shown(QStringLiteral("bootstrap-error-retry")),
               [this] { shot(QStringLiteral("startup_failure")); }}};
    }
    if (road == QStringLiteral("intro")) {
      return {{QStringLiteral("intro"), shown(QStringLiteral("welcome-screen")), [] {}}};
    }
    if (road == QStringLiteral("update_required")) {
      return {{QStringLiteral("required prompt"),
               [this] {
                 QWidget* w = window();
                 return w && w->findChild<QWidget*>(QStringLiteral("login-screen")) &&
                        visibleByKey(w, QStringLiteral("update-now")) &&
                        visibleByKey(w, QStringLiteral("check-again"));
               },
               [this] { shot(QStringLiteral("update_required_over_sign_in")); }}};
    }
    std::vector<Step> road_steps = mainRoad();
    if (road == QStringLiteral("edit_profile")) {
      // On from the home: the profile page, then its edit page with the study details loaded.
      road_steps.push_back({QStringLiteral("profile tab"), shown(QStringLiteral("app-bar-profile")),
                            [this] { tapKey(QStringLiteral("app-bar-profile")); }});
      road_steps.push_back({QStringLiteral("profile page"), shown(QStringLiteral("profile-edit")),
                            [this] { tapKey(QStringLiteral("profile-edit")); }});
      road_steps.push_back({QStringLiteral("edit page"), shown(QStringLiteral("edit-profile-year")),
                            [this] { shot(QStringLiteral("edit_profile")); }});
    }
    return road_steps;
  }

  std::vector<Step> mainRoad() {
    return {
        {QStringLiteral("intro"), shown(QStringLiteral("welcome-screen")),
         [this] {
           shot(QStringLiteral("main_road_intro"));
           tapKey(QStringLiteral("intro-skip"));
         }},
        {QStringLiteral("sign-in choice"), shown(QStringLiteral("login-screen")),
         [this] {
           shot(QStringLiteral("main_road_sign_in"));
           tapKey(QStringLiteral("auth-email"));
         }},
        {QStringLiteral("e-mail page"), shown(QStringLiteral("email-login-screen")),
         [this] {
           shot(QStringLiteral("main_road_email"));
           typeInto(QStringLiteral("email-field"), QStringLiteral("student@talvo.test"));
           typeInto(QStringLiteral("password-field"), QStringLiteral("Talvo-demo-2026"));
           tapKey(QStringLiteral("email-main"));
         }},
        {QStringLiteral("home"),
         [this] {
           // The pushed e-mail page is popped once the sign-in completes.
           return visibleByKey(window(), QStringLiteral("MainScreen")) &&
                  !visibleByKey(window(), QStringLiteral("email-login-screen"));
         },
         [this] { shot(QStringLiteral("main_road_home")); }},
    };
  }

  void finish(const QString& result) {
    timer_.stop();
    QFile file(out_ + QStringLiteral("/result.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(result.toUtf8());
  }

  void poll() {
    if (next_ >= steps_.size()) return;
    Step& step = steps_[next_];
    if (clock_.elapsed() > kStepLimitMs) {
      finish(QStringLiteral("FAIL ") + step.name);
      return;
    }
    if (!readySince_) {
      if (!step.ready()) return;
      readySince_ = true;
      settle_.start();
      return;
    }
    if (settle_.elapsed() < kSettleMs) return;
    readySince_ = false;
    step.act();
    ++next_;
    clock_.restart();
    if (next_ == steps_.size()) finish(QStringLiteral("OK"));
  }

  QPointer<QWidget> root_;
  QString road_;
  QString out_;
  QString suffix_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool readySince_ = false;
  bool splashShot_ = false;
  bool introPainted_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer settle_;
};

}  // namespace

void startStartupTestDriver(QWidget* rootView) {
  const QString road = qEnvironmentVariable("TALVO_TEST_DRIVER");
  if (road.isEmpty() || !rootView) return;
  new Driver(rootView, road, qEnvironmentVariable("TALVO_TEST_OUT"),
             qEnvironmentVariable("TALVO_TEST_SUFFIX", QStringLiteral("en")));
}

}  // namespace talvo::testing
