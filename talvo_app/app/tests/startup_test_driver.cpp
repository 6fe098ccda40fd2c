/*
 * Walks the running app through a named list of steps from a timer on the app's own event loop and
 * leaves the outcome in files. Static `StartupTestRoad` objects fill a table by name;
 * `startStartupTestDriver` looks up the name from the environment, and a `Driver` builds that
 * road's steps and polls the current one. A step passes from waiting to settling to acting, and
 * the result is written after the last step or at the first one that runs out of time. Widgets are
 * looked up by object name at the moment of use, because pages come and go between polls.
 */
#include "app/tests/startup_test_driver.h"
#include "app/tests/startup_test_road.h"

#include "config/package_info.h"
#include "design_system/talvo_adaptive_scaffold.h"
#include "design_system/talvo_text.h"
#include "model/localization.h"
#include "platform/quillary/talvo_quillary_strings.h"

#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/text_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <map>

namespace talvo::testing {

namespace {

// Readiness is asked for at this interval, so a step acts on a tick: at the first one at least
// `kSettleMs` after the tick that found it ready.
constexpr int kPollMs = 50;
constexpr int kSettleMs = 700;  // transitions and entrance motion end within this

// Roads register from constructors of static objects, whose order across source files is not
// fixed. Building the table on first use means it exists whichever road comes first.
std::map<QString, RoadBuilder>& roads() {
  static std::map<QString, RoadBuilder> table;
  return table;
}

// The program's own English texts that another language replaces: the app's string tables
// (a "{name}" stands for any value) and the reader's. Read once from the bundle's assets.
const std::vector<QRegularExpression>& programEnglish() {
  // Needs the application object, since the asset path hangs on it; the first Arabic screenshot is
  // what builds the list.
  static const std::vector<QRegularExpression> patterns = [] {
    std::vector<QRegularExpression> out;
    const auto add = [&out](const QString& english, const QString& other) {
      // Texts the languages share (names, "PDF"), the app's name (its logo spells it so in
      // every language) and bare placeholders say nothing.
      static const QRegularExpression letters(QStringLiteral("[A-Za-z]{3}"));
      // Placeholders are taken out before letters are looked for, so a name inside braces does not
      // count as text: "{count} of {total}" leaves " of ", which has no three letters in a row,
      // and is skipped.
      static const QRegularExpression named(QStringLiteral("\\{[a-z0-9_]+\\}"));
      static const QRegularExpression escaped(QStringLiteral("\\\\\\{[a-z0-9_]+\\\\\\}"));
      if (english == other || english == packageInfo().appName ||
          !QString(english).remove(named).contains(letters))
        return;
      QString pattern = QRegularExpression::escape(english.trimmed());
      pattern.replace(escaped, QStringLiteral(".+"));
      // The anchors demand the whole text, so "Save" does not report "Saved pages". Ignoring case
      // also finds a label shown in capitals.
      out.emplace_back(QStringLiteral("^") + pattern + QStringLiteral("$"),
                       QRegularExpression::CaseInsensitiveOption);
    };
    const QString lang =
        QCoreApplication::applicationDirPath() + QStringLiteral("/data/vexa_assets/assets/lang/");
    // A file that cannot be opened or parsed reads as an empty object: without the English one
    // this table adds no patterns, without the Arabic one its English texts all count as replaced.
    const auto read = [&lang](const char* code) {
      QFile file(lang + QLatin1String(code) + QStringLiteral(".json"));
      return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                            : QJsonObject();
    };
    const QJsonObject english = read("en");
    const QJsonObject arabic = read("ar");
    // A key with no Arabic entry yields an empty string, which differs from the English, so a text
    // still lacking its translation is searched for too.
    for (auto it = english.begin(); it != english.end(); ++it)
      add(it.value().toString(), arabic.value(it.key()).toString());
    for (const auto& entry : quillary_vexa::quillaryArabicStrings())
      add(QString::fromUtf8(entry.key), QString::fromUtf8(entry.arabic));
    for (const auto& row : talvoQuillaryStringTable())
      add(QString::fromUtf8(row.english), QString::fromUtf8(row.arabic));
    return out;
  }();
  return patterns;
}

// What the visible widgets of the app's windows say in English of the program's own: texts,
// tooltips, accessible names, placeholders.
QStringList programEnglishShown() {
  QStringList found;
  const auto check = [&found](QString text) {
    // Markup would keep the anchored patterns from matching, so rich text is reduced to the words
    // a person reads.
    if (Qt::mightBeRichText(text)) text = QTextDocumentFragment::fromHtml(text).toPlainText();
    text = text.trimmed();
    // A tooltip and an accessible name often say the same; each text is listed once, in the order
    // met.
    if (text.isEmpty() || found.contains(text)) return;
    for (const QRegularExpression& pattern : programEnglish()) {
      if (pattern.match(text).hasMatch()) {
        found.append(text);
        return;
      }
    }
  };
  // Dialogs and popups may be windows of their own, so the search goes beyond the driver's window.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // `findChildren` leaves out the widget it is called on.
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
      // Visible here means not hidden, along with its parents. A text scrolled out of view still
      // counts, so a note may name one the screenshot does not show.
      if (!widget->isVisible()) continue;
      check(widget->toolTip());
      check(widget->accessibleName());
      check(widget->accessibleDescription());
      if (auto* label = qobject_cast<QLabel*>(widget)) check(label->text());
      if (auto* text = qobject_cast<TalvoText*>(widget)) check(text->text());
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(button->text());
      if (auto* field = qobject_cast<QLineEdit*>(widget)) check(field->placeholderText());
    }
  }
  return found;
}

