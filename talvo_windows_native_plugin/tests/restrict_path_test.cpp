/*
 * Tests the restriction on real files and folders in a temporary tree: modes, access lists,
 * ownership, refused links and error codes. Most tests start from wide permissions and read the
 * result back from the file system. Refusals are also checked for leaving modes as they were, and
 * the chain of descriptors for closing all it opened.
 */
#include "talvo_windows_native_plugin/restrict_path.h"

#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "talvo_windows_native_plugin/path_chain.h"
#include "temp_tree.h"

namespace talvo_windows_native {
namespace {

using testing::AclText;
using testing::ModeOf;
using testing::TempTree;

constexpr char kOwnerOnlyFolder[] = "u::rwx,g::---,o::---";
constexpr char kOwnerOnlyFile[] = "u::rw-,g::---,o::---";
constexpr RestrictOutcome kDone{true, 0};

RestrictOutcome Fail(uint32_t code) { return {false, code}; }

// Starts an object off with more than a mode can express: a named user, a named group and the mask
// such entries require. The restriction has to remove them all. Only a folder can have a default
// list.
void GiveExtendedLists(const std::string& path, bool folder) {
  acl_t acl = acl_from_text("u::rwx,u:65534:rwx,g::r-x,g:65534:rwx,m::rwx,o::r-x");
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0);
  if (folder) {
    ASSERT_EQ(acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, acl), 0);
  }
  acl_free(acl);
}

TEST(RestrictPath, FolderBecomesOwnerOnlyAndPassesThatOnToNewEntries) {
  TempTree tree;
  // The leading 2 is the set-group-id bit, which must be gone as well when the mode is read back
  // as 0700.
  const std::string folder = tree.MakeFolder("cache", 02777);
  GiveExtendedLists(folder, true);
  // Makes sure the wide list is really in place; otherwise the checks below could pass without any
  // change.
  ASSERT_NE(AclText(folder, false), kOwnerOnlyFolder);

  EXPECT_EQ(GuardedRestrict(folder), kDone);

  EXPECT_EQ(ModeOf(folder), 0700);
  EXPECT_EQ(AclText(folder, false), kOwnerOnlyFolder);
  EXPECT_EQ(AclText(folder, true), kOwnerOnlyFolder);

  // What is created later inherits the restriction, whatever the umask asks for.
  const mode_t previous = umask(0);
  // A default list on the parent takes the place of the umask. The requested 0666 is cut down by
  // that list to 0600, and 0777 in the next line to 0700.
  const int fd = open((folder + "/later.pdf").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
  const int made = mkdir((folder + "/sub").c_str(), 0777);
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test.
  umask(previous);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(made, 0);
  EXPECT_EQ(ModeOf(folder + "/later.pdf"), 0600);
  EXPECT_EQ(ModeOf(folder + "/sub"), 0700);
  // The new folder has the default list too, so the restriction goes on to deeper levels.
  EXPECT_EQ(AclText(folder + "/sub", true), kOwnerOnlyFolder);
}

TEST(RestrictPath, FileBecomesOwnerOnlyWithoutInheritance) {
  TempTree tree;
  tree.MakeFolder("cache");
  // The leading 4 is the set-user-id bit, which the restriction must clear.
  const std::string file = tree.MakeFile("cache/book.pdf", 04755);
  GiveExtendedLists(file, false);

  EXPECT_EQ(GuardedRestrict(file), kDone);
  EXPECT_EQ(ModeOf(file), 0600);
  EXPECT_EQ(AclText(file, false), kOwnerOnlyFile);
  // The folder above is left as it was.
  EXPECT_EQ(ModeOf(tree.Path("cache")), 0755);
}

TEST(RestrictPath, TrailingSeparatorIsAccepted) {
  TempTree tree;
  const std::string folder = tree.MakeFolder("cache");
  EXPECT_EQ(GuardedRestrict(folder + "/"), kDone);
  EXPECT_EQ(ModeOf(folder), 0700);
}

TEST(RestrictPath, LinkAnywhereInTheChainIsRefusedAndNothingChanges) {
  TempTree tree;
  const std::string real = tree.MakeFolder("real");
  const std::string inner = tree.MakeFolder("real/inner");
  const std::string file = tree.MakeFile("real/file.pdf");
  ASSERT_EQ(symlink(real.c_str(), tree.Path("link").c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), tree.Path("real/file-link").c_str()), 0);

  // The three calls meet a link to a folder at the end, a link in the middle and a link to a file
  // at the end.
  EXPECT_EQ(GuardedRestrict(tree.Path("link")), Fail(5));
  EXPECT_EQ(GuardedRestrict(tree.Path("link/inner")), Fail(5));
  EXPECT_EQ(GuardedRestrict(tree.Path("real/file-link")), Fail(5));
  // The walk fails before anything is modified, so the targets keep the modes they were made with.
  EXPECT_EQ(ModeOf(real), 0755);
  EXPECT_EQ(ModeOf(inner), 0755);
  EXPECT_EQ(ModeOf(file), 0644);
}

