/*
 * Pins how many values a paper template produces for a page size and which templates and pages are
 * accepted. The helper builds a valid template, and the tests change single fields of it. The
 * boundary table runs through both the validator and the element count, so the two must refuse the
 * same input with the same message.
 */
#include "drawing/geometry/paper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// The margin of 36 and line width of 1 suit an A4 page of 595 by 842, but not small pages, where
// the margin has to be lowered.
PaperTemplate paper(uint8_t kind, double spacing) {
  return {kind, spacing, 36, 1, {1, 1, 1}, {0.5, 0.6, 0.7}};
}

TEST(PaperTemplate, ElementCountsOnA4) {
  // R = ceil(842 / 24) = 36 rows, C = ceil(595 / 24) = 25 columns.
  EXPECT_EQ(paperTemplateElementCount(paper(kBlankPaper, 24), 595, 842), 0u);
  // Lines are drawn at both ends of the rows: 36 rows need 37 lines.
  EXPECT_EQ(paperTemplateElementCount(paper(kRuledPaper, 24), 595, 842), 37u);
  // The 37 horizontal lines plus 25 + 1 = 26 vertical ones.
  EXPECT_EQ(paperTemplateElementCount(paper(kGridPaper, 24), 595, 842), 63u);
  // One dot per crossing, four values per dot: 37 · 26 · 4 = 3848.
  EXPECT_EQ(paperTemplateElementCount(paper(kDottedPaper, 24), 595, 842), 3848u);
  // Dots at the smallest spacing: 422 rows by 299 columns of four values.
  EXPECT_EQ(paperTemplateElementCount(paper(kDottedPaper, 2), 595, 842), 504712u);
  // An exact multiple adds no partial row: 48 / 24 = 2 rows, 3 lines.
  PaperTemplate narrowMargin = paper(kRuledPaper, 24);
  // The default 36 would exceed half of the 48-point height, and the count refuses invalid
  // templates.
  narrowMargin.margin = 10;
  EXPECT_EQ(paperTemplateElementCount(narrowMargin, 100, 48), 3u);
}

TEST(PaperTemplate, RuleBoundaries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    PaperTemplate paper;
    double width;
    double height;
    bool valid;
  };
  // Starts from a fresh valid template for each row, so changes do not add up between rows.
  auto with = [](auto change) {
    PaperTemplate p = paper(kRuledPaper, 24);
    change(p);
    return p;
  };
  // The margin must stay below half the shorter side: 595 / 2 = 297.5 is refused and 297.4 passes.
  // The blank rows show that spacing and margin are checked even when nothing is drawn.
  const std::vector<Case> cases = {
      {"blank spacing 1", with([](PaperTemplate& p) { p.kind = 0, p.spacing = 1; }), 595, 842,
       false},
      {"kind 4", with([](PaperTemplate& p) { p.kind = 4; }), 595, 842, false},
      {"spacing 720", with([](PaperTemplate& p) { p.spacing = 720; }), 595, 842, true},
      {"spacing 720.5", with([](PaperTemplate& p) { p.spacing = 720.5; }), 595, 842, false},
      {"margin 297.5", with([](PaperTemplate& p) { p.margin = 297.5; }), 595, 842, false},
      {"margin 297.4", with([](PaperTemplate& p) { p.margin = 297.4; }), 595, 842, true},
      {"blank margin too wide", with([](PaperTemplate& p) { p.kind = 0, p.margin = 300; }), 595,
       842, false},
      {"negative margin", with([](PaperTemplate& p) { p.margin = -1; }), 595, 842, false},
      {"line width = spacing", with([](PaperTemplate& p) { p.lineWidth = 24; }), 595, 842, true},
      {"line width 0", with([](PaperTemplate& p) { p.lineWidth = 0; }), 595, 842, false},
      {"background 1.0000001", with([](PaperTemplate& p) { p.background[1] = 1.0000001; }), 595,
       842, false},
      {"line NaN", with([&](PaperTemplate& p) { p.line[2] = nan; }), 595, 842, false},
      {"sides 65536", with([](PaperTemplate& p) { p.margin = 0; }), 65536, 65536, true},
      {"side 65536.5", paper(kRuledPaper, 24), 65536.5, 842, false},
      {"side 0", paper(kRuledPaper, 24), 595, 0, false},
      {"side NaN", paper(kRuledPaper, 24), nan, 842, false},
  };
  for (const Case& c : cases) {
    const std::string error = errorOf([&] { validatePaperTemplate(c.paper, c.width, c.height); });
    EXPECT_EQ(error, c.valid ? "<no error>" : "Invalid paper template") << c.name;
    // Counting must fail exactly where validation fails, so a caller cannot get a count for a
    // refused template.
    const std::string countError =
        errorOf([&] { paperTemplateElementCount(c.paper, c.width, c.height); });
    EXPECT_EQ(countError, error) << c.name;
  }
}

}  // namespace
}  // namespace quillary::drawing
