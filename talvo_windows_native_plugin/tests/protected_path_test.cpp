/*
 * Tests the parts that need no files: the UTF-8 check, the path rules, the mapping from errno to
 * Win32 codes and the recognition of network file systems. They are tables of inputs and expected
 * answers, so a new rule mostly needs a new row.
 */
#include "talvo_windows_native_plugin/protected_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "talvo_windows_native_plugin/path_chain.h"
#include "talvo_windows_native_plugin/win32_error.h"

namespace talvo_windows_native {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesEveryMalformedShape) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The text with a NUL is given its length, 4, because a plain literal would end at the NUL. The
  // last row starts a sequence with 0xF8, which fits none of the lead byte patterns.
  const Case cases[] = {
      {"/home/user/cache", true},
      {"/home/\xD8\xB9\xD9\x84\xD9\x85", true},  // Arabic letters
      {"/\xE2\x82\xAC", true},                   // U+20AC
      {"/\xF0\x9F\x93\x9A", true},               // U+1F4DA
      {"/\xF4\x8F\xBF\xBF", true},               // U+10FFFF
      {std::string("/a\0b", 4), true},           // NUL is text; the path rules refuse it
      {"/\xFF", false},
      {"/\x80", false},              // lone continuation byte
      {"/\xC3", false},              // cut at the end
      {"/\xE2\x82", false},          // cut at the end
      {"/\xC3(", false},             // bad continuation
      {"/\xC0\xAF", false},          // overlong '/'
      {"/\xE0\x80\xAF", false},      // overlong '/'
      {"/\xF0\x80\x80\xAF", false},  // overlong '/'
      {"/\xED\xA0\x80", false},      // surrogate U+D800
      {"/\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"/\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"/\xF8\x88\x80\x80\x80", false},
  };
  for (const Case& c : cases) {
    // PrintToString escapes bytes that cannot be printed, so a failing row can be recognised in
    // the output.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ProtectedPath, CanonicalFormsAndRuleBreaks) {
  struct Case {
    std::string path;
    const char* canonical;  // nullptr: refused
  };
  // Slashes at the end are dropped, however many, but a double slash in the middle or at the start
  // is refused. A name may end in a dot, as in "/a."; only a component that is exactly "." or ".."
  // breaks a rule. The row with a NUL is 9 bytes long, counting the NUL.
  const Case cases[] = {
      {"/home/me/.cache/talvo", "/home/me/.cache/talvo"},
      {"/home/me/.cache/talvo/", "/home/me/.cache/talvo"},
      {"/home/me/.cache/talvo//", "/home/me/.cache/talvo"},
      {"/a", "/a"},
      {"/a.", "/a."},  // trailing dots and colons are ordinary on POSIX
      {"/a:b", "/a:b"},
      {"/a\\b", "/a\\b"},  // a backslash is part of the name here
      {"", nullptr},
      {"/", nullptr},
      {"//", nullptr},
      {"C:", nullptr},
      {"relative/path", nullptr},
      {"./cache", nullptr},
      {"//server/share", nullptr},
      {"/home//me", nullptr},
      {"/home/./me", nullptr},
      {"/home/../me", nullptr},
      {"/home/me/.", nullptr},
      {"/home/me/..", nullptr},
      {" /home/me", nullptr},
      {"/home/me ", nullptr},
      {"/home/me\t", nullptr},
      {"/home/me\n", nullptr},
      {std::string("/home/\0me", 9), nullptr},
  };
  for (const Case& c : cases) {
    const auto result = CanonicalizeProtectedPath(c.path);
    if (c.canonical) {
      // Must be an assertion that stops the test, because the next line reads the value.
      ASSERT_TRUE(result.has_value()) << ::testing::PrintToString(c.path);
      EXPECT_EQ(*result, c.canonical);
    } else {
      EXPECT_FALSE(result.has_value()) << ::testing::PrintToString(c.path);
    }
  }
}

// The second argument is the answer for a cause the table does not know. It differs from the
// expected code in the rows for known causes, so a lookup that fell through to it would be
// noticed.
TEST(Win32Error, OneTableWithFallbackForUnknownCauses) {
  EXPECT_EQ(Win32ErrorFromErrno(ENOENT, 5), 2u);
  EXPECT_EQ(Win32ErrorFromErrno(ENOTDIR, 5), 3u);
  EXPECT_EQ(Win32ErrorFromErrno(EACCES, 2), 5u);
  EXPECT_EQ(Win32ErrorFromErrno(EPERM, 2), 5u);
  EXPECT_EQ(Win32ErrorFromErrno(ELOOP, 2), 5u);
  EXPECT_EQ(Win32ErrorFromErrno(ENOMEM, 5), 8u);
  EXPECT_EQ(Win32ErrorFromErrno(EROFS, 5), 19u);
  EXPECT_EQ(Win32ErrorFromErrno(ENOTSUP, 5), 50u);
  // ENOTSUP and EOPNOTSUPP are the same number on Linux; the mapping must hold under either name.
  EXPECT_EQ(Win32ErrorFromErrno(EOPNOTSUPP, 5), 50u);
  EXPECT_EQ(Win32ErrorFromErrno(EINVAL, 5), 87u);
  EXPECT_EQ(Win32ErrorFromErrno(ENAMETOOLONG, 5), 206u);
  // An errno of 0 names no cause, so the fallback comes back: 2 here and 5 in the next line.
  EXPECT_EQ(Win32ErrorFromErrno(0, 2), 2u);
  EXPECT_EQ(Win32ErrorFromErrno(0, 5), 5u);
  EXPECT_EQ(Win32ErrorFromErrno(EHOSTDOWN, 5), 5u);
}

TEST(PathChain, NetworkFileSystemsStandForNetworkDrives) {
  EXPECT_TRUE(IsNetworkFileSystem(0x6969));                            // NFS
  // The cast makes the value negative, as a signed f_type would be. Masking to 32 bits brings back
  // 0xFF534D42.
  EXPECT_TRUE(IsNetworkFileSystem(static_cast<int32_t>(0xFF534D42)));  // CIFS, sign-extended
  EXPECT_TRUE(IsNetworkFileSystem(0xFE534D42L));                       // SMB2
  EXPECT_TRUE(IsNetworkFileSystem(0x01021997));                        // 9P
  EXPECT_FALSE(IsNetworkFileSystem(0xEF53));                           // ext4
  // Differs from the 9P value above only in its last digit, so the whole number has to match.
  EXPECT_FALSE(IsNetworkFileSystem(0x01021994));                       // tmpfs
  // Also above 0x7FFFFFFF, which shows that a large value alone does not make a file system a
  // network one.
  EXPECT_FALSE(IsNetworkFileSystem(0x9123683E));                       // btrfs
}

}  // namespace
}  // namespace talvo_windows_native
