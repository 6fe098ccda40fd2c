// One life of the program between two kills (road "kill"): sign in when the kept session is
// gone, browse to the free book, reopen it (noting what the page shows), draw pen strokes, let
// a sync pass run, leave (the screen saves), and download the book for offline use; at the
// home it first lists the offline books and opens each when asked to. The test kills the
// process at random moments, so everything it later checks against is written to
// "acks.txt" in the output folder and flushed to disk before the road goes on:
//   phase=<name>     the part of the road now under way (the test kills inside one)
//   made=<n>         a stroke is about to be drawn: the page may show n marks from now on
//   saved=<n>        the engine reported the page's n marks saved
//   reopened=<n>     the reopened book shows n marks; objects=1 when on the object store
//   sync=<state>     "ready", "failed <code>" or "conflict" once the reader's sync opened
//   synced=<n>       a sync pass ended with the notes on the server
//   downloaded=1     the subject page shows the offline copy as ready
//   offline=<ids>    the offline books page lists these books; opened=<id> each that opened
//   removed=<id>     an offline copy removed so that the download can run again
//   root=<sha256>    the final run: the engine's notes root once synced
// TALVO_TEST_PHASE names what the test means to kill in ("startup", "browse", "drawing",
// "save", "sync", "download") or "final" for the last, unkilled run; TALVO_KILL_OFFLINE=1
// asks for the offline books check.

#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "controller/controller.h"
#include "controller/object_checkpoint.h"
#include "design_system/talvo_adaptive_scaffold.h"
#include "editor/editor.h"
#include "model/tool_preferences.h"
#include "screens/pdf_viewer/talvo_quillary_screen.h"
#include "screens/pdf_viewer/talvo_quillary_screen_state.h"
#include "utils/error_reporting.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/testing/ui_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <memory>

namespace talvo::testing {
namespace {

using quillary_vexa::QuillaryEditor;
using quillary_vexa::QuillaryTool;
using quillary_vexa::WindowsQuillaryView;

constexpr int kKillBookId = 1;  // the demo's free book, kept as objects by the test's server
constexpr int kKillOpenLimitMs = 90000;

// A line appended to acks.txt and on disk before this returns: a kill right after must not
// lose what the road already acknowledged.
void acknowledge(const QString& line) {
  const QByteArray path = (qEnvironmentVariable("TALVO_TEST_OUT") + QStringLiteral("/acks.txt")).toLocal8Bit();
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const QByteArray bytes = (line + u'\n').toUtf8();
  ssize_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n <= 0) break;
    written += n;
  }
  ::fsync(fd);
  ::close(fd);
}

QWidget* anywhereByKey(const QString& key) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (top->objectName() == key) return top;
    for (QWidget* found : top->findChildren<QWidget*>(key)) {
      if (found->isVisible()) return found;
    }
  }
  return nullptr;
}

class KillRoad {
 public:
  explicit KillRoad(RoadDriver& d)
      : d_(d), target_(d.phase()), offlineCheck_(qEnvironmentVariable("TALVO_KILL_OFFLINE") == "1") {}

  std::vector<RoadStep> steps() {
    std::vector<RoadStep> steps;
    signIn(steps);
    if (offlineCheck_ || target_ == QLatin1String("download") || final()) offlineBooks(steps);
    toTheBook(steps);
    reader(steps);
    download(steps);
    return steps;
  }

 private:
  bool final() const { return target_ == QLatin1String("final"); }
  // A run to be killed while downloading removes the listed copy first.
  bool removing() const { return listed_ > 0 && target_ == QLatin1String("download"); }
  // Taps `key` wherever it shows (sheets and dialogs are windows of their own) while removing.
  RoadStep tapWhileRemoving(const QString& name, const QString& key) {
    return {name, [this, key] { return !removing() || anywhereByKey(key); },
            [this, key] {
              if (removing()) vexa::ui::testing::tap(anywhereByKey(key));
            }};
  }

  static void phase(const char* name) { acknowledge(QStringLiteral("phase=") + QLatin1String(name)); }

  bool home() const {
    return d_.visibleByKey(QStringLiteral("MainScreen")) &&
           !d_.visibleByKey(QStringLiteral("email-login-screen"));
  }

