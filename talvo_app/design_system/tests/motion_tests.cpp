/*
 * Checks the timing and end states of the design system's motion: easing curves, page routes,
 * press scaling, fade-rise entrances and skeletons. Route tests pause the running animation and
 * set its time by hand, while the widget tests move forward with advance(), so intermediate values
 * can be compared with the curves. Several tests also check that the TalvoPaintEffect is gone once
 * a widget is back at rest. Reduced motion is tested both as set beforehand and as switched on
 * while something is waiting or running.
 */
#include "design_fixture.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_curves.h"
#include "design_system/talvo_fade_rise.h"
#include "design_system/talvo_page_routes.h"
#include "design_system/talvo_paint_effect.h"
#include "design_system/talvo_pressable_scale.h"
#include "design_system/talvo_skeleton.h"
#include "vexa/ui/navigator.h"

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

namespace talvo::testing {
namespace {

// The ends are compared exactly, since an animation that stopped just short of 1 would leave its
// widget slightly shifted or faded.
TEST(TalvoCurvesTable, EndsAndKnownPoints) {
  for (const TalvoCurve& curve :
       {TalvoCurves::standard, TalvoCurves::standardDecelerate, TalvoCurves::easeInOut}) {
    EXPECT_EQ(curve.transform(0), 0);
    EXPECT_EQ(curve.transform(1), 1);
  }
  EXPECT_NEAR(TalvoCurves::easeInOut.transform(0.5), 0.5, 1e-6);  // symmetric
  // Standard easing is front-loaded: most of the way is done at half time.
  EXPECT_GT(TalvoCurves::standard.transform(0.5), 0.85);
  EXPECT_GT(TalvoCurves::standardDecelerate.transform(0.25), TalvoCurves::standard.transform(0.25));
}

// Starts each test with a settled "home" route, so a later push has a page to cover and pop() has
// one to return to.
class TalvoRoutes : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    navigator = new vexa::ui::Navigator(host);
    column->addWidget(navigator);
    navigator->push(page<FadePageRoute>(QStringLiteral("home")));
    show();
    // Ends the transition of the first push, so that running() finds only the one a test starts
    // itself.
    navigator->finishAnimations();
  }

  // Makes a route of type R whose page is a label named after the key. Extra arguments follow the
  // settings into R's constructor; a trailing true makes a SlidePageRoute a fullscreen dialog.
  template <typename R, typename... Extra>
  static std::unique_ptr<R> page(const QString& key, Extra... extra) {
    return std::make_unique<R>(
        [key](QWidget* parent) {
          auto* label = new QLabel(key, parent);
          label->setObjectName(key);
          return label;
        },
        vexa::ui::RouteSettings{key, {}}, extra...);
  }

  // Returns the first animation below the navigator that is in the Running state, or null. A
  // paused one does not count, so after holdAt() this no longer finds the held transition.
  QVariantAnimation* running() const {
    for (auto* a : navigator->findChildren<QVariantAnimation*>()) {
      if (a->state() == QAbstractAnimation::Running) return a;
    }
    return nullptr;
  }

  // Holds the running transition at `ms` of its time.
  void holdAt(int ms) {
    QVariantAnimation* a = running();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(a, nullptr);
    // Pausing first keeps the clock from moving the value between setting the time and reading the
    // result.
    a->pause();
    a->setCurrentTime(ms);
  }

  vexa::ui::Navigator* navigator = nullptr;
};

// At 120 of 240 ms the linear progress is 0.5. The page starts 4% of the width away and has
// covered the eased part of that, so the remainder is 0.04 * (1 - eased) * width. As the standard
// curve is past 0.85 by then, a page 1000 wide would be less than 6 pixels from its place.
TEST_F(TalvoRoutes, SlideTakes240InAnd180OutFromTheEndEdge) {
  navigator->push(page<SlidePageRoute>(QStringLiteral("slide")));
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->duration(), 240);
  holdAt(120);
  QWidget* slid = navigator->currentRoute()->widget();
  const int w = navigator->width();
  const int expected = qRound(0.04 * (1 - TalvoCurves::standard.transform(0.5)) * w);
  EXPECT_EQ(slid->x(), expected);
  // Makes sure the expected offset did not round to 0, which would let a page that never moves
  // pass.
  EXPECT_GT(slid->x(), 0);
  navigator->finishAnimations();
  EXPECT_EQ(slid->x(), 0);

  navigator->pop();
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->duration(), 180);  // the navigator asks the route
  navigator->finishAnimations();
}

// Held at a quarter of the time, where the page is still far enough out for its negative x to be
// plain.
TEST_F(TalvoRoutes, RightToLeftSlideEntersFromTheLeft) {
  environment->setLocale(QStringLiteral("ar"));
  navigator->push(page<SlidePageRoute>(QStringLiteral("slide")));
  holdAt(60);
  EXPECT_LT(navigator->currentRoute()->widget()->x(), 0);
  navigator->finishAnimations();
}

