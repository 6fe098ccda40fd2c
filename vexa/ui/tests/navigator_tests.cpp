/*
 * Exercises the navigator's stack of routes, back requests and transitions, and then the runtime
 * that sets up icons, environment and back handling on a host's window. Pushing a route yields a
 * result that observe records in a small object; when the route leaves the stack, the result is
 * filled in, in most tests after pumpEvents has let awaiters resume. Nested stacks and the back
 * dispatcher are tested by counting which navigator lost a route. Index 0 of routes() is the
 * bottom of the stack and currentRoute() the top.
 */
#include "ui_fixture.h"
#include "vexa/app_entry.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/back_dispatcher.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/ui_runtime.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace vexa::ui::testing {
namespace {

using NavigatorTest = UiTest;

// Results belong to the route that is popped, not to the caller's order: popping "second"
// completes the second observer and leaves the first one waiting until its own route goes.
TEST_F(NavigatorTest, PushesTwoRoutesAndPopsThemWithResults) {
  navigator->push(page("home"));
  auto first = observe(navigator->push(page("first")));
  auto second = observe(navigator->push(page("second")));
  Route* top = navigator->currentRoute();
  EXPECT_EQ(top->settings().name, "second");
  EXPECT_TRUE(top->isCurrent());
  EXPECT_FALSE(navigator->routes()[1]->isCurrent());
  EXPECT_TRUE(navigator->routes()[0]->isFirst());
  EXPECT_FALSE(second->done);

  ASSERT_TRUE(navigator->pop(QStringLiteral("from second")));
  // The route is read after its own pop, so a popped route has to stay alive at least until the
  // event loop turns.
  EXPECT_FALSE(top->isActive());
  pumpEvents();  // awaiters resume on the next turn of the event loop
  EXPECT_TRUE(second->done);
  EXPECT_EQ(second->value->toString(), "from second");
  EXPECT_FALSE(first->done);
  EXPECT_EQ(navigator->currentRoute()->settings().name, "first");

  ASSERT_TRUE(navigator->pop(42));
  pumpEvents();
  EXPECT_TRUE(first->done);
  EXPECT_EQ(first->value->toInt(), 42);
  // The last route stays: a navigator never shows nothing.
  EXPECT_FALSE(navigator->pop());
  EXPECT_EQ(navigator->routes().size(), 1u);
}

// A covered page is hidden, not destroyed and rebuilt. The same pointer must come back after the
// pop, with the typed text still in it.
TEST_F(NavigatorTest, CoveredPageKeepsItsWidgetAndState) {
  navigator->push(std::make_unique<PageRoute>([](QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName("field");
    return field;
  }));
  auto* field = findByKey<QLineEdit>(navigator, "field");
  ASSERT_NE(field, nullptr);
  field->setText("typed");
  navigator->push(page("over"));
  EXPECT_FALSE(field->isVisible());
  navigator->pop();
  pumpEvents();
  EXPECT_EQ(findByKey<QLineEdit>(navigator, "field"), field);
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->text(), "typed");
}

// Whichever way a route leaves the stack, its awaiter must be completed, or code waiting on it
// would hang. A caller that gives no result delivers a null value.
TEST_F(NavigatorTest, ReplaceRemoveAndPopUntilCompleteTheRoutesTheyDrop) {
  navigator->push(page("root"));
  auto a = observe(navigator->push(page("a")));
  auto b = observe(navigator->pushReplacement(page("b"), QStringLiteral("replaced")));
  pumpEvents();
  EXPECT_TRUE(a->done);
  EXPECT_EQ(a->value->toString(), "replaced");
  auto c = observe(navigator->push(page("c")));
  auto d = observe(navigator->push(page("d")));

  // The stack is root, b, c, d, so index 2 is c, a route that is covered by d. Removing it from
  // the middle leaves three routes and does not disturb d.
  Route* cRoute = navigator->routes()[2];
  navigator->removeRoute(cRoute, 7);
  pumpEvents();
  EXPECT_TRUE(c->done);
  EXPECT_EQ(c->value->toInt(), 7);
  EXPECT_EQ(navigator->routes().size(), 3u);

  // Now b sits at index 1 beneath d. It is swapped in place and completes with null, since replace
  // is given no result.
  navigator->replace(navigator->routes()[1], page("b2"));
  pumpEvents();
  EXPECT_TRUE(b->done);
  EXPECT_TRUE(b->value->isNull());
  EXPECT_EQ(navigator->routes()[1]->settings().name, "b2");

  navigator->popUntil([](Route* route) { return route->isFirst(); });
  pumpEvents();
  EXPECT_TRUE(d->done);
  EXPECT_EQ(navigator->routes().size(), 1u);
  EXPECT_EQ(navigator->currentRoute()->settings().name, "root");

  navigator->push(page("x"));
  auto y = observe(navigator->push(page("y")));
  // Starting from root, x, y, the routes above the first match are dropped and z goes on top,
  // which leaves root and z.
  navigator->pushAndRemoveUntil(page("z"), [](Route* route) { return route->isFirst(); });
  pumpEvents();
  EXPECT_TRUE(y->done);
  ASSERT_EQ(navigator->routes().size(), 2u);
  EXPECT_EQ(navigator->currentRoute()->settings().name, "z");
}

