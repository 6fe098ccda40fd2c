/*
 * Drives the page commands of an open book through the editor's method calls: catalog, sizes,
 * bookmarks, rasters, scenes, annotation images, and the edits that insert or remove pages. The
 * fixture opens a three-page book and keeps the revision that open answered. Rasters, scenes,
 * images, insertions and removals carry that number and are refused when it is not the current
 * one, so a test must store the new revision after an edit before it goes on. Page numbers in
 * commands start at 1, while the fixture's vectors and the catalog's sourcePage start at 0.
 */
#include <gtest/gtest.h>

#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"
#include "vexa_windows/tests/editor_commands_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

// Three pages: a blue box on the first, which also holds a pen stroke and an image; the second
// turned once; the third bookmarked.
struct Book {
  std::vector<uint8_t> pdf;
  // Built from the bytes in pdf, so the two must be opened together.
  std::vector<uint8_t> snapshot;
};

// Builds the PDF first and then the snapshot for it. Both need the same three page sizes in the
// same order.
Book makeBook() {
  desktop::testing::TestPage first;
  // Left, bottom, width and height in PDF units, so the box ends at 300 in both directions.
  first.boxes = {{100, 100, 200, 200}};
  desktop::testing::TestPage second;
  second.width = 300;
  second.height = 400;
  // The second page description is used twice, so pages 2 and 3 have the same size and differ
  // through the snapshot alone.
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({first, second, second});
  const std::vector<PageSize> sizes{{612, 792}, {300, 400}, {300, 400}};
  drawing::Mark pen = drawing::testing::storedPen();
  // The stored marks get identities 1 and 2 here so that the two can be told apart within one
  // snapshot.
  pen.identity = drawing::testing::identityOf(1);
  drawing::Mark image = drawing::testing::storedImage();
  image.identity = drawing::testing::identityOf(2);
  // The mark list has one entry, for the first page; the other two pages start without drawings.
  auto pages = desktop::testing::pagesFor(pdf, sizes, {{pen, image}});
  // Index 1 is the book's page 2. The turn belongs to the snapshot, and the PDF page itself stays
  // 300 by 400.
  pages[1].quarterTurns = 1;
  pages[2].bookmarked = true;
  return {pdf, desktop::testing::snapshotOf(pdf, std::move(pages), sizes)};
}

class PageCommands : public EditorCommandsTest {
 protected:
  // Opens the book in a new editor and records its revision as a side effect. A failure is
  // reported with EXPECT, because the ASSERT macros cannot be used in a function that returns a
  // value.
  int64_t openBook() {
    const Book book = makeBook();
    const int64_t editor = createEditor();
    const MethodReply opened =
        call(editor, "open",
             EncodableMap{{"bytes", book.pdf},
                          {"initialSnapshot", book.snapshot},
                          {"memberId", "member-1"},
                          {"documentId", "book-1"}});
    EXPECT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
    revision = std::get<int64_t>(at(opened.value, "revision"));
    return editor;
  }

  // Uses the stored revision unless the caller passes another one, which is how the stale case is
  // made.
  MethodReply render(int64_t editor, int64_t page, int64_t width, int64_t height,
                     std::optional<int64_t> expected = std::nullopt) {
    return call(editor, "renderPage",
                EncodableMap{{"page", page},
                             {"expectedRevision", expected.value_or(revision)},
                             {"width", width},
                             {"height", height}});
  }

  // Has no size entry, so an inserted page takes its size from a neighbour. A test that wants its
  // own size adds the entry to a copy.
  static EncodableMap ruledPaper() {
    return EncodableMap{{"kind", int32_t{1}},
                        {"spacing", 24.0},
                        {"margin", 12.0},
                        {"lineWidth", 0.5},
                        {"background", EncodableList{1.0, 1.0, 1.0}},
                        {"line", EncodableList{0.5, 0.5, 0.9}}};
  }

  // The revision sent by default with later commands. Nothing refreshes it after an edit; the
  // tests assign it from the reply.
  int64_t revision = 0;
};

