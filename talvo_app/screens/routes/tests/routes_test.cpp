/*
 * Checks the route table at two levels: the app's own rows, built directly through Routes, and a
 * small sample table driven through a real navigator. The sample pages are labels named after
 * their text, so a test can tell which page was built by searching for that name. Error reports
 * are collected through a replaced reporter, which is global state that the test using it puts
 * back at its end.
 */
#include "screens/routes/routes.h"
#include "design_system/talvo_page_routes.h"
#include "testing/qt_test_support.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

#include "vexa/ui/navigator.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

// The request a page of the table needs, as a page's own argument type would be.
struct PageRequest {
  QString title;
};

}  // namespace
}  // namespace talvo

// The macro specialises a Qt template, so it has to stand at global scope; that is why the
// namespaces are closed above and reopened below.
Q_DECLARE_METATYPE(talvo::PageRequest)

namespace talvo {
namespace {

QWidget* label(const QString& text, QWidget* parent) {
  auto* widget = new QLabel(text, parent);
  widget->setObjectName(text);
  return widget;
}

// The page function keeps the raw pointer, not a copy of the text, so name must outlive the table.
// String literals do.
RouteRow row(const char* name, RouteEntry entry, QMetaType argument = {}) {
  return RouteRow{QString::fromLatin1(name), entry, argument,
                  [name](const QVariant&, QWidget* parent) {
                    return label(QString::fromLatin1(name), parent);
                  }};
}

RouteTable sampleTable() {
  RouteTable table;
  table.add(row("/main", RouteEntry::fade));
  table.add(row("/settingsScreen", RouteEntry::slide));
  table.add(row("/address", RouteEntry::fullscreenDialog));
  table.add(RouteRow{QStringLiteral("/webView"), RouteEntry::slide,
                     QMetaType::fromType<PageRequest>(),
                     [](const QVariant& argument, QWidget* parent) {
                       return label(argument.value<PageRequest>().title, parent);
                     }});
  table.setFallback(row("sign-in", RouteEntry::fade));
  return table;
}

// The app's own table: every name the app pushes has its row and its transition.
TEST(RouteTableTest, EachOfTheAppsRowsEntersWithItsTransition) {
  const RouteTable& table = Routes::table();
  struct Case {
    const char* name;
    bool row;
    bool fade;
    bool fullscreenDialog;
  };
  // A case with row false and fade true expects the fallback: "/Main" differs from "/main" only in
  // case, so hasRow is false and the route built is the fading sign-in one.
  const Case cases[] = {
      {"/main", true, true, false},          {"/settingsScreen", true, false, false},
      {"/address", true, false, true},       {"/changeLanguage", true, false, false},
      {"/editProfile", true, false, false},
      {"/Main", false, true, false},  // names compare exactly: the fallback row
      {"", false, true, false},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(table.hasRow(name), c.row) << c.name;
    // An int suits every case here because none of their rows asks for a type. "/webView" does, so
    // it would build nothing with 42 and is checked by hasRow alone after the loop.
    const QVariant argument(42);
    auto route = table.build({name, argument});
    ASSERT_TRUE(route) << c.name;
    // The route keeps the requested name even when the fallback row built it, so "/Main" stays
    // "/Main".
    EXPECT_EQ(route->settings().name, name);
    EXPECT_EQ(route->settings().arguments, argument);
    if (c.fade) {
      EXPECT_TRUE(dynamic_cast<FadePageRoute*>(route.get())) << c.name;
    } else {
      auto* slide = dynamic_cast<SlidePageRoute*>(route.get());
      ASSERT_TRUE(slide) << c.name;
      EXPECT_EQ(slide->isFullscreenDialog(), c.fullscreenDialog) << c.name;
    }
  }
  EXPECT_TRUE(table.hasRow(QStringLiteral("/webView")));
}

TEST(RouteTableTest, TheAppsEditProfileRowSlidesIn) {
  auto route = Routes::generateRoute({QStringLiteral("/editProfile"), {}});
  auto* slide = dynamic_cast<SlidePageRoute*>(route.get());
  ASSERT_TRUE(slide);
  EXPECT_FALSE(slide->isFullscreenDialog());
  EXPECT_EQ(route->settings().name, QStringLiteral("/editProfile"));
}

TEST(RouteTableTest, WithoutAFallbackAnUnknownNameBuildsNothing) {
  RouteTable table;
  table.add(row("/main", RouteEntry::fade));
  // With neither a matching row nor a fallback, rowFor gives null and build stops there; the known
  // name below still builds.
  EXPECT_FALSE(table.build({QStringLiteral("/elsewhere"), {}}));
  EXPECT_TRUE(table.build({QStringLiteral("/main"), {}}));
}

TEST(RouteTableTest, AnArgumentOfAnotherTypePushesNothingAndIsReported) {
  const RouteTable table = sampleTable();
  std::vector<QString> reported;
  setUnhandledErrorReporter([&reported](const std::exception_ptr& error, const QString&) {
    reported.push_back(errorTypeName(error));
  });
  vexa::ui::Navigator navigator;
  navigator.resize(400, 300);
  // The factory refers to the local table, which is declared before the navigator and so is
  // destroyed after it.
  navigator.setRouteFactory(
      [&table](const vexa::ui::RouteSettings& settings) { return table.build(settings); });
  // The home page gives the stack a known depth of one, so a refused push shows as a size that
  // stays at 1.
  navigator.push(std::make_unique<vexa::ui::PageRoute>(
      [](QWidget* parent) { return label(QStringLiteral("home"), parent); }));

  // Two ways to miss the type: a QString instead of a PageRequest, and no argument at all. Each
  // must add one report, which makes the two entries expected after the loop.
  for (const QVariant& wrong : {QVariant(QStringLiteral("https://example.test")), QVariant()}) {
    auto result = testing::runTask(navigator.pushNamed(QStringLiteral("/webView"), wrong));
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(navigator.routes().size(), 1u);
  }
  EXPECT_EQ(reported,
            (std::vector<QString>{QStringLiteral("TypeError"), QStringLiteral("TypeError")}));

  (void)navigator.pushNamed(QStringLiteral("/webView"),
                            QVariant::fromValue(PageRequest{QStringLiteral("Payment")}));
  navigator.finishAnimations();
  ASSERT_EQ(navigator.routes().size(), 2u);
  // The label takes its name from the request's title, so finding "Payment" proves that the
  // argument travelled through the builder into the page.
  EXPECT_TRUE(navigator.findChild<QLabel*>(QStringLiteral("Payment")));
  // Still the two earlier reports: the well-typed push added none.
  EXPECT_EQ(reported.size(), 2u);
  // The reporter writes to a local vector by reference, so it is replaced before that vector goes
  // out of scope.
  setUnhandledErrorReporter({});
}

}  // namespace
}  // namespace talvo
