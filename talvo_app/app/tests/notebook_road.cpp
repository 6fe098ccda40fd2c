// A notebook opened, renamed and opened again through the real screens: the notebooks page,
// the reader, the notebook's options and its name dialog. Screenshots
// "notebook_<step>_<lang>.png"; "reopened=1" in notes.txt once the renamed notebook opened
// with its pages (and not the changed-book notice).

#include "app/tests/harness_shell.h"
#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "design_system/talvo_text.h"
#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/text_field.h"

#include <QLabel>

namespace talvo::testing {
namespace {

// Builds the walk as a list of steps, each with a name, a condition to wait for and an action, and
// offers it under the name "notebook_rename". Sign-in comes first, and from there an action leads
// to the screen that the next condition waits for, so the steps depend on their order. The lambdas
// capture this object and must not run after it is gone. Widgets are looked up anew in every
// condition and action, because the pages may rebuild them in between.
constexpr int kNotebookId = 1;  // the demo student's first notebook
// Given to the two steps that wait for the reader to be ready; the others added here pass no limit
// of their own.
constexpr int kNotebookOpenLimitMs = 60000;

class NotebookRename {
 public:
  explicit NotebookRename(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("notebook"));
    steps.push_back({QStringLiteral("notebooks"), d_.shown(QStringLiteral("MainScreen")),
                     [] { showShellPage(ShellPage::notebooks); }});
    steps.push_back({QStringLiteral("notebook list"), [this] { return card() != nullptr; },
                     [this] {
                       d_.shot(QStringLiteral("notebook_list"));
                       tapInView(card());
                     }});
    steps.push_back({QStringLiteral("opened"), [this] { return readerReady(d_.window()); },
                     [this] {
                       d_.shot(QStringLiteral("notebook_opened"));
                       d_.tapKey(QStringLiteral("quillary-header-back"));
                     },
                     kNotebookOpenLimitMs});
    // A card in the list does not prove that Back has finished, so the reader must also have left
    // the window.
    steps.push_back({QStringLiteral("options"),
                     [this] { return !readerShown() && card(QStringLiteral("notes-card-options")); },
                     [this] { tapInView(card(QStringLiteral("notes-card-options"))); }});
    steps.push_back({QStringLiteral("rename"), d_.shown(QStringLiteral("notes-option-rename")),
                     [this] { d_.tapKey(QStringLiteral("notes-option-rename")); }});
    steps.push_back({QStringLiteral("name dialog"), d_.shown(QStringLiteral("notes-name-field")),
                     [this] {
                       QWidget* field = d_.visibleByKey(QStringLiteral("notes-name-field"));
                       auto* input = field ? field->findChild<vexa::ui::TextField*>() : nullptr;
                       // With nothing typed or saved the dialog stays open, and the road fails at
                       // "renamed", which waits for the field to go.
                       if (!input) return;
                       // Leftover text would mix with the typed name, and the next step compares
                       // the whole title.
                       input->clear();
                       vexa::ui::testing::typeText(input, newName());
                       d_.shot(QStringLiteral("notebook_rename"));
                       d_.tapKey(QStringLiteral("notes-name-save"));
                     }});
    steps.push_back({QStringLiteral("renamed"),
                     [this] {
                       // The cast gives null for a missing card too, so the step keeps waiting
                       // while the list is rebuilt.
                       auto* title = qobject_cast<TalvoText*>(card(QStringLiteral("notes-card-title")));
                       return !d_.visibleByKey(QStringLiteral("notes-name-field")) && title &&
                              title->text() == newName();
                     },
                     [this] {
                       d_.shot(QStringLiteral("notebook_renamed"));
                       tapInView(card());
                     }});
    // The renamed notebook opens as before: the same file, its pages and notes.
    steps.push_back({QStringLiteral("reopened"),
                     [this] { return readerReady(d_.window()) && !changedNotice(); },
                     [this] {
                       pump(1500);  // the access check after the opening
                       d_.shot(QStringLiteral("notebook_reopened"));
                       // Checked again because the notice may appear during the pump. If it does,
                       // the road still ends normally and only the missing note tells the test.
                       if (readerReady(d_.window()) && !changedNotice())
                         d_.note(QStringLiteral("reopened=1"));
                     },
                     kNotebookOpenLimitMs});
    return steps;
  }

 private:
  // notebook_test.cpp expects this same text on the server, so change both together.
  QString newName() const { return QStringLiteral("Renamed notebook"); }

  QWidget* card(const QString& key = {}) const {
    return cardById(d_, QStringLiteral("notes-card"), "noteId", kNotebookId, key);
  }

  // Presence counts, not visibility: a hidden reader that is not yet deleted still holds the road
  // back.
  bool readerShown() const {
    QWidget* top = d_.window();
    return top && top->findChild<QWidget*>(QStringLiteral("TalvoQuillaryScreen")) != nullptr;
  }

  // The reader's notice that the book's file changed, on screen.
  bool changedNotice() const {
    QWidget* top = d_.window();
    if (!top) return false;
    const QString text = QString::fromUtf8(quillary_screen_text::kVersionChanged);
    // Matching the first 12 characters is enough, so the rest of a label may differ. Hidden labels
    // are passed over.
    for (QLabel* label : top->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().contains(text.left(12))) return true;
    }
    return false;
  }

  RoadDriver& d_;
};

const StartupTestRoad kNotebookRename{"notebook_rename", roadSteps<NotebookRename>};

}  // namespace
}  // namespace talvo::testing