TEST_F(PageCommands, TheCatalogSizesAndBookmarksAreAnsweredFromTheOpenBook) {
  const int64_t editor = createEditor();
  // This editor has never opened a book, so the command is refused instead of answering an empty
  // list.
  EXPECT_EQ(call(editor, "bookmarks"), quillaryError("Desktop session not open"));
  const int64_t book = openBook();

  EXPECT_EQ(call(book, "bookmarks").value, EncodableValue(EncodableList{int64_t{3}}));
  // Shown size: the turned page answers its height first.
  EXPECT_EQ(call(book, "pageSize", int64_t{2}).value, EncodableValue(EncodableList{400.0, 300.0}));
  // The unturned first page keeps its width first, in contrast to page 2, where one quarter turn
  // makes 300 by 400 show as 400 by 300.
  EXPECT_EQ(call(book, "pageSize", int64_t{1}).value, EncodableValue(EncodableList{612.0, 792.0}));
  // Page 4 is one past the end of the three-page book.
  EXPECT_EQ(call(book, "pageSize", int64_t{4}), quillaryError("Command integer exceeds limits"));

  const MethodReply catalog = call(book, "pageCatalog");
  ASSERT_TRUE(catalog.isSuccess()) << ::testing::PrintToString(catalog);
  EXPECT_EQ(at(catalog.value, "revision"), EncodableValue(revision));
  const auto& pages = std::get<EncodableList>(at(catalog.value, "pages"));
  ASSERT_EQ(pages.size(), 3u);
  // The exact key set matters: a page that comes from the PDF has no "paper" entry, unlike the
  // inserted page in the catalog edit test.
  EXPECT_EQ(keysOf(pages[1]),
            (std::set<std::string>{"id", "size", "quarterTurns", "bookmarked", "sourcePage"}));
  // Stored size, not swapped by the turn.
  EXPECT_EQ(at(pages[1], "size"), EncodableValue(EncodableList{300.0, 400.0}));
  EXPECT_EQ(at(pages[1], "quarterTurns"), EncodableValue(int32_t{1}));
  // The source page counts from 0, so the book's second page answers 1.
  EXPECT_EQ(at(pages[1], "sourcePage"), EncodableValue(int64_t{1}));
  EXPECT_EQ(at(pages[2], "bookmarked"), EncodableValue(true));
  EXPECT_EQ(std::get<std::string>(at(pages[0], "id")).size(), 32u);
}

TEST_F(PageCommands, RenderPageAnswersTheRasterWithinItsBudgets) {
  const int64_t editor = openBook();
  // The largest raster allowed here: 4096 by 2048 is 8,388,608 pixels, or 33,554,432 bytes at four
  // bytes a pixel.
  const MethodReply big = render(editor, 1, 4096, 2048);
  ASSERT_TRUE(big.isSuccess()) << ::testing::PrintToString(big);
  EXPECT_EQ(keysOf(big.value), (std::set<std::string>{"width", "height", "bgra", "revision"}));
  EXPECT_EQ(at(big.value, "width"), EncodableValue(int32_t{4096}));
  EXPECT_EQ(at(big.value, "height"), EncodableValue(int32_t{2048}));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(at(big.value, "bgra")).size(), 4096u * 2048 * 4);
  EXPECT_EQ(at(big.value, "revision"), EncodableValue(revision));

  // The blue box of the first page shows where the PDF puts it: x 100..300, y 100..300 from
  // the bottom of 792, so pixel (150, 792 - 150) at scale 1 is blue.
  const MethodReply small = render(editor, 1, 612, 792);
  const auto& pixels = std::get<std::vector<uint8_t>>(at(small.value, "bgra"));
  // Rows run from the top while PDF coordinates run from the bottom, hence 792 - 150 = 642. The
  // pixel starts at byte (642 * 612 + 150) * 4 = 1,572,216.
  const size_t offset = (size_t{792 - 150} * 612 + 150) * 4;
  // The bytes are in the order blue, green, red, alpha, so opaque blue reads 255, 0, 0, 255.
  EXPECT_EQ((std::vector<uint8_t>(pixels.begin() + offset, pixels.begin() + offset + 4)),
            (std::vector<uint8_t>{255, 0, 0, 255}));

  // One more row makes 8,392,704 pixels and passes the budget, although both sides are within
  // their own limits.
  EXPECT_EQ(render(editor, 1, 4096, 2049), quillaryError("Raster budget exceeded"));
  // Here the area is tiny and the width alone is too large. The side limit is a separate check
  // with its own message.
  EXPECT_EQ(render(editor, 1, 4097, 1), quillaryError("Command integer exceeds limits"));
  // A revision that the book does not have is refused even though the size is fine.
  EXPECT_EQ(render(editor, 1, 10, 10, revision + 1), quillaryError("Raster target changed"));
}

