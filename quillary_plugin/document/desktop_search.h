#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/desktop_document.h"

// One find-in-book over a whole document, bound to the document as it was when it started:
// one catalog page per step, so the editor can interleave other work and cancel between pages.
namespace quillary::desktop {

inline constexpr size_t kMaxSearchQueryUnits = 256;
inline constexpr uint64_t kMaxSearchResults = 1000;
inline constexpr uint64_t kMaxSearchRects = 32768;

// A high surrogate not followed by a low one, or a low one on its own.
bool hasBrokenSurrogate(const std::u16string& text);

struct DesktopSearchPage {
  Uuid identity{};
  std::optional<uint64_t> sourcePage;  // none for added paper
};

struct DesktopSearchResult {
  uint64_t pageIndex = 0;
  Uuid pageIdentity{};
  uint32_t charStart = 0;
  uint32_t charCount = 0;
  std::vector<SearchRect> rects;
};

class DesktopSearch {
 public:
  DesktopSearch(const DesktopDocument& document, std::u16string query, uint64_t resultLimit);

  // True once finished: every page searched, or the limit reached.
  bool advance(const DesktopDocument& document, const SearchCancelled& cancelled);
  const DesktopSearchResult& resultAt(const DesktopDocument& document, uint64_t index) const;
  void checkBinding(const DesktopDocument& document) const;

  bool finished() const { return finished_; }
  bool truncated() const { return truncated_; }
  uint64_t resultCount() const { return results_.size(); }
  uint64_t catalogRevision() const { return catalogRevision_; }

 private:
  std::string sourceDigest_;
  std::u16string query_;
  uint64_t catalogRevision_ = 0;
  uint64_t catalogEdits_ = 0;
  uint64_t resultLimit_ = 0;
  uint64_t nextPage_ = 0;
  uint64_t rectTotal_ = 0;
  bool finished_ = false;
  bool truncated_ = false;
  std::vector<DesktopSearchPage> pages_;
  std::vector<DesktopSearchResult> results_;
};

}  // namespace quillary::desktop
