/*
 * Keeps byte arrays in a list ordered by use, with total_ as the running sum of their sizes. Both
 * put and get first drop expired entries, then pull the key out with take and append it at the
 * back, so eviction works from the front. The partial download sits in its own slot, outside
 * total_ and both limits.
 */
#include "controller/source_memory.h"

namespace quillary_vexa {

namespace {

std::chrono::microseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

QuillarySourceMemory::QuillarySourceMemory(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&steadyNow)) {}

void QuillarySourceMemory::put(const QString& key, const QByteArray& bytes, int64_t generation) {
  if (generation != generation_ || bytes.size() > kByteBudget) return;
  expire();
  // Removing the old entry first keeps a replaced key from being counted twice or evicting another
  // entry needlessly.
  take(key);
  // Holding 20 and 10 MiB, a put of 15 MiB evicts the 20 and stops at 25 in all. The size check
  // above guarantees that an emptied list has room.
  while (!entries_.empty() &&
         (int64_t(entries_.size()) >= kEntryLimit || total_ + bytes.size() > kByteBudget)) {
    total_ -= entries_.front().bytes.size();
    entries_.pop_front();
  }
  // A private copy: the caller's buffer may change after the put.
  QByteArray copy(bytes.constData(), bytes.size());
  total_ += copy.size();
  entries_.push_back(Entry{key, std::move(copy), clock_()});
}

std::optional<QByteArray> QuillarySourceMemory::get(const QString& key) {
  expire();
  std::optional<Entry> entry = take(key);
  if (!entry) return std::nullopt;
  QByteArray bytes = entry->bytes;
  // Restores what take subtracted; storedAt moves along unchanged.
  total_ += entry->bytes.size();
  entries_.push_back(std::move(*entry));
  return bytes;
}

int64_t QuillarySourceMemory::retainedEntries() {
  expire();
  return int64_t(entries_.size());
}

void QuillarySourceMemory::clear() {
  ++generation_;
  entries_.clear();
  partial_.reset();
  total_ = 0;
}

void QuillarySourceMemory::putPartial(const QString& key, const QByteArray& bytes,
                                      int64_t generation) {
  if (generation != generation_ || bytes.isEmpty() || bytes.size() > kPartialLimit) return;
  partial_ = Entry{key, bytes, clock_()};
}

std::optional<QByteArray> QuillarySourceMemory::takePartial(const QString& key) {
  // Another key leaves the held bytes in place.
  if (!partial_ || partial_->key != key) return std::nullopt;
  std::optional<Entry> held = std::move(partial_);
  partial_.reset();
  // expire does not look at the partial, so its age is checked here, after it has been removed.
  if (clock_() - held->storedAt >= kLifetime) return std::nullopt;
  return std::move(held->bytes);
}

void QuillarySourceMemory::expire() {
  const std::chrono::microseconds now = clock_();
  // The order is by use and not by age, so the whole list is scanned.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->storedAt >= kLifetime) {
      total_ -= it->bytes.size();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<QuillarySourceMemory::Entry> QuillarySourceMemory::take(const QString& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key != key) continue;
    Entry entry = std::move(*it);
    total_ -= entry.bytes.size();
    entries_.erase(it);
    return entry;
  }
  return std::nullopt;
}

}  // namespace quillary_vexa