// Both the step runner and the object the steps call back into. The steps hold references to it,
// so it must outlive them and stay at one address.
class Driver final : public QObject, public RoadDriver {
 public:
  Driver(QWidget* root, QString road, QString out, QString suffix, QString phase)
      : root_(root),
        road_(std::move(road)),
        out_(std::move(out)),
        suffix_(std::move(suffix)),
        phase_(std::move(phase)) {
    QDir().mkpath(out_);
    // The splash lasts only as long as the start decides; it is caught the moment it shows.
    qApp->installEventFilter(this);
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  }

  // The builder gets a finished driver, as its steps capture it. No poll can come before control
  // returns to the event loop, and the first step's time limit starts here.
  void run(const RoadBuilder& build) {
    steps_ = build(*this);
    timer_.start();
    clock_.start();
  }

  // Null once the root view is gone, so callers have to check it.
  QWidget* window() const override { return root_ ? root_->window() : nullptr; }

  void shot(const QString& name) override {
    vexa::ui::testing::screenshot(
        window(),
        out_ + QStringLiteral("/") + name + QStringLiteral("_") + suffix_ + QStringLiteral(".png"));
    // An Arabic run says what English of the program's own each screenshot showed.
    if (suffix_ == QLatin1String("ar")) {
      // With "Sign in" left on the shot "main_road_sign_in" the line reads
      // "english_main_road_sign_in=Sign in". Nothing found writes no line.
      if (const QStringList english = programEnglishShown(); !english.isEmpty())
        note(QStringLiteral("english_") + name + u'=' + english.join(QStringLiteral(" | ")));
    }
  }

  QString phase() const override { return phase_; }

  void note(const QString& line) override {
    QFile file(out_ + QStringLiteral("/notes.txt"));
    // Appending and closing for each line keeps earlier notes, including those of a previous run
    // into the same folder.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write((line + u'\n').toUtf8());
  }

