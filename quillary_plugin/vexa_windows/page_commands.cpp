/*
 * Carries out the editor's page, catalog and search-result commands, chosen by name, on a session
 * that must already be open. Page and catalog commands resolve page numbers against a CommandPages
 * value, which pairs the page list with its revision. Catalog changes run through session.apply,
 * then save, then reply with the encoded state. The last branch of each chain has no name test:
 * pageScene, removePage and the search result jump take whatever name is left.
 */
#include "vexa_windows/page_commands.h"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_search.h"
#include "document/desktop_session.h"
#include "document/page_scene.h"
#include "drawing/geometry/paper.h"
#include "drawing/geometry/session_limits.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/scene_replies.h"

namespace quillary::vexa_windows {
namespace {

constexpr int64_t kMaxInteger = INT64_MAX;
constexpr int64_t kMaxPageRasterSide = 4096;
constexpr int64_t kMaxPageRasterPixels = 8388608;
constexpr int64_t kMaxImageRasterSide = 2048;
constexpr size_t kMaxTokenBytes = 96;
constexpr size_t kMaxImageKeyBytes = 64;
constexpr int64_t kMaxSearchIndex = 999;
constexpr double kMaxPaperSide = 4096;

// 1-based on the channel, 0-based in the catalog.
uint64_t readPageIndex(const EncodableValue& value, const CommandPages& pages) {
  // The reader bounds the value by the page count before 1 is taken off, so the result cannot wrap
  // below zero: page 3 of 5 becomes index 2.
  return static_cast<uint64_t>(
             readIntegerOption(value, 1, static_cast<int64_t>(pages.pages.size()))) -
         1;
}

// Guards against a page number chosen from an older catalog, where the same number may mean
// another page. The caller supplies the message, so each command reports its own kind of stale
// target.
void requireRevision(const EncodableMap& map, const CommandPages& pages, const char* message) {
  const int64_t expected = readIntegerOption(commandField(map, "expectedRevision"), 0, kMaxInteger);
  if (static_cast<uint64_t>(expected) != pages.revision) throw Error(message);
}

// An odd number of quarter turns swaps the sides: 600 x 800 turned once shows as 800 x 600, turned
// twice it stays 600 x 800.
PageSize shownSize(const drawing::CatalogPage& page) {
  if (page.quarterTurns % 2 == 1) return {page.size.height, page.size.width};
  return page.size;
}

// Converts without judging: an infinite or NaN double comes back unchanged, which is why
// readPaperSize tests for it.
std::optional<double> finiteNumber(const EncodableValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<int32_t>(&value)) return *i;
  if (const auto* l = std::get_if<int64_t>(&value)) return static_cast<double>(*l);
  return std::nullopt;
}

PageSize readPaperSize(const EncodableValue& value) {
  const auto* list = std::get_if<EncodableList>(&value);
  if (list == nullptr || list->size() != 2) throw Error("Invalid paper size");
  double sides[2];
  for (size_t i = 0; i < 2; ++i) {
    const std::optional<double> side = finiteNumber((*list)[i]);
    if (!side || !std::isfinite(*side) || *side < 1 || *side > kMaxPaperSide) {
      throw Error("Invalid paper size");
    }
    sides[i] = *side;
  }
  return {sides[0], sides[1]};
}

// Sends the unturned size next to quarterTurns, unlike the pageSize command, which replies with
// the sides already swapped. A page carries either sourcePage or paper, never both, and sourcePage
// is passed as stored, without the shift to 1-based numbers.
EncodableValue pageMap(const drawing::CatalogPage& page) {
  EncodableMap map{{"id", uuidHex(page.identity)},
                   {"size", EncodableList{page.size.width, page.size.height}},
                   {"quarterTurns", static_cast<int32_t>(page.quarterTurns)},
                   {"bookmarked", page.bookmarked}};
  if (const auto* source = std::get_if<drawing::SourcePageRef>(&page.backing)) {
    map[EncodableValue("sourcePage")] = static_cast<int64_t>(source->pageIndex);
  } else {
    map[EncodableValue("paper")] = encodePagePaper(std::get<drawing::PaperTemplate>(page.backing));
  }
  return map;
}

EncodableValue rasterReply(desktop::DesktopRaster&& raster, uint64_t revision) {
  // Inserted, not listed: an initializer list would copy the pixels.
  EncodableMap map;
  map.emplace("width", static_cast<int32_t>(raster.width));
  map.emplace("height", static_cast<int32_t>(raster.height));
  map.emplace("bgra", std::move(raster.pixels));
  map.emplace("revision", static_cast<int64_t>(revision));
  return map;
}

}  // namespace