// Asks the routes directly, without pushing them. Offsets are fractions of the page size: the
// dialog comes from below in both directions and fades linearly, while the plain slide flips its x
// sign with the direction and stays opaque.
TEST_F(TalvoRoutes, FullscreenDialogRisesWhileFadingIn) {
  auto route = page<SlidePageRoute>(QStringLiteral("address"), true);
  EXPECT_TRUE(route->isFullscreenDialog());
  EXPECT_EQ(route->offsetAt(0, Qt::LeftToRight), QPointF(0, 0.04));
  EXPECT_EQ(route->offsetAt(0, Qt::RightToLeft), QPointF(0, 0.04));
  EXPECT_DOUBLE_EQ(route->opacityAt(0.3), 0.3);
  auto plain = page<SlidePageRoute>(QStringLiteral("web"));
  EXPECT_EQ(plain->offsetAt(0, Qt::LeftToRight), QPointF(0.04, 0));
  EXPECT_EQ(plain->offsetAt(0, Qt::RightToLeft), QPointF(-0.04, 0));
  EXPECT_DOUBLE_EQ(plain->opacityAt(0.3), 1);
}

TEST_F(TalvoRoutes, FadeTakes200InLinearly) {
  navigator->push(page<FadePageRoute>(QStringLiteral("main")));
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->duration(), 200);
  // 50 of 200 ms is a quarter, and a linear fade gives an opacity of 0.25 there.
  holdAt(50);
  TalvoPaintEffect* effect = TalvoPaintEffect::of(navigator->currentRoute()->widget());
  ASSERT_NE(effect, nullptr);
  EXPECT_NEAR(effect->opacity(), 0.25, 1e-9);
  navigator->finishAnimations();
  EXPECT_EQ(TalvoPaintEffect::of(navigator->currentRoute()->widget()), nullptr);
  navigator->pop();
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->duration(), 300);  // the page route's own reverse time
  navigator->finishAnimations();
}

// With reduced motion set beforehand, each piece must be in its final state without any time being
// advanced.
TEST_F(TalvoRoutes, ReducedMotionShowsEveryPieceStillAtOnce) {
  environment->setReducedMotion(true);
  navigator->push(page<SlidePageRoute>(QStringLiteral("slide")));
  EXPECT_EQ(running(), nullptr);
  EXPECT_EQ(navigator->currentRoute()->widget()->pos(), QPoint(0, 0));

  auto* button = new TalvoButton({QStringLiteral("Go"), [] {}}, host);
  // The 50 ms delay is there to be skipped: no wait may be pending afterwards.
  auto* rise =
      new TalvoFadeRise(new QLabel(QStringLiteral("rise")), {std::chrono::milliseconds(50)}, host);
  auto* skeleton = new TalvoSkeleton({120.0, 16}, host);
  column->addWidget(button);
  column->addWidget(rise);
  column->addWidget(skeleton);
  vexa::ui::testing::pumpEvents();
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(button->pressable()->targetScale(), 1.0);
  EXPECT_EQ(TalvoPaintEffect::of(button), nullptr);
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(rise->opacityNow(), 1.0);
  EXPECT_EQ(rise->shiftNow(), 0.0);
  EXPECT_FALSE(rise->hasPendingDelay());
  EXPECT_EQ(skeleton->opacityNow(), 1.0);
  EXPECT_FALSE(skeleton->isAnimating());
  // Progress 0 would otherwise give opacity 0, as the standard curve starts there.
  EXPECT_EQ(TalvoPageTransition::buildTransitions(navigator->currentRoute()->widget(), 0), 1.0);
}

// Returns the eased opacity for a given progress. At 1 the page needs no effect any more, so none
// may be left on it.
TEST_F(TalvoRoutes, ThemePageTransitionFadesThroughStandardEasing) {
  QWidget* page = navigator->currentRoute()->widget();
  EXPECT_DOUBLE_EQ(TalvoPageTransition::buildTransitions(page, 0.25),
                   TalvoCurves::standard.transform(0.25));
  TalvoPageTransition::buildTransitions(page, 1);
  EXPECT_EQ(TalvoPaintEffect::of(page), nullptr);
}

using TalvoMotion = DesignTest;

// The scale goes from 1 to 0.97 in 70 ms, so after 35 ms it lies strictly between the two. The
// return takes 100 ms: at 70 it is still below 1, and the last 30 complete it.
TEST_F(TalvoMotion, PressShrinksIn70AndReturnsIn100) {
  auto* button = new TalvoButton({QStringLiteral("Go"), [] {}}, host);
  column->addWidget(button);
  show();
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_TRUE(button->pressable()->pressed());
  advance(35);
  const qreal half = button->pressable()->currentScale();
  EXPECT_LT(half, 1.0);
  EXPECT_GT(half, 0.97);
  advance(35);
  EXPECT_DOUBLE_EQ(button->pressable()->currentScale(), 0.97);
  // The effect exists while the button is scaled and is removed again at full size.
  ASSERT_NE(TalvoPaintEffect::of(button), nullptr);
  EXPECT_DOUBLE_EQ(TalvoPaintEffect::of(button)->scale(), 0.97);
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_FALSE(button->pressable()->pressed());
  advance(70);
  EXPECT_LT(button->pressable()->currentScale(), 1.0);
  advance(30);
  EXPECT_DOUBLE_EQ(button->pressable()->currentScale(), 1.0);
  EXPECT_EQ(TalvoPaintEffect::of(button), nullptr);
}