TEST_F(PageCommands, PageScenesAndAnnotationImagesShowTheDrawings) {
  const int64_t editor = openBook();
  const MethodReply scene = call(
      editor, "pageScene", EncodableMap{{"page", int64_t{1}}, {"expectedRevision", revision}});
  ASSERT_TRUE(scene.isSuccess()) << ::testing::PrintToString(scene);
  EXPECT_EQ(at(scene.value, "formatVersion"), EncodableValue(int32_t{1}));
  EXPECT_EQ(at(scene.value, "size"), EncodableValue(EncodableList{612.0, 792.0}));
  EXPECT_EQ(std::get<std::vector<int32_t>>(at(scene.value, "ranges")).size(), 4u);
  // One image slot goes with the single key below; the pen stroke on the same page contributes no
  // image.
  EXPECT_EQ(std::get<std::vector<int32_t>>(at(scene.value, "imageSlots")),
            (std::vector<int32_t>{1, 1, 1}));
  const auto& keys = std::get<EncodableList>(at(scene.value, "imageKeys"));
  ASSERT_EQ(keys.size(), 1u);
  // The scene names its images by key, and the app hands that key back to annotationImage to get
  // the pixels.
  const std::string key = std::get<std::string>(keys[0]);

  const MethodReply image =
      call(editor, "annotationImage",
           EncodableMap{{"page", int64_t{1}}, {"expectedRevision", revision}, {"key", key},
                        {"width", int64_t{4}}, {"height", int64_t{2}}});
  ASSERT_TRUE(image.isSuccess()) << ::testing::PrintToString(image);
  EXPECT_EQ(keysOf(image.value),
            (std::set<std::string>{"width", "height", "bgra", "key", "revision"}));
  EXPECT_EQ(at(image.value, "key"), EncodableValue(key));
  // The image is answered at the requested 4 by 2 pixels, which makes 32 bytes.
  EXPECT_EQ(std::get<std::vector<uint8_t>>(at(image.value, "bgra")).size(), 4u * 2 * 4);

  // Scenes and images both check the revision, each with a message of its own that tells the app
  // which request went stale.
  EXPECT_EQ(call(editor, "pageScene",
                 EncodableMap{{"page", int64_t{1}}, {"expectedRevision", revision + 1}}),
            quillaryError("Scene target changed"));
  EXPECT_EQ(call(editor, "annotationImage",
                 EncodableMap{{"page", int64_t{1}}, {"expectedRevision", revision + 1},
                              {"key", key}, {"width", int64_t{4}}, {"height", int64_t{2}}}),
            quillaryError("Image raster target changed"));
  // A held batch token is checked like every token; a strict book answers the whole scene.
  const auto sceneHolding = [&](EncodableValue held) {
    return call(editor, "pageScene",
                EncodableMap{{"page", int64_t{1}}, {"expectedRevision", revision}, {"reuseToken", held}});
  };
  // A token of 96 characters is the longest one tried that is accepted. It matches nothing here,
  // so the reply equals the scene asked for without a token.
  EXPECT_EQ(sceneHolding(std::string(96, 'a')), scene);
  // An empty token, one of 97 characters and values that are not strings all get the same refusal,
  // so a bad token is not treated as if it were absent.
  for (const EncodableValue& held : {EncodableValue(std::string()), EncodableValue(std::string(97, 'a')),
                                     EncodableValue(int64_t{1}), EncodableValue(EncodableList{})}) {
    EXPECT_EQ(sceneHolding(held), quillaryError("Invalid command identity or text"))
        << ::testing::PrintToString(held);
  }
  // Without a segmented scene announced, no batch token is known.
  EXPECT_EQ(call(editor, "sceneBatch",
                 EncodableMap{{"token", std::string(64, 'a')}, {"index", int64_t{0}}}),
            quillaryError("Scene batch document changed"));
  // Releasing an unknown token succeeds, whereas fetching a batch by one is refused. The app can
  // therefore release without knowing whether the token still stands.
  EXPECT_EQ(call(editor, "releaseSceneBatches", EncodableMap{{"token", std::string(64, 'a')}}),
            MethodReply::Success());
}