// Made on first use, so an editor that never handles scene batches has no table.
SceneBatchTable& Editor::sceneBatches() {
  if (!sceneBatches_) sceneBatches_ = std::make_unique<SceneBatchTable>();
  return *sceneBatches_;
}

// Takes the revision from the live catalog, not from a CommandPages value, and announces the
// batches under it and the current session epoch.
EncodableValue Editor::announceSceneBatches(std::vector<desktop::DesktopSceneBatch>&& batches) {
  const uint64_t revision = openSessionOrThrow().document().catalog().revision();
  return sceneBatches().announce(std::move(batches), sessionEpoch_.load(), revision);
}

// The commands up to sceneBatch need no page object: they take a bare page number, a batch token
// or nothing. The remaining three share one step that reads the object and resolves its page, so a
// new command without a page belongs above that step.
EncodableValue Editor::pageCommand(const std::string& name, const EncodableValue& argument,
                                   const CommandPages& pages) {
  desktop::DesktopSession& session = *session_;
  desktop::DesktopDocument& document = session.document();
  if (name == "page") {
    const uint64_t page = readPageIndex(argument, pages) + 1;
    // Selecting the page already shown leaves a running gesture alone; only a real move cancels it
    // and clears the gesture state.
    if (page != currentPage_) {
      session.cancelGesture();
      gestures_->clear();
      currentPage_ = page;
    }
    return encodeState();
  }
  if (name == "pageSize") {
    const PageSize size = shownSize(*pages.pages[readPageIndex(argument, pages)]);
    return EncodableList{size.width, size.height};
  }
  if (name == "bookmarks") {
    EncodableList marked;
    for (size_t i = 0; i < pages.pages.size(); ++i) {
      // Replies in the channel's 1-based numbers: marks at indices 0 and 3 give [1, 4].
      if (pages.pages[i]->bookmarked) marked.emplace_back(static_cast<int64_t>(i + 1));
    }
    return marked;
  }
  if (name == "pageCatalog") {
    EncodableList list;
    list.reserve(pages.pages.size());
    for (const drawing::SharedPage& page : pages.pages) list.push_back(pageMap(*page));
    return EncodableMap{{"revision", static_cast<int64_t>(pages.revision)},
                        {"pages", std::move(list)}};
  }
  if (name == "releaseSceneBatches") {
    const EncodableMap& map = expectCommandObject(argument);
    // Releasing takes the token alone, whereas the fetch below also passes the current epoch and
    // revision.
    sceneBatches().release(readIdentityOrText(commandField(map, "token"), kMaxTokenBytes));
    return EncodableValue();
  }
  if (name == "sceneBatch") {
    const EncodableMap& map = expectCommandObject(argument);
    const std::string token = readIdentityOrText(commandField(map, "token"), kMaxTokenBytes);
    return sceneBatches().fetch(token, commandField(map, "index"), sessionEpoch_.load(),
                                pages.revision);
  }

  const EncodableMap& map = expectCommandObject(argument);
  const uint64_t index = readPageIndex(commandField(map, "page"), pages);
  const drawing::CatalogPage& page = *pages.pages[index];
  if (name == "renderPage") {
    requireRevision(map, pages, "Raster target changed");
    const int64_t width = readIntegerOption(commandField(map, "width"), 1, kMaxPageRasterSide);
    const int64_t height = readIntegerOption(commandField(map, "height"), 1, kMaxPageRasterSide);
    // Each side may be 4096, but not both: 4096 x 2048 is exactly the 8388608 allowed and 4096 x
    // 2049 throws. The product is formed in 64 bits, so it cannot overflow.
    if (width * height > kMaxPageRasterPixels) throw Error("Raster budget exceeded");
    const auto* source = std::get_if<drawing::SourcePageRef>(&page.backing);
    // A page backed by a paper template has no PDF page to draw, so the reply is null and not an
    // error.
    if (source == nullptr) return EncodableValue();
    // Uses the source's own page index, not the catalog index: with one page inserted at the
    // front, the page at catalog index 1 may be source page 0.
    return rasterReply(document.renderPage(source->pageIndex, static_cast<int32_t>(width),
                                           static_cast<int32_t>(height), page.quarterTurns),
                       pages.revision);
  }
  if (name == "annotationImage") {
    requireRevision(map, pages, "Image raster target changed");
    std::string key = readIdentityOrText(commandField(map, "key"), kMaxImageKeyBytes);
    const int64_t width = readIntegerOption(commandField(map, "width"), 1, kMaxImageRasterSide);
    const int64_t height = readIntegerOption(commandField(map, "height"), 1, kMaxImageRasterSide);
    EncodableValue reply = rasterReply(
        document.renderAnnotationImage(index, key, static_cast<int32_t>(width),
                                       static_cast<int32_t>(height)),
        pages.revision);
    // Added after rendering because the render call still needs the key. std::get yields a
    // reference into the reply, so the pixels are not copied here.
    std::get<EncodableMap>(reply)[EncodableValue("key")] = std::move(key);
    return reply;
  }
  // pageScene
  requireRevision(map, pages, "Scene target changed");
  // In this mode the scene goes through the batch table, along with the token of a scene the
  // caller may already hold; in any other mode it is built and returned whole.
  if (pages.mode == drawing::kTrustedValidation) {
    const EncodableValue& held = commandField(map, "reuseToken");
    const std::string heldToken = held.IsNull() ? std::string() : readIdentityOrText(held, kMaxTokenBytes);
    return sceneBatches().announcePage(document, index, sessionEpoch_.load(), heldToken);
  }
  return encodePageScene(desktop::buildPageScene(document, index));
}

