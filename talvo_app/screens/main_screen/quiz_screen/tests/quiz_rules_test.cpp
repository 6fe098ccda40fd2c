// The practice pages' pure rules: rounding, scoring and passing, the attempt payload, option
// texts and looks, the flip projection, and keys and swipes in both layout directions.
#include "screens/main_screen/quiz_screen/quiz_rules.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace talvo {
namespace {

QuizQuestionModel question(qint64 id, int options, qint64 correct) {
  QuizQuestionModel q;
  q.id = id;
  q.question = QStringLiteral("Q") + QString::number(id);
  for (int i = 1; i <= options; ++i) q.options.append(QStringLiteral("option ") + QString::number(i));
  q.correctAnswer = correct;
  return q;
}

TEST(QuizRulesTest, RoundsHalvesAwayFromZero) {
  struct Case {
    double value;
    qint64 rounded;
  };
  for (const Case& c : {Case{149.5, 150}, Case{150.49, 150}, Case{0.5, 1}, Case{2.5, 3},
                        Case{-2.5, -3}, Case{1e-9, 0}}) {
    EXPECT_EQ(roundHalfAwayFromZero(c.value), c.rounded) << c.value;
  }
  EXPECT_EQ(practicePriceNumber(150.0), QStringLiteral("150"));
  EXPECT_EQ(practicePriceNumber(2.5), QStringLiteral("3"));  // printf("%.0f") gives "2"
  // 1 of 8 is 12.5 %, 5 of 8 is 62.5 %: both halves go up; out-of-range ratios clamp.
  EXPECT_EQ(practicePercent(1.0 / 8), 13);
  EXPECT_EQ(practicePercent(5.0 / 8), 63);
  EXPECT_EQ(practicePercent(1.7), 100);
  EXPECT_EQ(practicePercent(-0.2), 0);
}

TEST(QuizRulesTest, TalliesAndPassesAtThreeQuarters) {
  QList<QuizQuestionModel> questions;
  for (int i = 0; i < 12; ++i) questions.append(question(100 + i, 4, 2));
  struct Case {
    int right, wrongAnswers;
    bool passed;
  };
  for (const Case& c : {Case{9, 0, true}, Case{8, 4, false}, Case{12, 0, true}, Case{0, 0, false}}) {
    QuizAnswers answers;
    for (int i = 0; i < c.right; ++i) answers[i] = 2;
    for (int i = c.right; i < c.right + c.wrongAnswers; ++i) answers[i] = 1;
    const QuizRunTally tally = tallyQuizRun(questions, answers);
    EXPECT_EQ(tally.score, c.right);
    EXPECT_EQ(tally.wrong(), c.wrongAnswers);
    EXPECT_EQ(tally.skipped(), 12 - c.right - c.wrongAnswers);
    EXPECT_EQ(tally.passed(), c.passed) << c.right << " of 12";
  }
  // A null answer counts as not answered; an empty run never passes.
  QuizAnswers nulls{{0, std::nullopt}};
  EXPECT_EQ(tallyQuizRun(questions, nulls).answered, 0);
  EXPECT_FALSE(tallyQuizRun({}, {}).passed());
}

TEST(QuizRulesTest, PayloadKeepsAnsweredPositionsInOrder) {
  QList<QuizQuestionModel> questions{question(7, 4, 1), question(8, 4, 2), question(9, 4, 3)};
  QuizAnswers answers{{2, 3}, {0, 4}, {1, std::nullopt}};
  EXPECT_EQ(quizAnswersPayload(questions, answers),
            Json::parse(R"([{"question_id":7,"selected":4},{"question_id":9,"selected":3}])"));
  EXPECT_EQ(quizAnswersPayload(questions, {}), Json::array());
  EXPECT_EQ(quizReviewPositions(questions, answers), (QList<int>{0, 1}));
}

TEST(QuizRulesTest, OptionTextsAndLooks) {
  const QuizQuestionModel q = question(1, 3, 2);
  EXPECT_EQ(quizOptionText(q, 1), QStringLiteral("option 1"));
  for (std::optional<qint64> outside : {std::optional<qint64>(), std::optional<qint64>(0),
                                        std::optional<qint64>(4), std::optional<qint64>(-1)})
    EXPECT_EQ(quizOptionText(q, outside), QStringLiteral("-"));

  using V = QuizOptionVisual;
  // Not answered: all idle. Right: only it marked. Wrong: both marked, the rest dimmed.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(quizOptionVisual(k, q, std::nullopt), V::idle);
  EXPECT_EQ(quizOptionVisual(1, q, 2), V::dimmed);
  EXPECT_EQ(quizOptionVisual(2, q, 2), V::correct);
  EXPECT_EQ(quizOptionVisual(3, q, 2), V::dimmed);
  EXPECT_EQ(quizOptionVisual(1, q, 3), V::dimmed);
  EXPECT_EQ(quizOptionVisual(2, q, 3), V::correct);
  EXPECT_EQ(quizOptionVisual(3, q, 3), V::wrong);
  EXPECT_EQ(quizOptionLetter(1), QStringLiteral("A"));
  EXPECT_EQ(quizOptionLetter(27), QStringLiteral("["));
}

TEST(QuizRulesTest, FlipProjectsReferencePoints) {
  // About the centre (200, 100); offsets (x, y) from it. With c = cos(t pi), s = sin(t pi):
  // x' = c x / (1 - 0.0012 s x), y' = y / (1 - 0.0012 s x).
  const QPointF centre(200, 100);
  struct Case {
    qreal t;
    QPointF offset, expected;
  };
  const Case cases[] = {
      {0.0, {100, 50}, {100, 50}},
      {0.0, {-150, -80}, {-150, -80}},
      // A quarter turn: the face is edge-on, x collapses; the side nearer the eye grows.
      {0.5, {100, 50}, {0, 50 / 0.88}},
      {0.5, {-100, 50}, {0, 50 / 1.12}},
      // A half turn mirrors (sin pi is not quite 0 with the constant 3.14159265).
      {1.0, {100, 50}, {-100, 50}},
  };
  for (const Case& c : cases) {
    const QPointF mapped = quizFlipTransform(c.t, centre).map(centre + c.offset) - centre;
    EXPECT_NEAR(mapped.x(), c.expected.x(), 1e-3) << "t=" << c.t << " x=" << c.offset.x();
    EXPECT_NEAR(mapped.y(), c.expected.y(), 1e-3) << "t=" << c.t << " x=" << c.offset.x();
  }
  // The back face at a full turn reads the right way round.
  const QPointF back = quizFlipTransform(1.0, centre, true).map(centre + QPointF(100, 50)) - centre;
  EXPECT_NEAR(back.x(), 100, 1e-3);
  EXPECT_NEAR(back.y(), 50, 1e-3);
}

TEST(QuizRulesTest, KeysAndSwipesFollowTheLayoutDirection) {
  const auto ltr = Qt::LeftToRight;
  const auto rtl = Qt::RightToLeft;
  EXPECT_EQ(quizKeyIntent(Qt::Key_Right, ltr), QuizKeyIntent::next);
  EXPECT_EQ(quizKeyIntent(Qt::Key_Left, ltr), QuizKeyIntent::previous);
  EXPECT_EQ(quizKeyIntent(Qt::Key_Left, rtl), QuizKeyIntent::next);
  EXPECT_EQ(quizKeyIntent(Qt::Key_Right, rtl), QuizKeyIntent::previous);
  EXPECT_EQ(quizKeyIntent(Qt::Key_Up, ltr), QuizKeyIntent::none);

  EXPECT_EQ(flashcardSwipeFor(120, 100, ltr), FlashcardSwipe::known);
  EXPECT_EQ(flashcardSwipeFor(-120, 100, ltr), FlashcardSwipe::stillLearning);
  EXPECT_EQ(flashcardSwipeFor(-120, 100, rtl), FlashcardSwipe::known);
  EXPECT_EQ(flashcardSwipeFor(120, 100, rtl), FlashcardSwipe::stillLearning);
  EXPECT_EQ(flashcardSwipeFor(60, 100, ltr), FlashcardSwipe::none);
}

TEST(QuizRulesTest, BottomBarStacksWhenNarrowOrWithLargeText) {
  struct Case {
    qreal width, textScale;
    QuizBarLayout layout;
  };
  for (const Case& c : {Case{440, 1.6, QuizBarLayout::row}, Case{439, 1.0, QuizBarLayout::counterAboveRow},
                        Case{900, 1.61, QuizBarLayout::counterAboveColumn},
                        Case{300, 2.0, QuizBarLayout::counterAboveColumn}}) {
    EXPECT_EQ(quizBarLayoutFor(c.width, c.textScale), c.layout) << c.width << " " << c.textScale;
  }
}

}  // namespace
}  // namespace talvo
