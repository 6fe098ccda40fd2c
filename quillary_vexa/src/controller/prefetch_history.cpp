/*
 * Remembers which books were opened, how often and when, and ranks candidates from that. The
 * constructor restores the entries from the JSON that encode() writes, record() updates them and
 * drops the oldest beyond the limit, and rank() mixes them with the books offered. Recency is
 * judged by the stored open times, not by the order of the entries.
 */
#include "controller/prefetch_history.h"

#include "utils/json.h"

#include <algorithm>

namespace quillary_vexa {

namespace {

std::optional<int64_t> integerOf(const talvo::Json& value) {
  if (!talvo::isJsonInteger(value)) return std::nullopt;
  return value.get<int64_t>();
}

}  // namespace

// Text that does not parse, or a list over the limit, leaves the history empty; a bad item is
// merely skipped. When a book appears twice, the later item replaces the earlier in its place.
QuillaryPrefetchHistory::QuillaryPrefetchHistory(const std::optional<QString>& stored) {
  if (!stored) return;
  talvo::Json list;
  try {
    list = talvo::parseJson(stored->toUtf8());
  } catch (...) {
    return;
  }
  if (!list.is_array() || list.size() > kEntryLimit) return;
  for (const talvo::Json& item : list) {
    if (!item.is_array() || item.size() != 3) continue;
    const auto id = integerOf(item[0]);
    const auto count = integerOf(item[1]);
    const auto opened = integerOf(item[2]);
    if (!id || !count || !opened || *id <= 0 || *count < 1 || *count > kCountLimit ||
        *opened < 0)
      continue;
    const Record record{*id, *count, *opened};
    auto existing = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Record& r) { return r.bookId == *id; });
    if (existing != entries_.end())
      *existing = record;
    else
      entries_.push_back(record);
  }
}

void QuillaryPrefetchHistory::record(int64_t bookId, int64_t nowMs) {
  if (bookId < 1) return;
  int64_t opened = nowMs;
  // Moves the time past each stored one, so a clock set back still leaves this book the latest:
  // with entries at 500 and 700, a call at 600 records 701.
  for (const Record& entry : entries_)
    if (opened <= entry.opened) opened = entry.opened + 1;
  auto existing = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Record& r) { return r.bookId == bookId; });
  const int64_t previous = existing == entries_.end() ? 0 : existing->count;
  const Record record{bookId, std::clamp<int64_t>(previous + 1, 1, kCountLimit), opened};
  if (existing != entries_.end())
    *existing = record;
  else
    entries_.push_back(record);
  // The book just recorded has the latest time, so the cut falls on the books opened longest ago.
  if (entries_.size() <= kEntryLimit) return;
  const std::vector<int64_t> recent = byRecency();
  const std::vector<int64_t> kept(recent.begin(), recent.begin() + kEntryLimit);
  std::erase_if(entries_, [&](const Record& r) {
    return std::find(kept.begin(), kept.end(), r.bookId) == kept.end();
  });
}

std::vector<int64_t> QuillaryPrefetchHistory::byRecency() const {
  std::vector<Record> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Record& a, const Record& b) { return a.opened > b.opened; });
  std::vector<int64_t> ids;
  for (const Record& r : sorted) ids.push_back(r.bookId);
  return ids;
}

// The order is the latest book, the two most opened, the offered ones, then the rest by recency; a
// repeated id keeps its first place. With recency 7, 3, 9, counts of 5 for 9, 4 for 3 and 1 for 7,
// and 4 and 3 offered, the result is 7, 9, 3, 4 before the limit is applied.
std::vector<int64_t> QuillaryPrefetchHistory::rank(const std::vector<int64_t>& offered) const {
  const std::vector<int64_t> recent = byRecency();
  std::vector<Record> byCount = entries_;
  std::stable_sort(byCount.begin(), byCount.end(), [](const Record& a, const Record& b) {
    return a.count != b.count ? a.count > b.count : a.opened > b.opened;
  });
  std::vector<int64_t> ranked;
  const auto add = [&ranked](int64_t id) {
    if (std::find(ranked.begin(), ranked.end(), id) == ranked.end()) ranked.push_back(id);
  };
  if (!recent.empty()) add(recent.front());
  for (size_t i = 0; i < byCount.size() && i < 2; ++i) add(byCount[i].bookId);
  for (int64_t id : offered)
    if (id > 0) add(id);
  for (int64_t id : recent) add(id);
  if (ranked.size() > kRankLimit) ranked.resize(kRankLimit);
  return ranked;
}

QString QuillaryPrefetchHistory::encode() const {
  talvo::Json list = talvo::Json::array();
  // The constructor reads the three numbers by position, so their order must match there.
  for (const Record& r : entries_) list.push_back(talvo::Json::array({r.bookId, r.count, r.opened}));
  return QString::fromStdString(talvo::writeJson(list));
}

}  // namespace quillary_vexa