 protected:
  // Installed on the application, so it sees events of widgets that do not exist yet when the
  // driver starts. It only watches: returning false lets each event go on to its receiver.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !introPainted_ &&
        watched->objectName() == QStringLiteral("welcome-screen")) {
      // A filter runs before the receiver, so the time noted is just before the first paint is
      // carried out. The flag keeps later repaints from overwriting it.
      introPainted_ = true;
      noteIntroPainted();
    }
    if (event->type() == QEvent::Show && !splashShot_ &&
        watched->objectName() == QStringLiteral("splash-screen")) {
      splashShot_ = true;
      QPointer<QWidget> splash = qobject_cast<QWidget*>(watched);
      // The show event comes before the splash has painted, so the shot waits for the next turn of
      // the event loop. The splash may be deleted or hidden by then, hence the guarded pointer and
      // the second check.
      QTimer::singleShot(0, this, [this, splash] {
        if (splash && splash->isVisible()) shot(QStringLiteral("main_road_splash"));
      });
    }
    return false;
  }

 private:
  // The start-up benchmark times the start to here, on the clock of the journal's records.
  void noteIntroPainted() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying to stay in 64 bits: 12 s and 345678901 ns give 12345678.
    const qint64 micros = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    QFile file(out_ + QStringLiteral("/intro-painted.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(QByteArray::number(micros));
    }
  }

  // Stopping the timer makes this the last word of the run; the app itself keeps running.
  void finish(const QString& result) {
    timer_.stop();
    QFile file(out_ + QStringLiteral("/result.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(result.toUtf8());
  }

  // A sanitized build runs a few times slower (TALVO_TEST_SLOWDOWN); the steps' limits are
  // written for the plain build.
  static int slowdown() {
    // Unset or not a number reads as 0 and is raised to 1. A factor of 3 turns a 30 s limit into
    // 90 s; the settling time is not scaled.
    static const int factor = std::max(1, qEnvironmentVariableIntValue("TALVO_TEST_SLOWDOWN"));
    return factor;
  }

  void poll() {
    // A step that lets the app run meanwhile (a mouse drag) does not start the next one.
    if (acting_ || next_ >= steps_.size()) return;
    // A desktop session focuses the window it opened; a bare X server leaves that to us, and
    // a window that never becomes active keeps the app out of its resumed state.
    if (QWidget* top = window(); top && top->isVisible() && !top->isActiveWindow()) {
      top->activateWindow();
    }
    RoadStep& step = steps_[next_];
    // The clock runs through the settling as well: a step with a 30 s limit that becomes ready
    // after 29.5 s would settle at 30.2 s and fails first.
    if (clock_.elapsed() > qint64(step.limitMs) * slowdown()) {
      // What the window showed when the step gave up, for the person reading the failure.
      shot(road_ + QStringLiteral("_failed"));
      finish(QStringLiteral("FAIL ") + step.name);
      return;
    }
    // Once `ready` has held it is not asked again, so `act` looks its widgets up afresh.
    if (!readySince_) {
      if (!step.ready()) return;
      readySince_ = true;
      settle_.start();
      return;
    }
    if (settle_.elapsed() < kSettleMs) return;
    readySince_ = false;
    acting_ = true;
    step.act();
    acting_ = false;
    ++next_;
    // Restarted after `act` returns, so the time a long action takes is not charged to the next
    // step.
    clock_.restart();
    if (next_ == steps_.size()) finish(QStringLiteral("OK"));
  }

  QPointer<QWidget> root_;
  QString road_;
  QString out_;
  QString suffix_;
  QString phase_;
  std::vector<RoadStep> steps_;
  // Index of the current step; equal to the number of steps once the road is done.
  size_t next_ = 0;
  // True while the current step is settling; `settle_` means something only then.
  bool readySince_ = false;
  bool acting_ = false;
  bool splashShot_ = false;
  bool introPainted_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer settle_;
};

std::vector<RoadStep> mainRoad(RoadDriver& d) { return signInRoad(d, QStringLiteral("main_road")); }

std::vector<RoadStep> editProfileRoad(RoadDriver& d) {
  // On from the home: the profile page, then its edit page with the study details loaded.
  std::vector<RoadStep> steps = mainRoad(d);
  // Each step waits for the very widget it then taps, so the tap has a target.
  steps.push_back({QStringLiteral("profile tab"), d.shown(QStringLiteral("app-bar-profile")),
                   [&d] { d.tapKey(QStringLiteral("app-bar-profile")); }});
  steps.push_back({QStringLiteral("profile page"), d.shown(QStringLiteral("profile-edit")),
                   [&d] { d.tapKey(QStringLiteral("profile-edit")); }});
  steps.push_back({QStringLiteral("edit page"), d.shown(QStringLiteral("edit-profile-year")),
                   [&d] { d.shot(QStringLiteral("edit_profile")); }});
  return steps;
}

// Takes no action: "OK" says the intro appeared and the settling time passed, while the event
// filter records its first paint.
std::vector<RoadStep> introRoad(RoadDriver& d) {
  return {{QStringLiteral("intro"), d.shown(QStringLiteral("welcome-screen")), [] {}}};
}

std::vector<RoadStep> failureRoad(RoadDriver& d) {
  return {{QStringLiteral("failure app"), d.shown(QStringLiteral("bootstrap-error-retry")),
           [&d] { d.shot(QStringLiteral("startup_failure")); }}};
}

// A start whose preferences were unreadable: the intro of a first run, with the notice.
std::vector<RoadStep> damagedPreferencesRoad(RoadDriver& d) {
  return {{QStringLiteral("intro with the notice"),
           [&d] {
             return d.visibleByKey(QStringLiteral("welcome-screen")) &&
                    d.visibleByKey(QStringLiteral("preferences-reset-notice"));
           },
           [&d] {
             if (QWidget* bar = d.visibleByKey(QStringLiteral("preferences-reset-notice"))) {
               if (auto* text = bar->findChild<QLabel*>()) {
                 d.note(QStringLiteral("notice ") + text->text());
               }
             }
             d.shot(QStringLiteral("damaged_preferences"));
           }}};
}

std::vector<RoadStep> updateRequiredRoad(RoadDriver& d) {
  return {{QStringLiteral("required prompt"),
           [&d] {
             QWidget* w = d.window();
             // The sign-in screen only has to exist behind the prompt, so its visibility is not
             // asked; the two buttons must be visible.
             return w && w->findChild<QWidget*>(QStringLiteral("login-screen")) &&
                    d.visibleByKey(QStringLiteral("update-now")) &&
                    d.visibleByKey(QStringLiteral("check-again"));
           },
           [&d] { d.shot(QStringLiteral("update_required_over_sign_in")); }}};
}

// The strings are the values `TALVO_TEST_DRIVER` accepts.
const StartupTestRoad kMainRoad{"main_road", mainRoad};
const StartupTestRoad kEditProfileRoad{"edit_profile", editProfileRoad};
const StartupTestRoad kFailureRoad{"failure", failureRoad};
const StartupTestRoad kIntroRoad{"intro", introRoad};
const StartupTestRoad kUpdateRequiredRoad{"update_required", updateRequiredRoad};
const StartupTestRoad kDamagedPreferencesRoad{"damaged_preferences", damagedPreferencesRoad};

}  // namespace

