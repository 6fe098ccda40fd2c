// One student's book on two devices (two homes), in runs of the real program
// (TALVO_TEST_PHASE), each noting what it saw as "key=value" lines in notes.txt:
//   "first"   signs in, opens the free book, writes a stroke, waits until the server has it,
//             leaves and downloads the book for offline study;
//   "signin"  signs in, opens the book, tells what it opened with, writes a stroke at
//             another place, waits until the server has it and leaves;
//   "again"   (signed in) opens the book, tells what it opened with and whether a conflict
//             waits, writes a stroke, waits until the server has it and leaves;
//   "look"    (signed in) opens the book and tells what it opened with;
//   "review"  (signed in) opens the book, waits for the conflict, opens its review, tells
//             whether it stayed open, keeps this device's notes and waits for the server;
//   "slow"    signs in and opens the book, however long its file takes to come.
// Screenshots "devices_<phase>_<step>_<lang>.png".

#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "editor/editor.h"
#include "editor/sync_conflict_action.h"
#include "model/tool_preferences.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/testing/ui_test_support.h"

#include <QPushButton>

namespace talvo::testing {
namespace {

using quillary_vexa::QuillaryTool;

constexpr int kDevicesBook = 1;  // the demo's free book
constexpr int kDevicesOpenLimitMs = 60000;
constexpr int kDevicesSlowOpenLimitMs = 240000;

class Devices {
 public:
  explicit Devices(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    phase_ = d_.phase();
    std::vector<RoadStep> steps;
    if (phase_ == QLatin1String("first") || phase_ == QLatin1String("signin") ||
        phase_ == QLatin1String("slow"))
      steps = signInRoad(d_, name(QStringLiteral("sign_in")));
    else
      steps.push_back({QStringLiteral("home"), d_.shown(QStringLiteral("MainScreen")), [] {},
                       kDevicesOpenLimitMs});
    toTheBook(steps);
    const bool slow = phase_ == QLatin1String("slow");
    steps.push_back({QStringLiteral("reader"), [this] { return readerReady(d_.window()); },
                     [this] {
                       // The opening's sync pass runs shortly after the page shows.
                       pump(3000);
                       pumpUntil([this] { return !shownReaderSyncing(d_.window()); }, 20000);
                       d_.shot(name(QStringLiteral("reader")));
                       d_.note(
                           key(QStringLiteral("opened_marks=%1")).arg(pageOneMarks(d_.window())));
                     },
                     slow ? kDevicesSlowOpenLimitMs : kDevicesOpenLimitMs});
    if (phase_ == QLatin1String("review")) {
      reviewSteps(steps);
    } else if (phase_ != QLatin1String("look") && !slow) {
      conflictSteps(steps);
      const double row = phase_ == QLatin1String("first")    ? 0.3
                         : phase_ == QLatin1String("signin") ? 0.5
                                                             : 0.7;
      strokeSteps(steps, row);
    }
    steps.push_back({QStringLiteral("leaving"), [this] { return readerReady(d_.window()); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-back")); }});
    steps.push_back(
        {QStringLiteral("left"),
         [this] { return !readerExists() && bookCard(QStringLiteral("subject-book-main")); },
         [] {}});
    if (phase_ == QLatin1String("first")) {
      steps.push_back(
          {QStringLiteral("download"),
           [this] { return bookCard(QStringLiteral("subject-book-download")) != nullptr; },
           [this] { vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-download"))); }});
      steps.push_back({QStringLiteral("downloaded"),
                       [this] { return bookCard(QStringLiteral("subject-book-ready")) != nullptr; },
                       [this] { d_.shot(name(QStringLiteral("downloaded"))); },
                       kDevicesOpenLimitMs});
    }
    return steps;
  }

 private:
  QString name(const QString& step) const {
    return QStringLiteral("devices_") + phase_ + QLatin1Char('_') + step;
  }
  QString key(const QString& line) const { return phase_ + QLatin1Char('_') + line; }

  bool readerExists() const {
    QWidget* top = d_.window();
    return top && top->findChild<QWidget*>(QStringLiteral("TalvoQuillaryScreen")) != nullptr;
  }
  QWidget* bookCard(const QString& part) const { return subjectBookCard(d_, kDevicesBook, part); }

  void toTheBook(std::vector<RoadStep>& steps) {
    toSubject(d_, steps, name(QStringLiteral("to")), false);
    steps.push_back(
        {QStringLiteral("subject page"),
         [this] { return bookCard(QStringLiteral("subject-book-main")) != nullptr; },
         [this] { vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-main"))); }});
  }

  bool penReady() const {
    quillary_vexa::QuillaryEditor* shown = shownEditor(d_.window());
    quillary_vexa::WindowsQuillaryView* page = shownPageView(d_.window());
    return shown && shown->toolPreferences().tool() == QuillaryTool::pen &&
           !shown->toolPreferences().toggling() && page && page->surface() &&
           page->surface()->inputs().drawingEnabled && !page->surface()->inputs().blocked &&
           readerReady(d_.window());
  }

  // Whether the reader's status offers the conflict review, as the notes sheet shows it.
  void conflictSteps(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("notes sheet"), [this] { return readerReady(d_.window()); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-notes-sync")); }});
    steps.push_back(
        {QStringLiteral("status"), d_.shown(QStringLiteral("quillaryStatusView")), [this] {
           d_.shot(name(QStringLiteral("status")));
           const bool conflict =
               d_.visibleByKey(QStringLiteral("quillarySyncConflictAction")) != nullptr;
           d_.note(key(QStringLiteral("conflict=%1")).arg(conflict ? 1 : 0));
           d_.tapKey(QStringLiteral("quillary-panel-close"));
         }});
    steps.push_back({QStringLiteral("sheet closed"),
                     [this] { return !d_.visibleByKey(QStringLiteral("quillary-panel-close")); },
                     [] {}});
  }

  // One pen stroke across page 1 at `row` (a fraction of the page), then the wait for the server.
  void strokeSteps(std::vector<RoadStep>& steps, double row) {
    steps.push_back({QStringLiteral("pen picked"), [this] { return readerReady(d_.window()); },
                     [this] { d_.tapKey(QStringLiteral("quillary-tool-pen")); }});
    steps.push_back({QStringLiteral("stroke"), [this] { return penReady(); },
                     [this, row] {
                       before_ = shownRevision(d_.window());
                       // On a loaded machine a stroke is now and then dropped; a student would
                       // draw it again.
                       for (int attempt = 0; attempt < 3 && shownRevision(d_.window()) <= before_;
                            ++attempt) {
                         pump(attempt > 0 ? 700 : 300);
                         dragOnPageOne(d_.window(), {0.25, row}, {0.7, row + 0.04}, 16);
                         pumpUntil([this] { return shownRevision(d_.window()) > before_; }, 5000);
                       }
                     }});
    steps.push_back(
        {QStringLiteral("stroke synced"),
         [this] { return shownRevision(d_.window()) > before_ && shownReaderSynced(d_.window()); },
         [this] {
           d_.shot(name(QStringLiteral("written")));
           d_.note(key(QStringLiteral("written_marks=%1")).arg(pageOneMarks(d_.window())));
         },
         kDevicesOpenLimitMs});
  }

  // The notes sheet's own button: the status banner's lies under the sheet's barrier.
  QWidget* conflictButton() const {
    const std::vector<QWidget*> shown =
        d_.allVisibleByKey(QStringLiteral("quillary-sync-conflict-button"));
    return shown.empty() ? nullptr : shown.back();
  }
  QWidget* reviewDialog() const {
    return d_.visibleByKey(QStringLiteral("quillary-conflict-review"));
  }

  // The conflict's review opens, stays, and keeps this device's notes.
  void reviewSteps(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("notes sheet"), [this] { return readerReady(d_.window()); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-notes-sync")); }});
    steps.push_back({QStringLiteral("conflict offered"),
                     [this] { return conflictButton() != nullptr; },
                     [this] {
                       d_.shot(name(QStringLiteral("conflict")));
                       vexa::ui::testing::tap(conflictButton());
                     },
                     kDevicesOpenLimitMs});
    steps.push_back({QStringLiteral("review open"), [this] { return reviewDialog() != nullptr; },
                     [this] {
                       // A review that fails, and anything that rebuilds the reader's status, once
                       // closed it within a fraction of a second.
                       pump(1500);
                       d_.note(key(QStringLiteral("stayed=%1")).arg(reviewDialog() ? 1 : 0));
                       d_.shot(name(QStringLiteral("review")));
                     }});
    steps.push_back({QStringLiteral("choice offered"),
                     [this] {
                       auto* keep = qobject_cast<QPushButton*>(
                           d_.visibleByKey(QStringLiteral("quillary-conflict-keep-local")));
                       return keep && keep->isEnabled();
                     },
                     [this] { d_.tapKey(QStringLiteral("quillary-conflict-keep-local")); },
                     kDevicesOpenLimitMs});
    steps.push_back({QStringLiteral("resolved"),
                     [this] { return !reviewDialog() && shownReaderSynced(d_.window()); },
                     [this] {
                       d_.shot(name(QStringLiteral("resolved")));
                       d_.note(
                           key(QStringLiteral("resolved_marks=%1")).arg(pageOneMarks(d_.window())));
                       if (d_.visibleByKey(QStringLiteral("quillary-panel-close")))
                         d_.tapKey(QStringLiteral("quillary-panel-close"));
                     },
                     kDevicesOpenLimitMs});
    steps.push_back({QStringLiteral("sheet closed"),
                     [this] { return !d_.visibleByKey(QStringLiteral("quillary-panel-close")); },
                     [] {}});
  }

  RoadDriver& d_;
  QString phase_;
  int64_t before_ = 0;
};

const StartupTestRoad kDevices{"devices", roadSteps<Devices>};

}  // namespace
}  // namespace talvo::testing