// The factory turns a name and its arguments into a route, and the arguments travel with the
// route's settings. A null return means that the name is unknown.
TEST_F(NavigatorTest, NamedRoutesGetTheirArguments) {
  navigator->push(page("root"));
  navigator->setRouteFactory([](const RouteSettings& settings) -> std::unique_ptr<Route> {
    if (settings.name != "/address") return nullptr;
    return page("address-page", settings);
  });
  navigator->pushNamed("/address", QStringLiteral("Cairo"));
  ASSERT_EQ(navigator->routes().size(), 2u);
  EXPECT_EQ(navigator->currentRoute()->settings().arguments.toString(), "Cairo");

  // No route was pushed, so nothing could complete this later: the result is already there, as
  // null, without pumping events.
  auto unknown = observe(navigator->pushNamed("/nowhere"));
  EXPECT_TRUE(unknown->done);
  EXPECT_TRUE(unknown->value->isNull());
  EXPECT_EQ(navigator->routes().size(), 2u);
}

// Lookup starts at a widget inside a page and finds the route and navigator around it. The window
// lies outside the navigator's pages, so it has no route.
TEST_F(NavigatorTest, FindsTheRouteAndNavigatorHoldingAWidget) {
  navigator->push(page("root"));
  navigator->push(page("inner"));
  QWidget* label = findByKey(navigator, "inner");
  Route* route = Route::of(label);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route, navigator->currentRoute());
  EXPECT_EQ(Navigator::of(label), navigator);
  EXPECT_EQ(Navigator::rootOf(label), navigator);
  EXPECT_TRUE(route->isActive());
  navigator->pop();
  EXPECT_FALSE(route->isActive());
  EXPECT_EQ(Route::of(window.get()), nullptr);
}

// A route that refuses to pop still hears about the attempt, with didPop false, so it can ask the
// user first. The result must stay open meanwhile.
TEST_F(NavigatorTest, RefusingRouteIsToldOfEachPopAttemptAndStays) {
  BackDispatcher back(window.get());
  navigator->push(page("root"));
  auto reader = page("reader");
  // The raw pointer is taken before ownership moves into push, and stays valid while the route is
  // on the stack.
  Route* route = reader.get();
  std::vector<bool> attempts;
  route->setCanPop(false);
  route->setOnPopInvoked([&](bool didPop, const QVariant&) { attempts.push_back(didPop); });
  auto result = observe(navigator->push(std::move(reader)));

  // True means that the request was dealt with, not that a route went: the reader is still current
  // after this call and after Escape.
  EXPECT_TRUE(navigator->maybePop());
  pressKey(findByKey(navigator, "reader"), Qt::Key_Escape);
  EXPECT_EQ(attempts, (std::vector<bool>{false, false}));
  EXPECT_EQ(navigator->currentRoute(), route);
  EXPECT_FALSE(result->done);

  // Once the leave flow has closed, the route lets the pop through.
  route->setCanPop(true);
  // With canPop set, the callback runs a third time with didPop true, and the result passed here
  // reaches the awaiter.
  EXPECT_TRUE(navigator->maybePop(QStringLiteral("left")));
  pumpEvents();
  EXPECT_EQ(attempts, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(result->done);
  EXPECT_EQ(result->value->toString(), "left");
}

// The shell's page holds its own navigator (the home stack), as the home and library pages do.
class NestedNavigatorTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The page builder runs during push, which is why nested can be used right after it. The outer
    // stack then holds one route and the inner one two.
    navigator->push(std::make_unique<PageRoute>([this](QWidget* parent) {
      auto* shell = new QWidget(parent);
      auto* column = new QVBoxLayout(shell);
      nested = new Navigator(shell);
      nested->setObjectName("home-navigator");
      column->addWidget(nested);
      return shell;
    }));
    nested->push(page("home"));
    nested->push(page("detail"));
    pumpEvents();
  }
  Navigator* nested = nullptr;
};