StartupTestRoad::StartupTestRoad(const char* name, RoadBuilder build) {
  // A name registered twice keeps the later builder.
  roads()[QString::fromLatin1(name)] = std::move(build);
}

QWidget* RoadDriver::visibleByKey(const QString& key) const {
  const std::vector<QWidget*> all = allVisibleByKey(key);
  return all.empty() ? nullptr : all.front();
}

std::vector<QWidget*> RoadDriver::allVisibleByKey(const QString& key) const {
  std::vector<QWidget*> found;
  QWidget* top = window();
  if (!top) return found;
  for (QWidget* widget : top->findChildren<QWidget*>(key)) {
    if (widget->isVisible()) found.push_back(widget);
  }
  return found;
}

// A missing widget is passed over quietly; the road then fails at the next step, whose page does
// not appear.
void RoadDriver::tapKey(const QString& key) const {
  if (QWidget* widget = visibleByKey(key)) vexa::ui::testing::tap(widget);
}

void RoadDriver::typeInto(const QString& key, const QString& text) const {
  QWidget* field = visibleByKey(key);
  // Searches below the named widget only, so `key` has to name a container of the text field.
  auto* input = field ? field->findChild<vexa::ui::TextField*>() : nullptr;
  if (input) vexa::ui::testing::typeText(input, text);
}

std::function<bool()> RoadDriver::shown(const QString& key) const {
  // The key is copied and the lookup runs anew at each call, so the condition can be made long
  // before the widget exists.
  return [this, key] { return visibleByKey(key) != nullptr; };
}

