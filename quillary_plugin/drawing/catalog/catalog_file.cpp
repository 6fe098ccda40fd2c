/*
 * Turns a page catalog into a checksummed byte string and back, and predicts how many bytes a page
 * will take without building the file. The writer and the reader mirror each other: page table,
 * embedded session, stories in format 3, then the digest. A change of order or width on one side
 * needs the same change on the other and in the size functions. The reader checks total size and
 * digest before it parses, holds counts and lengths to their limits as it meets them, and leaves
 * the final say to strict validation in the PageCatalog constructor.
 */
#include "drawing/catalog/catalog_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/session/drawing_session.h"
#include "drawing/formats/session_file.h"
#include "drawing/formats/session_records.h"
#include "drawing/catalog/session_projection.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

// The array has a ninth byte, the terminator, so its uses pass the length 8 explicitly.
constexpr char kMagic[] = "QUILLCAT";
constexpr size_t kTrailerBytes = 64;
// One region on disk: a 16-byte owner identity and four 8-byte doubles, 16 + 32 = 48.
constexpr size_t kRegionBytes = 48;

using desktop::ByteReader;
using desktop::ByteWriter;

constexpr char kTruncated[] = "Truncated page catalog";

// Picks the lowest format that can hold the content. Stories are tested first because format 3
// also admits dotted paper, while format 2 has no place for stories.
uint32_t chooseFormat(const SessionProjection& projection) {
  if (!projection.stories.empty()) return 3;
  for (const PageBacking& backing : projection.backings) {
    const auto* paper = std::get_if<PaperTemplate>(&backing);
    if (paper && paper->kind == kDottedPaper) return 2;
  }
  return 1;
}

void putPageRecord(ByteWriter& out, uint32_t quarterTurns, const PageBacking& backing,
                   PageSize size) {
  // One byte holds the turns; the next one is the tag, 0 for a source page and 1 for added paper,
  // which tells readPageRecord what follows.
  out.u8(static_cast<uint8_t>(quarterTurns & 0xFF));
  if (const auto* source = std::get_if<SourcePageRef>(&backing)) {
    out.u8(0);
    out.text(source->sourceDigest);
    out.u32(static_cast<uint32_t>(source->pageIndex));
  } else {
    const auto& paper = std::get<PaperTemplate>(backing);
    out.u8(1);
    out.u8(paper.kind);
    // The order of these nine doubles is part of the format, and readPageRecord takes them back in
    // the same order.
    for (double value :
         {paper.spacing, paper.margin, paper.lineWidth, paper.background[0], paper.background[1],
          paper.background[2], paper.line[0], paper.line[1], paper.line[2]}) {
      out.f64(value);
    }
  }
  out.f64(size.width);
  out.f64(size.height);
}

// Must match what putPageRecord writes, field by field. A source page with a 64-digit digest takes
// 18 + 64 + 4 = 86 bytes, and added paper takes 18 + 1 + 72 = 91.
uint64_t pageRecordBytes(const PageBacking& backing) {
  constexpr uint64_t kTurnsTagAndSize = 1 + 1 + 16;
  if (const auto* source = std::get_if<SourcePageRef>(&backing)) {
    return kTurnsTagAndSize + source->sourceDigest.size() + 4;
  }
  return kTurnsTagAndSize + 1 + 9 * 8;
}

CatalogPage readPageRecord(ByteReader& in, uint32_t format) {
  // Identity, bookmark and drawings stay unset here; decodePageCatalog fills them in from the
  // embedded session.
  CatalogPage page;
  page.quarterTurns = in.u8();
  const uint8_t tag = in.u8();
  if (tag == 0) {
    SourcePageRef source;
    // The digest is stored without a length, so the reader counts on it being exactly 64
    // characters.
    source.sourceDigest = std::string(in.text(64));
    source.pageIndex = in.u32();
    page.backing = std::move(source);
  } else if (tag == 1) {
    PaperTemplate paper;
    paper.kind = in.u8();
    // The counterpart of chooseFormat: a format 1 file may not hold a paper kind that the writer
    // would have raised the format for.
    if (format == 1 && paper.kind > kGridPaper) {
      throw Error("Paper kind requires a newer catalog format");
    }
    paper.spacing = in.f64();
    paper.margin = in.f64();
    paper.lineWidth = in.f64();
    for (double& channel : paper.background) channel = in.f64();
    for (double& channel : paper.line) channel = in.f64();
    page.backing = paper;
  } else {
    throw Error("Unknown catalog page backing");
  }
  page.size.width = in.f64();
  page.size.height = in.f64();
  return page;
}

