#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillary_vexa {

// Per member, the books opened most recently and most often (at most 8), stored as the
// compact JSON list of [book id, count, opened ms].
class QuillaryPrefetchHistory {
 public:
  static constexpr size_t kEntryLimit = 8;
  static constexpr int64_t kCountLimit = 100000;
  static constexpr size_t kRankLimit = 6;

  struct Record {
    int64_t bookId = 0;
    int64_t count = 0;
    int64_t opened = 0;  // ms since 1970 UTC
    bool operator==(const Record&) const = default;
  };

  // Text that is not a list of at most 8 items gives an empty history; bad items are skipped.
  explicit QuillaryPrefetchHistory(const std::optional<QString>& stored = std::nullopt);

  // `nowMs` is the wall clock; the stored time always ends up later than every other entry's.
  void record(int64_t bookId, int64_t nowMs);
  // The newest, the two most opened, then the offered ids, then the rest by recency.
  std::vector<int64_t> rank(const std::vector<int64_t>& offered) const;
  QString encode() const;

  const std::vector<Record>& entries() const { return entries_; }  // insertion order

 private:
  std::vector<int64_t> byRecency() const;
  std::vector<Record> entries_;
};

}  // namespace quillary_vexa
