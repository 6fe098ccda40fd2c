/*
 * Checks how a value attached to a widget is found by the widgets below it, and how those that
 * depend on it hear of a change. Values are provided on a carrier and looked up from a leaf by
 * walking to the nearest one, with the type and tag as the key. Small parentless widget trees are
 * enough, and none of them is shown.
 */
#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/view_scope.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vexa::ui::testing {
namespace {

struct Accent {
  int value;
};
// An empty tag: it gives the second scope a key of its own although both hold an Accent.
struct OtherAccent {};
using AccentScope = ScopedValue<Accent>;
using SecondAccentScope = ScopedValue<Accent, OtherAccent>;

TEST(ViewScopeTest, NearestCarrierWinsAndKeysStayApart) {
  ensureApplication();
  QWidget root;
  auto* middle = new QWidget(&root);
  auto* leaf = new QWidget(middle);
  EXPECT_EQ(AccentScope::maybeOf(leaf), nullptr);
  AccentScope::provide(&root, {1});
  AccentScope::provide(middle, {2});
  ASSERT_NE(AccentScope::maybeOf(leaf), nullptr);
  // The leaf has two carriers above it and gets the nearer one's 2. The root gets its own 1, so
  // the search begins at the widget asked about.
  EXPECT_EQ(AccentScope::maybeOf(leaf)->value, 2);
  EXPECT_EQ(AccentScope::maybeOf(&root)->value, 1);
  EXPECT_EQ(SecondAccentScope::maybeOf(leaf), nullptr);

  // Moved elsewhere, a widget finds the carrier of its new place.
  leaf->setParent(&root);
  EXPECT_EQ(AccentScope::maybeOf(leaf)->value, 1);
}

TEST(ViewScopeTest, DependantsToldOnChangeOnlyWhenTheCarrierSaysSo) {
  ensureApplication();
  QWidget root;
  auto dependant = std::make_unique<QWidget>(&root);
  int told = 0;
  // Returns true when dependants should be told, here only if the number differs.
  auto noSameValue = [](const void* a, const void* b) {
    return static_cast<const Accent*>(a)->value != static_cast<const Accent*>(b)->value;
  };
  AccentScope::provide(&root, {1}, noSameValue);
  AccentScope::maybeOf(dependant.get(), dependant.get(), [&told] { ++told; });
  // Registering again replaces the callback instead of adding a second one.
  AccentScope::maybeOf(dependant.get(), dependant.get(), [&told] { ++told; });
  // Providing 1 over 1 tells nobody, and 2 over 1 tells the dependant once, although it registered
  // twice.
  AccentScope::provide(&root, {1}, noSameValue);
  EXPECT_EQ(told, 0);
  AccentScope::provide(&root, {2}, noSameValue);
  EXPECT_EQ(told, 1);

  ViewScope* scope = ViewScope::nearest(&root, AccentScope::key());
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->dependantCount(), 1);
  // Destroying the widget also removes its registration, so the callback is not run for the value
  // provided next.
  dependant.reset();
  EXPECT_EQ(scope->dependantCount(), 0);
  AccentScope::provide(&root, {3}, noSameValue);  // nothing to call into
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace vexa::ui::testing