// In every branch the save and the reply follow the apply, so an edit that throws is neither saved
// nor reported as done.
EncodableValue Editor::catalogCommand(const std::string& name, const EncodableValue& argument,
                                      const CommandPages& pages) {
  desktop::DesktopSession& session = *session_;
  const uint64_t count = pages.pages.size();
  // Handled before the argument is read, since neither command needs an object.
  if (name == "undo" || name == "redo") {
    const bool undo = name == "undo";
    session.apply([undo](desktop::DesktopDocument& document) {
      return undo ? document.undo() : document.redo();
    });
    session.save();
    return encodeState();
  }
  const EncodableMap& map = expectCommandObject(argument);
  if (name == "setBookmark") {
    // The edit captures the page's identity, which names the page itself and not a position that
    // could shift.
    const Uuid identity = pages.pages[readPageIndex(commandField(map, "page"), pages)]->identity;
    const bool enabled = readBoolOption(commandField(map, "enabled"), false);
    // Uses the revision that came with the page list; insertPage and removePage take the one the
    // caller expects.
    const uint64_t revision = pages.revision;
    session.apply([identity, enabled, revision](desktop::DesktopDocument& document) {
      return document.editCatalog(revision, [&](drawing::PageCatalog& catalog) {
        return catalog.setBookmark(identity, enabled);
      });
    });
    session.save();
    return encodeState();
  }
  if (name == "insertPage") {
    // Zero is allowed here and means in front of the first page. With three pages, afterPage 1
    // inserts before index 1 and makes page 2 current, while afterPage 3 leaves `before` empty
    // because no page follows.
    const uint64_t afterPage = static_cast<uint64_t>(
        readIntegerOption(commandField(map, "afterPage"), 0, static_cast<int64_t>(count)));
    const uint64_t expected = static_cast<uint64_t>(
        readIntegerOption(commandField(map, "expectedRevision"), 0, kMaxInteger));
    const EncodableValue& paperValue = commandField(map, "paper");
    const drawing::PaperTemplate paper = readPagePaper(paperValue);
    // The default size is the shown size of the preceding page, or of the first page when
    // inserting at the front, so a neighbor lying on its side passes on its visible shape.
    PageSize size = shownSize(*pages.pages[afterPage == 0 ? 0 : afterPage - 1]);
    const EncodableValue& sizeValue = commandField(std::get<EncodableMap>(paperValue), "size");
    if (!sizeValue.IsNull()) size = readPaperSize(sizeValue);
    // Checked against the final size, after any explicit one has replaced the default, and before
    // the document is touched.
    drawing::validatePaperTemplate(paper, size.width, size.height);
    std::optional<Uuid> before;
    if (afterPage < count) before = pages.pages[afterPage]->identity;
    session.apply([&](desktop::DesktopDocument& document) {
      return document.editCatalog(expected, [&](drawing::PageCatalog& catalog) {
        Uuid inserted{};
        catalog.insertPage(inserted, size, paper, before);
        return true;
      });
    });
    // Set after the apply, so a refused insertion leaves the current page where it was.
    currentPage_ = afterPage + 1;
    session.save();
    return encodeState();
  }
  // removePage: the epoch first, so a page number from before a suspension cannot land.
  const int64_t epoch = readIntegerOption(commandField(map, "expectedEpoch"), 0, kMaxInteger);
  if (static_cast<uint64_t>(epoch) != sessionEpoch_.load()) {
    throw Error("Page removal document changed");
  }
  // The number is turned into an identity before the edit, so the removal names a page and not a
  // position.
  const Uuid identity = pages.pages[readPageIndex(commandField(map, "page"), pages)]->identity;
  const uint64_t expected = static_cast<uint64_t>(
      readIntegerOption(commandField(map, "expectedRevision"), 0, kMaxInteger));
  session.apply([&](desktop::DesktopDocument& document) {
    return document.editCatalog(expected, [&](drawing::PageCatalog& catalog) {
      return catalog.removeAddedPage(identity);
    });
  });
  const uint64_t remaining = session.document().catalog().pages().size();
  // Removing page 5 of 5 while it is shown moves the view to page 4. On page 2 the number stays 2,
  // even if a different page now has it.
  if (currentPage_ > remaining) currentPage_ = remaining;
  session.save();
  return encodeState();
}

