// The practice hub, an answered question, the results and a turned flashcard in a real
// window under Xvfb, in English and Arabic (right to left), over the fake backend; the
// screenshots land in the build folder for a person to look at.
#include "screens/main_screen/quiz_screen/tests/practice_host.h"

#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "theme/talvo_fonts.h"
#include "widgets/image_cache.h"

#include <QFileInfo>

namespace talvo::testing {
namespace {

void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class PracticeWindow : public PracticeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    locale = QString::fromLatin1(GetParam());
    PracticeTest::SetUp();
    loadTalvoFonts(*bundle);
    images = std::make_unique<AppImageCache>(QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    AppImageCache::setInstance(images.get());
  }
  void TearDown() override {
    PracticeTest::TearDown();
    AppImageCache::setInstance(nullptr);
    images.reset();
  }
  void shoot(const QString& name) {
    wait(800);  // images arrive over the network
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale + QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
  std::unique_ptr<AppImageCache> images;
};

TEST_P(PracticeWindow, HubAnsweredQuestionResultsAndFlashcardBack) {
  auto* hub = show<QuizTabScreen>([](QWidget* parent) { return new QuizTabScreen(parent); }, {560, 900});
  ASSERT_TRUE(waitFor([&] { return hub->cards().size() == 3; }));
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  shoot(QStringLiteral("practice_hub"));

  const QuizSummaryModel quiz = demoQuiz(1, "Drug receptors");
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [quiz](QWidget* parent) { return new QuizPlayerScreen(QuizPlayerScreen::forQuiz(quiz), parent); }));
  settle();
  auto* player = current<QuizPlayerScreen>();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizPlayerReady>(player->cubit().state()); }));
  player->cubit().goTo(1);
  settle();
  player->optionCards()[0]->tap();  // wrong: both marked
  settle();
  shoot(QStringLiteral("quiz_answered"));

  player->cubit().next();
  player->cubit().select(3);
  settle();
  player->finish();
  settle();
  auto* results = current<QuizResultScreen>();
  ASSERT_NE(results, nullptr);
  shoot(QStringLiteral("quiz_results"));

  navigator->maybePop();
  settle();
  auto* cards = pushDeck();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<FlashcardPlayerInProgress>(cards->cubit().state()); }));
  cards->cubit().markKnown();
  cards->cubit().flip();
  settle();
  EXPECT_TRUE(cards->flipCard()->showsBack());
  shoot(QStringLiteral("flashcard_back"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PracticeWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
