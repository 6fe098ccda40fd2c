// A student's day through the real screens, in three runs of the program (TALVO_TEST_PHASE):
// "online" signs in, walks library → module → subject → the free book, marks it up, leaves,
// reopens it, and downloads it for offline use; "offline" (the server stopped) opens the
// offline copy from the offline books page; "back" (the server running again) opens the book
// from the subject page, where its notes sync ("back_workbook" then writes on the workbook).
// A run of its own, "strokes", writes many short pen strokes on the free book, leaves, reopens
// it, and writes quick ones; "strokes_many" then writes many more (2,500 in all), places eight
// phone photos and waits for the sync, and "strokes_restart" opens the book again after a
// restart. "study" signs in and adds a stroke the server gets, "again" does so signed in
// already, and "full" adds one on a device whose notes folder has no room and leaves the book.
// The free book keeps its notes as objects; the workbook is written on as whole archives in
// "online" and promoted to objects when "back_workbook" opens it again. Screenshots
// "journey_<step>_<lang>.png"; the counts a later check needs go to notes.txt as "key=value"
// lines.

#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "design_system/talvo_form_text.h"

#include "controller/controller.h"
#include "editor/editor.h"
#include "localization/translate.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "platform/quillary/quillary_error_messages.h"
#include "platform/quillary/talvo_legacy_import.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "utils/shared_task.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/scene_text.h"
#include "windows/stroke_input.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/text_draft.h"
#include "windows/text_editor.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <optional>

namespace talvo::testing {
namespace {

using quillary_vexa::QuillaryEditor;
using quillary_vexa::QuillaryTool;
using quillary_vexa::WindowsQuillaryView;

constexpr int kBookId = 1;      // the demo's free book, "Organic Chemistry Notes"
constexpr int kWorkbookId = 2;  // "Organic Reactions Workbook", bought, first on whole archives
constexpr int kOpenLimitMs = 60000;
// The "strokes" run: short pen strokes 150 ms apart, then quick ones 20 ms apart.
constexpr int kSlowStrokes = 300;
constexpr int kQuickStrokes = 60;
// Then many more at a writer's pace, 2,500 strokes in all, and eight photos of about 3 MB.
constexpr int kManyStrokes = 2500 - kSlowStrokes - kQuickStrokes;
constexpr int kPhotos = 8;

class Journey {
 public:
  explicit Journey(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    const QString phase = d_.phase();
    if (phase == QLatin1String("offline")) return offlineSteps();
    if (phase == QLatin1String("back")) return backSteps(false);
    if (phase == QLatin1String("back_workbook")) return backSteps(true);
    if (phase == QLatin1String("study")) return studySteps();
    if (phase == QLatin1String("again")) return againSteps();
    if (phase == QLatin1String("full")) return fullSteps();
    if (phase == QLatin1String("fullstay")) return fullStaySteps();
    if (phase == QLatin1String("strokes")) return strokeSteps(false);
    if (phase == QLatin1String("strokes_many")) return strokeSteps(true);
    if (phase == QLatin1String("strokes_restart")) return strokeRestartSteps();
    return onlineSteps();
  }

 private:
  QuillaryEditor* editor() const { return shownEditor(d_.window()); }

  // The reader's page is gone once leaving has finished (it saves first).
  bool readerExists() const {
    QWidget* top = d_.window();
    return top && top->findChild<QWidget*>(QStringLiteral("TalvoQuillaryScreen")) != nullptr;
  }

  WindowsQuillaryView* view() const { return shownPageView(d_.window()); }
  bool readerReady() const { return talvo::testing::readerReady(d_.window()); }
  int64_t revision() const { return shownRevision(d_.window()); }
  int marks() const { return pageOneMarks(d_.window()); }
  QPointF onPage(QPointF fraction) const { return onPageOne(d_.window(), fraction); }
  void mouse(QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
    mouseOnSurface(d_.window(), type, point, buttons);
  }

  // A mouse drag across page 1, as a pen would draw.
  void drag(QPointF from, QPointF to) { dragOnPageOne(d_.window(), from, to, 16); }

  void click(QPointF at) {
    mouse(QEvent::MouseButtonPress, onPage(at), Qt::LeftButton);
    pump(30);
    mouse(QEvent::MouseButtonRelease, onPage(at), Qt::NoButton);
  }

  // The tool is chosen and the page takes a stroke: while the engine still applies the tool
  // (or any drawing command), the page ignores a press, as a student sees by the page not
  // drawing yet.
  bool toolIs(QuillaryTool tool) const {
    QuillaryEditor* shown = editor();
    WindowsQuillaryView* page = view();
    return shown && shown->toolPreferences().tool() == tool &&
           !shown->toolPreferences().toggling() &&
           (tool == QuillaryTool::hand ||
            (page && page->surface() && page->surface()->inputs().drawingEnabled &&
             !page->surface()->inputs().blocked));
  }

  // The book's card on the subject page, or its part named `key`.
  QWidget* bookCard(const QString& key = {}) const { return subjectBookCard(d_, kBookId, key); }