void readStories(ByteReader& in, std::vector<CatalogPage>& pages) {
  std::map<Uuid, size_t> positions;
  // Needs the page identities, so the session must have been decoded and spread over the pages
  // before this function runs.
  for (size_t i = 0; i < pages.size(); ++i) positions.emplace(pages[i].identity, i);
  const uint32_t count = in.u32();
  // Zero is refused because the writer picks format 3 only when there are stories. More stories
  // than pages cannot be right either, as each story needs an owner and a page takes one story.
  if (count == 0 || count > pages.size()) throw Error("Invalid page text story count");
  std::set<Uuid> identities;
  uint64_t textBudget = 0;
  for (uint32_t s = 0; s < count; ++s) {
    const Uuid identity = in.identity();
    if (!identities.insert(identity).second) throw Error("Duplicate page text story");
    const uint32_t archiveLength = in.u32();
    if (archiveLength > kCatalogFileMaxArchiveBytes) throw Error("Page text archive too large");
    text::RichText text = text::decodeRichTextArchive(in.bytes(archiveLength));
    // The budget runs over all the stories together, so many texts that each pass the archive
    // limit can still be refused.
    textBudget += text::richTextBudgetBytes(text);
    if (textBudget > kCatalogFileMaxStoryTextBytes) throw Error("Page text budget exceeded");
    const uint32_t ownerCount = in.u32();
    if (ownerCount == 0 || ownerCount > pages.size()) {
      throw Error("Invalid page text ownership count");
    }
    in.count(ownerCount, kRegionBytes);
    std::vector<PageTextRegion> regions(ownerCount);
    for (PageTextRegion& region : regions) {
      region.owner = in.identity();
      region.x = in.f64();
      region.y = in.f64();
      region.width = in.f64();
      region.height = in.f64();
    }
    const auto story = PageTextStory::create(identity, std::move(text), std::move(regions));
    // Walks the created story's regions, since the local vector has been moved from.
    for (const PageTextRegion& region : story->regions()) {
      const auto position = positions.find(region.owner);
      CatalogPage* owner = position == positions.end() ? nullptr : &pages[position->second];
      // The first region to name a page sets its story, so a second region naming that page fails
      // here, whether it belongs to this story or another.
      if (!owner || owner->textStory) throw Error("Unknown or duplicate page text owner");
      // All owners share one story object, which the history then prices once.
      owner->textStory = story;
    }
  }
}

}  // namespace

namespace {

// Adds what drawings [from, end) of the page add to `bytes`; false when one has rich text that
// cannot be archived. An image asset counts once: `images` holds those counted before `from`.
bool addDrawingFileBytes(uint64_t& bytes, const std::vector<Mark>& drawings, size_t from,
                         std::set<const ImageAsset*>& images) {
  for (size_t i = from; i < drawings.size(); ++i) {
    const Mark& drawing = drawings[i];
    uint64_t archive = 0;
    if (drawing.richText) {
      try {
        // The archive is encoded in full just to learn its length, so measuring a page with much
        // text costs about as much as writing that text.
        archive = text::encodeRichTextArchive(*drawing.richText).size();
      } catch (const Error&) {
        // `bytes` may already be partly raised at this point; callers discard it and report
        // kUnknownFileBytes.
        return false;  // the writer itself reports it
      }
    }
    bytes += drawingRecordBytes(drawing, archive);
    // Assets are told apart by address, so two separate objects with equal content are both
    // counted.
    if (drawing.image && images.insert(drawing.image.get()).second) {
      bytes += 4 + drawing.image->container().size();
    }
  }
  return true;
}

}  // namespace

uint64_t catalogPageFileBytes(const CatalogPage& page) {
  if (page.textStory) return kUnknownFileBytes;
  // The page size is counted here and again in pageRecordBytes, because both the table and the
  // session carry it.
  constexpr uint64_t kSessionPageBytes = 16 + 16 + 16;  // size, identity, bookmark
  uint64_t bytes = pageRecordBytes(page.backing) + kSessionPageBytes;
  std::set<const ImageAsset*> images;
  return addDrawingFileBytes(bytes, page.drawings, 0, images) ? bytes : kUnknownFileBytes;
}

// Starts from the stored total of the leading page: with 100 drawings there and 103 here, just the
// last 3 are measured. The number of leading drawings is checked but not their content, so the
// caller must make sure they are the same.
uint64_t appendedPageFileBytes(const CatalogPage& page, const CatalogPage& leadingPage) {
  const size_t leading = leadingPage.drawings.size();
  // Without a usable stored total the page is measured from scratch. Backings are compared by
  // record size, because only the size enters the total: swapping one added paper for another
  // keeps 91 bytes and the shortcut.
  if (page.textStory || leadingPage.textStory || leadingPage.fileBytes == kUnknownFileBytes ||
      pageRecordBytes(page.backing) != pageRecordBytes(leadingPage.backing) ||
      page.drawings.size() < leading) {
    return catalogPageFileBytes(page);
  }
  uint64_t bytes = leadingPage.fileBytes;
  std::set<const ImageAsset*> images;
  const auto appended = page.drawings.begin() + ptrdiff_t(leading);
  // Leading assets are gathered only when an appended drawing has an image; an asset the stored
  // total already includes is then not added twice.
  if (std::any_of(appended, page.drawings.end(), [](const Mark& d) { return d.image; })) {
    for (auto d = page.drawings.begin(); d != appended; ++d) {
      if (d->image) images.insert(d->image.get());
    }
  }
  return addDrawingFileBytes(bytes, page.drawings, leading, images) ? bytes : kUnknownFileBytes;
}