// One book goes through a chain of edits, and each step builds on the page count and revision left
// by the step before.
TEST_F(PageCommands, CatalogEditsSaveMoveTheCurrentPageAndUndo) {
  const int64_t editor = openBook();
  MethodReply reply =
      call(editor, "setBookmark", EncodableMap{{"page", int64_t{1}}, {"enabled", true}});
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  EXPECT_EQ(at(reply.value, "saveState"), EncodableValue("saved"));
  // The bookmark added last comes first: the list is in page order, not in the order of setting.
  EXPECT_EQ(call(editor, "bookmarks").value,
            EncodableValue(EncodableList{int64_t{1}, int64_t{3}}));
  // Setting a bookmark is an edit too, so the stored revision has to follow before the next
  // command that checks it.
  revision = std::get<int64_t>(at(reply.value, "revision"));

  // A stale revision changes nothing, current page included.
  ASSERT_TRUE(call(editor, "page", int64_t{2}).isSuccess());
  // The revision is five ahead of the real one. The current page was moved to 2 just before, so a
  // wrongly applied insertion at the front would show.
  EXPECT_EQ(call(editor, "insertPage",
                 EncodableMap{{"afterPage", int64_t{0}}, {"expectedRevision", revision + 5},
                              {"paper", ruledPaper()}}),
            quillaryError("Page catalog changed; refresh the displayed document"));
  // The latest state pushed to the app still names page 2.
  EXPECT_EQ(at(pushes.back(), "page"), EncodableValue(int64_t{2}));

  // Before the first page: it becomes page 1, shown at page 1's size, without a raster.
  reply = call(editor, "insertPage",
               EncodableMap{{"afterPage", int64_t{0}}, {"expectedRevision", revision},
                            {"paper", ruledPaper()}});
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  EXPECT_EQ(at(reply.value, "page"), EncodableValue(int64_t{1}));
  EXPECT_EQ(at(reply.value, "pages"), EncodableValue(int64_t{4}));
  // The inserted page can be removed; the three pages that came from the PDF are not listed.
  EXPECT_EQ(at(reply.value, "removablePages"), EncodableValue(EncodableList{int64_t{1}}));
  revision = std::get<int64_t>(at(reply.value, "revision"));
  // Success with no value is the answer for a page that has no PDF page behind it. The app has to
  // expect an empty reply here, not an error.
  EXPECT_EQ(render(editor, 1, 10, 10), MethodReply::Success());
  const MethodReply catalog = call(editor, "pageCatalog");
  // This is a reference into the catalog reply, which is why that reply is kept in a named
  // variable.
  const auto& added = std::get<EncodableList>(at(catalog.value, "pages"))[0];
  EXPECT_EQ(at(added, "size"), EncodableValue(EncodableList{612.0, 792.0}));
  EXPECT_EQ(at(at(added, "paper"), "kind"), EncodableValue(int32_t{1}));
  const MethodReply paperScene = call(
      editor, "pageScene", EncodableMap{{"page", int64_t{1}}, {"expectedRevision", revision}});
  // No drawing was put on the new page, so what the scene holds here comes from its paper.
  EXPECT_EQ(std::get<std::vector<int32_t>>(at(paperScene.value, "ranges")).size(), 8u);

  // A size of its own after the last page.
  EncodableMap sized = ruledPaper();
  // An explicit size replaces the one that would be taken from the neighbouring page.
  sized[EncodableValue("size")] = EncodableList{200.0, 100.0};
  reply = call(editor, "insertPage",
               EncodableMap{{"afterPage", int64_t{4}}, {"expectedRevision", revision},
                            {"paper", sized}});
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  // Inserting after page 4, the last one, appends the page as number 5 and makes it the current
  // page.
  EXPECT_EQ(at(reply.value, "page"), EncodableValue(int64_t{5}));
  EXPECT_EQ(call(editor, "pageSize", int64_t{5}).value,
            EncodableValue(EncodableList{200.0, 100.0}));

  // Undo takes back the last insertion alone, leaving 4 pages, and redo brings the fifth page
  // back.
  reply = call(editor, "undo");
  EXPECT_EQ(at(reply.value, "pages"), EncodableValue(int64_t{4}));
  reply = call(editor, "redo");
  EXPECT_EQ(at(reply.value, "pages"), EncodableValue(int64_t{5}));
  // The removal below needs the revision and the epoch as they stand after the redo, so both are
  // read from that reply.
  revision = std::get<int64_t>(at(reply.value, "revision"));

  // Removing the current last page lowers the current page to the new count.
  const int64_t epoch = std::get<int64_t>(at(reply.value, "pageRemovalEpoch"));
  reply = call(editor, "removePage",
               EncodableMap{{"expectedEpoch", epoch}, {"page", int64_t{5}},
                            {"expectedRevision", revision}});
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  EXPECT_EQ(at(reply.value, "pages"), EncodableValue(int64_t{4}));
  // The current page was 5, which no longer exists, so it falls to 4 and not back to the first
  // page.
  EXPECT_EQ(at(reply.value, "page"), EncodableValue(int64_t{4}));
  EXPECT_EQ(at(reply.value, "saveState"), EncodableValue("saved"));
}

