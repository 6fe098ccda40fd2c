// Reading generated explanations: the structured object against its fallbacks to markdown,
// the markdown's bullets and bold runs, and what the views show for edge texts.
#include "screens/main_screen/quiz_screen/ai_explanation.h"

#include "screens/auth/tests/page_host.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

// The table pins when a text counts as a structured explanation. It must be a complete JSON
// object, and a key that is read must hold something usable: needs_review as a real true is
// enough, and so is high_yield as a single text. A correct letter alone is not, nor are blank
// texts, an option with an empty rationale or the string "true". Those texts are left to the
// markdown view.
TEST(AiExplanationParse, StructuredOrMarkdownByContent) {
  struct Case {
    const char* text;
    bool structured;
  };
  const Case cases[] = {
      {R"({"needs_review": true})", true},
      {R"({"options": [{"letter": "b", "correct": true, "rationale": ""}]})", false},
      {R"(   {"summary": "Leading blanks are fine."})", true},
      {R"({"summary": "cut)", false},
      {R"([{"summary": "an array"}])", false},
      {R"({"verdict": "no used key", "correct": "a"})", false},
      {R"({"summary": "   ", "tips": [" ", null]})", false},
      {R"({"needs_review": "true"})", false},
      {R"({"high_yield": "one"})", true},
      {"Plain **text**", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AiExplanation::tryParse(QString::fromUtf8(c.text)).has_value(), c.structured) << c.text;
}

TEST(AiExplanationParse, ReadsEachKey) {
  const auto review = AiExplanation::tryParse(QStringLiteral(R"({"needs_review": true})"));
  ASSERT_TRUE(review);
  EXPECT_TRUE(review->needsReview);
  EXPECT_FALSE(review->summary || review->correctLetter || review->reviewReason || review->suggestedCorrect);
  EXPECT_TRUE(review->optionRationales.isEmpty() && review->tips.isEmpty() && review->highYield.isEmpty());

  // This one object carries the odd shapes together. Of the four options two survive: the first
  // keeps its rationale but is not correct, because "true" is a string, and the second gets an
  // empty letter and the text "7". The entry with a null rationale and the bare string are
  // dropped.
  const auto full = AiExplanation::tryParse(QStringLiteral(R"({
      "summary": "  S  ", "correct": "c", "review_reason": "", "suggested_correct": " d ",
      "options": [{"letter": "a", "correct": "true", "rationale": "not marked"},
                  {"letter": null, "correct": true, "rationale": 7},
                  {"letter": "x", "rationale": null}, "skipped"],
      "tips": "one tip", "high_yield": ["  ", "x", null, 3]})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->summary, QStringLiteral("S"));
  EXPECT_EQ(full->correctLetter, QStringLiteral("c"));
  // An empty review_reason reads as unset, while " d " in the next field is trimmed and kept.
  EXPECT_FALSE(full->reviewReason);
  EXPECT_EQ(full->suggestedCorrect, QStringLiteral("d"));
  ASSERT_EQ(full->optionRationales.size(), 2);
  EXPECT_EQ(full->optionRationales[0], (AiOption{QStringLiteral("a"), false, QStringLiteral("not marked")}));
  EXPECT_EQ(full->optionRationales[1], (AiOption{QString(), true, QStringLiteral("7")}));
  EXPECT_EQ(full->tips, QStringList{QStringLiteral("one tip")});
  // Blank and null items vanish and the number 3 becomes text, so four items leave two.
  EXPECT_EQ(full->highYield, (QStringList{QStringLiteral("x"), QStringLiteral("3")}));

  const auto empty = AiExplanation::tryParse(QStringLiteral(R"({"summary": "s", "correct": ""})"));
  ASSERT_TRUE(empty);
  // An optional equals a plain value only when it holds one, so this also proves that an empty
  // correct letter stays present. That differs from review_reason, where an empty text is unset.
  EXPECT_EQ(empty->correctLetter, QString());
}

TEST(AiExplanationParse, StringListTakesListsAndSingleTexts) {
  // The outer list is there because a JSON document's root is expected to be an object or a list;
  // at(0) takes the value under test out again. A scalar's fate depends on where it stands: 2.5
  // inside a list becomes "2.5", but a bare 12 yields nothing, and so does an object.
  const struct {
    const char* json;  // wrapped in a list to carry any value
    QStringList items;
  } cases[] = {
      {R"(["  one  "])", {QStringLiteral("one")}},
      {R"([["  ", "x"]])", {QStringLiteral("x")}},
      {R"([[null, false, 2.5]])", {QStringLiteral("false"), QStringLiteral("2.5")}},
      {R"(["   "])", {}},
      {R"([{"a": 1}])", {}},
      {R"([12])", {}},
  };
  for (const auto& c : cases) {
    const QJsonValue value = QJsonDocument::fromJson(c.json).array().at(0);
    EXPECT_EQ(AiExplanation::_stringList(value), c.items) << c.json;
  }
}

