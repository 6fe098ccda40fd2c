#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "document/page_scene.h"
#include "document/tests/editing_test_support.h"
#include "drawing/geometry/ink_path.h"
#include "vexa_windows/scene_replies.h"

namespace quillary::vexa_windows {
namespace {

using desktop::DesktopDocument;
using drawing::Mark;
using vexa::EncodableMap;
using vexa::EncodableValue;

class KeptPageScenes : public desktop::testing::DocumentTest {};

constexpr uint64_t kKeptEpoch = 5;

// Every batch of an announcement, fetched in order, each without its token (every
// announcement draws a fresh one).
std::vector<EncodableValue> fetchedWithoutTokens(SceneBatchTable& table,
                                                 const EncodableValue& announced,
                                                 uint64_t revision) {
  const auto& map = std::get<EncodableMap>(announced);
  const std::string token = std::get<std::string>(map.at(EncodableValue("batchToken")));
  const int64_t count = std::get<int64_t>(map.at(EncodableValue("batchCount")));
  std::vector<EncodableValue> batches;
  for (int64_t i = 0; i < count; ++i) {
    EncodableValue batch = table.fetch(token, EncodableValue(i), kKeptEpoch, revision);
    std::get<EncodableMap>(batch).erase(EncodableValue("batchToken"));
    batches.push_back(std::move(batch));
  }
  return batches;
}

// The batches of a page as an app last loaded them, under their announcement's token.
struct HeldPageBatches {
  std::string token;
  std::vector<EncodableValue> batches;  // without their tokens, as fetched
};

// The batches of an announcement as an app that holds `held` rebuilds them: those the
// announcement names reused taken from `held` (with this set's revision and index), the others
// fetched; then the set released, as the app does after a load. `held` becomes this set.
std::vector<EncodableValue> rebuiltWithReuse(SceneBatchTable& table, const EncodableValue& announced,
                                             HeldPageBatches& held, uint64_t revision,
                                             size_t& fetched) {
  const auto& map = std::get<EncodableMap>(announced);
  const std::string token = std::get<std::string>(map.at(EncodableValue("batchToken")));
  const int64_t count = std::get<int64_t>(map.at(EncodableValue("batchCount")));
  std::vector<const EncodableValue*> reused(static_cast<size_t>(count), nullptr);
  if (auto reuse = map.find(EncodableValue("reuse")); reuse != map.end()) {
    const auto& named = std::get<EncodableMap>(reuse->second);
    EXPECT_EQ(named.at(EncodableValue("token")), EncodableValue(held.token));
    EXPECT_EQ(named.at(EncodableValue("revision")), EncodableValue(static_cast<int64_t>(revision)));
    const auto& ranges = std::get<std::vector<int32_t>>(named.at(EncodableValue("ranges")));
    EXPECT_EQ(ranges.size() % 3, 0u);
    for (size_t i = 0; i + 2 < ranges.size(); i += 3) {
      for (int32_t k = 0; k < ranges[i + 2]; ++k) {
        const size_t at = static_cast<size_t>(ranges[i] + k);
        const size_t from = static_cast<size_t>(ranges[i + 1] + k);
        if (at >= reused.size() || from >= held.batches.size()) {
          ADD_FAILURE() << "reuse run out of range";
          continue;
        }
        reused[at] = &held.batches[from];
      }
    }
  }
  std::vector<EncodableValue> batches;
  fetched = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (const EncodableValue* same = reused[static_cast<size_t>(i)]) {
      EncodableValue batch = *same;
      auto& fields = std::get<EncodableMap>(batch);
      fields[EncodableValue("revision")] = static_cast<int64_t>(revision);
      fields[EncodableValue("batchIndex")] = i;
      batches.push_back(std::move(batch));
      continue;
    }
    EncodableValue batch = table.fetch(token, EncodableValue(i), kKeptEpoch, revision);
    std::get<EncodableMap>(batch).erase(EncodableValue("batchToken"));
    batches.push_back(std::move(batch));
    ++fetched;
  }
  table.release(token);
  held = HeldPageBatches{token, batches};
  return batches;
}

std::vector<Mark> drawingsOn(DesktopDocument& document, uint64_t pageIndex) {
  return document.catalog().pages().at(pageIndex)->drawings;
}

void drawOn(DesktopDocument& document, uint64_t pageIndex, std::vector<Mark> drawings) {
  const Uuid page = document.catalog().pages().at(pageIndex)->identity;
  ASSERT_TRUE(document.editCatalog(document.catalog().revision(), [&](drawing::PageCatalog& c) {
    return c.replacePageDrawings(page, std::move(drawings));
  }));
}

Mark keptPen(uint8_t seed, double y) {
  Mark mark = desktop::testing::pointPen(seed, {{0.1, y}, {0.2, y + 0.05}, {0.3, y}});
  drawing::refreshMarkBounds(mark);
  return mark;
}

// Long pressure ink: several batches, the later ones joined to the first.
Mark keptRibbon(uint8_t seed) {
  Mark mark = desktop::testing::pointPen(seed, {});
  for (int i = 0; i < 300; ++i) mark.points.push_back({0.1 + 0.0025 * i, 0.4 + 0.002 * (i % 9)});
  mark.pathKind = drawing::kSmoothedPath;
  mark.widthProfile.assign(mark.points.size(), 0.6);
  drawing::refreshMarkBounds(mark);
  return mark;
}

Mark keptRectangle(uint8_t seed) {
  Mark mark = desktop::testing::withIdentity(drawing::testing::storedRectangle(), seed);
  drawing::refreshMarkBounds(mark);
  return mark;
}

Mark keptImage(uint8_t seed) {
  return desktop::testing::withIdentity(drawing::testing::storedImage(), seed);
}

// A pen stroke drawn on the first page as the pen draws it, so the page is sealed as the one
// before with the stroke appended.
void penStroke(DesktopDocument& document, double y) {
  document.beginDrawingGesture(0, drawing::kPenKind, drawing::StrokeStyle{}, {0.2, y}, {});
  document.updateGesture({0.5, y + 0.02});
  document.updateGesture({0.8, y});
  ASSERT_TRUE(document.commitGesture());
}

struct KeptSceneStep {
  const char* name;
  std::function<void(DesktopDocument&)> edit;
  // Batches of the first page an app holding its last ones fetches (-1: not checked).
  int fetchedOnFirstPage = -1;
};

// After each edit, every page announced through the kept scenes answers what a whole build
// of that page answers (a fresh table), batch for batch; and an app that holds each page's
// last batches and names them rebuilds the same batches from the ones the announcement says
// it may reuse and the ones it fetches.
TEST_F(KeptPageScenes, EveryBatchAfterEachEditEqualsAWholeBuild) {
  DesktopDocument document =
      desktop::testing::documentWith({}, 2, {612, 792}, drawing::kTrustedValidation);
  ASSERT_TRUE(document.catalog().trusted());
  const std::vector<KeptSceneStep> steps = {
      {"first drawings",
       [](DesktopDocument& d) {
         drawOn(d, 0, {keptRibbon(1), keptPen(2, 0.1), keptRectangle(3), keptImage(4),
                       desktop::testing::textBoxWith(5, "kept")});
       }, 6},
      {"a stroke appended",
       [](DesktopDocument& d) {
         auto drawings = drawingsOn(d, 0);
         drawings.push_back(keptPen(6, 0.7));
         drawOn(d, 0, drawings);
       }, 2},
      // The pen's strokes: the stroke's batch and the text box's, which is never reused.
      {"a pen stroke", [](DesktopDocument& d) { penStroke(d, 0.4); }, 2},
      {"another pen stroke", [](DesktopDocument& d) { penStroke(d, 0.5); }, 2},
      {"the pen stroke undone", [](DesktopDocument& d) { ASSERT_TRUE(d.undo()); }, 1},
      {"the pen stroke redone", [](DesktopDocument& d) { ASSERT_TRUE(d.redo()); }, 2},
      {"two undone and a pen stroke",
       [](DesktopDocument& d) {
         ASSERT_TRUE(d.undo());
         ASSERT_TRUE(d.undo());
         penStroke(d, 0.6);
       }, 2},
      {"that pen stroke undone", [](DesktopDocument& d) { ASSERT_TRUE(d.undo()); }, 1},
      {"one erased in the middle",
       [](DesktopDocument& d) {
         auto drawings = drawingsOn(d, 0);
         drawings.erase(drawings.begin() + 2);
         drawOn(d, 0, drawings);
       }, 1},
      {"undo", [](DesktopDocument& d) { ASSERT_TRUE(d.undo()); }, 2},
      {"redo", [](DesktopDocument& d) { ASSERT_TRUE(d.redo()); }, 1},
      {"one moved",
       [](DesktopDocument& d) {
         auto drawings = drawingsOn(d, 0);
         for (Point& p : drawings[1].points) p.x += 0.05;
         drawing::refreshMarkBounds(drawings[1]);
         drawOn(d, 0, drawings);
       }, 2},
      {"one recoloured",
       [](DesktopDocument& d) {
         auto drawings = drawingsOn(d, 0);
         drawings.back().style.blue = 0.5;
         drawOn(d, 0, drawings);
       }, 2},
      {"the ribbon brought to the front",
       [](DesktopDocument& d) {
         auto drawings = drawingsOn(d, 0);
         std::rotate(drawings.begin(), drawings.begin() + 1, drawings.end());
         drawOn(d, 0, drawings);
       }, 1},
      {"two swapped",
       [](DesktopDocument& d) {
         auto drawings = drawingsOn(d, 0);
         std::swap(drawings[0], drawings[2]);
         drawOn(d, 0, drawings);
       }, 1},
      {"the second page drawn",
       [](DesktopDocument& d) { drawOn(d, 1, {keptPen(7, 0.2), keptRibbon(8)}); }, 1},
      {"paper inserted and drawn",
       [](DesktopDocument& d) {
         ASSERT_TRUE(d.editCatalog(d.catalog().revision(), [](drawing::PageCatalog& c) {
           Uuid inserted{};
           c.insertPage(inserted, {612, 792}, drawing::testing::ruledPaper());
           return true;
         }));
         drawOn(d, 2, {keptPen(9, 0.3)});
       }, 1},
      {"the first page turned",
       [](DesktopDocument& d) {
         ASSERT_TRUE(d.editCatalog(d.catalog().revision(), [](drawing::PageCatalog& c) {
           drawing::PageList pages = c.pages();
           drawing::CatalogPage turned = *pages[0];
           turned.quarterTurns = 1;
           pages[0] = drawing::shareCatalogPage(std::move(turned));
           c.commit(std::move(pages));
           return true;
         }));
       }, 6},
      {"undo three times",
       [](DesktopDocument& d) {
         for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.undo());
       }, 6},
      {"the first page emptied", [](DesktopDocument& d) { drawOn(d, 0, {}); }, 1},
  };