// Alt+Left pressed in the detail page takes the inner stack from two routes to one and leaves the
// outer alone.
TEST_F(NestedNavigatorTest, BackPopsTheNestedStackFirst) {
  BackDispatcher back(window.get());
  EXPECT_EQ(nested->parentNavigator(), navigator);
  EXPECT_EQ(Navigator::rootOf(findByKey(nested, "detail")), navigator);

  pressKey(findByKey(nested, "detail"), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(nested->routes().size(), 1u);
  EXPECT_EQ(navigator->routes().size(), 1u);

  // Nothing left to pop anywhere: the request is not handled.
  int unhandled = 0;
  QObject::connect(&back, &BackDispatcher::unhandledBack, [&] { ++unhandled; });
  // Both stacks are down to their last route, which may not be popped, so the request returns
  // false and the signal fires once for the host to act on.
  EXPECT_FALSE(back.requestBack());
  EXPECT_EQ(unhandled, 1);
}

// Where a back request goes depends on what is on top: with a page over the shell, the outer stack
// goes from two to one while the inner keeps both routes. Once the shell is uncovered, the next
// request reaches the inner stack.
TEST_F(NestedNavigatorTest, RootOverlayTakesBackBeforeTheNestedStack) {
  BackDispatcher back(window.get());
  navigator->push(page("root-detail"));
  EXPECT_TRUE(back.requestBack());
  // The root's own page sat above the shell, so the root popped it.
  EXPECT_EQ(navigator->routes().size(), 1u);
  EXPECT_EQ(nested->routes().size(), 2u);

  // The mouse's back button is a back request too.
  QWidget* detail = findByKey(nested, "detail");
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), detail->mapToGlobal(QPointF(5, 5)),
                    Qt::BackButton, Qt::BackButton, Qt::NoModifier);
  QApplication::sendEvent(detail, &press);
  EXPECT_EQ(nested->routes().size(), 1u);
}

// Position is read right after the push, before events are pumped, so the page is still at its
// starting offset. finishAnimations puts it in its final place without waiting for time to pass.
TEST_F(NavigatorTest, TransitionsAnimateUnlessMotionIsReduced) {
  navigator->push(page("root"));
  environment->setReducedMotion(false);
  navigator->push(page("animated"));
  EXPECT_TRUE(navigator->isAnimating());
  QWidget* animated = navigator->currentRoute()->widget();
  EXPECT_GT(animated->x(), 0);  // slides in from the end edge
  navigator->finishAnimations();
  EXPECT_FALSE(navigator->isAnimating());
  EXPECT_EQ(animated->geometry(), navigator->rect());

  // With reduced motion, a push or pop is complete when the call returns: nothing is animating and
  // the page already fills the navigator.
  environment->setReducedMotion(true);
  navigator->push(page("instant"));
  EXPECT_FALSE(navigator->isAnimating());
  EXPECT_EQ(navigator->currentRoute()->widget()->geometry(), navigator->rect());
  navigator->pop();
  EXPECT_FALSE(navigator->isAnimating());
  // The page below the popped one shows at once.
  EXPECT_TRUE(animated->isVisible());
}

// The end edge is on the left in Arabic, so the starting x is negative where it was positive
// before.
TEST_F(NavigatorTest, SlideEntersFromTheLeftInRightToLeft) {
  navigator->push(page("root"));
  environment->setLocale("ar");
  environment->setReducedMotion(false);
  navigator->push(page("animated"));
  EXPECT_LT(navigator->currentRoute()->widget()->x(), 0);
  navigator->finishAnimations();
  EXPECT_EQ(navigator->currentRoute()->widget()->x(), 0);
}

// The last argument marks a fullscreen dialog and turns the requested slide into slideUp. The page
// therefore starts below its place, with x already 0 and y above 0. No builder is given, yet the
// route still has a widget to move.
TEST_F(NavigatorTest, FullscreenDialogRouteSlidesUp) {
  navigator->push(page("root"));
  environment->setReducedMotion(false);
  auto route =
      std::make_unique<PageRoute>(nullptr, RouteSettings{"full", {}}, RouteTransition::slide, true);
  EXPECT_EQ(route->transition(), RouteTransition::slideUp);
  navigator->push(std::move(route));
  QWidget* widget = navigator->currentRoute()->widget();
  EXPECT_EQ(widget->x(), 0);
  EXPECT_GT(widget->y(), 0);
  navigator->finishAnimations();
  EXPECT_EQ(widget->y(), 0);
}

}  // namespace
}  // namespace vexa::ui::testing

