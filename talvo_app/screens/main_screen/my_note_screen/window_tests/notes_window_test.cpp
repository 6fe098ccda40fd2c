// The notebooks page in a real window under Xvfb, in English and Arabic (right to left), over
// the fake backend: the grid, the list with a notebook's options sheet, a search with no match
// and the rename dialog. The screenshots land in the build folder for a person to look at.
#include "screens/main_screen/my_note_screen/notebook_sheets.h"
#include "screens/main_screen/my_note_screen/tests/notes_host.h"
#include "screens/main_screen/subject_screen/window_tests/study_window_test.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "utils/error_reporting.h"
#include "vexa/ui/text_field.h"

namespace talvo::testing {
namespace {

using NotesWindow = StudyWindowTest<NotesTest>;

QCoro::Task<bool> refuseSave(QString) { co_return false; }

QCoro::Task<void> showRename(MyNoteScreen* host, NoteModel shown) {
  QCoro::Task<QVariant> dialog = showNotebookNameDialog(host, std::move(shown), &refuseSave);
  co_await std::move(dialog);
}

TEST_P(NotesWindow, GridListOptionsSearchAndRename) {
  openNotes({560, 1000});
  ASSERT_TRUE(waitFor([this] { return shown().size() == 2; }));
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  content()->chooseLayout(true);
  shoot(QStringLiteral("notes_grid"));

  content()->chooseLayout(false);
  detach(screen->_options(note(1)), QStringLiteral("options"));
  ASSERT_TRUE(waitFor([this] { return window->findChild<NotebookOptionsSheet*>() != nullptr; }));
  shoot(QStringLiteral("notes_list_options"));
  navigator->maybePop();
  settle();

  vexa::ui::testing::typeText(content()->searchField()->field(), QStringLiteral("zz"));
  ASSERT_EQ(content()->emptyKey(), QStringLiteral("notes_no_results"));
  shoot(QStringLiteral("notes_search_empty"));
  content()->showAll();

  detach(showRename(screen, note(2)), QStringLiteral("rename"));
  NotebookNameDialog* dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = window->findChild<NotebookNameDialog*>()) != nullptr; }));
  dialog->save();
  ASSERT_TRUE(waitFor([&] { return dialog->failed(); }));
  shoot(QStringLiteral("notes_rename"));
  navigator->maybePop();
  settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, NotesWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
