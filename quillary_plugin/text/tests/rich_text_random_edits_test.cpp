/*
 * Runs long chains of random edits on a small rich text and checks after each step that the result
 * is still valid and that its plain text is the one the edit should give. One generator per seed
 * feeds the ranges, the operations and their arguments, so the order of the draws is part of the
 * test: an added or moved draw changes the steps after it. An accepted result becomes the input of
 * the next step, which lets odd states build up. Failure messages carry seed, step and op, enough
 * to find the same case again.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "text/rich_text_archive.h"
#include "text/rich_text_replace.h"
#include "text/tests/rich_text_fixtures.h"

namespace quillary::text {
namespace {

// Seeded and deterministic: mt19937_64's output is fixed by the standard, and the draws
// below use plain modulo rather than the library's distributions.
class Draw {
 public:
  explicit Draw(uint64_t seed) : engine_(seed) {}
  // n must be above zero because the modulo divides by it; results run from 0 to n - 1.
  uint64_t below(uint64_t n) { return engine_() % n; }
  bool chance(uint64_t percent) { return below(100) < percent; }
  // The vector must not be empty, and the returned reference is only good while that vector lives.
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// Byte offsets that do not split a scalar, so a range between two of them is always valid.
std::vector<uint64_t> boundaries(const std::string& plain) {
  std::vector<uint64_t> out;
  // Runs one past the last byte so the end counts as a boundary; "é" gives 0 and 2, and an empty
  // string still gives 0, so the list is never empty.
  for (uint64_t i = 0; i <= plain.size(); ++i) {
    if (i == plain.size() || (static_cast<uint8_t>(plain[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  return out;
}

TextRange randomRange(Draw& draw, const std::string& plain) {
  // Mostly short ranges, so the text grows and deep lists appear.
  const std::vector<uint64_t> cuts = boundaries(plain);
  const uint64_t i = draw.below(cuts.size());
  uint64_t j = i;
  // About 15 percent of the ranges end anywhere. Half of the others span one to four scalars, cut
  // off at the end of the text, and the rest stay carets because j is left equal to i.
  if (draw.chance(15)) {
    j = draw.below(cuts.size());
  } else if (draw.chance(50)) {
    j = std::min<uint64_t>(cuts.size() - 1, i + 1 + draw.below(4));
  }
  // The second cut may lie before the first, so they are put in order to keep the unsigned length
  // from wrapping.
  const uint64_t a = cuts[std::min(i, j)];
  const uint64_t b = cuts[std::max(i, j)];
  return {a, b - a};
}

std::string randomInsert(Draw& draw) {
  static const std::vector<std::string> pieces = {"a", "bc", "é", "\n", "\t", "😀", "xyz", " "};
  std::string out;
  // Zero to three pieces; with zero, a replacement turns into a plain deletion.
  for (uint64_t n = draw.below(4); n > 0; --n) out += draw.pick(pieces);
  return out;
}

TextStyleRequest randomStyle(Draw& draw) {
  TextStyleRequest r;
  switch (draw.below(6)) {
    case 0:
      r.bold = draw.chance(50);
      break;
    case 1:
      r.italic = draw.chance(50);
      break;
    case 2:
      r.fontFamily = draw.chance(50) ? "Georgia" : "Helvetica";
      break;
    case 3:
      r.link = draw.chance(50) ? "" : "https://example.org";
      break;
    case 4:
      r.fontSize = draw.chance(50) ? 12.0 : 18.0;
      break;
    default:
      r.color = std::array<double, 4>{0, 0, draw.chance(50) ? 1.0 : 0.0, 1};
  }
  return r;
}

ParagraphFormatRequest randomFormat(Draw& draw) {
  ParagraphFormatRequest r;
  switch (draw.below(4)) {
    case 0:
      r.alignment = uint32_t(draw.below(5));
      break;
    case 1:
      r.direction = uint32_t(draw.below(3));
      break;
    case 2:
      // Steps add up over a chain: from 0, the 86th step of 24 in a row reaches 2064 and is
      // refused, which is the one error the test accepts.
      r.indentationStep = draw.chance(50) ? 24.0 : -24.0;
      break;
    default:
      r.lineHeightMultiple = draw.chance(50) ? 1.0 : 1.5;
  }
  return r;
}

void expectInvariants(const RichText& text, const std::string& where) {
  EXPECT_EQ(text.plainText().size(), text.textBytes()) << where;
  // Canonical: validating again changes nothing, and the archive reads back byte-exact.
  EXPECT_TRUE(sameRichText(RichText::validate(text.paragraphs()), text)) << where;
  const std::vector<uint8_t> bytes = encodeRichTextArchive(text);
  const RichText decoded = decodeRichTextArchive(bytes);
  EXPECT_TRUE(sameRichText(decoded, text)) << where;
  EXPECT_EQ(encodeRichTextArchive(decoded), bytes) << where;
  for (const TextParagraph& p : text.paragraphs()) {
    if (p.listKind != ListKind::none) {
      EXPECT_EQ(p.parents.size(), p.listLevel) << where;
    }
  }
  // Paragraphs outside lists need an entry too, so markers can be matched to paragraphs by index.
  EXPECT_EQ(paragraphListMarkers(text).size(), text.paragraphs().size()) << where;
}

TEST(RichTextRandomEdits, EveryEditKeepsTheTextValid) {
  // Errors an edit may legitimately raise from these inputs (an indent past 2048 points).
  const std::set<std::string> expected = {"Rich text numeric style is out of range"};
  uint64_t applied = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    Draw draw(seed);
    RichText text = testing::plainRichText({"Hello", "wörld"});
    for (int step = 0; step < 400; ++step) {
      const std::string before = text.plainText();
      const TextRange range = randomRange(draw, before);
      const uint64_t op = draw.below(8);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                                " op " + std::to_string(op);
      // Starts as the old text, so styling, formatting, list and indent steps are held to leaving
      // the characters alone.
      std::string plainAfter = before;  // what the plain text must become
      RichText next;
      try {
        switch (op) {
          case 0:
          case 1: {
            const std::string insert = randomInsert(draw);
            std::optional<TextStyle> style;
            if (draw.chance(20)) style = mergeTextStyle(TextStyle{}, randomStyle(draw));
            next = text.replaceText(range, insert, style);
            // The same edit done on a plain string with byte offsets serves as a model that knows
            // nothing of paragraphs or runs.
            plainAfter =
                before.substr(0, range.start) + insert + before.substr(range.start + range.length);
            break;
          }
          case 2: {
            const TextPosition at = text.locate(range.start);
            const TextParagraph& p = text.paragraphs()[at.paragraph];
            // Enter at a caret in an empty list item changes the item instead of adding a line
            // feed, so the plain text is expected to stay as it was.
            const bool emptyItem =
                range.length == 0 && paragraphTextBytes(p) == 0 && p.listKind != ListKind::none;
            const ParagraphBreakResult result = text.insertParagraphBreak(range);
            next = result.text;
            if (!emptyItem) {
              plainAfter =
                  before.substr(0, range.start) + "\n" + before.substr(range.start + range.length);
              EXPECT_EQ(result.selection.start, range.start + 1) << where;
            }
            break;
          }
          case 3:
            next = text.applyTextStyle(range, randomStyle(draw));
            break;
          case 4:
            next = text.applyParagraphFormat(range, randomFormat(draw));
            break;
          case 5: {
            const uint32_t kind = uint32_t(draw.below(4));
            std::optional<uint32_t> restart;
            if (kind == 2 && draw.chance(25)) restart = uint32_t(1 + draw.below(30));
            next = text.setList(range, kind, restart);
            break;
          }
          case 6:
            next = text.setChecked(range, draw.chance(50));
            break;
          default:
            next = text.indent(range, draw.chance(60) ? 1 : -1);
        }
      } catch (const quillary::Error& e) {
        EXPECT_TRUE(expected.count(e.what())) << where << ": " << e.what();
        // A refused edit leaves text untouched, so the chain goes on from the last accepted state.
        continue;
      }
      ASSERT_EQ(next.plainText(), plainAfter) << where;
      expectInvariants(next, where);
      // The EXPECT checks do not leave the test on their own; going on would build later steps on
      // a broken text and bury the first failure.
      if (::testing::Test::HasFailure()) return;
      text = next;
      ++applied;
    }
  }
  // Of 24 * 400 = 9600 steps more than 7200 must go through, so the test cannot pass by having
  // most edits refused.
  EXPECT_GT(applied, 24u * 300);
}

}  // namespace
}  // namespace quillary::text