  // The e-mail sign-in, each step passed over once the kept session has brought the home.
  void signIn(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("started"),
                     [this] {
                       return home() || d_.visibleByKey(QStringLiteral("welcome-screen")) ||
                              d_.visibleByKey(QStringLiteral("login-screen"));
                     },
                     [this] {
                       phase("browse");
                       if (!home()) d_.tapKey(QStringLiteral("intro-skip"));
                     },
                     kKillOpenLimitMs});
    steps.push_back({QStringLiteral("sign-in choice"),
                     [this] {
                       return home() || d_.visibleByKey(QStringLiteral("login-screen")) ||
                              d_.visibleByKey(QStringLiteral("email-login-screen"));
                     },
                     [this] {
                       if (d_.visibleByKey(QStringLiteral("login-screen")) &&
                           !d_.visibleByKey(QStringLiteral("email-login-screen")))
                         d_.tapKey(QStringLiteral("auth-email"));
                     }});
    steps.push_back({QStringLiteral("e-mail page"),
                     [this] { return home() || d_.visibleByKey(QStringLiteral("email-login-screen")); },
                     [this] {
                       if (home()) return;
                       d_.typeInto(QStringLiteral("email-field"), QStringLiteral("student@talvo.test"));
                       d_.typeInto(QStringLiteral("password-field"), QStringLiteral("Talvo-demo-2026"));
                       d_.tapKey(QStringLiteral("email-main"));
                     }});
    steps.push_back({QStringLiteral("home"), [this] { return home(); }, [] {}, kKillOpenLimitMs});
  }

  // Home → downloads → the offline books page: what it lists, each opened; on a run that is to
  // be killed while downloading, the copy is removed so that the download runs again.
  void offlineBooks(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("downloads tile"), d_.shown(QStringLiteral("home-downloads-tile")),
                     [this] { tapInView(d_.visibleByKey(QStringLiteral("home-downloads-tile"))); }});
    steps.push_back({QStringLiteral("offline books"),
                     [this] {
                       return !d_.visibleByKey(QStringLiteral("offline-books-loading")) &&
                              (d_.visibleByKey(QStringLiteral("offline-books-empty")) ||
                               d_.visibleByKey(QStringLiteral("offline-books-error")) ||
                               d_.visibleByKey(QStringLiteral("offline-card-open")));
                     },
                     [this] {
                       QStringList ids;
                       for (QWidget* card : cards()) ids << card->objectName().mid(13);
                       if (d_.visibleByKey(QStringLiteral("offline-books-error"))) ids << QStringLiteral("error");
                       acknowledge(QStringLiteral("offline=") + ids.join(u','));
                       listed_ = cards().size();
                       if (listed_ > 0) tapOpen(0);
                     },
                     kKillOpenLimitMs});
    // Each listed book opens (one demo book is downloaded at most; a second would be one more
    // round of these two steps).
    steps.push_back({QStringLiteral("offline book opened"),
                     [this] { return listed_ == 0 || readerReady(); },
                     [this] {
                       if (listed_ == 0) return;
                       acknowledge(QStringLiteral("opened=%1").arg(kKillBookId));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     kKillOpenLimitMs});
    steps.push_back({QStringLiteral("offline books again"),
                     [this] { return listed_ == 0 || (!readerExists() && !cards().empty()); },
                     [this] {
                       if (removing()) d_.tapKey(QStringLiteral("offline-card-menu"));
                     },
                     kKillOpenLimitMs});
    steps.push_back(tapWhileRemoving(QStringLiteral("remove entry"), QStringLiteral("offline-card-remove")));
    steps.push_back(tapWhileRemoving(QStringLiteral("confirm removal"), QStringLiteral("talvo-dialog-confirm")));
    steps.push_back({QStringLiteral("removed"),
                     [this] { return !removing() || cards().empty(); },
                     [this] {
                       if (removing()) acknowledge(QStringLiteral("removed=%1").arg(kKillBookId));
                       d_.tapKey(QStringLiteral("talvo-page-back"));
                     }});
    steps.push_back({QStringLiteral("home again"), [this] { return home(); }, [] {}});
  }

  std::vector<QWidget*> cards() const {
    std::vector<QWidget*> found;
    for (QWidget* card : d_.allVisibleByKey(QStringLiteral("offline-card-%1").arg(kKillBookId))) found.push_back(card);
    return found;
  }

  void tapOpen(size_t index) {
    const std::vector<QWidget*> all = cards();
    if (index >= all.size()) return;
    for (QWidget* open : all[index]->findChildren<QWidget*>(QStringLiteral("offline-card-open"))) {
      if (open->isVisible()) tapInView(open);
    }
  }

  void toTheBook(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("library"), d_.shown(QStringLiteral("talvo-navigation-rail")), [this] {
                       auto* rail = qobject_cast<TalvoNavigationRail*>(
                           d_.visibleByKey(QStringLiteral("talvo-navigation-rail")));
                       if (rail) vexa::ui::testing::tap(rail, rail->destinationRect(1).center());
                     }});
    steps.push_back({QStringLiteral("module list"), d_.shown(QStringLiteral("library-module")),
                     [this] { d_.tapKey(QStringLiteral("library-module")); }, kKillOpenLimitMs});
    steps.push_back({QStringLiteral("module page"), d_.shown(QStringLiteral("study-subject-row")),
                     [this] { d_.tapKey(QStringLiteral("study-subject-row")); }, kKillOpenLimitMs});
    steps.push_back({QStringLiteral("subject page"),
                     [this] { return bookCard(QStringLiteral("subject-book-main")) != nullptr; },
                     [this] {
                       phase("open");
                       opening_.start();
                       vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-main")));
                     },
                     kKillOpenLimitMs});
  }

  void reader(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("reopened"),
                     [this] {
                       if (!readerReady()) return false;
                       if (openedMs_ < 0) openedMs_ = opening_.elapsed();
                       return true;
                     },
                     [this] {
                       TalvoQuillaryScreen* shown = screen();
                       acknowledge(QStringLiteral("open_ms=%1").arg(openedMs_));
                       acknowledge(QStringLiteral("reopened=%1").arg(marks()));
                       if (shown && shown->state()._objects) acknowledge(QStringLiteral("objects=1"));
                     },
                     kKillOpenLimitMs});
    steps.push_back({QStringLiteral("sync opened"),
                     [this] {
                       TalvoQuillaryScreen* shown = screen();
                       if (!shown) return false;
                       const auto& s = shown->state();
                       return s._syncReady || s._syncFailed || s._conflictPending;
                     },
                     [this] {
                       const auto& s = screen()->state();
                       acknowledge(s._conflictPending ? QStringLiteral("sync=conflict")
                                   : s._syncReady    ? QStringLiteral("sync=ready")
                                                     : QStringLiteral("sync=failed"));
                       d_.tapKey(QStringLiteral("quillary-tool-pen"));
                     },
                     kKillOpenLimitMs});
    // More strokes where the test means to kill while drawing; one otherwise.
    const int strokes = target_ == QLatin1String("drawing") ? 4 : 1;
    for (int i = 0; i < strokes; ++i) stroke(steps);
    steps.push_back({QStringLiteral("sync pass"),
                     [this] {
                       // Marked the moment the pass is seen, not after the step's settling.
                       if (syncing() && !syncMarked_) {
                         syncMarked_ = true;
                         phase("sync");
                       }
                       return !drawn_ || syncing() || synced();
                     },
                     [this] {
                       if (drawn_ && !syncMarked_) phase("sync");
                     },
                     20000});
    steps.push_back({QStringLiteral("synced"), [this] { return !drawn_ || synced(); },
                     [this] {
                       if (drawn_) acknowledge(QStringLiteral("synced=%1").arg(marks()));
                       if (final()) noteRoot();
                     },
                     kKillOpenLimitMs});
    steps.push_back({QStringLiteral("root"), [this] { return !final() || !root_->isEmpty(); },
                     [this] {
                       if (final()) acknowledge(QStringLiteral("root=") + *root_);
                       phase("save");
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     }});
    steps.push_back({QStringLiteral("left"),
                     [this] { return !readerExists() && bookCard(QStringLiteral("subject-book-main")); },
                     [this] { phase("browse"); }, kKillOpenLimitMs});
  }

  void stroke(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("stroke"),
                     [this] { return toolIs(QuillaryTool::pen) && readerReady() && savedNow(); },
                     [this] {
                       before_ = revision();
                       const int shown = marks();
                       acknowledge(QStringLiteral("made=%1").arg(shown + 1));
                       phase("drawing");
                       // Each stroke on a line of its own, so that the page stays readable.
                       const double y = 0.1 + 0.8 * double((shown * 7) % 41) / 41.0;
                       for (int attempt = 0; attempt < 3 && revision() <= before_; ++attempt) {
                         if (attempt > 0) {
                           d_.tapKey(QStringLiteral("quillary-tool-hand"));
                           pumpUntil([this] { return toolIs(QuillaryTool::hand); }, 5000);
                           d_.tapKey(QStringLiteral("quillary-tool-pen"));
                           pumpUntil([this] { return toolIs(QuillaryTool::pen) && readerReady(); }, 5000);
                           pump(500);
                         }
                         drag({0.2, y}, {0.75, y + 0.015});
                         pumpUntil([this] { return revision() > before_; }, 5000);
                       }
                       // The page now and then takes no stroke at all on a loaded machine (see
                       // the notes); the road goes on, and the test counts it.
                       dropped_ = revision() <= before_;
                       if (dropped_) acknowledge(QStringLiteral("dropped=1"));
                       drawn_ = drawn_ || !dropped_;
                     }});
    steps.push_back({QStringLiteral("stroke saved"),
                     [this] { return dropped_ || (revision() > before_ && readerReady() && savedNow()); },
                     [this] {
                       if (!dropped_) acknowledge(QStringLiteral("saved=%1").arg(marks()));
                       phase("browse");
                     },
                     20000});
  }

  void download(std::vector<RoadStep>& steps) {
    steps.push_back({QStringLiteral("download"),
                     [this] {
                       return bookCard(QStringLiteral("subject-book-download")) ||
                              bookCard(QStringLiteral("subject-book-ready"));
                     },
                     [this] {
                       if (QWidget* button = bookCard(QStringLiteral("subject-book-download"))) {
                         phase("download");
                         vexa::ui::testing::tap(button);
                       }
                     },
                     kKillOpenLimitMs});
    steps.push_back({QStringLiteral("downloaded"),
                     [this] { return bookCard(QStringLiteral("subject-book-ready")) != nullptr; },
                     [this] {
                       acknowledge(QStringLiteral("downloaded=1"));
                       phase("done");
                     },
                     kKillOpenLimitMs});
  }

  // --- the reader --------------------------------------------------------------------------

  TalvoQuillaryScreen* screen() const {
    QWidget* top = d_.window();
    if (!top) return nullptr;
    for (QWidget* widget : top->findChildren<QWidget*>(QStringLiteral("TalvoQuillaryScreen"))) {
      if (auto* found = dynamic_cast<TalvoQuillaryScreen*>(widget)) return found;
    }
    return nullptr;
  }

  bool readerExists() const { return screen() != nullptr; }

  QuillaryEditor* editor() const { return shownEditor(d_.window()); }
  WindowsQuillaryView* view() const { return shownPageView(d_.window()); }
  int64_t revision() const { return shownRevision(d_.window()); }

  bool savedNow() const {
    QuillaryEditor* shown = editor();
    return shown && shown->controller() && shown->controller()->value().saveState == QLatin1String("saved");
  }

  bool readerReady() const { return talvo::testing::readerReady(d_.window()); }
  int marks() const { return pageOneMarks(d_.window()); }

  bool toolIs(QuillaryTool tool) const {
    QuillaryEditor* shown = editor();
    WindowsQuillaryView* page = view();
    return shown && shown->toolPreferences().tool() == tool && !shown->toolPreferences().toggling() &&
           (tool == QuillaryTool::hand || (page && page->surface() && page->surface()->inputs().drawingEnabled &&
                                           !page->surface()->inputs().blocked));
  }

  bool syncing() const { return shownReaderSyncing(d_.window()); }
  bool synced() const { return shownReaderSynced(d_.window()); }

  // The engine's notes root, taken from a checkpoint.
  void noteRoot() {
    QuillaryEditor* shown = editor();
    if (!shown || !shown->controller()) return;
    detach(
        [](QPointer<QuillaryEditor> editor, std::shared_ptr<QString> out) -> QCoro::Task<void> {
          if (!editor || !editor->controller()) co_return;
          QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = editor->controller()->checkpoint();
          const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
          const auto objects = checkpoint.objectCheckpoint();
          *out = objects ? objects->root.sha256 : QStringLiteral("none");
        }(QPointer<QuillaryEditor>(shown), root_),
        QStringLiteral("kill road root"));
  }

  void drag(QPointF from, QPointF to) { dragOnPageOne(d_.window(), from, to, 12); }

  QWidget* bookCard(const QString& key) const {
    for (QWidget* card : d_.allVisibleByKey(QStringLiteral("subject-book-card"))) {
      if (card->property("bookId").toInt() != kKillBookId) continue;
      for (QWidget* part : card->findChildren<QWidget*>(key)) {
        if (part->isVisible()) return part;
      }
      return nullptr;
    }
    return nullptr;
  }

  RoadDriver& d_;
  const QString target_;
  const bool offlineCheck_;
  size_t listed_ = 0;
  QElapsedTimer opening_;
  qint64 openedMs_ = -1;
  bool syncMarked_ = false;
  bool dropped_ = false;  // the last stroke was not taken
  bool drawn_ = false;    // a stroke of this run reached the engine
  int64_t before_ = 0;
  std::shared_ptr<QString> root_ = std::make_shared<QString>();
};

const StartupTestRoad kKill{"kill", roadSteps<KillRoad>};

}  // namespace
}  // namespace talvo::testing