  // Home → library → the first module → its first subject → the book, opened in the reader.
  void toTheBook(std::vector<RoadStep>& steps, const QString& prefix, bool shots) {
    toSubject(d_, steps, prefix, shots);
    steps.push_back({QStringLiteral("subject page"),
                     [this] { return bookCard(QStringLiteral("subject-book-main")) != nullptr; },
                     [this, prefix, shots] {
                       if (shots) d_.shot(prefix + QStringLiteral("_subject"));
                       vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-main")));
                     }});
  }

  // Picks `tool` from the dock, drags across page 1 from `from` to `to` (fractions of the page),
  // and once the engine took the mark runs `after`.
  void drawSteps(std::vector<RoadStep>& steps, const QString& name, QuillaryTool tool,
                 const QString& key, QPointF from, QPointF to, std::function<void()> after) {
    steps.push_back({name + QStringLiteral(" picked"), [this] { return readerReady(); },
                     [this, key, tool] {
                       if (!toolIs(tool)) d_.tapKey(key);
                     }});
    steps.push_back({name, [this, tool] { return toolIs(tool) && readerReady(); },
                     [this, name, tool, key, from, to] {
                       before_ = revision();
                       // On a loaded machine a stroke is now and then dropped; a student would
                       // pick the tool again and draw it again.
                       for (int attempt = 0; attempt < 3 && revision() <= before_; ++attempt) {
                         if (attempt > 0) {
                           d_.note(QStringLiteral("redrawn=") + name);
                           d_.tapKey(QStringLiteral("quillary-tool-hand"));
                           pumpUntil([this] { return toolIs(QuillaryTool::hand); }, 5000);
                           d_.tapKey(key);
                           pumpUntil([this, tool] { return toolIs(tool) && readerReady(); }, 5000);
                           pump(700);
                         }
                         drag(from, to);
                         pumpUntil([this] { return revision() > before_; }, 5000);
                       }
                     }});
    steps.push_back({name + QStringLiteral(" drawn"), [this] { return revision() > before_; },
                     std::move(after)});
  }

