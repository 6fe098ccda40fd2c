#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "windows/native_paragraph.h"
#include "windows/native_paragraph_request.h"

namespace quillary::windows {

struct NativeCaret {
  uint64_t offset = 0;
  double x = 0;
  double top = 0;
  double height = 0;
};

struct NativeCharacterHit {
  double pointX = 0;
  double pointY = 0;
  uint64_t offset = 0;
  double caretX = 0;
  double caretTop = 0;
  double caretHeight = 0;
};

// What one paragraph request answers.
struct NativeParagraphLayout {
  std::string archiveDigest;
  uint64_t logicalLength = 0;
  double width = 0;
  double height = 0;
  std::vector<NativeParagraphLine> lines;
  std::vector<NativeCharacterCell> cells;
  std::vector<NativeCaret> carets;  // one per cell, then one at probeEnd
  std::optional<NativeParagraphRaster> raster;
  std::optional<NativeCharacterHit> characterHit;
};

inline constexpr uint64_t kNativeParagraphArchiveMaxBytes = 8388608;
inline constexpr uint64_t kNativeParagraphMaxLines = 65536;

NativeParagraphLayout probeNativeParagraph(NativeParagraph& paragraph, uint64_t logicalLength,
                                           const NativeParagraphRequest& request,
                                           const std::string& digest);

// Recently laid-out paragraphs of one editor, most recently used first, under an entry and a
// byte budget. Bound to the thread that made it; a non-empty cache destroyed elsewhere stops
// the process, since its paragraphs may only die on that thread.
class NativeParagraphCache {
 public:
  NativeParagraphCache(TextFontResolver& resolver, uint64_t maxEntries, uint64_t maxBytes,
                       ParagraphEngineFactory engineFactory = makeQtParagraphEngine);
  ~NativeParagraphCache();
  NativeParagraphCache(const NativeParagraphCache&) = delete;
  NativeParagraphCache& operator=(const NativeParagraphCache&) = delete;

  NativeParagraphLayout layout(std::span<const uint8_t> archive,
                               const NativeParagraphRequest& request);

  uint64_t entryCount() const { return entries_.size(); }
  uint64_t totalCost() const { return totalCost_; }

 private:
  struct Entry {
    std::string digest;
    uint64_t paragraph = 0;
    double width = 0;
    double markerReserve = 0;
    bool rightToLeft = false;
    uint64_t cost = 0;
    uint64_t logicalLength = 0;
    TextDeviceDpi dpi;
    std::unique_ptr<NativeParagraph> native;
  };
  using Entries = std::list<Entry>;

  void evict(Entries::iterator entry);

  TextFontResolver& resolver_;
  ParagraphEngineFactory engineFactory_;
  std::thread::id worker_;
  uint64_t maxEntries_ = 0;
  uint64_t maxBytes_ = 0;
  Entries entries_;
  uint64_t totalCost_ = 0;
};

}  // namespace quillary::windows
