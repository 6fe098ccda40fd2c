// The reader's pages button through the real screens, in a window below the wide layout and in
// one above it: narrow, the button opens the pages sheet; wide, it opens the pages side panel,
// whose add button then shows the add page sheet. Screenshots "pages_<step>_<lang>.png";
// "narrow_sheet=1" and "wide_panel=1" in notes.txt.

#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "editor/editor.h"

#include "vexa/ui/navigator.h"

#include <QScrollArea>
#include "vexa/ui/route.h"

namespace talvo::testing {
namespace {

constexpr int kPagesBookId = 1;  // the demo's free book
constexpr int kPagesOpenLimitMs = 60000;

class ReaderPages {
 public:
  explicit ReaderPages(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("pages"));
    toSubject(d_, steps, QStringLiteral("pages"), false);
    steps.push_back({QStringLiteral("subject page"),
                     [this] { return subjectBookCard(d_, kPagesBookId, QStringLiteral("subject-book-main")) != nullptr; },
                     // The book opens in the narrow window, as a student with a small window has it.
                     [this] { d_.window()->resize(800, 600); }});
    // The window system applies the size later: the tap waits for it, on a card that stays
    // put (the page builds its cards again as its data arrive and when the app is resumed).
    steps.push_back({QStringLiteral("narrow subject page"),
                     [this] {
                       return d_.window()->width() == 800 &&
                              subjectBookCard(d_, kPagesBookId, QStringLiteral("subject-book-main")) != nullptr;
                     },
                     [this] { tapInView([this] { return subjectBookCard(d_, kPagesBookId, QStringLiteral("subject-book-main")); }); }});
    steps.push_back({QStringLiteral("narrow reader"), [this] { return readerAt(800); },
                     [this] {
                       d_.shot(QStringLiteral("pages_narrow"));
                       d_.tapKey(QStringLiteral("quillary-header-pages"));
                     },
                     kPagesOpenLimitMs});
    steps.push_back({QStringLiteral("pages sheet"), d_.shown(QStringLiteral("quillary-pages-sheet")),
                     [this] {
                       d_.shot(QStringLiteral("pages_sheet"));
                       d_.note(QStringLiteral("narrow_sheet=1"));
                       if (vexa::ui::Route* route = vexa::ui::Route::of(d_.visibleByKey(QStringLiteral("quillary-pages-sheet")))) {
                         route->close();
                       }
                     }});
    steps.push_back({QStringLiteral("sheet closed"),
                     [this] { return !d_.visibleByKey(QStringLiteral("quillary-pages-sheet")) && readerAt(800); },
                     [this] { d_.window()->resize(1280, 720); }});
    steps.push_back({QStringLiteral("wide reader"), [this] { return readerAt(1280); },
                     [this] { d_.tapKey(QStringLiteral("quillary-header-pages")); }});
    steps.push_back({QStringLiteral("pages panel"), d_.shown(QStringLiteral("quillary-side-pages")),
                     [this] {
                       d_.shot(QStringLiteral("pages_panel"));
                       d_.note(QStringLiteral("wide_panel=1"));
                       d_.tapKey(QStringLiteral("quillary-page-add-1"));
                     }});
    // The add page sheet and its sliders, wide and then narrow.
    steps.push_back({QStringLiteral("add page sheet"), d_.shown(QStringLiteral("quillary-page-paper-margin")),
                     [this] {
                       showSliders();
                       d_.shot(QStringLiteral("pages_add_wide"));
                       d_.window()->resize(800, 600);
                     }});
    steps.push_back({QStringLiteral("narrow add page sheet"),
                     [this] { return readerAt(800) && d_.visibleByKey(QStringLiteral("quillary-page-paper-margin")); },
                     [this] {
                       showSliders();
                       d_.shot(QStringLiteral("pages_add_narrow"));
                     }});
    return steps;
  }

 private:
  // Scrolls the add page sheet to its sliders.
  void showSliders() {
    QWidget* margin = d_.visibleByKey(QStringLiteral("quillary-page-paper-margin"));
    for (QWidget* up = margin ? margin->parentWidget() : nullptr; up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(margin, 0, 120);
        break;
      }
    }
    pump(300);
  }

  // The reader is ready in a window of this width.
  bool readerAt(int width) const {
    quillary_vexa::QuillaryEditor* editor = shownEditor(d_.window());
    return editor && editor->width() == width && readerReady(d_.window());
  }

  RoadDriver& d_;
};

const StartupTestRoad kReaderPages{"reader_pages", roadSteps<ReaderPages>};

}  // namespace
}  // namespace talvo::testing