// A removal carries an epoch besides the revision. Suspending access and resuming it makes the
// earlier epoch invalid, so a removal confirmed before the suspension cannot take effect after it.
TEST_F(PageCommands, APageRemovalFromBeforeASuspensionIsRefused) {
  const int64_t editor = openBook();
  MethodReply reply = call(editor, "insertPage",
                           EncodableMap{{"afterPage", int64_t{3}}, {"expectedRevision", revision},
                                        {"paper", ruledPaper()}});
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  // The epoch is read before the suspension and deliberately not refreshed.
  const int64_t epoch = std::get<int64_t>(at(reply.value, "pageRemovalEpoch"));
  revision = std::get<int64_t>(at(reply.value, "revision"));
  ASSERT_TRUE(call(editor, "accessSuspended", true).isSuccess());
  ASSERT_TRUE(call(editor, "accessSuspended", false).isSuccess());
  // The message names the document and not the catalog: it is the epoch that refuses this call.
  // Page 4 is the inserted page, so it would otherwise be removable.
  EXPECT_EQ(call(editor, "removePage",
                 EncodableMap{{"expectedEpoch", epoch}, {"page", int64_t{4}},
                              {"expectedRevision", revision}}),
            quillaryError("Page removal document changed"));
  // Page 4 still answers a size, which shows that the refused removal left it in place.
  EXPECT_EQ(call(editor, "pageSize", int64_t{4}).isSuccess(), true);
}

TEST_F(PageCommands, ThePageAndSearchResultCommandsAnswerTheState) {
  const int64_t editor = openBook();
  MethodReply reply = call(editor, "page", int64_t{3});
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  EXPECT_EQ(at(reply.value, "page"), EncodableValue(int64_t{3}));
  // Going to the page that is already current is accepted and answers the state again.
  EXPECT_EQ(at(call(editor, "page", int64_t{3}).value, "page"), EncodableValue(int64_t{3}));
  // Page 0 gets a message of its own here, unlike the general integer limit message that pageSize
  // gives.
  EXPECT_EQ(call(editor, "page", int64_t{0}), quillaryError("Invalid Quillary page"));

  // No search has been run, so a well-formed token is treated like one from a search that is gone.
  EXPECT_EQ(call(editor, "showSearchResult",
                 EncodableMap{{"token", "1:1:0"}, {"index", int64_t{0}}}),
            quillaryError("Search result expired"));
  // Clearing without a search succeeds as well and answers the state of the open book.
  reply = call(editor, "clearSearch");
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  EXPECT_EQ(at(reply.value, "isOpen"), EncodableValue(true));
}

}  // namespace
}  // namespace quillary::vexa_windows
