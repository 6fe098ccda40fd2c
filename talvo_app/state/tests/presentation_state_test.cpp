/*
 * These tests cover the holders for toasts, theme and language, with no backend involved. A
 * virtual clock moves the toast debounce by exact amounts, and an in-memory store takes the place
 * of the saved preferences. Passing a null store checks that the theme and language holders work
 * without one.
 */
#include "state/language_cubit.h"
#include "storage/preferences.h"
#include "state/message_cubit.h"
#include "state/theme_cubit.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvo {
namespace {

using namespace std::chrono_literals;

// Each new toast restarts the 500 ms wait and replaces the one before it. The calls come at 0, 100
// and 200 ms, so "three" shows at 700 ms and the others don't show at all.
TEST(MessageCubit, OfThreeToastsAHundredMillisecondsApartOnlyTheLastShows) {
  VirtualClock clock;
  MessageCubit messages(clock);
  std::vector<std::optional<MessageEvent>> seen;
  auto subscription = messages.listen([&seen](const auto& state) { seen.push_back(state); });
  messages.onShow(QStringLiteral("one"), ToastKind::error);
  clock.advance(100ms);
  messages.onShow(QStringLiteral("two"), ToastKind::error);
  clock.advance(100ms);
  messages.onShow(QStringLiteral("three"), ToastKind::success);
  clock.advance(499ms);
  EXPECT_TRUE(seen.empty());
  clock.advance(1ms);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (MessageEvent{QStringLiteral("three"), ToastKind::success}));
  // The state is emptied right after the message, so a toast is a passing event and not a value
  // that stays.
  EXPECT_EQ(seen[1], std::nullopt);
  EXPECT_EQ(messages.state(), std::nullopt);
}

// The 600 ms step outlasts the 500 ms wait, so the first toast is out before the second is asked
// for. The counter skips the empty states in between.
TEST(MessageCubit, TheSameMessageShowsAgainAfterTheDebounce) {
  VirtualClock clock;
  MessageCubit messages(clock);
  int shown = 0;
  auto subscription = messages.listen([&shown](const auto& state) { shown += state ? 1 : 0; });
  for (int i = 0; i < 2; ++i) {
    messages.onShow(QStringLiteral("same"), ToastKind::warning);
    clock.advance(600ms);
  }
  EXPECT_EQ(shown, 2);
}

TEST(ThemeCubit, OnlyAnExactDarkSelectsTheDarkMode) {
  struct Case {
    std::optional<QString> stored;
    ThemeMode expected;
  };
  const Case cases[] = {{QStringLiteral("dark"), ThemeMode::dark},
                        {QStringLiteral("Dark"), ThemeMode::light},
                        {QStringLiteral("light"), ThemeMode::light},
                        {std::nullopt, ThemeMode::light}};
  // The comparison is exact, so "Dark" gives the light mode, as does a missing value.
  for (const auto& c : cases) {
    MemoryPreferencesStore store;
    if (c.stored) store.setString(QStringLiteral("theme_mode"), *c.stored);
    EXPECT_EQ(ThemeCubit(&store).state(), c.expected);
  }
  // A stored bool under the same key, or no store at all, also falls back to light instead of
  // failing.
  MemoryPreferencesStore wrongType;
  wrongType.setBool(QStringLiteral("theme_mode"), true);
  EXPECT_EQ(ThemeCubit(&wrongType).state(), ThemeMode::light);
  EXPECT_EQ(ThemeCubit(nullptr).state(), ThemeMode::light);
}

TEST(LanguageCubit, StartsArabicAndStoresTheCanonicalCode) {
  MemoryPreferencesStore store;
  LanguageCubit language(&store);
  // On an empty store the two defaults differ: the holder starts in Arabic, while storedLocale
  // answers English.
  EXPECT_EQ(language.state().languageCode(), "ar");
  EXPECT_EQ(LanguageCubit::storedLocale(&store).languageCode(), "en");

  // "iw" is the old code for Hebrew; both the state and the store get the current one, "he".
  language.onUpdate(Locale(QStringLiteral("iw")));
  EXPECT_EQ(language.state().languageCode(), "he");
  EXPECT_EQ(store.stored()["language"], "he");

  language.onUpdate(Locale(QStringLiteral("en"), QStringLiteral("GB")));
  EXPECT_EQ(store.getString(QStringLiteral("language")), "en");
  // Just the language code is saved, so the region GB is gone when the locale is read back.
  EXPECT_EQ(LanguageCubit::storedLocale(&store), Locale(QStringLiteral("en")));
}

// The choice takes effect in memory even when it can't be saved, whether the store refuses the
// write or there is none.
TEST(LanguageCubit, AFailedWriteStillSwitchesTheLanguage) {
  MemoryPreferencesStore store;
  store.setRefuseWrites(true);
  LanguageCubit language(&store);
  language.onUpdate(Locale(QStringLiteral("en")));
  EXPECT_EQ(language.state().languageCode(), "en");
  LanguageCubit closedStore(nullptr);
  closedStore.onUpdate(Locale(QStringLiteral("en")));
  EXPECT_EQ(closedStore.state().languageCode(), "en");
}

}  // namespace
}  // namespace talvo
