/*
 * Saves a trusted snapshot that holds more drawings than the strict session limit, then reads it
 * back through a second replica. Both replicas share one in-memory store, so the second has to
 * find what the first saved. The check runs with and without a text draft and compares checkpoint
 * references, write counts and drawing totals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/replica/annotation_replica.h"
#include "drawing/workspace/tests/workspace_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

constexpr size_t kSourcePages = 20;

// A trusted book past the strict drawing budget: the draft fixture's pages and 18 more source
// pages, 10,001 pens spread over all pages, with or without the box draft.
AnnotationSnapshot pastTheBudget(bool withDraft) {
  std::vector<CatalogPage> pages = draftPages();
  for (uint8_t index = 2; index < kSourcePages; ++index) {
    pages.push_back(sourcePage(static_cast<uint8_t>(40 + index), index));
  }
  // The inclusive bound gives one pen more than the limit. At the last index, 10,000, the start
  // point's y is 0.1 + 0.5 = 0.6, so the points stay inside the unit page.
  for (uint32_t i = 0; i <= kSessionMaxDrawings; ++i) {
    Mark mark = pen(0, {{0.1, 0.1 + 0.00005 * i}, {0.3, 0.2}});
    mark.identity = identityOf(0);
    // Two bytes of the index keep the identities apart: 10,000 is 0x2710, stored as 0x10 then
    // 0x27. One byte alone would repeat after 256 pens.
    mark.identity[2] = static_cast<uint8_t>(i);
    mark.identity[3] = static_cast<uint8_t>(i >> 8);
    mark.identity[4] = 0x5A;
    pages[i % pages.size()].drawings.push_back(std::move(mark));
  }
  PageCatalog catalog = catalogOf(std::move(pages), kTrustedValidation);
  std::optional<TextDraft> draft;
  // The draft is built from the catalog, so this must run before the catalog is moved into the
  // result.
  if (withDraft) draft = boxDraft(catalog, textBox(kBoxSeed, "edited"));
  return {std::move(catalog), std::move(draft), {}};
}

TEST(AnnotationReplicaBudget, ABookPastTheDrawingBudgetSavesChecksAndReopens) {
  for (const bool withDraft : {false, true}) {
    SCOPED_TRACE(withDraft ? "with a draft" : "without a draft");
    MemoryObjectStore store;
    AnnotationObjects objects(&store, workspaceScope());
    AnnotationDocuments documents(&objects);
    const AnnotationSnapshot big = pastTheBudget(withDraft);
    std::vector<uint8_t> reference;
    {
      AnnotationReplica replica(&objects, &documents, sourceGeometry(kSourcePages), kTrustedValidation);
      replica.open({}, std::nullopt, false, {}, {});
      reference = replica.checkpointReference(big);
      const std::string text(reference.begin(), reference.end());
      EXPECT_TRUE(text.ends_with(",\"generation\":2,\"initial_archive_sha256\":null}")) << text;
      const size_t writes = store.writes();
      // Saving an unchanged snapshot again must give the same reference without a single new
      // write.
      EXPECT_EQ(replica.checkpointReference(big), reference);
      EXPECT_EQ(store.writes(), writes);
    }
    AnnotationReplica reopened(&objects, &documents, sourceGeometry(kSourcePages), kTrustedValidation);
    const AnnotationReplicaOpening opening = reopened.open({}, std::nullopt, false, {}, {});
    EXPECT_EQ(opening.origin, kReplicaExisting);
    size_t drawings = 0;
    for (const SharedPage& page : opening.snapshot.catalog.pages()) drawings += page->drawings.size();
    // The sum counts fixture drawings on page 0 alone, so it holds only while the other base pages
    // start empty.
    EXPECT_EQ(drawings, kSessionMaxDrawings + 1 + draftPages()[0].drawings.size());
    EXPECT_EQ(opening.snapshot.draft.has_value(), withDraft);
    EXPECT_EQ(reopened.checkpointReference(opening.snapshot), reference);
  }
}

}  // namespace
}  // namespace quillary::drawing