// Appends to a road that has already reached the home. The steps run after this returns, so they
// copy `prefix`, `shots` and `row`. Without a navigation rail the first step waits until its
// limit.
void toSubject(RoadDriver& d, std::vector<RoadStep>& steps, const QString& prefix, bool shots,
               int row) {
  // The shell's library destination: the rail's second entry in a wide window.
  steps.push_back({QStringLiteral("library"), d.shown(QStringLiteral("talvo-navigation-rail")),
                   [&d] {
                     auto* rail = qobject_cast<TalvoNavigationRail*>(
                         d.visibleByKey(QStringLiteral("talvo-navigation-rail")));
                     if (rail) vexa::ui::testing::tap(rail, rail->destinationRect(1).center());
                   }});
  steps.push_back({QStringLiteral("module list"), d.shown(QStringLiteral("library-module")),
                   [&d, prefix, shots] {
                     if (shots) d.shot(prefix + QStringLiteral("_library"));
                     d.tapKey(QStringLiteral("library-module"));
                   }});
  steps.push_back({QStringLiteral("module page"),
                   [&d, row] {
                     // Rows count from 0, so row 2 needs three visible rows before the index below
                     // is valid.
                     return int(d.allVisibleByKey(QStringLiteral("study-subject-row")).size()) > row;
                   },
                   [&d, prefix, shots, row] {
                     if (shots) d.shot(prefix + QStringLiteral("_module"));
                     vexa::ui::testing::tap(
                         d.allVisibleByKey(QStringLiteral("study-subject-row"))[size_t(row)]);
                   }});
}

QWidget* subjectBookCard(const RoadDriver& d, int bookId, const QString& key) {
  return cardById(d, QStringLiteral("subject-book-card"), "bookId", bookId, key);
}

QWidget* cardById(const RoadDriver& d, const QString& cardKey, const char* idProperty, int id,
                  const QString& key) {
  for (QWidget* card : d.allVisibleByKey(cardKey)) {
    // A card without the property reads as 0, so an id of 0 would match it.
    if (card->property(idProperty).toInt() != id) continue;
    if (key.isEmpty()) return card;
    for (QWidget* part : card->findChildren<QWidget*>(key)) {
      if (part->isVisible()) return part;
    }
    // The first visible card with the id decides: if it lacks the part, later cards are not tried.
    return nullptr;
  }
  return nullptr;
}

// Each screenshot is taken before the tap that leaves its page. A refused sign-in shows as a
// time-out of the "home" step.
std::vector<RoadStep> signInRoad(RoadDriver& d, const QString& prefix) {
  return {
      {QStringLiteral("intro"), d.shown(QStringLiteral("welcome-screen")),
       [&d, prefix] {
         d.shot(prefix + QStringLiteral("_intro"));
         d.tapKey(QStringLiteral("intro-skip"));
       }},
      {QStringLiteral("sign-in choice"), d.shown(QStringLiteral("login-screen")),
       [&d, prefix] {
         d.shot(prefix + QStringLiteral("_sign_in"));
         d.tapKey(QStringLiteral("auth-email"));
       }},
      {QStringLiteral("e-mail page"), d.shown(QStringLiteral("email-login-screen")),
       [&d, prefix] {
         d.shot(prefix + QStringLiteral("_email"));
         d.typeInto(QStringLiteral("email-field"), QStringLiteral("student@talvo.test"));
         d.typeInto(QStringLiteral("password-field"), QStringLiteral("Talvo-demo-2026"));
         d.tapKey(QStringLiteral("email-main"));
       }},
      {QStringLiteral("home"),
       [&d] {
         // The pushed e-mail page is popped once the sign-in completes.
         return d.visibleByKey(QStringLiteral("MainScreen")) &&
                !d.visibleByKey(QStringLiteral("email-login-screen"));
       },
       [&d, prefix] { d.shot(prefix + QStringLiteral("_home")); }},
  };
}

// Called before the app is run, so the event filter is in place when the splash shows. A name not
// in the table starts nothing, and no result file is written.
void startStartupTestDriver(QWidget* rootView) {
  const QString road = qEnvironmentVariable("TALVO_TEST_DRIVER");
  if (road.isEmpty() || !rootView) return;
  const auto found = roads().find(road);
  if (found == roads().end()) return;
  // Has no parent and is not deleted: the timer, the event filter and the steps use it for as long
  // as the process lives.
  auto* driver = new Driver(rootView, road, qEnvironmentVariable("TALVO_TEST_OUT"),
                            qEnvironmentVariable("TALVO_TEST_SUFFIX", QStringLiteral("en")),
                            qEnvironmentVariable("TALVO_TEST_PHASE"));
  driver->run(found->second);
}

}  // namespace talvo::testing
