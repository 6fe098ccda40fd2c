/*
 * Covers the small value helpers of the engine: SHA-256 in its one-shot and incremental forms, the
 * check for hex digests, random UUIDs, the recovery suffix of a scope, and the error types. The
 * digest tests use published vectors and compare differently split input, while the others probe
 * format rules and refusal messages.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"

namespace quillary {
namespace {

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input.data(), c.input.size()), c.hex);
}

TEST(Sha256, FeedsInMebibyteChunksAndMatchesOneShot) {
  // The sizes sit on and around chunk boundaries. The rounded-up division expects 0, 1, 2 and 4
  // chunk calls for them.
  for (size_t size : {size_t{0}, size_t{1048576}, size_t{1048577}, size_t{3 * 1048576 + 5}}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    Sha256Hasher hasher;
    hasher.update(data);
    EXPECT_EQ(hasher.chunkCalls(), (size + Sha256Hasher::kChunkBytes - 1) / Sha256Hasher::kChunkBytes);
    const std::string chunked = hasher.finishHex();
    // Reference: feed byte ranges of odd sizes; SHA-256 does not depend on the split.
    Sha256Hasher reference;
    // 4099 does not divide 1048576, so in the larger inputs a piece straddles the mebibyte
    // boundary. The last piece is cut to what remains.
    for (size_t offset = 0; offset < size; offset += 4099) {
      reference.update(std::span<const uint8_t>(data).subspan(offset, std::min<size_t>(4099, size - offset)));
    }
    EXPECT_EQ(chunked, reference.finishHex());
    EXPECT_EQ(chunked.size(), 64u);
    EXPECT_EQ(chunked.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(Sha256, LowerHexDigestTakesOnlySixtyFourLowerHexDigits) {
  const std::string digest = sha256Hex("abc", 3);
  EXPECT_TRUE(isLowerHexDigest(digest));
  // Lengths 0, 63 and 65 fail on size alone; the 64 zero bytes have the right length and fail on
  // content.
  for (const std::string& text : {std::string(), digest.substr(1), digest + "0", std::string(64, '\0')}) {
    EXPECT_FALSE(isLowerHexDigest(text)) << text.size();
  }
  // Every byte value in every position, against the plain definition.
  for (size_t position = 0; position < 64; ++position) {
    for (int value = 0; value < 256; ++value) {
      std::string text = digest;
      text[position] = static_cast<char>(value);
      const bool expected = (value >= '0' && value <= '9') || (value >= 'a' && value <= 'f');
      ASSERT_EQ(isLowerHexDigest(text), expected) << position << " " << value;
    }
  }
}

TEST(Uuid, VersionAndVariantBitsAndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 2000; ++i) {
    const Uuid id = randomUuid();
    // The high half of byte 6 holds the version, 4, and the top two bits of byte 8 hold the
    // variant, binary 10. In hex, byte 6 starts at character 12 and byte 8 at character 16, where
    // 1000 to 1011 reads as 8, 9, a or b.
    EXPECT_EQ(id[6] >> 4, 4);
    EXPECT_EQ(id[8] & 0xC0, 0x80);
    seen.insert(id);
    const std::string hex = uuidHex(id);
    ASSERT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex[12], '4');
    EXPECT_NE(std::string("89ab").find(hex[16]), std::string::npos);
  }
  // The set drops duplicates, so a full count means that all 2000 values differ.
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(RecoveryBranch, EmptyKeepsScopeCanonicalUuidFollowsAndOtherLayoutsAreRefused) {
  const std::string branch = "0f8e2a1c-93b4-4d6e-a7f0-1b2c3d4e5f60";
  EXPECT_EQ(withRecoveryBranch("scope", ""), "scope");
  EXPECT_EQ(withRecoveryBranch("scope", branch), "scope:recovery:" + branch);
  const std::string refused[] = {
      "0F8E2A1C-93B4-4D6E-A7F0-1B2C3D4E5F60",  // upper case
      "0f8e2a1c93b44d6ea7f01b2c3d4e5f60",      // no hyphens
      branch.substr(0, 35),                    // 35 characters
      branch + "0",                            // 37 characters
      "0f8e2a1c-93b4-4d6e-a7f0-1b2c3d4e5f6g",  // not hex
      "0f8e2a1c-93b4-4d6e-a7f0x1b2c3d4e5f60",  // hyphen place taken
      "0f8e2a1c-93b4-4d6e-a7f0-1b2c-d4e5f60",  // hyphen where a digit belongs
  };
  for (const auto& text : refused) {
    try {
      withRecoveryBranch("scope", text);
      // Reached when nothing was thrown. ADD_FAILURE records the failure without leaving the loop,
      // so the remaining texts are still tried.
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Invalid recovery branch") << text;
    }
  }
}

TEST(Error, PasswordErrorCaughtAsErrorKeepsMessage) {
  try {
    // Catching by base reference keeps the derived object's own message.
    throw PasswordError();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "PDF password required or incorrect");
  }
  std::string text = "held elsewhere";
  Error copy("x");
  {
    std::string temporary = text;
    // The string the message came from is destroyed at the end of this block, so the check below
    // passes reliably only if the error holds its own copy of the text.
    copy = Error(temporary);
  }
  EXPECT_STREQ(copy.what(), "held elsewhere");
}

}  // namespace
}  // namespace quillary
