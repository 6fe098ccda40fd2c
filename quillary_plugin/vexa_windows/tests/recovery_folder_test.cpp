/*
 * Checks how the recovery folder path is worked out from an application id and two environment
 * variables, and what happens when neither gives a usable base. The tests set the variables
 * through a scoped helper that restores them on exit, because the environment is shared by the
 * whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/sha256.h"
#include "vexa_windows/recovery_folder.h"

namespace quillary::vexa_windows {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is copied, since a later setenv may invalidate the pointer getenv returned. A
  // null value unsets the variable. The name is kept as a bare pointer and must outlive the
  // object.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(RecoveryFolder, OneFolderPerApplicationInTheDataHome) {
  const fs::path dataHome = fs::temp_directory_path() / "talvo-recovery-folder-test";
  ScopedVariable xdg("XDG_DATA_HOME", dataHome.c_str());
  const fs::path folder = recoveryFolder("io.talvo.app");
  EXPECT_EQ(folder, dataHome / ("Quillary-" + sha256Hex("io.talvo.app", 12)));
  EXPECT_EQ(recoveryFolder("io.talvo.app"), folder);
  EXPECT_NE(recoveryFolder("io.talvo.other"), folder);
  // An id that looks like a path is only hashed.
  EXPECT_EQ(recoveryFolder("../../etc").parent_path(), dataHome);
  // Working out the path must not create the folder.
  EXPECT_FALSE(fs::exists(folder));
}

TEST(RecoveryFolder, FallsBackToTheHomeFolderAndFailsWithoutOne) {
  // A relative data home is passed over, so HOME decides in the rest of this test.
  ScopedVariable xdg("XDG_DATA_HOME", "relative/data");
  {
    ScopedVariable home("HOME", "/home/student");
    EXPECT_EQ(recoveryFolder("io.talvo.app").parent_path(), fs::path("/home/student/.local/share"));
  }
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
    ScopedVariable unset("HOME", home);
    try {
      recoveryFolder("io.talvo.app");
      ADD_FAILURE() << "a folder without a home";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), "Windows private data directory unavailable");
    }
  }
}

}  // namespace
}  // namespace quillary::vexa_windows
