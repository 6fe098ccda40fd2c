// The road library → module → subject and home → module → subject inside the shell: every
// page sits on the nested navigator of its shell page, and back walks the same road home.
#include "screens/main_screen/module_screen/module_screen.h"
#include "screens/main_screen/tests/shell_host.h"

namespace talvo::testing {
namespace {

class ModuleRoadTest : public ShellTest {
 protected:
  // Opens the first module of the shell page's grid and answers the module page.
  ModuleScreen* openModule(vexa::ui::Navigator* nested, QWidget* page, const QString& key) {
    vexa::ui::testing::tap(keyed(page, key).value(0));
    settle();
    EXPECT_EQ(nested->routes().size(), 2u);
    auto* module = qobject_cast<ModuleScreen*>(nested->currentRoute()->widget());
    EXPECT_TRUE(module && waitFor([module] { return !module->content()->subjectRows().isEmpty(); }));
    return module;
  }
};

TEST_F(ModuleRoadTest, FromHomeAndTheLibraryASubjectOpensOnTheSameNavigatorAndBackReturns) {
  openShell();
  struct Road {
    int page;
    const char* key;
    const char* crumb;
  } roads[] = {{0, "home-module", "home"}, {5, "library-module", "study_library"}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.crumb);
    selectPage(road.page);
    QWidget* page = shell->page(road.page);
    vexa::ui::Navigator* nested = road.page == 0 ? home()->navigator() : library()->navigator();
    ModuleScreen* module = openModule(nested, page, QString::fromLatin1(road.key));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->content()->inputs().parentLabel, study::text(QString::fromLatin1(road.crumb)));
    EXPECT_TRUE(shell->appBar()->redeemButton());

    vexa::ui::testing::tap(module->content()->subjectRows().value(0));
    settle();
    ASSERT_EQ(nested->routes().size(), 3u);
    EXPECT_EQ(nested->currentRoute()->widget()->objectName(), QStringLiteral("SubjectScreen"));
    EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::subjectScreen);

    ASSERT_TRUE(navigator->handleBackRequest());
    ASSERT_TRUE(waitFor([&] { return AppBloc::appbarCubit().state() == AppbarState::moduleScreen && !module->busy(); }));
    EXPECT_EQ(nested->currentRoute()->widget(), module);
    EXPECT_EQ(AppBloc::appbarCubit().moduleId(), 1);
    EXPECT_EQ(AppBloc::appbarCubit().subjectId(), 0);

    ASSERT_TRUE(navigator->handleBackRequest());
    ASSERT_TRUE(waitFor([&] { return AppBloc::appbarCubit().state() == AppbarState::init; }));
    EXPECT_EQ(nested->routes().size(), 1u);
    EXPECT_FALSE(shell->appBar()->redeemButton());
  }
}

}  // namespace
}  // namespace talvo::testing