  std::vector<RoadStep> onlineSteps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("journey"));
    toTheBook(steps, QStringLiteral("journey"), true);
    steps.push_back({QStringLiteral("reader"), [this] { return readerReady(); },
                     [this] {
                       d_.shot(QStringLiteral("journey_reader"));
                       d_.note(QStringLiteral("opened_marks=%1").arg(marks()));
                     },
                     kOpenLimitMs});
    drawSteps(steps, QStringLiteral("pen"), QuillaryTool::pen, QStringLiteral("quillary-tool-pen"),
              {0.25, 0.42}, {0.7, 0.48}, [this] { d_.shot(QStringLiteral("journey_pen")); });
    // The highlighter over the book's first line of text.
    drawSteps(steps, QStringLiteral("highlighter"), QuillaryTool::marker,
              QStringLiteral("quillary-tool-marker"), {0.115, 0.083}, {0.52, 0.083},
              [this] { d_.shot(QStringLiteral("journey_highlight")); });
    steps.push_back({QStringLiteral("sticky note menu"), [this] { return readerReady(); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-insert")); }});
    steps.push_back({QStringLiteral("sticky note entry"),
                     d_.shown(QStringLiteral("quillary-insert-2")),
                     [this] { d_.tapKey(QStringLiteral("quillary-insert-2")); }});
    steps.push_back({QStringLiteral("sticky paper"),
                     d_.shown(QStringLiteral("quillary-sticky-confirm")), [this] {
                       before_ = revision();
                       d_.tapKey(QStringLiteral("quillary-sticky-confirm"));
                     }});
    // The new sticky note is selected; its "Edit text" opens a text draft inside it.
    steps.push_back({QStringLiteral("sticky note"),
                     [this] {
                       return revision() > before_ &&
                              !d_.visibleByKey(QStringLiteral("quillary-sticky-paper-picker")) &&
                              d_.visibleByKey(QStringLiteral("selection-action-editText"));
                     },
                     [this] {
                       d_.shot(QStringLiteral("journey_sticky"));
                       d_.tapKey(QStringLiteral("selection-action-editText"));
                     }});
    steps.push_back({QStringLiteral("text draft"), [this] { return draftText().has_value(); },
                     [this] { typeWords(words()); }});
    steps.push_back({QStringLiteral("words typed"),
                     [this] { return draftText().value_or(QString()) == words(); },
                     [this] {
                       before_ = revision();
                       d_.tapKey(QStringLiteral("quillary-text-done"));
                     }});
    steps.push_back({QStringLiteral("words on the page"),
                     [this] {
                       return !editor()->controller()->value().textEditing &&
                              revision() > before_ && readerReady() && pageShowsWords();
                     },
                     [this] {
                       d_.shot(QStringLiteral("journey_text"));
                       d_.note(QStringLiteral("text_words=1"));
                       marked_ = marks();
                       before_ = revision();
                       d_.tapKey(QStringLiteral("quillary-undo"));
                     }});
    steps.push_back({QStringLiteral("undo"),
                     [this] { return revision() != before_ && marks() < marked_; },
                     [this] {
                       d_.shot(QStringLiteral("journey_undo"));
                       before_ = revision();
                       d_.tapKey(QStringLiteral("quillary-redo"));
                     }});
    steps.push_back({QStringLiteral("redo"),
                     [this] { return revision() != before_ && marks() == marked_; },
                     [this] {
                       d_.shot(QStringLiteral("journey_redo"));
                       d_.note(QStringLiteral("marks=%1").arg(marked_));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     }});
    // Leaving saves; the subject page shows again.
    steps.push_back(
        {QStringLiteral("left the reader"),
         [this] { return !readerExists() && bookCard(QStringLiteral("subject-book-main")); },
         [this] { vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-main"))); }});
    steps.push_back({QStringLiteral("reopened"),
                     [this] { return readerReady() && marks() == marked_; },
                     [this] {
                       d_.shot(QStringLiteral("journey_reopen"));
                       d_.note(QStringLiteral("reopened_marks=%1").arg(marks()));
                       noteWords(QStringLiteral("reopened_words"));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     kOpenLimitMs});
    steps.push_back(
        {QStringLiteral("download"),
         [this] { return !readerExists() && bookCard(QStringLiteral("subject-book-download")); },
         [this] { vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-download"))); }});
    steps.push_back({QStringLiteral("downloaded"),
                     [this] { return bookCard(QStringLiteral("subject-book-ready")) != nullptr; },
                     [this] {
                       d_.shot(QStringLiteral("journey_download"));
                       vexa::ui::testing::tap(workbookCard());
                     },
                     kOpenLimitMs});
    workbookSteps(steps, QStringLiteral("workbook"), {0.2, 0.3}, {0.6, 0.34});
    return steps;
  }

  QWidget* workbookCard() const {
    return subjectBookCard(d_, kWorkbookId, QStringLiteral("subject-book-main"));
  }

  // The workbook, opened from the subject page: its marks noted, one pen stroke that reaches the
  // server, and left again.
  void workbookSteps(std::vector<RoadStep>& steps, const QString& name, QPointF from, QPointF to) {
    steps.push_back({name + QStringLiteral(" reader"), [this] { return readerReady(); },
                     [this, name] {
                       d_.shot(QStringLiteral("journey_") + name);
                       d_.note(name + QStringLiteral("_opened_marks=%1").arg(marks()));
                     },
                     kOpenLimitMs});
    // Just after a book opens its tool bar may not take the first tap yet; a student taps the
    // pen again.
    steps.push_back({name + QStringLiteral(" pen chosen"),
                     [this] {
                       if (toolIs(QuillaryTool::pen) && readerReady()) return true;
                       if (readerReady() &&
                           (!penTapped_.isValid() || penTapped_.elapsed() > 2000)) {
                         penTapped_.start();
                         d_.tapKey(QStringLiteral("quillary-tool-pen"));
                       }
                       return false;
                     },
                     [] {}});
    drawSteps(steps, name + QStringLiteral(" pen"), QuillaryTool::pen,
              QStringLiteral("quillary-tool-pen"), from, to,
              [this, name] { d_.note(name + QStringLiteral("_marks=%1").arg(marks())); });
    steps.push_back({name + QStringLiteral(" synced"),
                     [this] { return shownReaderSynced(d_.window()); },
                     [this, name] {
                       d_.shot(QStringLiteral("journey_") + name + QStringLiteral("_synced"));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     kOpenLimitMs});
    steps.push_back({name + QStringLiteral(" left"),
                     [this] { return !readerExists() && workbookCard(); }, [] {}});
  }

  std::vector<RoadStep> offlineSteps() {
    std::vector<RoadStep> steps;
    // The home cannot load its modules and says the server is out of reach.
    steps.push_back({QStringLiteral("home while offline"),
                     [this] {
                       return d_.visibleByKey(QStringLiteral("home-downloads-tile")) &&
                              offlineNoticeShown();
                     },
                     [this] {
                       d_.note(QStringLiteral("offline_notice=1"));
                       d_.shot(QStringLiteral("journey_offline_home"));
                       d_.tapKey(QStringLiteral("home-downloads-tile"));
                     },
                     kOpenLimitMs});
    steps.push_back(
        {QStringLiteral("offline books"), d_.shown(QStringLiteral("offline-card-open")), [this] {
           d_.shot(QStringLiteral("journey_offline_books"));
           d_.tapKey(QStringLiteral("offline-card-open"));
         }});
    steps.push_back({QStringLiteral("offline reader"), [this] { return readerReady(); },
                     [this] {
                       d_.shot(QStringLiteral("journey_offline_reader"));
                       d_.note(QStringLiteral("offline_marks=%1").arg(marks()));
                       noteWords(QStringLiteral("offline_words"));
                     },
                     kOpenLimitMs});
    // A stroke made offline waits on this device for the server.
    drawSteps(steps, QStringLiteral("offline pen"), QuillaryTool::pen,
              QStringLiteral("quillary-tool-pen"), {0.2, 0.7}, {0.6, 0.66}, [this] {
                d_.shot(QStringLiteral("journey_offline_pen"));
                d_.note(QStringLiteral("offline_drawn_marks=%1").arg(marks()));
                d_.tapKey(QStringLiteral("quillary-header-back"));
              });
    steps.push_back({QStringLiteral("left offline"), [this] { return !readerExists(); }, [] {}});
    return steps;
  }

  // With `workbook`, the workbook is opened next, written on and synced.
  std::vector<RoadStep> backSteps(bool workbook) {
    std::vector<RoadStep> steps;
    steps.push_back(
        {QStringLiteral("home"), d_.shown(QStringLiteral("MainScreen")), [] {}, kOpenLimitMs});
    toTheBook(steps, QStringLiteral("journey_back"), false);
    steps.push_back({QStringLiteral("reader again"), [this] { return readerReady(); },
                     [this] {
                       noteSetAsideOnPage(QStringLiteral("back"));
                       // A pass of the sync runs shortly after the opening.
                       pump(3000);
                       bool conflict = false;
                       for (const char* key :
                            {"quillary-conflict-keep-local", "quillary-conflict-use-remote"}) {
                         if (d_.visibleByKey(QString::fromLatin1(key))) conflict = true;
                       }
                       d_.shot(QStringLiteral("journey_back_online"));
                       d_.note(QStringLiteral("back_marks=%1").arg(marks()));
                       noteWords(QStringLiteral("back_words"));
                       d_.note(QStringLiteral("back_conflict=%1").arg(conflict ? 1 : 0));
                     },
                     kOpenLimitMs});
    noticeSteps(steps, QStringLiteral("back"));
    steps.push_back({QStringLiteral("leaving again"), [this] { return readerReady(); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-back")); }});
    if (!workbook) {
      steps.push_back({QStringLiteral("left again"), [this] { return !editor(); }, [] {}});
      return steps;
    }
    steps.push_back({QStringLiteral("left again"),
                     [this] { return !readerExists() && workbookCard(); },
                     [this] { vexa::ui::testing::tap(workbookCard()); }});
    workbookSteps(steps, QStringLiteral("workbook_back"), {0.2, 0.5}, {0.6, 0.54});
    return steps;
  }

  // Signs in, opens the book, tells what it opened with, draws one stroke, waits until the
  // server has it and leaves.
  std::vector<RoadStep> studySteps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("journey_study"));
    toTheBook(steps, QStringLiteral("journey_study"), false);
    studyTheBook(steps, QStringLiteral("study"), {0.25, 0.42}, {0.7, 0.48});
    return steps;
  }

  // Signed in already: the book again, with one more stroke, which reaches the server.
  std::vector<RoadStep> againSteps() {
    std::vector<RoadStep> steps;
    steps.push_back(
        {QStringLiteral("home"), d_.shown(QStringLiteral("MainScreen")), [] {}, kOpenLimitMs});
    toTheBook(steps, QStringLiteral("journey_again"), false);
    studyTheBook(steps, QStringLiteral("again"), {0.25, 0.6}, {0.7, 0.66});
    return steps;
  }

  // The book read, its notices noted, a pen stroke drawn ("<prefix>_marks" before it,
  // "<prefix>_drawn_marks" after), synced, and left.
  void studyTheBook(std::vector<RoadStep>& steps, const QString& prefix, QPointF from, QPointF to) {
    steps.push_back({prefix + QStringLiteral(" reader"), [this] { return readerReady(); },
                     [this, prefix] {
                       noteSetAsideOnPage(prefix);
                       d_.shot(QStringLiteral("journey_") + prefix + QStringLiteral("_reader"));
                       d_.note(prefix + QStringLiteral("_marks=%1").arg(marks()));
                     },
                     kOpenLimitMs});
    noticeSteps(steps, prefix);
    drawSteps(steps, prefix + QStringLiteral(" pen"), QuillaryTool::pen,
              QStringLiteral("quillary-tool-pen"), from, to,
              [this, prefix] { d_.note(prefix + QStringLiteral("_drawn_marks=%1").arg(marks())); });
    // The next run reads the server's copy, so the stroke must be on the server first.
    steps.push_back({prefix + QStringLiteral(" synced"),
                     [this] { return shownReaderSynced(d_.window()); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-back")); }, kOpenLimitMs});
    steps.push_back(
        {QStringLiteral("left the ") + prefix, [this] { return !readerExists(); }, [] {}});
  }

  // The device has no room left for the notes: the book opens, takes a stroke it cannot save,
  // and the student still leaves it; it opens again in the same run with that stroke, and once
  // the test makes room ("full_waiting_room=1") the notes are saved without the student doing
  // anything, and the student is told.
  std::vector<RoadStep> fullSteps() {
    std::vector<RoadStep> steps;
    steps.push_back(
        {QStringLiteral("home"), d_.shown(QStringLiteral("MainScreen")), [] {}, kOpenLimitMs});
    toTheBook(steps, QStringLiteral("journey_full"), false);
    steps.push_back({QStringLiteral("full reader"), [this] { return readerReady(); },
                     [this] {
                       d_.shot(QStringLiteral("journey_full_reader"));
                       d_.note(QStringLiteral("full_marks=%1").arg(marks()));
                     },
                     kOpenLimitMs});
    drawSteps(steps, QStringLiteral("full pen"), QuillaryTool::pen,
              QStringLiteral("quillary-tool-pen"), {0.25, 0.72}, {0.7, 0.78},
              [this] { d_.note(QStringLiteral("full_drawn_marks=%1").arg(marks())); });
    leaveTheFullBook(steps, QStringLiteral("full"));
    // The same run opens the book again while the disk is still full, with the stroke.
    steps.push_back(
        {QStringLiteral("full reopening"),
         [this] { return bookCard(QStringLiteral("subject-book-main")) != nullptr; },
         [this] { vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-main"))); }});
    // The page says why nothing is saved yet, in the student's language; the status comes
    // once the opening's save has been refused, which a slow machine reaches later.
    const auto outOfSpaceShown = [this] {
      const auto* status =
          qobject_cast<QLabel*>(d_.visibleByKey(QStringLiteral("quillaryStatusText")));
      return status && status->text() == TalvoQuillaryStrings::of(d_.window())
                                             .text(QString::fromUtf8(kTalvoOutOfSpace));
    };
    steps.push_back({QStringLiteral("full reopened"),
                     [this, outOfSpaceShown] { return readerReady() && outOfSpaceShown(); },
                     [this, outOfSpaceShown] {
                       d_.shot(QStringLiteral("journey_full_reopened"));
                       d_.note(QStringLiteral("full_reopened_marks=%1").arg(marks()));
                       d_.note(QStringLiteral("full_reopened_out_of_space=%1")
                                   .arg(outOfSpaceShown() ? 1 : 0));
                     },
                     kOpenLimitMs});
    leaveTheFullBook(steps, QStringLiteral("full_again"));
    steps.push_back({QStringLiteral("full waiting for room"), [this] { return !readerExists(); },
                     [this] { d_.note(QStringLiteral("full_waiting_room=1")); }});
    steps.push_back({QStringLiteral("full saved"), [this] { return savedNoticeShown(); },
                     [this] {
                       d_.shot(QStringLiteral("journey_full_saved"));
                       d_.note(QStringLiteral("full_saved_told=1"));
                     },
                     kOpenLimitMs});
    return steps;
  }

  // The device has no room left for the notes and the student stays in the book: once the test
  // makes room ("fullstay_waiting_room=1") the stroke is saved without the student doing
  // anything, the page says so, and Back leaves at once.
  std::vector<RoadStep> fullStaySteps() {
    std::vector<RoadStep> steps;
    steps.push_back(
        {QStringLiteral("home"), d_.shown(QStringLiteral("MainScreen")), [] {}, kOpenLimitMs});
    toTheBook(steps, QStringLiteral("journey_fullstay"), false);
    steps.push_back(
        {QStringLiteral("fullstay reader"), [this] { return readerReady(); }, [] {}, kOpenLimitMs});
    drawSteps(steps, QStringLiteral("fullstay pen"), QuillaryTool::pen,
              QStringLiteral("quillary-tool-pen"), {0.25, 0.72}, {0.7, 0.78},
              [this] { d_.note(QStringLiteral("fullstay_drawn_marks=%1").arg(marks())); });
    steps.push_back(
        {QStringLiteral("fullstay not saved"),
         [this] { return editor() && editor()->engineState().saveState == QLatin1String("error"); },
         [this] {
           d_.shot(QStringLiteral("journey_fullstay_unsaved"));
           d_.note(QStringLiteral("fullstay_waiting_room=1"));
         }});
    steps.push_back({QStringLiteral("fullstay saved"),
                     [this] {
                       return d_.visibleByKey(QStringLiteral("quillary-notes-saved-notice")) &&
                              editor()->engineState().saveState == QLatin1String("saved");
                     },
                     [this] {
                       d_.shot(QStringLiteral("journey_fullstay_saved"));
                       const auto* notice = qobject_cast<QLabel*>(
                           d_.visibleByKey(QStringLiteral("quillary-notes-saved-notice")));
                       const QString expected =
                           quillary_vexa::QuillaryStrings::of(d_.window())
                               .text(QString::fromUtf8(quillary_vexa::kQuillaryNotesSavedAgain));
                       d_.note(QStringLiteral("fullstay_saved_told=%1")
                                   .arg(notice && notice->text() == expected ? 1 : 0));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     kOpenLimitMs});
    steps.push_back({QStringLiteral("left the saved book"), [this] { return !readerExists(); },
                     [] {}, kOpenLimitMs});
    return steps;
  }

  // Back from a book whose notes cannot be saved: the reader says which notes stay only in
  // memory ("<prefix>_told", "<prefix>_page_shown"), and Back again leaves.
  void leaveTheFullBook(std::vector<RoadStep>& steps, const QString& prefix) {
    steps.push_back({prefix + QStringLiteral(" back"), [this] { return readerReady(); },
                     [this, prefix] {
                       pump(1500);
                       d_.shot(QStringLiteral("journey_") + prefix + QStringLiteral("_drawn"));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     }});
    steps.push_back(
        {prefix + QStringLiteral(" told"),
         [this] {
           return !readerExists() || (editor() && editor()->closeFailed() && !editor()->busy());
         },
         [this, prefix] {
           d_.note(prefix + QStringLiteral("_told=%1").arg(readerExists() ? 1 : 0));
           if (!readerExists()) return;
           pump(500);
           d_.shot(QStringLiteral("journey_") + prefix + QStringLiteral("_told"));
           d_.note(prefix +
                   QStringLiteral("_page_shown=%1").arg(view() && !view()->_blocked() ? 1 : 0));
           d_.tapKey(QStringLiteral("quillary-header-back"));
         },
         kOpenLimitMs});
    steps.push_back(
        {QStringLiteral("left the ") + prefix + QStringLiteral(" book"),
         [this] { return !readerExists(); },
         [this, prefix] { d_.shot(QStringLiteral("journey_") + prefix + QStringLiteral("_left")); },
         kOpenLimitMs});
  }

  // A shown text telling that the notes kept in memory are saved on the device now.
  bool savedNoticeShown() const {
    const QString expected = talvoUiText(QStringLiteral("reader_notes_saved_after_space"));
    QWidget* top = d_.window();
    if (!top) return false;
    for (const QLabel* label : top->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == expected) return true;
    return false;
  }

  // Opens the notes-and-sync sheet, where the reader's status is, notes its notices and closes it.
  void noticeSteps(std::vector<RoadStep>& steps, const QString& prefix) {
    steps.push_back({prefix + QStringLiteral(" notes sheet"), [this] { return readerReady(); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-notes-sync")); }});
    steps.push_back({prefix + QStringLiteral(" notices"),
                     [this] {
                       return d_.visibleByKey(QStringLiteral("quillary-panel-close")) &&
                              d_.visibleByKey(QStringLiteral("quillaryStatusView"));
                     },
                     [this, prefix] {
                       d_.shot(QStringLiteral("journey_") + prefix + QStringLiteral("_notices"));
                       noteNotices(prefix);
                       d_.tapKey(QStringLiteral("quillary-panel-close"));
                     }});
    steps.push_back({prefix + QStringLiteral(" sheet closed"),
                     [this] { return !d_.visibleByKey(QStringLiteral("quillary-panel-close")); }, [] {}});
  }

  // Whether the page itself says that notes were set aside, as "<prefix>_set_aside_page", and
  // in the student's language, as "<prefix>_set_aside_page_text".
  void noteSetAsideOnPage(const QString& prefix) {
    const auto* notice = d_.visibleByKey(QStringLiteral("quillary-notes-set-aside-notice"));
    d_.note(prefix + QStringLiteral("_set_aside_page=%1").arg(notice ? 1 : 0));
    if (!notice) return;
    d_.shot(QStringLiteral("journey_") + prefix + QStringLiteral("_set_aside_page"));
    const QString expected =
        TalvoQuillaryStrings::of(d_.window()).text(QString::fromUtf8(kLocalNotesSetAsideNotice));
    bool said = false;
    for (const QLabel* label : notice->findChildren<QLabel*>())
      if (label->text() == expected) said = true;
    if (const auto* own = qobject_cast<const QLabel*>(notice); own && own->text() == expected)
      said = true;
    d_.note(prefix + QStringLiteral("_set_aside_page_text=%1").arg(said ? 1 : 0));
  }

  // Which of the reader's notices about what it opened without are on screen, as
  // "<prefix>_set_aside", "<prefix>_legacy_notice" (partial or refused) and
  // "<prefix>_legacy_refused".
  void noteNotices(const QString& prefix) {
    const std::pair<const char*, const char*> notices[] = {
        {"_set_aside", "quillaryLocalNotesSetAside"}, {"_legacy_notice", "quillaryLegacyPartial"}};
    for (const auto& [suffix, key] : notices)
      d_.note(prefix + QLatin1String(suffix) + QStringLiteral("=%1").arg(d_.visibleByKey(QLatin1String(key)) ? 1 : 0));
    // The partial and the refused notice share their place; the text tells them apart.
    const auto* label = qobject_cast<QLabel*>(d_.visibleByKey(QStringLiteral("quillaryLegacyPartial")));
    const QString refused = TalvoQuillaryStrings::of(d_.window()).text(QString::fromUtf8(kLegacyRefusedNotice));
    d_.note(prefix + QStringLiteral("_legacy_refused=%1").arg(label && label->text() == refused ? 1 : 0));
  }

  // Nothing of the page's input is under way, and no failure card is up.
  bool inputSettled() const {
    WindowsQuillaryView* page = view();
    return readerReady() && page->inputOwner() && !page->inputOwner()->gesture() &&
           page->inputOwner()->waitingStrokes() == 0 && !page->inputOwner()->previewScene();
  }

  bool failureShown() const {
    WindowsQuillaryView* page = view();
    return page && (page->viewError() || (page->pageCache() && page->pageCache()->failure()));
  }

  // `count` short pen strokes on page 1, `gapMs` from each lift to the next press, in rows
  // down the page starting at row `firstRow`.
  void writeStrokes(int count, int gapMs, int firstRow) {
    constexpr int kColumns = 15;
    constexpr int kRows = 40;  // then the next pass writes between the lines of the last
    for (int i = 0; i < count; ++i) {
      const int row = firstRow + i / kColumns;
      const int pass = row / kRows;
      const QPointF from(0.08 + 0.058 * (i % kColumns) + 0.004 * (pass % 5),
                         0.06 + 0.022 * (row % kRows) + 0.004 * (pass % 5));
      // A press the page would not take: worth knowing when a count falls short.
      if (!toolIs(QuillaryTool::pen)) ++refused_;
      dragOnPageOne(d_.window(), from, from + QPointF(0.03, 0.008), 3);
      if (failureShown()) failed_ = true;
      pump(gapMs);
    }
  }

  // Notes how many of the strokes since `from` marks page 1 shows once its input settled.
  // Also notes how many strokes still waited for the page when the writing stopped, as
  // "<key>_waiting".
  void noteStrokes(const QString& key, int from, int limitMs = 20000) {
    if (view() && view()->inputOwner())
      d_.note(key + QStringLiteral("_waiting=%1").arg(view()->inputOwner()->waitingStrokes()));
    pumpUntil([this] { return inputSettled(); }, limitMs);
    d_.note(key + QStringLiteral("=%1").arg(marks() - from));
    if (failureShown()) failed_ = true;
  }

  // With `many`, the quick strokes are followed by many more, 2,500 in all, and the photos.
  std::vector<RoadStep> strokeSteps(bool many) {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("strokes"));
    toTheBook(steps, QStringLiteral("strokes"), false);
    steps.push_back({QStringLiteral("reader"), [this] { return readerReady(); },
                     [this] {
                       opened_ = marks();
                       d_.note(QStringLiteral("strokes_opened_marks=%1").arg(opened_));
                       d_.tapKey(QStringLiteral("quillary-tool-pen"));
                     },
                     kOpenLimitMs});
    steps.push_back({QStringLiteral("slow strokes"),
                     [this] { return toolIs(QuillaryTool::pen) && readerReady(); },
                     [this] {
                       // The page may keep its last tool's press from the tap: let it settle.
                       pump(300);
                       writeStrokes(kSlowStrokes, 150, 0);
                       noteStrokes(QStringLiteral("slow_strokes"), opened_);
                       d_.shot(QStringLiteral("journey_strokes"));
                       written_ = marks();
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     }});
    steps.push_back(
        {QStringLiteral("left with the strokes"),
         [this] { return !readerExists() && bookCard(QStringLiteral("subject-book-main")); },
         [this] { vexa::ui::testing::tap(bookCard(QStringLiteral("subject-book-main"))); }});
    steps.push_back({QStringLiteral("reopened with the strokes"), [this] { return readerReady(); },
                     [this] {
                       d_.note(QStringLiteral("reopened_strokes=%1").arg(marks() - opened_));
                       written_ = marks();
                       if (!toolIs(QuillaryTool::pen)) d_.tapKey(QStringLiteral("quillary-tool-pen"));
                     },
                     kOpenLimitMs});
    steps.push_back({QStringLiteral("quick strokes"),
                     [this] { return toolIs(QuillaryTool::pen) && readerReady(); },
                     [this, many] {
                       pump(300);
                       writeStrokes(kQuickStrokes, 20, kSlowStrokes / 15 + 1);
                       noteStrokes(QStringLiteral("quick_strokes"), written_);
                       d_.shot(QStringLiteral("journey_quick_strokes"));
                       if (many) {
                         written_ = marks();
                         writeStrokes(kManyStrokes, 20, (kSlowStrokes + kQuickStrokes) / 15 + 2);
                         // Each stroke is saved before the next begins, so strokes written
                         // faster than that wait their turn: the limit covers the wait.
                         noteStrokes(QStringLiteral("many_strokes"), written_, kManyStrokes * 400);
                         d_.shot(QStringLiteral("journey_many_strokes"));
                       }
                       d_.note(QStringLiteral("stroke_failure=%1").arg(failed_ ? 1 : 0));
                       d_.note(QStringLiteral("refused_presses=%1").arg(refused_));
                       if (many) {
                         placePhotos();
                       } else {
                         d_.tapKey(QStringLiteral("quillary-header-back"));
                       }
                     }});
    if (!many) {
      steps.push_back(
          {QStringLiteral("left after the strokes"), [this] { return !readerExists(); }, [] {}});
      return steps;
    }
    // Every object goes up one request after another: thousands of them take minutes.
    steps.push_back({QStringLiteral("strokes and photos synced"),
                     [this] { return shownReaderSynced(d_.window()); },
                     [this] {
                       d_.note(
                           QStringLiteral("total_strokes=%1").arg(marks() - opened_ - photos()));
                       d_.note(QStringLiteral("photos=%1").arg(photos()));
                       d_.shot(QStringLiteral("journey_photos"));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     20 * kOpenLimitMs});
    steps.push_back({QStringLiteral("left after the strokes"), [this] { return !readerExists(); }, [] {}});
    return steps;
  }

  // After a restart: the free book opens with every stroke and photo of the last run.
  std::vector<RoadStep> strokeRestartSteps() {
    std::vector<RoadStep> steps;
    steps.push_back(
        {QStringLiteral("home"), d_.shown(QStringLiteral("MainScreen")), [] {}, kOpenLimitMs});
    toTheBook(steps, QStringLiteral("strokes_restart"), false);
    steps.push_back({QStringLiteral("reader after the restart"),
                     [this] { return readerReady() && inputSettled(); },
                     [this] {
                       d_.shot(QStringLiteral("journey_strokes_restart"));
                       d_.note(QStringLiteral("restart_marks=%1").arg(marks()));
                       d_.note(QStringLiteral("restart_photos=%1").arg(photos()));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     kOpenLimitMs});
    steps.push_back(
        {QStringLiteral("left after the restart"), [this] { return !readerExists(); }, [] {}});
    return steps;
  }

  // Photos page 1 shows.
  int photos() const {
    WindowsQuillaryView* page = view();
    if (!page || !page->pageCache() || page->pageCache()->pages().empty()) return -1;
    const auto& scene = page->pageCache()->pages().front().scene;
    return scene ? int(scene->images().size()) : -1;
  }

  // Eight phone photos of about 3 MB (noise does not compress), placed on page 1 one after the
  // other as the photo button places a chosen picture.
  void placePhotos() {
    QuillaryEditor* shown = editor();
    if (!shown) return;
    uint32_t seed = 20260112;
    qint64 bytes = 0;
    for (int n = 0; n < kPhotos; ++n) {
      QImage photo(2160, 1620, QImage::Format_RGB32);
      for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
          seed = seed * 1664525u + 1013904223u;
          line[x] = qRgb(int(seed >> 24), int((seed >> 16) & 255), (x + y + n * 40) & 255);
        }
      }
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      photo.save(&buffer, "JPEG", 90);
      bytes += jpeg.size();
      const int before = photos();
      talvo::SharedTask<void> placing(shown->controller()->insertImage(jpeg, 1));
      pumpUntil([&placing] { return placing.isDone(); }, 60000);
      if (!placing.isDone() || placing.hasError()) {
        d_.note(QStringLiteral("photo_failure=%1").arg(n + 1));
        return;
      }
      pumpUntil([this, before] { return photos() > before; }, 20000);
    }
    d_.note(QStringLiteral("photo_bytes=%1").arg(bytes / kPhotos));
  }

  // The app's notice that the server cannot be reached, in the app's language.
  bool offlineNoticeShown() const {
    const QString text = getLang(
        QStringLiteral("Unable to connect to server. Please check your internet connection."));
    QWidget* top = d_.window();
    if (!top) return false;
    for (QLabel* label : top->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == text) return true;
    }
    return false;
  }

  // Key presses into the widget that has the keyboard focus, as typing would send them.
  void typeWords(const QString& words) {
    for (const QChar ch : words) {
      QWidget* target =
          QApplication::focusWidget() ? QApplication::focusWidget() : view()->surface();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(target, &release);
      pump(15);
    }
  }

  // The words written into the sticky note, in the app's language: 500 characters, far more
  // than the note shows at once.
  QString words() const {
    // The reader follows the app's language: mirrored in Arabic.
    QuillaryEditor* shown = editor();
    const QString phrase = shown && shown->layoutDirection() == Qt::RightToLeft
                               ? QStringLiteral("راجع قيم pKa للأحماض والقواعد. ")
                               : QStringLiteral("Check pKa values of acids and bases. ");
    QString text;
    while (text.size() < 500) text += phrase;
    text.truncate(499);
    return text + QLatin1Char('.');
  }

  // The text of the draft being edited, none while no draft is open.
  std::optional<QString> draftText() const {
    QuillaryEditor* shown = editor();
    WindowsQuillaryView* page = view();
    if (!shown || !shown->controller()->value().textEditing || !page || !page->textEditor() ||
        !page->textEditor()->draft()) {
      return std::nullopt;
    }
    return page->textEditor()->draft()->value().text;
  }

  // Whether page 1 shows the words as a text of its notes.
  bool pageShowsWords() const {
    WindowsQuillaryView* page = view();
    if (!page || !page->pageCache() || page->pageCache()->pages().empty()) return false;
    const auto& scene = page->pageCache()->pages().front().scene;
    if (!scene) return false;
    for (const auto& text : scene->texts()) {
      if (text && text->plainText() == words()) return true;
    }
    return false;
  }

  void noteWords(const QString& key) {
    d_.note(key + QStringLiteral("=%1").arg(pageShowsWords() ? 1 : 0));
  }

  RoadDriver& d_;
  QElapsedTimer penTapped_;
  int64_t before_ = 0;
  int marked_ = 0;
  int opened_ = 0;
  int written_ = 0;
  bool failed_ = false;
  int refused_ = 0;
};

const StartupTestRoad kJourney{"journey", roadSteps<Journey>};

}  // namespace
}  // namespace talvo::testing