// Besides returning a result's boxes, this makes the result's page current, canceling any gesture
// if that means leaving the page shown.
EncodableValue Editor::searchResultCommand(const std::string& name,
                                           const EncodableValue& argument) {
  if (name == "clearSearch") {
    search_.reset();
    searchToken_.clear();
    return encodeState();
  }
  const EncodableMap& map = expectCommandObject(argument);
  // The results must exist, be finished, belong to the current search epoch and have a token.
  // Failing any of these gives the same error as a wrong token, so the app has one "expired" case
  // to handle.
  const bool current = search_ && search_->finished() &&
                       searchResultsEpoch_ == searchEpoch_.load() && !searchToken_.empty();
  if (!current) throw Error("Search result expired");
  if (readIdentityOrText(commandField(map, "token"), kMaxTokenBytes) != searchToken_) {
    throw Error("Search result expired");
  }
  const int64_t index = readIntegerOption(commandField(map, "index"), 0, kMaxSearchIndex);
  desktop::DesktopSession& session = *session_;
  // Fetched before the page changes, so a failure here leaves the current page and its gesture as
  // they were.
  const desktop::DesktopSearchResult& result =
      search_->resultAt(session.document(), static_cast<uint64_t>(index));
  const uint64_t page = result.pageIndex + 1;
  if (page != currentPage_) {
    session.cancelGesture();
    gestures_->clear();
  }
  currentPage_ = page;
  EncodableList boxes;
  boxes.reserve(result.rects.size());
  for (const desktop::SearchRect& rect : result.rects) {
    boxes.emplace_back(EncodableList{rect.x0, rect.y0, rect.x1, rect.y1});
  }
  // The revision is the one the search holds, so the app can tell which catalog the page number
  // and boxes belong to.
  return EncodableMap{{"page", static_cast<int64_t>(page)},
                      {"pageId", uuidHex(result.pageIdentity)},
                      {"revision", static_cast<int64_t>(search_->catalogRevision())},
                      {"boxes", std::move(boxes)}};
}

}  // namespace quillary::vexa_windows
