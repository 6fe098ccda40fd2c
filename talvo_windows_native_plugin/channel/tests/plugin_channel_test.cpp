/*
 * Tests the plug-in from the outside, through its C registration function and the engine's
 * messenger. Most tests send an encoded call and compare the raw reply with bytes built by hand,
 * so a change in the wire format shows up even if encoder and decoder change together. Replies are
 * awaited in a Qt event loop, which needs the application object set up for the whole run. The
 * last test looks at the symbols the shared library exports.
 */
#include <dlfcn.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "talvo_windows_native_plugin/c_api/talvo_windows_native_plugin_c_api.h"
#include "vexa/app_channel.h"
#include "vexa/encodable_value.h"
#include "vexa/engine.h"
#include "vexa/method_codec.h"
#include "vexa/project.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vexa::EncodableList;
using vexa::EncodableValue;

// Keeps one QCoreApplication alive around all tests, because the event loops in them cannot run
// without it.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // QCoreApplication refers to argc and argv for as long as it lives, so these are static and
    // outlast SetUp.
    static int argc = 1;
    static char name[] = "talvo_windows_native_plugin_channel_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QCoreApplication* app_ = nullptr;
};
// Runs during static initialization, before any test starts. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

// The golden reply {"success": ..., "win32Error": int64 ...}, written out byte by byte.
Bytes RestrictReplyBytes(bool success, uint64_t code) {
  // The last 0x07 is the length of "success", as 0x0A below is that of "win32Error"; renaming a
  // key means changing its length too.
  Bytes bytes = {0x00, 0x0D, 0x02, 0x07, 0x07};
  for (char c : std::string("success")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(success ? 0x01 : 0x02);
  bytes.insert(bytes.end(), {0x07, 0x0A});
  for (char c : std::string("win32Error")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(0x04);
  // Lowest byte first and always eight of them: code 123 becomes 7B followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(code >> (8 * i)));
  return bytes;
}

// An error reply with its code, message and null details. 17 and 26 are the lengths of the two
// texts and must follow any change to them.
Bytes InvalidArgumentsBytes() {
  Bytes bytes = {0x01, 0x07, 17};
  for (char c : std::string("invalid_arguments")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.insert(bytes.end(), {0x07, 26});
  for (char c : std::string("Expected a non-empty path.")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(0x00);
  return bytes;
}

// Returns an empty string on failure. The result goes through realpath because the plug-in refuses
// links anywhere in a path, so a temporary folder reached through one would fail each restriction
// with 5.
std::string MakeTempFolder() {
  const char* base = std::getenv("TALVO_TEST_TMP");
  // A variable that is set but empty counts as unset.
  const std::string dir = base && *base ? base : "/tmp";
  std::filesystem::create_directories(dir);
  // mkdtemp replaces the six X characters in place, so the buffer must be writable.
  std::string pattern = dir + "/winservices-channel-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  char real[PATH_MAX];
  return realpath(pattern.c_str(), real) ? std::string(real) : std::string();
}

// Gives each test a fresh engine with the plug-in registered on it and a folder of its own, both
// gone afterwards.
class WindowsNativeChannel : public ::testing::Test {
 protected:
  WindowsNativeChannel() : engine_(vexa::VexaProject("assets", "icudtl.dat", "app.so")) {
    TalvoWindowsNativePluginCApiRegisterWithRegistrar(
        engine_.GetRegistrarForPlugin("TalvoWindowsNativePluginCApi"));
    folder_ = MakeTempFolder();
  }
  ~WindowsNativeChannel() override {
    engine_.ShutDown();
    // With an error code argument, file system errors in the clean-up are stored and not thrown
    // out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Sends raw bytes as app does and returns the raw reply.
  std::optional<Bytes> Exchange(Bytes message) {
    // Stays without a value when no answer comes, which keeps a timeout apart from an empty
    // answer.
    std::optional<Bytes> reply;
    QEventLoop loop;
    engine_.appMessenger()->send("com.talvo/windows_native", std::move(message), [&](Bytes answer) {
      reply = std::move(answer);
      loop.quit();
    });
    // Ends the wait after five seconds, so a lost reply fails the test and does not hang it.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply;
  }

  std::optional<Bytes> Call(const std::string& method, EncodableValue arguments) {
    return Exchange(vexa::appMethodCodec().EncodeMethodCall({method, std::move(arguments)}));
  }

  vexa::VexaEngine engine_;
  std::string folder_;
};

TEST_F(WindowsNativeChannel, RestrictsAFolderAndAnswersWithTheCodeAsInt64) {
  ASSERT_FALSE(folder_.empty());
  // mkdtemp creates the folder with 0700, the very mode expected below, so it is opened up first
  // to make the change visible.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);

  EXPECT_EQ(Call("restrictPathToCurrentUser", EncodableValue(folder_)),
            RestrictReplyBytes(true, 0));

  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits, so a leftover special bit fails too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // The access list guards the folder itself, the default list what is created in it later; both
  // must hold the owner alone.
  for (acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
    acl_t acl = acl_get_file(folder_.c_str(), type);
    ASSERT_NE(acl, nullptr);
    ssize_t length = 0;
    char* text = acl_to_text(acl, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "user::rwx\ngroup::---\nother::---\n");
    // Both the text and the list come from the ACL library and are released with acl_free.
    acl_free(text);
    acl_free(acl);
  }
}

TEST_F(WindowsNativeChannel, FailedRestrictionsAreSuccessRepliesWithTheirCode) {
  ASSERT_FALSE(folder_.empty());
  ASSERT_EQ(symlink(folder_.c_str(), (folder_ + "/link").c_str()), 0);
  struct Case {
    std::string path;
    uint64_t code;
  };
  // "C:" has no leading slash and "/../x" a forbidden component, so both fail on their text with
  // 123. The link and the missing name fail in the walk with 5 and 2. In the last path 0xC3
  // announces a two-byte sequence that 0x28 does not continue, which gives 87.
  const Case cases[] = {
      {"C:", 123},
      {folder_ + "/../x", 123},
      {folder_ + "/link", 5},
      {folder_ + "/missing", 2},
      {folder_ + "/\xC3\x28", 87},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("restrictPathToCurrentUser", EncodableValue(c.path)),
              RestrictReplyBytes(false, c.code))
        << c.path;
  }
}

TEST_F(WindowsNativeChannel, AnythingButANonEmptyTextIsInvalidArguments) {
  // The empty text is stopped in Dispatch, so it gives this error and not code 87. A list or a
  // byte array is refused even when it contains a path.
  const EncodableValue arguments[] = {
      EncodableValue(),
      EncodableValue(std::string()),
      EncodableValue(int32_t{7}),
      EncodableValue(int64_t{7}),
      EncodableValue(true),
      EncodableValue(EncodableList{EncodableValue("/tmp")}),
      EncodableValue(std::vector<uint8_t>{'/', 't'}),
  };
  for (const EncodableValue& argument : arguments) {
    const auto reply = Call("restrictPathToCurrentUser", argument);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, InvalidArgumentsBytes());
    const vexa::MethodReply decoded = vexa::appMethodCodec().DecodeEnvelope(*reply);
    EXPECT_EQ(decoded.code, "invalid_arguments");
    EXPECT_EQ(decoded.message, "Expected a non-empty path.");
    EXPECT_TRUE(decoded.details.IsNull());
  }
}

TEST_F(WindowsNativeChannel, OtherMethodsAndUndecodableCallsAreNotImplemented) {
  // Names are compared exactly: another capital, a trailing space or a mere prefix does not match.
  for (const char* method : {"activateWindow", "RestrictPathToCurrentUser",
                             "restrictPathToCurrentUser ", "", "restrictPath"}) {
    // An empty reply means not implemented. A timeout would give no value at all, which does not
    // compare equal to empty bytes.
    EXPECT_EQ(Call(method, EncodableValue(folder_)), Bytes{}) << method;
  }
  EXPECT_EQ(Exchange(Bytes{0xFF, 0x00}), Bytes{});
  EXPECT_EQ(Exchange(Bytes{}), Bytes{});
}

// Reads a failed restriction through the client's channel class: the call itself succeeds and the
// failure is in the map.
TEST_F(WindowsNativeChannel, TheClientSideCodecReadsTheReply) {
  vexa::AppMethodChannel channel(engine_.appMessenger(), "com.talvo/windows_native");
  std::optional<vexa::MethodReply> reply;
  QEventLoop loop;
  channel.invokeMethod("restrictPathToCurrentUser", EncodableValue(folder_ + "/missing"),
                       [&](vexa::MethodReply answer) {
                         reply = std::move(answer);
                         loop.quit();
                       });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->isSuccess());
  const auto& map = std::get<vexa::EncodableMap>(reply->value);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(EncodableValue("success")), EncodableValue(false));
  // The type counts as well as the number: a 32-bit 2 would not be equal.
  EXPECT_EQ(map.at(EncodableValue("win32Error")), EncodableValue(int64_t{2}));
}

TEST(WindowsNativePluginLibrary, ExportsOnlyTheRegistrationFunction) {
  // RTLD_NOLOAD finds the library only if it is already loaded, so the checks apply to the copy
  // this test is linked with.
  void* library = dlopen("libtalvo_windows_native_plugin.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(dlsym(library, "TalvoWindowsNativePluginCApiRegisterWithRegistrar"),
            reinterpret_cast<void*>(&TalvoWindowsNativePluginCApiRegisterWithRegistrar));
  // The path logic and the plug-in class stay inside the library.
  EXPECT_EQ(dlsym(library,
                  "_ZN20talvo_windows_native11IsValidUtf8ESt17basic_string_viewIcSt11"
                  "char_traitsIcEE"),
            nullptr);
  // This is the mangled name of the deleting destructor, which the library defines because the
  // destructor is virtual.
  EXPECT_EQ(dlsym(library, "_ZN20talvo_windows_native24TalvoWindowsNativePluginD0Ev"), nullptr);
  dlclose(library);
}

}  // namespace