TEST(RestrictPath, FailuresCarryTheirWin32Codes) {
  TempTree tree;
  tree.MakeFolder("cache");
  tree.MakeFile("cache/file.pdf");
  // The walk opens the pipe with O_PATH, which does not wait for a writer; it is then refused for
  // its type.
  ASSERT_EQ(mkfifo(tree.Path("cache/pipe").c_str(), 0644), 0);

  struct Case {
    std::string path;
    uint32_t code;
  };
  // The checks run in a fixed order: encoding gives 87, then the rules for the text 123, then the
  // walk its own codes. The path with a NUL is valid UTF-8 and so gets 123. "missing/deeper" stops
  // at the first missing name with 2, while a child of a plain file gives 3.
  const Case cases[] = {
      {"", 87},
      {"/\xFF", 87},
      {tree.Path("cache/\xC3"), 87},
      {"C:", 123},
      {"cache", 123},
      {tree.Path("cache/../cache"), 123},
      {tree.Path("cache/./file.pdf"), 123},
      {tree.root() + "//cache", 123},
      {tree.Path("cache") + " ", 123},
      {std::string("/tmp\0/x", 7), 123},
      {tree.Path("missing"), 2},
      {tree.Path("missing/deeper"), 2},
      {tree.Path("cache/file.pdf/child"), 3},
      {tree.Path("cache/pipe"), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuardedRestrict(c.path), Fail(c.code)) << ::testing::PrintToString(c.path);
  }
}

TEST(RestrictPath, TakesOverOwnershipWhenAllowedAndRefusesOtherwise) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files between users";
  TempTree tree("/tmp");  // every folder above it must be open to the other user
  const std::string rootsFile = tree.MakeFile("root-owned.pdf");
  const std::string taken = tree.MakeFile("taken.pdf");
  const std::string own = tree.MakeFile("nobody-owned.pdf");
  // Lets the other user walk through the tree, so that a refusal comes from the ownership and not
  // from a closed folder.
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);

  // Root may take a file over.
  EXPECT_EQ(GuardedRestrict(taken), kDone);
  struct stat st {};
  ASSERT_EQ(stat(taken.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ModeOf(taken), 0600);

  // An ordinary user restricts its own file but may not take over somebody else's.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after giving up the root user the process may no longer change
    // it.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(255);
    const uint32_t foreign = GuardedRestrict(rootsFile).win32Error;
    const uint32_t mine = GuardedRestrict(own).win32Error;
    // An exit status holds 8 bits, so both codes are packed into one number. The limits keep it at
    // 24 * 10 + 9 = 249 or less, apart from 254 and 255, which report trouble. _exit also skips
    // the destructors, so the child does not clean up objects the parent still uses.
    _exit(foreign < 25 && mine < 10 ? static_cast<int>(foreign * 10 + mine) : 254);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The foreign file gives 5 and the child's own file 0, which makes 50.
  EXPECT_EQ(WEXITSTATUS(status), 5 * 10 + 0);
  // Taking ownership is the first step of the change, so its failure leaves the mode alone.
  EXPECT_EQ(ModeOf(rootsFile), 0644);
  EXPECT_EQ(ModeOf(own), 0600);
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

// The listing itself holds a descriptor while it runs. It is counted each time, so differences
// between two counts are still right.
size_t OpenDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(PathChain, HoldsOneDescriptorPerComponentAndClosesThemAll) {
  TempTree tree;
  tree.MakeFolder("a");
  tree.MakeFolder("a/b");
  const std::string file = tree.MakeFile("a/b/c.pdf");
  ASSERT_EQ(symlink(file.c_str(), tree.Path("a/link").c_str()), 0);
  const size_t before = OpenDescriptorCount();
  {
    HandleList list;
    struct stat attributes {};
    ASSERT_EQ(OpenPathChain(file, list, attributes), kDone);
    // Each component has one slash before it, so "/a/b" counts as 2 and needs 3 descriptors with
    // the root.
    const size_t components = std::count(file.begin(), file.end(), '/');
    EXPECT_EQ(list.size(), components + 1);  // "/" and every component
    EXPECT_EQ(OpenDescriptorCount(), before + list.size());
    EXPECT_TRUE(S_ISREG(attributes.st_mode));
  }
  // The list went out of scope with the block above, and its destructor closed the descriptors.
  EXPECT_EQ(OpenDescriptorCount(), before);

  // One success on a file, one on a folder, then three walks that stop early: at a link, at a
  // missing name and below a plain file. Only the descriptor count matters here.
  for (const std::string& path :
       {file, tree.Path("a/b"), tree.Path("a/link"), tree.Path("a/missing/x"), file + "/x"}) {
    GuardedRestrict(path);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(RestrictPath, GuardTurnsExceptionsIntoCodes) {
  EXPECT_EQ(GuardRestrictCall([]() -> RestrictOutcome { throw std::bad_alloc(); }), Fail(8));
  EXPECT_EQ(GuardRestrictCall([]() -> RestrictOutcome { throw std::runtime_error("x"); }),
            Fail(31));
  // A thrown int is no std::exception, so only a catch-all can turn it into 31.
  EXPECT_EQ(GuardRestrictCall([]() -> RestrictOutcome { throw 42; }), Fail(31));
  // Without an exception the outcome passes through the guard unchanged.
  EXPECT_EQ(GuardRestrictCall([] { return RestrictOutcome::Failed(53); }), Fail(53));
}

}  // namespace
}  // namespace talvo_windows_native