  SceneBatchTable kept;
  SceneBatchTable reusing;
  std::vector<HeldPageBatches> held(4);
  for (const KeptSceneStep& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_THROW(step.edit(document));
    if (HasFatalFailure()) return;
    const uint64_t revision = document.catalog().revision();
    for (uint64_t page = 0; page < document.catalog().pages().size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      SceneBatchTable whole;
      const std::vector<EncodableValue> expected = fetchedWithoutTokens(
          whole,
          whole.announce(desktop::buildSegmentedPageScene(document, page), kKeptEpoch, revision),
          revision);
      EXPECT_EQ(fetchedWithoutTokens(kept, kept.announcePage(document, page, kKeptEpoch), revision),
                expected);
      size_t fetched = 0;
      EXPECT_EQ(rebuiltWithReuse(reusing,
                                 reusing.announcePage(document, page, kKeptEpoch, held[page].token),
                                 held[page], revision, fetched),
                expected);
      if (page == 0 && step.fetchedOnFirstPage >= 0) {
        EXPECT_EQ(fetched, static_cast<size_t>(step.fetchedOnFirstPage))
            << "of " << expected.size();
      }
    }
  }
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_EQ(kept.keptPages(), 3u);
  EXPECT_EQ(reusing.size(), 0u);
}

}  // namespace
}  // namespace quillary::vexa_windows