TEST_F(TalvoMotion, DisabledPressableNeverChangesPressed) {
  auto* label = new QLabel(QStringLiteral("x"), host);
  // The pressable works on the label it is given, so the label itself goes into the layout and
  // receives the mouse events. The last argument disables it.
  auto* pressable = new TalvoPressableScale(label, 0.97, false);
  column->addWidget(label);
  show();
  QTest::mousePress(label, Qt::LeftButton, {}, label->rect().center());
  advance(100);
  EXPECT_FALSE(pressable->pressed());
  EXPECT_EQ(pressable->currentScale(), 1.0);
  QTest::mouseRelease(label, Qt::LeftButton, {}, label->rect().center());
}

// After the 100 ms delay, 150 ms is half of the 300 ms rise. Opacity and shift share one progress:
// shift = (1 - opacity) * 8, so an opacity of 0.9 would leave a shift of 0.8.
TEST_F(TalvoMotion, FadeRiseWaitsItsDelayThenRises8In300) {
  auto* rise =
      new TalvoFadeRise(new QLabel(QStringLiteral("card")), {std::chrono::milliseconds(100)}, host);
  column->addWidget(rise);
  show();
  EXPECT_TRUE(rise->started());
  EXPECT_TRUE(rise->hasPendingDelay());
  EXPECT_EQ(rise->opacityNow(), 0.0);
  EXPECT_EQ(rise->shiftNow(), 8.0);
  advance(100);
  EXPECT_FALSE(rise->hasPendingDelay());
  advance(150);
  const qreal mid = rise->opacityNow();
  EXPECT_NEAR(mid, TalvoCurves::standardDecelerate.transform(0.5), 0.06);
  EXPECT_NEAR(rise->shiftNow(), (1 - mid) * 8, 1e-9);
  advance(150);
  EXPECT_EQ(rise->opacityNow(), 1.0);
  EXPECT_EQ(rise->shiftNow(), 0.0);
  EXPECT_EQ(TalvoPaintEffect::of(rise->child()), nullptr);

  // Started once: showing it again does not restart it.
  rise->hide();
  rise->show();
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(rise->opacityNow(), 1.0);
}

// The widget is deleted while its 400 ms delay is pending and must take the timer with it; a timer
// left behind would fire during the advance below.
TEST_F(TalvoMotion, FadeRiseDisposedBeforeItsDelayLeavesNoTimer) {
  auto* rise =
      new TalvoFadeRise(new QLabel(QStringLiteral("card")), {std::chrono::milliseconds(400)}, host);
  column->addWidget(rise);
  show();
  EXPECT_EQ(timers.pendingCount(), 1);
  delete rise;
  EXPECT_EQ(timers.pendingCount(), 0);
  advance(1000);  // nothing fires into a destroyed widget
}

// The setting changes during the delay. The rise must finish and drop its timer at once, without
// time passing.
TEST_F(TalvoMotion, ReducedMotionCompletesAWaitingFadeRise) {
  auto* rise =
      new TalvoFadeRise(new QLabel(QStringLiteral("card")), {std::chrono::milliseconds(400)}, host);
  column->addWidget(rise);
  show();
  environment->setReducedMotion(true);
  EXPECT_FALSE(rise->hasPendingDelay());
  EXPECT_EQ(rise->opacityNow(), 1.0);
  EXPECT_EQ(timers.pendingCount(), 0);
}

// One sweep from 0.45 to 1 takes 1200 ms and the way back another 1200. At 600 ms the opacity is
// half way, 0.45 + 0.275 = 0.725. Turning reduced motion on stops it at full opacity, and turning
// it off starts it again.
TEST_F(TalvoMotion, SkeletonSweepsEvery1200AndResumes) {
  auto* skeleton = new TalvoSkeleton({std::nullopt, 16}, host);
  column->addWidget(skeleton);
  show();
  EXPECT_TRUE(skeleton->isAnimating());
  EXPECT_DOUBLE_EQ(skeleton->opacityNow(), 0.45);
  advance(600);
  EXPECT_NEAR(skeleton->opacityNow(), 0.45 + 0.55 * 0.5, 0.02);
  advance(600);
  EXPECT_NEAR(skeleton->opacityNow(), 1.0, 1e-9);
  advance(1200);
  EXPECT_NEAR(skeleton->opacityNow(), 0.45, 1e-9);
  EXPECT_EQ(skeleton->width(), window->width());  // as wide as the parent allows

  environment->setReducedMotion(true);
  EXPECT_FALSE(skeleton->isAnimating());
  EXPECT_EQ(skeleton->opacityNow(), 1.0);
  environment->setReducedMotion(false);
  EXPECT_TRUE(skeleton->isAnimating());
}

}  // namespace
}  // namespace talvo::testing
