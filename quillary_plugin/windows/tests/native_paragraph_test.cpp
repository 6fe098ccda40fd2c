/*
 * Checks one laid-out paragraph: what it refuses to build, what it tells the engine, and how it
 * turns the engine's answers into lines, carets, cells and hits. Scripted paragraphs give exact
 * numbers and faulty answers through EngineScript; real ones are held only to relations that any
 * layout must satisfy. The engine works in pixels and callers see points, so at 96 dpi an engine
 * value times 0.75 is the expected one. A paragraph stays on the thread that built it, including
 * its destruction, and a failed geometry check makes its later queries fail.
 */
#include "windows/native_paragraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"
#include "windows/tests/paragraph_fixtures.h"

namespace quillary::windows {
namespace {

using namespace testing;

using ::quillary::test_support::errorOf;

class NativeParagraphTest : public ::testing::Test {
 protected:
  // Uses the default engine, so exact metrics depend on the fonts; tests built on this compare
  // relations or values set by the paragraph itself.
  std::unique_ptr<NativeParagraph> make(const text::TextParagraph& p, double width = 200,
                                        double reserve = 0, bool rtl = false) {
    return std::make_unique<NativeParagraph>(p, width, reserve, rtl, *resolver_);
  }
  // script_ is read at the time of the call, so a test that wants fresh answers must replace it
  // before building. Changes to the same script afterwards still reach the engine, which is how
  // later failures are staged.
  std::unique_ptr<NativeParagraph> scripted(const text::TextParagraph& p, double width = 200) {
    return std::make_unique<NativeParagraph>(p, width, 0, false, *resolver_,
                                             scriptedEngines(script_));
  }
  DpiOverride dpi_;
  std::unique_ptr<TextFontResolver> resolver_ = paragraphResolver();
  std::shared_ptr<EngineScript> script_ = std::make_shared<EngineScript>();
};

TEST_F(NativeParagraphTest, ScreenDensityIsRecordedAtStartAndOverridable) {
  // Clearing the override exposes the density recorded from the screen.
  setScreenTextDpiForTesting(std::nullopt);
  EXPECT_EQ(screenTextDpi(), (TextDeviceDpi{96, 96}));  // the offscreen screen
  // Zero on both axes means there is no device and has its own message; zero on one axis only
  // counts as a bad measurement.
  setScreenTextDpiForTesting(TextDeviceDpi{0, 0});
  EXPECT_EQ(errorOf([] { screenTextDpi(); }), "Native text device unavailable");
  for (TextDeviceDpi bad : {TextDeviceDpi{961, 96}, TextDeviceDpi{96, 0}, TextDeviceDpi{-1, 96}}) {
    setScreenTextDpiForTesting(bad);
    EXPECT_EQ(errorOf([] { screenTextDpi(); }), "Invalid native text device metrics");
  }
  // Both ends of the accepted range, 1 to 960, in one value; the axes need not agree.
  setScreenTextDpiForTesting(TextDeviceDpi{960, 1});
  EXPECT_EQ(screenTextDpi(), (TextDeviceDpi{960, 1}));
}

TEST_F(NativeParagraphTest, BuildRefusalsBeforeTheEngine) {
  struct Case {
    std::function<void(text::TextParagraph&, double&)> change;
    const char* message;
  };
  // Each row spoils a valid paragraph in a single respect, so the message can only come from that
  // change. An indent of 20 in a width of 20 leaves nothing to lay text in, and the 32-letter
  // family is one over the longest accepted name.
  const std::vector<Case> cases = {
      {[](text::TextParagraph&, double& w) { w = 0; }, "Invalid native paragraph width"},
      {[](text::TextParagraph&, double& w) { w = 65536.5; }, "Invalid native paragraph width"},
      {[](text::TextParagraph&, double& w) { w = std::nan(""); }, "Invalid native paragraph width"},
      {[](text::TextParagraph& p, double& w) { p.firstLineIndent = 20, w = 20; },
       "Native paragraph has no layout width"},
      {[](text::TextParagraph& p, double& w) { p.leadingIndent = 20, w = 20; },
       "Native paragraph has no layout width"},
      {[](text::TextParagraph& p, double&) { p.lineSpacing = 2; },
       "Native additive paragraph line spacing adapter pending"},
      {[](text::TextParagraph& p, double&) { p.runs[0].style.fontFace = "Book"; },
       "Native paragraph font variant verification pending"},
      {[](text::TextParagraph& p, double&) {
         p.runs[0].style.fontFamily = "Serif Only";
         p.runs[0].style.bold = true;
       },
       "Native paragraph font variant verification pending"},
      {[](text::TextParagraph& p, double&) { p.runs[0].style.italic = true; },
       "Native paragraph font variant verification pending"},
      {[](text::TextParagraph& p, double&) { p.runs[0].style.fontFamily = std::string(32, 'G'); },
       "Native paragraph font identity exceeds control limit"},
      {[](text::TextParagraph& p, double&) { p.runs[0].style.fontFamily = "Too Heavy"; },
       "Invalid resolved native font traits"},
  };
  for (const Case& c : cases) {
    text::TextParagraph p = paragraphOf({"hello"});
    double width = 200;
    c.change(p, width);
    EXPECT_EQ(errorOf([&] { make(p, width); }), c.message);
  }
  setScreenTextDpiForTesting(TextDeviceDpi{0, 0});
  EXPECT_EQ(errorOf([&] { make(paragraphOf({"a"})); }), "Native text device unavailable");
  // The density has to be valid again, or the next check would stop at the device error and never
  // reach the engine factory.
  setScreenTextDpiForTesting(TextDeviceDpi{96, 96});
  // A factory that returns null must give an error rather than a paragraph without an engine.
  auto none = [](const ParagraphPixelGrid&) { return std::unique_ptr<ParagraphEngine>(); };
  EXPECT_EQ(errorOf([&] { NativeParagraph(paragraphOf({"a"}), 200, 0, false, *resolver_, none); }),
            "Missing native text service");
}

TEST_F(NativeParagraphTest, FamilyOfThirtyOneUnitsAndBoldFromAFamilyWithBoldAreAccepted) {
  text::TextParagraph p = paragraphOf({"one", "two"});
  // 31 units is the longest family name accepted; 32 is refused in the test above.
  p.runs[0].style.fontFamily = std::string(31, 'F');
  p.runs[1].style.bold = true;
  auto paragraph = make(p);
  EXPECT_GT(paragraph->height(), 0);
}

TEST_F(NativeParagraphTest, FormatsGivenToTheEngine) {
  text::TextParagraph p = paragraphOf({"ab", "cd"});
  // Indents and spacing reach the engine in twentieths of a point. The first line starts at 10 ×
  // 20 = 200, and later lines are given relative to it: (4 - 10) × 20 = -120.
  p.firstLineIndent = 10;
  p.leadingIndent = 4;
  // Chosen to land on a half: 1.025 × 20 = 20.5, which must round up to 21. The font size below
  // does the same, 10.025 × 20 = 200.5 giving 201.
  p.spaceBefore = 1.025;
  p.spaceAfter = 3;
  // Sent in twentieths of a line, so 1.5 becomes 30.
  p.lineHeightMultiple = 1.5;
  p.alignment = text::TextAlignment::center;
  // Channels scale by 255 and round to the nearest: 0.5 is 127.5, so 128, and 0.002 is 0.51, so 1.
  p.runs[0].style.color = {1, 0.5, 0.002, 1};
  p.runs[0].style.fontSize = 10.025;
  p.runs[1].style.bold = true;
  p.runs[1].style.strikethrough = true;
  // The paragraph is discarded at once; the script keeps what the engine was given.
  scripted(p, 100);
  const EngineParagraphFormat& f = script_->paragraphFormat;
  EXPECT_EQ(f.startIndent, 200);
  EXPECT_EQ(f.offset, -120);
  EXPECT_EQ(f.alignment, 2u);
  EXPECT_EQ(f.spaceBefore, 21);
  EXPECT_EQ(f.spaceAfter, 60);
  EXPECT_EQ(f.lineSpacing, 30);
  ASSERT_EQ(script_->charFormats.size(), 2u);
  const EngineCharFormat& a = script_->charFormats[0];
  EXPECT_EQ(a.height, 201);
  EXPECT_EQ(a.face, u"DejaVu Sans");
  EXPECT_EQ(std::make_tuple(a.red, a.green, a.blue), std::make_tuple(255, 128, 1));
  EXPECT_FALSE(a.bold);
  EXPECT_TRUE(a.underline == false && a.strikeout == false);
  const EngineCharFormat& b = script_->charFormats[1];
  EXPECT_TRUE(b.bold && b.strikeout && b.underline);
  EXPECT_EQ(b.weight, 700);
  EXPECT_EQ(script_->grid.clientRight, 134);     // ceil(96 x 100 / 72)
  EXPECT_EQ(script_->grid.clientBottom, 87382);  // ceil(96 x 65536 / 72)
  text::TextParagraph single = paragraphOf({"x"});
  scripted(single);
  // Without a line height multiple no spacing is sent at all, which leaves the engine's own.
  EXPECT_FALSE(script_->paragraphFormat.lineSpacing.has_value());
}

// Import, read-back, measuring and line ranges can each stop the build. One trailing carriage
// return in the text read back is tolerated, two are not, and a vertical tab stands for U+2028
// while a line feed does not. The tallest accepted height is 87382 pixels, from 96 × 65536 / 72
// rounded up. Four units may give five lines but not six, and line starts must lie within 0 to 4
// and never go backwards.
TEST_F(NativeParagraphTest, EngineAnswersAreCheckedWhileBuilding) {
  struct Case {
    std::function<void(EngineScript&)> script;
    const char* message;  // null: accepted
  };
  // The paragraph is "ab\u2028c": four units.
  const std::vector<Case> cases = {
      {[](EngineScript& s) { s.consumed = std::optional<size_t>(); },
       "Native paragraph content import failed"},
      {[](EngineScript& s) { s.consumed = std::optional<size_t>(3); },
       "Native paragraph content import failed"},
      {[](EngineScript& s) { s.readBack = u"ab\u2028c\r\r"; }, "Native paragraph text length changed"},
      {[](EngineScript& s) { s.readBack = u"ab\u2028c\r"; }, nullptr},
      {[](EngineScript& s) { s.readBack = u"ab\u2028cd"; }, "Native paragraph logical length changed"},
      {[](EngineScript& s) { s.readBack = u"ab\u2028"; }, "Native paragraph logical length changed"},
      {[](EngineScript& s) { s.readBack = u"ab\u000bc"; }, nullptr},
      {[](EngineScript& s) { s.readBack = u"ab\nc"; }, "Native paragraph logical content changed"},
      {[](EngineScript& s) { s.paragraphFormatOk = false; }, "Native paragraph format failed"},
      {[](EngineScript& s) { s.charFormatOk = false; }, "Native paragraph character formatting failed"},
      {[](EngineScript& s) { s.height.reset(); }, "Native paragraph measurement failed"},
      {[](EngineScript& s) { s.height = 0; }, "Native paragraph measurement exceeds limit"},
      {[](EngineScript& s) { s.height = 87383; }, "Native paragraph measurement exceeds limit"},
      {[](EngineScript& s) { s.height = 87382; }, nullptr},
      {[](EngineScript& s) { s.lineCount = 0; }, "Invalid native paragraph line count"},
      {[](EngineScript& s) { s.lineStarts = {0, 1, 2, 3, 4}; }, nullptr},
      {[](EngineScript& s) { s.lineStarts = {0, 1, 2, 3, 4, 4}; }, "Invalid native paragraph line count"},
      {[](EngineScript& s) { s.lineStarts = {0, 3, 2}; }, "Native paragraph line range changed"},
      {[](EngineScript& s) { s.lineStarts = {-1}; }, "Native paragraph line range changed"},
      {[](EngineScript& s) { s.lineStarts = {0, 5}; }, "Native paragraph line range changed"},
      {[](EngineScript& s) { s.lineCount = 2; }, "Native paragraph line range changed"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // A new script for each row, so that one row's fault does not leak into the next.
    script_ = std::make_shared<EngineScript>();
    cases[i].script(*script_);
    const std::string got = errorOf([&] { scripted(paragraphOf({"ab\u2028c"})); });
    // A null message expects errorOf's answer for a call that did not throw.
    EXPECT_EQ(got, cases[i].message ? cases[i].message : "no error");
  }
}

TEST_F(NativeParagraphTest, LinesCaretsCellsAndHitsFromTheEngineInPoints) {
  // The second line starts at unit 3, where the emoji begins, so it holds the two units 3 to 5.
  // The 48-pixel height comes back as 48 × 72 / 96 = 36 points.
  script_->lineStarts = {0, 3};
  script_->height = 48;
  auto p = scripted(paragraphOf({"abc\U0001F600"}));
  ASSERT_EQ(p->lines().size(), 2u);
  EXPECT_EQ(p->lines()[1].start, 3u);
  EXPECT_EQ(p->lines()[1].end, 5u);
  EXPECT_EQ(p->lines()[1].originY, 15);  // 20 px at 96 dpi
  EXPECT_EQ(p->height(), 36);
  const NativeCaretMetrics caret = p->caretMetrics(2);
  EXPECT_EQ(caret.x, 15);
  EXPECT_EQ(caret.top, 0);
  EXPECT_EQ(caret.height, 15);
  const auto cells = p->characterCells(1, 5);
  // Units 1 to 5 are b, c and the emoji. The emoji's cell spans two units, 20 pixels, hence 15
  // points wide.
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[2].start, 3u);
  EXPECT_EQ(cells[2].end, 5u);  // the emoji is one cell of two units
  EXPECT_EQ(cells[2].right - cells[2].left, 15);
  script_->hit = 2;
  // The right edge itself is inside the layout; only points beyond it are refused.
  EXPECT_EQ(p->hitTest(p->width(), 0), 2u);
  script_->hit = 4;  // between the emoji's halves
  // An offset inside a surrogate pair is moved back to the pair's start, so callers never get a
  // position they could not use.
  EXPECT_EQ(p->hitTest(1, 16), 3u);
  // The text has five units, so offsets 0 to 5 are valid answers and these two lie just outside.
  for (int64_t bad : {-1, 6}) {
    script_->hit = bad;
    EXPECT_EQ(errorOf([&] { p->hitTest(1, 1); }), "Invalid native paragraph hit");
  }
  script_->hit = 5;
  EXPECT_EQ(p->hitTest(1, 1), 5u);
  // Left of the layout, right of its 200 points, below its 36 points, and not a number. NaN needs
  // its own row because comparisons with it are false, so a range check can easily let it through.
  for (auto [x, y] : {std::pair{-0.1, 1.0}, {200.1, 1.0}, {1.0, 36.1}, {std::nan(""), 1.0}}) {
    EXPECT_EQ(errorOf([&, x = x, y = y] { p->hitTest(x, y); }), "Native paragraph hit is outside layout");
  }
  EXPECT_EQ(errorOf([&] { p->caretMetrics(4); }), "Native paragraph range splits a surrogate pair");
  // Offset 6 is past the end, not inside a pair, but gets the same message.
  EXPECT_EQ(errorOf([&] { p->caretMetrics(6); }), "Native paragraph range splits a surrogate pair");
  // In turn: reversed, ending inside the pair, starting inside the pair, and past the end of the
  // text.
  for (auto [s, e] : {std::pair<uint64_t, uint64_t>{2, 1}, {0, 4}, {4, 5}, {0, 6}}) {
    EXPECT_EQ(errorOf([&, s = s, e = e] { p->characterCells(s, e); }), "Invalid native character-cell probe range");
  }
  // An empty range at the very end is valid and yields no cells.
  EXPECT_TRUE(p->characterCells(5, 5).empty());
  script_ = std::make_shared<EngineScript>();
  auto longer = scripted(paragraphOf({std::string(4200, 'x')}));
  // Starting at 1 keeps the span at exactly 4096 units, the most allowed in one probe. Starting at
  // 0 makes it 4097, although the text is long enough.
  EXPECT_EQ(longer->characterCells(1, 4097).size(), 4096u);
  EXPECT_EQ(errorOf([&] { longer->characterCells(0, 4097); }),
            "Invalid native character-cell probe range");
}

TEST_F(NativeParagraphTest, ProbeMetricsAreChecked) {
  text::TextParagraph text = paragraphOf({"ab"});
  struct Case {
    std::function<void(EngineScript&)> script;
    std::function<void(NativeParagraph&)> probe;
    const char* message;
  };
  auto caret = [](NativeParagraph& p) { p.caretMetrics(1); };
  auto cells = [](NativeParagraph& p) { p.characterCells(0, 2); };
  // The height limit for carets and cells is 4096 points: 5461 pixels are 4095.75 and pass, 5462
  // are 4096.5 and fail. Infinity and NaN are refused as well, and a range without a position is
  // reported apart from a bad metric.
  const std::vector<Case> cases = {
      {[](EngineScript& s) { s.caretHeight = 0; }, caret, "Invalid native paragraph caret metrics"},
      {[](EngineScript& s) { s.caretHeight = -1; }, caret, "Invalid native paragraph caret metrics"},
      {[](EngineScript& s) { s.caretHeight = 5462; }, caret, "Invalid native paragraph caret metrics"},
      {[](EngineScript& s) { s.caretHeight = 5461; }, caret, nullptr},  // 4095.75 points
      {[](EngineScript& s) { s.caretHeight = INFINITY; }, caret, "Invalid native paragraph caret metrics"},
      {[](EngineScript& s) { s.cellHeight = 0; }, cells, "Invalid native character-cell metrics"},
      {[](EngineScript& s) { s.cellHeight = NAN; }, cells, "Invalid native character-cell metrics"},
      {[](EngineScript& s) { s.cellHeight = 5462; }, cells, "Invalid native character-cell metrics"},
      {[](EngineScript& s) { s.rangePointsAvailable = false; }, caret,
       "Native paragraph range position unavailable"},
      {[](EngineScript& s) { s.rangePointsAvailable = false; }, cells,
       "Native paragraph range position unavailable"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    script_ = std::make_shared<EngineScript>();
    auto p = scripted(text);
    // Changed only after building, so the constructor sees good answers and the failure belongs to
    // the probe.
    cases[i].script(*script_);
    EXPECT_EQ(errorOf([&] { cases[i].probe(*p); }), cases[i].message ? cases[i].message : "no error");
  }
}

TEST_F(NativeParagraphTest, ChangedGeometryInvalidatesEveryQuery) {
  script_->lineStarts = {0, 1};
  auto p = scripted(paragraphOf({"ab"}));
  EXPECT_NO_THROW(p->verifyGeometry());
  // The same number of lines but a different break. The check must compare the ranges, not just
  // the count, to notice.
  script_->lineStarts = {0, 2};
  EXPECT_EQ(errorOf([&] { p->verifyGeometry(); }), "Native paragraph painting changed layout geometry");
  const char* invalid = "Native paragraph geometry invalidated by rendering";
  // The failure is remembered. From here on queries report the invalidated geometry instead of
  // repeating the check's own message.
  EXPECT_EQ(errorOf([&] { p->height(); }), invalid);
  EXPECT_EQ(errorOf([&] { p->lines(); }), invalid);
  EXPECT_EQ(errorOf([&] { p->deviceDpi(); }), invalid);
  EXPECT_EQ(errorOf([&] { p->caretMetrics(0); }), invalid);
  EXPECT_EQ(errorOf([&] { p->hitTest(0, 0); }), invalid);
  EXPECT_EQ(errorOf([&] { p->characterCells(0, 1); }), invalid);
  EXPECT_EQ(errorOf([&] { p->renderRaster(1, 10); }), invalid);
}

TEST_F(NativeParagraphTest, AnotherThreadIsRefusedEverywhere) {
  auto p = make(paragraphOf({"hello"}));
  std::vector<std::string> errors;
  // The errors are turned into text inside the worker, because an exception leaving a thread's
  // function ends the process. The join makes the vector readable afterwards.
  std::thread([&] {
    errors.push_back(errorOf([&] { p->height(); }));
    errors.push_back(errorOf([&] { p->lines(); }));
    errors.push_back(errorOf([&] { p->deviceDpi(); }));
    errors.push_back(errorOf([&] { p->caretMetrics(0); }));
    errors.push_back(errorOf([&] { p->hitTest(0, 0); }));
    errors.push_back(errorOf([&] { p->characterCells(0, 1); }));
    errors.push_back(errorOf([&] { p->renderRaster(1, 10); }));
  }).join();
  for (const std::string& e : errors) EXPECT_EQ(e, "Native paragraph accessed from another worker");
  // The refused calls did not invalidate the paragraph for its own thread.
  EXPECT_NO_THROW(p->height());
}

TEST_F(NativeParagraphTest, DestroyedOnAnotherThreadStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The wrong thread is caught in the destructor, where throwing is no option, so the process ends
  // and the message is matched on its error output.
  EXPECT_DEATH(
      {
        auto p = make(paragraphOf({"hello"}));
        std::thread([&] { p.reset(); }).join();
      },
      "Native paragraph destroyed off its worker thread");
}

// Real layouts: the engine's metrics are its own, so these check what must hold of any.
void expectLinesCoverText(NativeParagraph& p) {
  const auto& lines = p.lines();
  // This leaves only the helper, not the calling test, so callers that index lines check the count
  // themselves.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().start, 0u);
  EXPECT_EQ(lines.back().end, p.logicalLength());
  // Writing i + 1 < size avoids subtracting from an unsigned size. Each line must end where the
  // next starts and lie above it; the last one may be empty, as its length is not checked.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].end, lines[i + 1].start);
    EXPECT_LT(lines[i].start, lines[i].end);
    EXPECT_LT(lines[i].originY, lines[i + 1].originY);
  }
}

// Round trip: the caret of an offset, fed back as a hit, must return that offset. The text has to
// be the paragraph's logical text, since offsets count its UTF-16 units, and the end position is
// included.
void expectCaretsHitTheirOffsets(NativeParagraph& p, const std::u16string& text) {
  for (uint64_t offset = 0; offset <= text.size(); ++offset) {
    // caretMetrics refuses an offset between the halves of a surrogate pair.
    if (!isCodePointBoundary(text, offset)) continue;
    SCOPED_TRACE(offset);
    const NativeCaretMetrics caret = p.caretMetrics(offset);
    EXPECT_GT(caret.height, 0);
    // A caret after trailing spaces can lie beyond the right edge, where hitTest would refuse the
    // point.
    const double x = std::clamp(caret.x, 0.0, p.width());
    // Half the caret's height keeps the point well within its line, away from the border with a
    // neighbour.
    EXPECT_EQ(p.hitTest(x, caret.top + caret.height / 2), offset);
  }
}

TEST_F(NativeParagraphTest, RealLayoutWrapsAndIndentsInOrder) {
  const std::string words = "The quick brown fox jumps over the lazy dog again and again.";
  text::TextParagraph para = paragraphOf({words, " More words follow here.", " End"});
  para.firstLineIndent = 24;
  para.leadingIndent = 6;
  // The marker reserve of 12 adds to both indents: the first line starts at 12 + 24 = 36 points
  // and the following ones at 12 + 6 = 18.
  auto p = make(para, 150, 12);
  expectLinesCoverText(*p);
  ASSERT_GE(p->lines().size(), 3u);
  EXPECT_NEAR(p->lines()[0].originX, 36, 0.01);
  EXPECT_NEAR(p->lines()[1].originX, 18, 0.01);
  EXPECT_EQ(p->lines()[0].originY, 0);
  const std::u16string text = buildParagraphRtf(para).logicalText;
  expectCaretsHitTheirOffsets(*p, text);
  // A hit at the far right of the first line must not run on into the second. The exact offset
  // depends on where the engine breaks.
  const uint64_t rightEdge = p->hitTest(p->width(), 0);
  EXPECT_LE(rightEdge, p->lines()[0].end);
  EXPECT_GT(rightEdge, 0u);
  EXPECT_EQ(errorOf([&] { p->hitTest(0, p->height() + 0.01); }),
            "Native paragraph hit is outside layout");
  EXPECT_EQ(p->deviceDpi(), (TextDeviceDpi{96, 96}));
}

TEST_F(NativeParagraphTest, RealLayoutSpacingAndForcedBreaks) {
  text::TextParagraph single = paragraphOf({"one\u2028two\u2028three"});
  auto a = make(single);
  ASSERT_EQ(a->lines().size(), 3u);
  // The separator belongs to the line it ends: three letters and U+2028 put the next start at 4.
  EXPECT_EQ(a->lines()[1].start, 4u);
  text::TextParagraph spaced = single;
  spaced.spaceBefore = 10;
  spaced.spaceAfter = 5;
  spaced.lineHeightMultiple = 2;
  auto b = make(spaced);
  EXPECT_NEAR(b->lines()[0].originY, 10, 0.01);
  // Compared with the single-spaced layout of the same text, so the font's real line height need
  // not be known.
  EXPECT_NEAR(b->lines()[1].originY - b->lines()[0].originY,
              2 * (a->lines()[1].originY - a->lines()[0].originY), 0.01);
  // 10 before and 5 after, plus twice the plain height. The tolerance is wider here than for line
  // positions; one pixel alone is 0.75 points.
  EXPECT_NEAR(b->height(), 15 + 2 * a->height(), 1);
}

TEST_F(NativeParagraphTest, RealRightToLeftLinesStartAtTheRight) {
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d5\u05e2\u05d5\u05d3";
  text::TextParagraph para = paragraphOf({hebrew + " " + hebrew + " " + hebrew});
  // Width 120 with a reserve of 10 on the right, so a line starts at 110 points at most. Being
  // past the middle, 60, shows that the origin is the right end of the line.
  auto p = make(para, 120, 10, true);
  expectLinesCoverText(*p);
  ASSERT_GE(p->lines().size(), 2u);
  for (const NativeParagraphLine& line : p->lines()) EXPECT_GT(line.originX, 60);
  EXPECT_LE(p->lines()[0].originX, 110.01);  // the reserve is kept at the right
  expectCaretsHitTheirOffsets(*p, buildParagraphRtf(para).logicalText);
}

TEST_F(NativeParagraphTest, RealEmojiIsOneCellAndHitsItsFirstUnit) {
  auto p = make(paragraphOf({"a\U0001F600b"}));
  const auto cells = p->characterCells(0, 4);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[1].start, 1u);
  EXPECT_EQ(cells[1].end, 3u);
  EXPECT_GT(cells[1].right, cells[1].left);
  EXPECT_LT(cells[1].top, cells[1].bottom);
  const double middle = (cells[1].left + cells[1].right) / 2;
  const uint64_t hit = p->hitTest(middle, (cells[1].top + cells[1].bottom) / 2);
  // The middle of the glyph may resolve to either side of the emoji, depending on the engine, but
  // never to 2, which would split the pair.
  EXPECT_TRUE(hit == 1 || hit == 3) << hit;
  EXPECT_EQ(errorOf([&] { p->caretMetrics(2); }), "Native paragraph range splits a surrogate pair");
}

TEST_F(NativeParagraphTest, TwoWorkersLayOutAtOnce) {
  // No other test uses this family, so the workers also race to register its face.
  text::TextStyle mono = sansStyle();
  mono.fontFamily = "Mono Only";
  const text::TextParagraph para =
      paragraphOf({"Two workers lay this paragraph out at the same time ", "and agree."}, mono);
  // Both vectors have their final size before the threads start. Each worker writes only its own
  // element, so no lock is needed.
  std::vector<std::vector<NativeParagraphLine>> got(2);
  std::vector<std::string> errors(2);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    // w is captured by value, because the loop changes it while earlier workers are running.
    workers.emplace_back([&, w] {
      errors[w] = errorOf([&] {
        // Each worker has its own resolver and paragraphs, as a paragraph can't leave its thread.
        // What they share is the state behind them, such as font registration.
        auto resolver = paragraphResolver();
        for (int round = 0; round < 20; ++round) {
          NativeParagraph p(para, 90, 0, false, *resolver);
          // Copied out in each round, since the paragraph is destroyed at the end of it.
          got[w] = p.lines();
          p.characterCells(0, 10);
          p.renderRaster(1, 20);
        }
      });
    });
  }
  for (auto& t : workers) t.join();
  // Laid out on the test's own thread after both workers are done, so it serves as an undisturbed
  // reference. Equal input must give identical positions, hence the exact comparisons.
  const std::vector<NativeParagraphLine> expected = make(para, 90)->lines();
  ASSERT_GE(expected.size(), 2u);
  for (int w = 0; w < 2; ++w) {
    EXPECT_EQ(errors[w], "no error");
    ASSERT_EQ(got[w].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(got[w][i].start, expected[i].start);
      EXPECT_EQ(got[w][i].originX, expected[i].originX);
      EXPECT_EQ(got[w][i].originY, expected[i].originY);
    }
  }
}

}  // namespace
}  // namespace quillary::windows
