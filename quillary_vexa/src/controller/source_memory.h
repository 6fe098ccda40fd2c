#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>

namespace quillary_vexa {

// The last verified source PDFs, kept briefly so that reopening a document costs one head
// request instead of a download: at most two files and 32 MiB together, each for 300 s from
// its `put`. Keys are opaque; the caller's key binds identity and manifest. Every `clear`
// raises the generation, and a `put` carrying an older generation is dropped, so a load that
// overlapped a clear never stores its bytes.
class QuillarySourceMemory {
 public:
  static constexpr int64_t kByteBudget = 33554432;
  static constexpr int64_t kEntryLimit = 2;
  static constexpr std::chrono::seconds kLifetime{300};

  // A monotonic reading; the steady clock when none is given.
  using Clock = std::function<std::chrono::microseconds()>;
  explicit QuillarySourceMemory(Clock clock = {});

  void put(const QString& key, const QByteArray& bytes, int64_t generation);
  // The live entry, made the most recent; a read does not extend its lifetime.
  std::optional<QByteArray> get(const QString& key);
  int64_t retainedEntries();
  int64_t retainedBytes() const { return total_; }
  int64_t generation() const { return generation_; }
  void clear();

  // The first bytes of one interrupted download (the last one only, up to the largest source,
  // for the same lifetime), so that the next attempt asks only for the rest.
  static constexpr int64_t kPartialLimit = 104857600;
  void putPartial(const QString& key, const QByteArray& bytes, int64_t generation);
  // The held bytes of `key`, handed over once.
  std::optional<QByteArray> takePartial(const QString& key);

 private:
  struct Entry {
    QString key;
    QByteArray bytes;
    std::chrono::microseconds storedAt;
  };
  void expire();
  std::optional<Entry> take(const QString& key);

  Clock clock_;
  std::list<Entry> entries_;  // least recently used first
  std::optional<Entry> partial_;
  int64_t total_ = 0;
  int64_t generation_ = 0;
};

}  // namespace quillary_vexa
