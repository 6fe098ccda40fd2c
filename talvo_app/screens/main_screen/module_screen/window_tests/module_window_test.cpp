// The module page's subjects tab with its continue-reading cards, and the options sheet of a
// folder, in a real window under Xvfb, in English and Arabic (right to left), over the fake
// backend; the screenshots land in the build folder for a person to look at.
#include "screens/main_screen/module_screen/tests/module_host.h"
#include "screens/main_screen/subject_screen/window_tests/study_window_test.h"
#include "utils/error_reporting.h"
#include "vexa/ui/toasts.h"

namespace talvo::testing {
namespace {

using ModuleWindow = StudyWindowTest<ModuleTest>;

TEST_P(ModuleWindow, SubjectsWithRecentBooksAndAFolderSheet) {
  signIn();
  QList<StudyRecentEntry> entries;
  for (qint64 id : {1, 2}) {
    StudyRecentEntry entry;
    entry.book.id = id;
    entry.book.subjectId = 1;
    entry.book.name = id == 1 ? QStringLiteral("Organic Chemistry Notes") : QStringLiteral("Reaction Mechanisms");
    entry.page = 12 * int(id);
    entry.pages = 48;
    entries.append(entry);
  }
  positions->entries = entries;
  openModule(1, 0, {560, 1000});
  ASSERT_TRUE(waitFor([this] { return screen->content()->recentCards().size() == 1; }));
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  shoot(QStringLiteral("module_subjects"));

  runTask(screen->folders().createFolder(1, QStringLiteral("Revision sheets")));
  const Subjects folder = folderNamed(QStringLiteral("Revision sheets"));
  ASSERT_NE(folder.id, 0);
  runTask(screen->_addFilesToFolder(folder, {{writeFile(QStringLiteral("week-1.pdf"), "%PDF-1"), QStringLiteral("week-1.pdf"), 6}}));
  vexa::ui::ToastHost::of(screen).hideCurrentSnackBar();
  screen->content()->selectTab(true);
  detach(screen->_showFolderOptions(folder), QStringLiteral("options"));
  ASSERT_TRUE(waitFor([this] { return vexa::ui::testing::findByKey<QWidget>(window.get(), QStringLiteral("ModuleFolderOptions")); }));
  shoot(QStringLiteral("module_folder_options"));
  navigator->maybePop();
  settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, ModuleWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
