// The source memory's budget, recency, lifetime and generation on a virtual clock.

#include "controller/source_memory.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using namespace std::chrono_literals;

// The memory takes its time from now_ through a callback, so a test ages entries by adding to
// now_, without waiting.
class SourceMemoryTest : public ::testing::Test {
 protected:
  QuillarySourceMemory memory_{[this] { return now_; }};
  std::chrono::microseconds now_{1'000'000};

  // Stores under the current generation, so the put is not refused as one from before a clear.
  void put(const char* key, qsizetype size) {
    memory_.put(QString::fromLatin1(key), QByteArray(size, 'x'), memory_.generation());
  }
  // This is a real read and makes the entry the most recent, so a check with it can change which
  // entry is evicted next.
  bool holds(const char* key) { return memory_.get(QString::fromLatin1(key)).has_value(); }
};

TEST_F(SourceMemoryTest, BudgetIsExactAndALargeFileEvictsTheRest) {
  put("a", 10);
  put("b", 20);
  // One byte over the whole budget can never fit. The put is refused without evicting anything, so
  // a and b keep their 10 + 20 bytes.
  memory_.put(QStringLiteral("huge"), QByteArray(QuillarySourceMemory::kByteBudget + 1, 'x'),
              memory_.generation());
  EXPECT_EQ(memory_.retainedEntries(), 2);
  EXPECT_EQ(memory_.retainedBytes(), 30);

  put("full", QuillarySourceMemory::kByteBudget);
  EXPECT_EQ(memory_.retainedEntries(), 1);
  EXPECT_EQ(memory_.retainedBytes(), QuillarySourceMemory::kByteBudget);
  EXPECT_TRUE(holds("full"));

  // Two that do not fit together: the older one goes.
  put("half", QuillarySourceMemory::kByteBudget / 2 + 1);
  EXPECT_FALSE(holds("full"));
  EXPECT_EQ(memory_.retainedBytes(), QuillarySourceMemory::kByteBudget / 2 + 1);
}

TEST_F(SourceMemoryTest, ReadsMakeAnEntryRecentAndPutsReplaceTheirKey) {
  put("a", 10);
  put("b", 20);
  EXPECT_TRUE(holds("a"));
  // Two entries is the limit. The read of a left b as the least recent, so b goes and 10 + 30 = 40
  // bytes remain.
  put("c", 30);
  EXPECT_TRUE(holds("a"));
  EXPECT_FALSE(holds("b"));
  EXPECT_EQ(memory_.retainedBytes(), 40);

  // The same key again: counted once, stored anew and most recent.
  memory_.put(QStringLiteral("a"), QByteArray(5, 'y'), memory_.generation());
  EXPECT_EQ(memory_.retainedEntries(), 2);
  // The old 10 bytes of a are taken off before the new 5 are added: 30 + 5 = 35.
  EXPECT_EQ(memory_.retainedBytes(), 35);
  EXPECT_EQ(*memory_.get(QStringLiteral("a")), QByteArray(5, 'y'));
  put("d", 1);
  EXPECT_FALSE(holds("c"));
  EXPECT_TRUE(holds("a"));
}

TEST_F(SourceMemoryTest, StoredBytesAreAPrivateCopy) {
  QByteArray bytes("%PDF-1.7");
  memory_.put(QStringLiteral("a"), bytes, memory_.generation());
  // QByteArray shares its data implicitly. This write detaches the local array, and the stored
  // bytes must not follow it.
  bytes[0] = 'X';
  EXPECT_EQ(*memory_.get(QStringLiteral("a")), "%PDF-1.7");
}

TEST_F(SourceMemoryTest, EntriesLiveThreeHundredSecondsFromTheirPut) {
  put("a", 10);
  now_ += 299s;
  EXPECT_TRUE(holds("a"));
  // The entry ends exactly 300 s after its put. The read at 299 s made it recent but did not
  // lengthen its life.
  now_ += 1s;
  EXPECT_FALSE(holds("a"));
  EXPECT_EQ(memory_.retainedBytes(), 0);

  put("b", 10);
  put("c", 10);
  now_ += 300s;
  // Nothing has read b or c since they expired, so the totals themselves must leave expired
  // entries out.
  EXPECT_EQ(memory_.retainedEntries(), 0);
  EXPECT_EQ(memory_.retainedBytes(), 0);

  // A replaced key starts a new lifetime.
  put("d", 10);
  now_ += 200s;
  put("d", 10);
  now_ += 200s;
  // By now 400 s have passed since the first put of d but only 200 s since the second.
  EXPECT_TRUE(holds("d"));
}

TEST_F(SourceMemoryTest, ClearRaisesTheGenerationAndRetiresOlderPuts) {
  put("a", 10);
  const int64_t before = memory_.generation();
  memory_.clear();
  EXPECT_EQ(memory_.generation(), before + 1);
  EXPECT_EQ(memory_.retainedEntries(), 0);
  EXPECT_EQ(memory_.retainedBytes(), 0);
  // A put carrying the generation from before the clear is dropped silently, so work begun earlier
  // cannot bring old bytes back.
  memory_.put(QStringLiteral("late"), QByteArray(10, 'x'), before);
  EXPECT_FALSE(holds("late"));
  put("current", 10);
  EXPECT_TRUE(holds("current"));
}

}  // namespace
}  // namespace quillary_vexa