std::vector<uint8_t> encodePageCatalog(const PageCatalog& catalog) {
  SessionProjection projection = catalog.projectSession();
  const uint32_t format = chooseFormat(projection);

  ByteWriter out;
  out.text(std::string_view(kMagic, 8));
  out.u32(format);
  out.u32(static_cast<uint32_t>(projection.pageIdentities.size()));
  for (size_t i = 0; i < projection.pageIdentities.size(); ++i) {
    putPageRecord(out, projection.quarterTurns[i], projection.backings[i], projection.pageSizes[i]);
  }

  SessionContents contents;
  // Taken while the output holds just the magic, format, page count and table. The reader hashes
  // the same stretch, so nothing may be written before this line that it does not cover.
  contents.source = sha256Hex(out.out());
  // The stories are left in the projection, as the format 3 part below still reads them.
  contents.pages = std::move(projection.pageSizes);
  contents.drawings = std::move(projection.drawings);
  contents.pageIdentities = std::move(projection.pageIdentities);
  contents.bookmarks = std::move(projection.bookmarkedPages);
  const std::vector<uint8_t> session = encodeDrawingSession(contents);
  out.u32(static_cast<uint32_t>(session.size()));
  out.bytes(session);

  if (format == 3) {
    out.u32(static_cast<uint32_t>(projection.stories.size()));
    for (const auto& story : projection.stories) {
      out.identity(story->identity());
      const std::vector<uint8_t> archive = text::encodeRichTextArchive(story->text());
      out.u32(static_cast<uint32_t>(archive.size()));
      out.bytes(archive);
      out.u32(static_cast<uint32_t>(story->regions().size()));
      for (const PageTextRegion& region : story->regions()) {
        out.identity(region.owner);
        for (double value : {region.x, region.y, region.width, region.height}) {
          out.f64(value);
        }
      }
    }
  }

  // Leaves room for the 64 digits still to be added, so a file that passes is also within the size
  // the reader accepts.
  if (out.size() > kCatalogFileMaxBytes - kTrailerBytes) throw Error("Page catalog is too large");
  out.text(sha256Hex(out.out()));
  return out.take();
}

PageCatalog decodePageCatalog(std::span<const uint8_t> bytes, CatalogHistoryLimits limits) {
  // The lower limit is larger than the trailer, so the subtraction below cannot wrap.
  if (bytes.size() < kCatalogFileMinBytes || bytes.size() > kCatalogFileMaxBytes) {
    throw Error("Invalid page catalog size");
  }
  const auto body = bytes.first(bytes.size() - kTrailerBytes);
  const std::string digest = sha256Hex(body);
  if (std::memcmp(digest.data(), bytes.data() + body.size(), kTrailerBytes) != 0) {
    throw Error("Page catalog checksum mismatch");
  }

  ByteReader in(body, kTruncated);
  const auto magic = in.bytes(8);
  const uint32_t format = in.u32();
  if (std::memcmp(magic.data(), kMagic, 8) != 0 || format < 1 || format > 3) {
    throw Error("Unsupported page catalog format");
  }
  const uint32_t pageCount = in.u32();
  if (pageCount < 1 || pageCount > kCatalogMaxPages) throw Error("Invalid catalog page count");
  std::vector<CatalogPage> pages;
  pages.reserve(pageCount);
  for (uint32_t i = 0; i < pageCount; ++i) pages.push_back(readPageRecord(in, format));
  // Must come before the session length is read, while the reader stands right after the page
  // table.
  const std::string source = sha256Hex(body.first(in.position()));

  const uint32_t sessionLength = in.u32();
  if (sessionLength > kCatalogFileMaxSessionBytes) {
    throw Error("Catalog drawing payload exceeds limit");
  }
  std::vector<PageSize> sizes;
  sizes.reserve(pages.size());
  for (const CatalogPage& page : pages) sizes.push_back(page.size);
  SessionContents session =
      decodeDrawingSession(in.bytes(sessionLength), source, sizes, kExactGeometry);

  const std::set<Uuid> bookmarks(session.bookmarks.begin(), session.bookmarks.end());
  for (size_t i = 0; i < pages.size(); ++i) {
    // Counts on the session decoder returning one identity for each size it was given, in table
    // order.
    pages[i].identity = session.pageIdentities[i];
    pages[i].bookmarked = bookmarks.count(pages[i].identity) != 0;
  }
  for (Mark& drawing : session.drawings) {
    // The session keeps drawings of all pages in one list with a page index, while a catalog page
    // owns its drawings and they carry index 0. A drawing with index 2 goes to the third page and
    // is reset to 0; the order within a page is kept.
    const uint32_t index = drawing.page;
    drawing.page = 0;
    pages[index].drawings.push_back(std::move(drawing));
  }

  if (format == 3) readStories(in, pages);
  // This also refuses a format 1 or 2 file that has stories after its session.
  if (in.remaining() != 0) throw Error("Unexpected catalog trailing data");
  return PageCatalog(std::move(pages), limits, kStrictValidation);
}

}  // namespace quillary::drawing
