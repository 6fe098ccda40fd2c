#include "drawing/catalog/catalog_file.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/session/drawing_session.h"
#include "drawing/formats/session_file.h"
#include "drawing/catalog/session_projection.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

constexpr char kMagic[] = "QUILLCAT";
constexpr size_t kTrailerBytes = 64;
constexpr size_t kRegionBytes = 48;

void putU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// Reads from the bytes before the trailer; running past them is a truncated file.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return bytes_.size() - offset_; }

  std::span<const uint8_t> take(size_t count) {
    if (count > remaining()) throw Error("Truncated page catalog");
    const auto part = bytes_.subspan(offset_, count);
    offset_ += count;
    return part;
  }
  uint8_t u8() { return take(1)[0]; }
  uint32_t u32() {
    const auto part = take(4);
    return uint32_t{part[0]} | uint32_t{part[1]} << 8 | uint32_t{part[2]} << 16 |
           uint32_t{part[3]} << 24;
  }
  double f64() {
    const auto part = take(8);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t{part[i]} << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  Uuid uuid() {
    const auto part = take(16);
    Uuid id;
    std::memcpy(id.data(), part.data(), id.size());
    return id;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

uint32_t chooseFormat(const SessionProjection& projection) {
  if (!projection.stories.empty()) return 3;
  for (const PageBacking& backing : projection.backings) {
    const auto* paper = std::get_if<PaperTemplate>(&backing);
    if (paper && paper->kind == kDottedPaper) return 2;
  }
  return 1;
}

void putPageRecord(std::vector<uint8_t>& out, uint32_t quarterTurns, const PageBacking& backing,
                   PageSize size) {
  putU8(out, static_cast<uint8_t>(quarterTurns & 0xFF));
  if (const auto* source = std::get_if<SourcePageRef>(&backing)) {
    putU8(out, 0);
    putBytes(out, source->sourceDigest.data(), source->sourceDigest.size());
    putU32(out, static_cast<uint32_t>(source->pageIndex));
  } else {
    const auto& paper = std::get<PaperTemplate>(backing);
    putU8(out, 1);
    putU8(out, paper.kind);
    for (double value :
         {paper.spacing, paper.margin, paper.lineWidth, paper.background[0], paper.background[1],
          paper.background[2], paper.line[0], paper.line[1], paper.line[2]}) {
      putDouble(out, value);
    }
  }
  putDouble(out, size.width);
  putDouble(out, size.height);
}

CatalogPage readPageRecord(Cursor& in, uint32_t format) {
  CatalogPage page;
  page.quarterTurns = in.u8();
  const uint8_t tag = in.u8();
  if (tag == 0) {
    const auto digest = in.take(64);
    SourcePageRef source;
    source.sourceDigest = std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
    source.pageIndex = in.u32();
    page.backing = std::move(source);
  } else if (tag == 1) {
    PaperTemplate paper;
    paper.kind = in.u8();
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

void readStories(Cursor& in, std::vector<CatalogPage>& pages) {
  std::map<Uuid, size_t> positions;
  for (size_t i = 0; i < pages.size(); ++i) positions.emplace(pages[i].identity, i);
  const uint32_t count = in.u32();
  if (count == 0 || count > pages.size()) throw Error("Invalid page text story count");
  std::set<Uuid> identities;
  uint64_t textBudget = 0;
  for (uint32_t s = 0; s < count; ++s) {
    const Uuid identity = in.uuid();
    if (!identities.insert(identity).second) throw Error("Duplicate page text story");
    const uint32_t archiveLength = in.u32();
    if (archiveLength > kCatalogFileMaxArchiveBytes) throw Error("Page text archive too large");
    text::RichText text = text::decodeRichTextArchive(in.take(archiveLength));
    textBudget += text::richTextBudgetBytes(text);
    if (textBudget > kCatalogFileMaxStoryTextBytes) throw Error("Page text budget exceeded");
    const uint32_t ownerCount = in.u32();
    if (ownerCount == 0 || ownerCount > pages.size()) {
      throw Error("Invalid page text ownership count");
    }
    if (ownerCount > in.remaining() / kRegionBytes) throw Error("Truncated page catalog");
    std::vector<PageTextRegion> regions(ownerCount);
    for (PageTextRegion& region : regions) {
      region.owner = in.uuid();
      region.x = in.f64();
      region.y = in.f64();
      region.width = in.f64();
      region.height = in.f64();
    }
    const auto story = PageTextStory::create(identity, std::move(text), std::move(regions));
    for (const PageTextRegion& region : story->regions()) {
      const auto position = positions.find(region.owner);
      CatalogPage* owner = position == positions.end() ? nullptr : &pages[position->second];
      if (!owner || owner->textStory) throw Error("Unknown or duplicate page text owner");
      owner->textStory = story;
    }
  }
}

}  // namespace

std::vector<uint8_t> encodePageCatalog(const PageCatalog& catalog) {
  SessionProjection projection = catalog.projectSession();
  const uint32_t format = chooseFormat(projection);

  std::vector<uint8_t> out;
  putBytes(out, kMagic, 8);
  putU32(out, format);
  putU32(out, static_cast<uint32_t>(projection.pageIdentities.size()));
  for (size_t i = 0; i < projection.pageIdentities.size(); ++i) {
    putPageRecord(out, projection.quarterTurns[i], projection.backings[i], projection.pageSizes[i]);
  }

  SessionContents contents;
  contents.source = sha256Hex(out);
  contents.pages = std::move(projection.pageSizes);
  contents.drawings = std::move(projection.drawings);
  contents.pageIdentities = std::move(projection.pageIdentities);
  contents.bookmarks = std::move(projection.bookmarkedPages);
  const std::vector<uint8_t> session = encodeDrawingSession(contents);
  putU32(out, static_cast<uint32_t>(session.size()));
  putBytes(out, session.data(), session.size());

  if (format == 3) {
    putU32(out, static_cast<uint32_t>(projection.stories.size()));
    for (const auto& story : projection.stories) {
      putBytes(out, story->identity().data(), story->identity().size());
      const std::vector<uint8_t> archive = text::encodeRichTextArchive(story->text());
      putU32(out, static_cast<uint32_t>(archive.size()));
      putBytes(out, archive.data(), archive.size());
      putU32(out, static_cast<uint32_t>(story->regions().size()));
      for (const PageTextRegion& region : story->regions()) {
        putBytes(out, region.owner.data(), region.owner.size());
        for (double value : {region.x, region.y, region.width, region.height}) {
          putDouble(out, value);
        }
      }
    }
  }

  if (out.size() > kCatalogFileMaxBytes - kTrailerBytes) throw Error("Page catalog is too large");
  const std::string trailer = sha256Hex(out);
  putBytes(out, trailer.data(), trailer.size());
  return out;
}

PageCatalog decodePageCatalog(std::span<const uint8_t> bytes, CatalogHistoryLimits limits) {
  if (bytes.size() < kCatalogFileMinBytes || bytes.size() > kCatalogFileMaxBytes) {
    throw Error("Invalid page catalog size");
  }
  const auto body = bytes.first(bytes.size() - kTrailerBytes);
  const std::string digest = sha256Hex(body);
  if (std::memcmp(digest.data(), bytes.data() + body.size(), kTrailerBytes) != 0) {
    throw Error("Page catalog checksum mismatch");
  }

  Cursor in(body);
  const auto magic = in.take(8);
  const uint32_t format = in.u32();
  if (std::memcmp(magic.data(), kMagic, 8) != 0 || format < 1 || format > 3) {
    throw Error("Unsupported page catalog format");
  }
  const uint32_t pageCount = in.u32();
  if (pageCount < 1 || pageCount > kCatalogMaxPages) throw Error("Invalid catalog page count");
  std::vector<CatalogPage> pages;
  pages.reserve(pageCount);
  for (uint32_t i = 0; i < pageCount; ++i) pages.push_back(readPageRecord(in, format));
  const std::string source = sha256Hex(body.first(in.offset()));

  const uint32_t sessionLength = in.u32();
  if (sessionLength > kCatalogFileMaxSessionBytes) {
    throw Error("Catalog drawing payload exceeds limit");
  }
  std::vector<PageSize> sizes;
  sizes.reserve(pages.size());
  for (const CatalogPage& page : pages) sizes.push_back(page.size);
  SessionContents session =
      decodeDrawingSession(in.take(sessionLength), source, sizes, kExactGeometry);

  const std::set<Uuid> bookmarks(session.bookmarks.begin(), session.bookmarks.end());
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].identity = session.pageIdentities[i];
    pages[i].bookmarked = bookmarks.count(pages[i].identity) != 0;
  }
  for (Mark& drawing : session.drawings) {
    const uint32_t index = drawing.page;
    drawing.page = 0;
    pages[index].drawings.push_back(std::move(drawing));
  }

  if (format == 3) readStories(in, pages);
  if (in.remaining() != 0) throw Error("Unexpected catalog trailing data");
  return PageCatalog(std::move(pages), limits, kStrictValidation);
}

}  // namespace quillary::drawing
