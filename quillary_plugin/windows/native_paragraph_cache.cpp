/*
 * Answers layout requests for single paragraphs of an archive, keeping finished paragraphs so that
 * repeated probes skip decoding and layout. A request is validated, the archive is hashed, entries
 * from another screen density are dropped, and then the list is searched. A hit is probed and
 * moved to the front; a miss evicts from the back until the new cost fits, builds the paragraph,
 * probes it and stores it. The running cost total must change together with the list, on the one
 * thread that made the cache.
 */
#include "windows/native_paragraph_cache.h"

#include <cstdio>
#include <cstdlib>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "text/rich_text_archive.h"

namespace quillary::windows {

// Gathers all parts of one answer from a paragraph that is already laid out, so new and cached
// paragraphs are reported the same way. Carets follow the cells: cells starting at 0, 1 and 3 with
// probeEnd 4 give carets at 0, 1, 3 and 4.
NativeParagraphLayout probeNativeParagraph(NativeParagraph& paragraph, uint64_t logicalLength,
                                           const NativeParagraphRequest& request,
                                           const std::string& digest) {
  if (request.probeEnd > logicalLength) {
    throw Error("Native paragraph probe exceeds logical text");
  }
  NativeParagraphLayout out;
  out.width = request.width;
  out.height = paragraph.height();
  out.archiveDigest = digest;
  out.logicalLength = logicalLength;
  const std::vector<NativeParagraphLine>& lines = paragraph.lines();
  if (lines.size() > kNativeParagraphMaxLines) {
    throw Error("Native paragraph line transport exceeds limit");
  }
  out.lines = lines;
  out.cells = paragraph.characterCells(request.probeStart, request.probeEnd);
  out.carets.reserve(out.cells.size() + 1);
  for (const NativeCharacterCell& cell : out.cells) {
    const NativeCaretMetrics caret = paragraph.caretMetrics(cell.start);
    out.carets.push_back({cell.start, caret.x, caret.top, caret.height});
  }
  const NativeCaretMetrics last = paragraph.caretMetrics(request.probeEnd);
  out.carets.push_back({request.probeEnd, last.x, last.top, last.height});
  if (request.hitPoint) {
    const uint64_t offset = paragraph.hitTest(request.hitPoint->x, request.hitPoint->y);
    // The hit is reported with the caret at the offset found, so the caller gets both the point it
    // asked about and where the caret lands.
    const NativeCaretMetrics caret = paragraph.caretMetrics(offset);
    out.characterHit = NativeCharacterHit{request.hitPoint->x, request.hitPoint->y, offset,
                                          caret.x, caret.top, caret.height};
  }
  if (request.paint) out.raster = paragraph.renderRaster(request.pixelScale, request.clipHeight);
  return out;
}

NativeParagraphCache::NativeParagraphCache(TextFontResolver& resolver, uint64_t maxEntries,
                                           uint64_t maxBytes, ParagraphEngineFactory engineFactory)
    : resolver_(resolver),
      engineFactory_(std::move(engineFactory)),
      worker_(std::this_thread::get_id()),
      maxEntries_(maxEntries),
      maxBytes_(maxBytes) {
  if (maxEntries < 1 || maxEntries > 32 || maxBytes < 1048576 || maxBytes > 67108864) {
    throw Error("Invalid native paragraph cache limits");
  }
}

NativeParagraphCache::~NativeParagraphCache() {
  if (!entries_.empty() && std::this_thread::get_id() != worker_) {
    std::fputs("Native paragraph cache released off its worker thread; stopping\n", stderr);
    std::abort();
  }
}

// The cost is subtracted first because erase() ends the life of the entry the iterator points to.
void NativeParagraphCache::evict(Entries::iterator entry) {
  totalCost_ -= entry->cost;
  entries_.erase(entry);
}

NativeParagraphLayout NativeParagraphCache::layout(std::span<const uint8_t> archive,
                                                   const NativeParagraphRequest& request) {
  if (std::this_thread::get_id() != worker_) {
    throw Error("Native paragraph cache accessed from another worker");
  }
  validateParagraphRequest(request);
  if (archive.empty() || archive.size() > kNativeParagraphArchiveMaxBytes) {
    throw Error("Native paragraph archive exceeds limit");
  }
  // The cost is an estimate from the archive size: 1000 bytes count as (1000 + 65536) * 16 =
  // 1064576. Even at the largest budget, 67108864, an archive above 4128768 bytes costs too much
  // to be kept.
  const uint64_t cost = (uint64_t(archive.size()) + 65536) * 16;
  const std::string digest = sha256Hex(archive);

  const TextDeviceDpi dpi = screenTextDpi();
  // Positions depend on the density, so a paragraph laid out at another one can't answer. The next
  // iterator is taken first because evict() invalidates the current one.
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (!(it->dpi == dpi)) evict(it);
    it = next;
  }

  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // The key holds what shapes the layout. Probe range, hit point, paint flag, scale and clip are
    // left out, since one layout can answer them all. Widths are compared exactly, so the
    // slightest difference is a miss.
    if (it->digest != digest || it->paragraph != request.paragraph || it->width != request.width ||
        it->markerReserve != request.markerReserve || it->rightToLeft != request.rightToLeft) {
      continue;
    }
    NativeParagraphLayout out;
    try {
      out = probeNativeParagraph(*it->native, it->logicalLength, request, digest);
    } catch (...) {
      // A failed paint leaves its paragraph marked invalid, so an entry that throws is dropped and
      // the next request builds a new one.
      evict(it);
      throw;
    }
    // splice() relinks the node without moving the paragraph, which keeps the list in order of
    // use.
    entries_.splice(entries_.begin(), entries_, it);
    return out;
  }

  // The test of cost against maxBytes_ comes first so that maxBytes_ - cost can't wrap below zero.
  // With a budget of 3000000, a total of 2200000 and a cost of 1064576, 2200000 > 1935424 and the
  // last entry goes.
  while (!entries_.empty() &&
         (cost > maxBytes_ || entries_.size() >= maxEntries_ || totalCost_ > maxBytes_ - cost)) {
    evict(std::prev(entries_.end()));
  }

  const text::RichText text = text::decodeRichTextArchive(archive);
  if (request.paragraph >= text.paragraphs().size()) {
    throw Error("Native paragraph target unavailable");
  }
  const text::TextParagraph& paragraph = text.paragraphs()[request.paragraph];
  const uint64_t logicalLength = buildParagraphRtf(paragraph).logicalText.size();
  // Checked here as well as in the probe, so that a range past the text is refused before the
  // layout is paid for.
  if (request.probeEnd > logicalLength) throw Error("Native paragraph probe exceeds logical text");
  auto native = std::make_unique<NativeParagraph>(paragraph, request.width, request.markerReserve,
                                                  request.rightToLeft, resolver_, engineFactory_);
  NativeParagraphLayout out = probeNativeParagraph(*native, logicalLength, request, digest);
  // Reached only after the probe has succeeded, so a paragraph that throws is never stored. One
  // that costs more than the whole budget is still answered, just not kept.
  if (cost <= maxBytes_) {
    // Taken from the paragraph itself, so the entry records the density it was built at even if
    // the screen's has changed since the check above.
    const TextDeviceDpi laidOutAt = native->deviceDpi();
    entries_.push_front({digest, request.paragraph, request.width, request.markerReserve,
                         request.rightToLeft, cost, logicalLength, laidOutAt, std::move(native)});
    totalCost_ += cost;
  }
  return out;
}

}  // namespace quillary::windows