namespace vexa::ui::testing {
namespace {

// The button's own click handler removes the page that holds it. The widget must survive until the
// handler has returned and be deleted later, which is why it is looked up again after pumpEvents.
// The replacement takes its slot, so the count stays at 2.
TEST_F(NavigatorTest, PageMayReplaceOrPopItselfFromItsOwnButton) {
  navigator->push(page("root"));
  navigator->push(std::make_unique<PageRoute>([this](QWidget* parent) {
    auto* button = new QPushButton("next", parent);
    button->setObjectName("replace-me");
    QObject::connect(button, &QPushButton::clicked,
                     [this] { navigator->pushReplacement(page("replacement")); });
    return button;
  }));
  ASSERT_TRUE(tapKey(navigator, "replace-me"));
  pumpEvents();
  EXPECT_EQ(findByKey(navigator, "replace-me"), nullptr);
  EXPECT_EQ(navigator->currentRoute()->settings().name, "replacement");
  EXPECT_EQ(navigator->routes().size(), 2u);
}

// The runtime finds its window from the host's root view, and its icon registry becomes the shared
// instance for as long as the runtime lives. The inner scope ends that life, after which the
// shared instance must be null instead of pointing at a destroyed registry.
TEST(UiRuntimeTest, SetsUpIconsEnvironmentAndBackOnTheHostsWindow) {
  ensureApplication();
  struct Host : AppHost {
    AppMessenger* messenger() override { return nullptr; }
    QWidget* rootView() override { return root; }
    const std::vector<std::string>& entryArguments() override { return args; }
    AssetBundle* assets() override { return &bundle; }
    void scheduleAfterNextFrame(std::function<void()>) override {}
    QWidget* root = nullptr;
    std::vector<std::string> args;
    InMemoryAssetBundle bundle;
  } host;
  QWidget window;
  host.root = new QWidget(&window);
  // One small SVG is enough: code point 16729 must resolve to this key in the host's bundle and
  // draw from it.
  host.bundle.add("icons/house.svg",
                  std::string("<svg xmlns='http://www.w3.org/2000/svg' "
                              "viewBox='0 0 4 4'><rect width='4' height='4'/></svg>"));
  {
    UiRuntime runtime(host);
    EXPECT_EQ(IconRegistry::instance(), &runtime.icons());
    EXPECT_FALSE(runtime.icons().render(*findIcon(16729), 8, Qt::red).isNull());
    EXPECT_EQ(runtime.environment().window(), &window);
    ASSERT_NE(runtime.back(), nullptr);
  }
  EXPECT_EQ(IconRegistry::instance(), nullptr);
  // The window dies with this test, so the global environment is detached first and does not carry
  // it into later tests.
  Environment::global().attachWindow(nullptr);
}

// The runner builds the engine's view, and the UI runtime over it, before moving that view into
// its own window: keys and window state are those of the window the student sees.
TEST(UiRuntimeTest, BackKeysAndWindowStateFollowTheRootIntoTheWindowThatAdoptsIt) {
  ensureApplication();
  struct Host : AppHost {
    AppMessenger* messenger() override { return nullptr; }
    QWidget* rootView() override { return root; }
    const std::vector<std::string>& entryArguments() override { return args; }
    AssetBundle* assets() override { return nullptr; }
    void scheduleAfterNextFrame(std::function<void()>) override {}
    QWidget* root = nullptr;
    std::vector<std::string> args;
  } host;
  auto view = std::make_unique<QWidget>();
  host.root = new QWidget(view.get());
  auto* column = new QVBoxLayout(host.root);
  auto* navigator = new Navigator(host.root);
  column->addWidget(navigator);
  {
    // At this point the view has no parent and is its own window, so the environment starts out
    // attached to it.
    UiRuntime runtime(host);
    ASSERT_EQ(runtime.environment().window(), view.get());

    QWidget window;
    new QVBoxLayout(&window);
    // addWidget gives the view a new parent, so the root's top-level window changes while the
    // runtime is running. The environment must move to the new one and take over its size.
    window.layout()->addWidget(view.get());
    window.resize(640, 480);
    window.show();
    pumpEvents();
    EXPECT_EQ(runtime.environment().window(), &window);
    EXPECT_EQ(runtime.environment().windowSize(), QSize(640, 480));

    const auto page = [](const QString& key) {
      // The key is captured by value because the builder can run after this lambda has returned,
      // when the reference it was given may be dangling.
      return std::make_unique<PageRoute>([key](QWidget* parent) {
        auto* label = new QLabel(key, parent);
        label->setObjectName(key);
        return label;
      });
    };
    navigator->push(page("home"));
    navigator->push(page("detail"));
    pumpEvents();
    // Escape shows that back handling moved along too: the press goes to a page inside the adopted
    // view and takes the navigator from two routes to one.
    pressKey(findByKey(navigator, "detail"), Qt::Key_Escape);
    EXPECT_EQ(navigator->routes().size(), 1u);

    window.showMinimized();
    pumpEvents();
    EXPECT_EQ(runtime.environment().lifecycleState(), AppLifecycleState::hidden);
    // The window goes out of scope next and would delete its children, but the view belongs to the
    // unique_ptr above. Taking it out of the window first prevents a double delete.
    view->setParent(nullptr);
  }
  Environment::global().attachWindow(nullptr);
}

}  // namespace
}  // namespace vexa::ui::testing