TEST(AiExplanationMarkdown, BlocksAndBoldRuns) {
  // A bullet needs its marker followed by a blank, so "-word" and "*not a bullet*" stay paragraphs
  // with their marks intact. Indentation before the marker is allowed, the text is trimmed, and
  // blank lines make no block.
  const QList<MarkdownBlock> blocks = MarkdownBlock::parse(
      QStringLiteral("First line\n\n- **Key** point\n-word\n  *   starred  \n*not a bullet*\n   \n"));
  const QList<MarkdownBlock> expected = {{QStringLiteral("First line"), false},
                                         {QStringLiteral("**Key** point"), true},
                                         {QStringLiteral("-word"), false},
                                         {QStringLiteral("starred"), true},
                                         {QStringLiteral("*not a bullet*"), false}};
  EXPECT_EQ(blocks, expected);

  // Bold needs an opening and a closing pair of stars with text between them. The nearest closing
  // pair wins: in "**a**b**" the run "a" is bold and the last pair stays as literal text. An
  // unclosed pair and "****" also come back unchanged as one plain run.
  const struct {
    const char* text;
    QList<InlineRun> runs;
  } cases[] = {
      {"**Key** point", {{QStringLiteral("Key"), true}, {QStringLiteral(" point"), false}}},
      {"a **b** c **d**", {{QStringLiteral("a "), false}, {QStringLiteral("b"), true}, {QStringLiteral(" c "), false},
                           {QStringLiteral("d"), true}}},
      {"**open only", {{QStringLiteral("**open only"), false}}},
      {"****", {{QStringLiteral("****"), false}}},
      {"**a**b**", {{QStringLiteral("a"), true}, {QStringLiteral("b**"), false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(inlineRuns(QString::fromUtf8(c.text)), c.runs) << c.text;
}

class AiExplanationViewTest : public PageTest {};

TEST_F(AiExplanationViewTest, ViewsShowWhatTheTextHolds) {
  host([](QWidget* parent) { return new QWidget(parent); });
  QWidget* page = current<QWidget>();
  ASSERT_NE(page, nullptr);
  auto viewOf = [&](const char* text) { return new AiExplanationView(QString::fromUtf8(text), page); };
  auto* letter = viewOf(R"({"correct": "c", "summary": "s"})");
  ASSERT_TRUE(letter->structured());
  auto* banner = vexa::ui::testing::findByKey<QWidget>(letter, QStringLiteral("ai-correct-banner"));
  ASSERT_NE(banner, nullptr);
  // The letter arrives as "c" and is shown in upper case; the parser leaves the case alone.
  EXPECT_EQ(banner->property("letter").toString(), QStringLiteral("C"));
  // The parser keeps an empty letter as a present value, so it is the view that must leave the
  // banner out.
  EXPECT_EQ(vexa::ui::testing::findByKey<QWidget>(viewOf(R"({"correct": "", "summary": "s"})"),
                                                 QStringLiteral("ai-correct-banner")),
            nullptr);

  auto* review = viewOf(R"({"needs_review": true})");
  EXPECT_NE(vexa::ui::testing::findByKey<QWidget>(review, QStringLiteral("ai-review-banner")), nullptr);
  EXPECT_EQ(vexa::ui::testing::findByKey<QWidget>(review, QStringLiteral("ai-summary")), nullptr);

  auto* markdown = viewOf("Intro\n- **Key** point");
  EXPECT_FALSE(markdown->structured());
  // Bold runs are gathered from each inline text in the view, so the single "Key" also shows that
  // the intro line has none.
  QStringList bold;
  for (QWidget* run : markdown->findChildren<QWidget*>(QStringLiteral("ai-inline-text")))
    bold += run->property("boldRuns").toStringList();
  EXPECT_EQ(bold, QStringList{QStringLiteral("Key")});

  // An empty explanation is still an answer: the pill and nothing below it.
  auto* card = new AiExplanationCard([]() -> QCoro::Task<std::optional<QString>> { co_return QString(); }, page);
  // The fetch returns an optional that holds an empty string, not an empty optional. This is why
  // the card must end with a view and no failure.
  runTask(card->explain());
  EXPECT_FALSE(card->failed());
  EXPECT_NE(vexa::ui::testing::findByKey<QWidget>(card, QStringLiteral("ai-pill")), nullptr);
  ASSERT_NE(card->view(), nullptr);
  EXPECT_TRUE(card->view()->findChildren<QWidget*>(QStringLiteral("ai-inline-text")).isEmpty());
  // With the answer in place there is nothing left to ask for, so the button is gone.
  EXPECT_EQ(card->button(), nullptr);
}

}  // namespace
}  // namespace talvo::testing
