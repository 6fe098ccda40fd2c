/*
 * Drives the channel client through an engine, with a handler set by the test playing the native
 * side. Restrict returns the client's own result for a reply, and Protect returns the platform
 * result that the protection service gives for it. The Await helpers turn a QCoro task into a
 * blocking call that returns the value or rethrows the exception. One further test, built only
 * when the plug-in is available, runs the same client against the real plug-in on a temporary
 * folder.
 */
#include "talvo_windows_native/talvo_windows_native.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSet>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "talvo_windows_native/windows_path_protection_service.h"
#include "utils/exceptions.h"
#include "vexa/engine.h"
#include "vexa/method_channel.h"
#include "vexa/project.h"

#ifdef TALVO_HAVE_WINDOWS_NATIVE_PLUGIN
#include "talvo_windows_native_plugin/c_api/talvo_windows_native_plugin_c_api.h"
#endif

namespace talvo {
namespace {

using vexa::EncodableMap;
using vexa::EncodableValue;

// Creates the application object before the first test and deletes it after the last.
// QCoreApplication keeps a reference to argc and uses argv throughout its life, so both are
// static.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "talvo_windows_native_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QCoreApplication* app_ = nullptr;
};
// Registration happens during static initialisation, before the tests are run. The test framework
// takes ownership of the environment, so it is not deleted here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

constexpr char kChannel[] = "com.talvo/windows_native";

// Both fields are taken as raw values, so a test can put a wrong type in either.
EncodableValue Reply(EncodableValue success, EncodableValue code) {
  return EncodableValue(EncodableMap{{EncodableValue("success"), std::move(success)},
                                     {EncodableValue("win32Error"), std::move(code)}});
}

// Works on its own copy of the map, so the caller's reply stays unchanged. An existing key is
// overwritten, and std::get throws if the value is not a map.
EncodableValue With(EncodableValue map, const char* key, EncodableValue value) {
  std::get<EncodableMap>(map)[EncodableValue(key)] = std::move(value);
  return map;
}

// QCoro's waitFor needs a default-constructible value, which platform results are not, and
// never returns when the awaited task throws; these wrappers carry both out.
template <typename T>
T Await(QCoro::Task<T> task) {
  std::exception_ptr error;
  // The task and the error pointer are passed as parameters, not captured: parameters are kept in
  // the coroutine's frame, while captures stay in the lambda object. The pointer to the local
  // stays valid because waitFor blocks until the wrapper has ended.
  auto wrap = [](QCoro::Task<T> inner, std::exception_ptr* error) -> QCoro::Task<std::optional<T>> {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(inner));
    } catch (...) {
      *error = std::current_exception();
    }
    co_return value;
  };
  std::optional<T> value = QCoro::waitFor(wrap(std::move(task), &error));
  // Must come before the dereference below, since value is empty when the task threw.
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

void Await(QCoro::Task<void> task) {
  std::exception_ptr error;
  auto wrap = [](QCoro::Task<void> inner, std::exception_ptr* error) -> QCoro::Task<bool> {
    try {
      co_await std::move(inner);
    } catch (...) {
      *error = std::current_exception();
    }
    co_return true;
  };
  // The returned bool carries no information; failure shows only in error.
  QCoro::waitFor(wrap(std::move(task), &error));
  if (error) std::rethrow_exception(error);
}

// errorCode stays empty, as it does in each result parsed from a well-formed reply.
TalvoWindowsNativeResult Result(bool success, bool supported, int64_t code) {
  return {success, supported, code, std::nullopt};
}

// A real engine whose native side of the channel is played by the test.
class WindowsNativeClient : public ::testing::Test {
 protected:
  WindowsNativeClient() : engine_(vexa::VexaProject("assets", "icudtl.dat", "app.so")) {}
  // Runs before the members are destroyed, so the engine is shut down while lastCall_, which the
  // handler writes to, still exists.
  ~WindowsNativeClient() override { engine_.ShutDown(); }

  // Sets the handler for the channel and records each call before answering it, so a test can
  // check afterwards what was sent. The channel object is a temporary, and the tests rely on the
  // handler staying registered after it is gone.
  void AnswerWith(std::function<void(vexa::MethodResult&)> answer) {
    vexa::MethodChannel(engine_.messenger(), kChannel)
        .SetMethodCallHandler([this, answer](const vexa::MethodCall& call,
                                             std::unique_ptr<vexa::MethodResult> result) {
          lastCall_ = call;
          answer(*result);
        });
  }
  // The value is captured by copy, so one setup can answer several calls, such as a Restrict
  // followed by a Protect.
  void AnswerSuccess(EncodableValue value) {
    AnswerWith([value](vexa::MethodResult& result) { result.Success(value); });
  }

  // Await blocks until the reply is in, so the local client lives through the whole call.
  TalvoWindowsNativeResult Restrict(const QString& path) {
    TalvoWindowsNative client(engine_.appMessenger());
    return Await(client.restrictPathToCurrentUser(path));
  }
  PlatformVoidResult Protect(const QString& path) {
    WindowsPathProtectionService service(
        TalvoWindowsPathProtectionNativePort(TalvoWindowsNative(engine_.appMessenger())));
    return Await(service.protect(path));
  }

  vexa::VexaEngine engine_;
  // Empty until a handler set through AnswerWith has been called.
  std::optional<vexa::MethodCall> lastCall_;
};

TEST_F(WindowsNativeClient, SendsThePathAsTextAndParsesWellFormedReplies) {
  AnswerSuccess(Reply(EncodableValue(true), EncodableValue(int64_t{0})));
  EXPECT_EQ(Restrict(QStringLiteral("/home/me/.cache/talvo/\u0639")), Result(true, true, 0));
  ASSERT_TRUE(lastCall_.has_value());
  EXPECT_EQ(lastCall_->method_name, "restrictPathToCurrentUser");
  // U+0639 is D8 B9 in UTF-8, which shows that the path crosses the channel as UTF-8.
  EXPECT_EQ(lastCall_->arguments, EncodableValue("/home/me/.cache/talvo/\xD8\xB9"));
}

TEST_F(WindowsNativeClient, MapsEveryReplyShapeToAResultAndAPlatformResult) {
  // Malformed results have supported set to true, and the table expects path_protection_failed for
  // them, not the unsupported code.
  const auto malformed = TalvoWindowsNativeResult::malformedResponse();
  struct Case {
    const char* name;
    EncodableValue reply;
    TalvoWindowsNativeResult expected;
    const char* protectCode;  // nullptr: success
  };
  const EncodableValue ok = Reply(EncodableValue(true), EncodableValue(int64_t{0}));
  // 0xC0000005 is 3221225477, above the int32 maximum of 2147483647, so that case needs the 64-bit
  // form. The "unsupported" case parses as a success with code 0, yet protection must still fail
  // because of its supported flag.
  const Case cases[] = {
      {"success", ok, Result(true, true, 0), nullptr},
      {"int32 code", Reply(EncodableValue(true), EncodableValue(int32_t{0})), Result(true, true, 0),
       nullptr},
      {"extra keys ignored", With(ok, "extra", EncodableValue(int32_t{1})), Result(true, true, 0),
       nullptr},
      {"supported true", With(ok, "supported", EncodableValue(true)), Result(true, true, 0),
       nullptr},
      {"failure 5", Reply(EncodableValue(false), EncodableValue(int64_t{5})),
       Result(false, true, 5), "path_protection_failed"},
      {"failure above int32", Reply(EncodableValue(false), EncodableValue(int64_t{0xC0000005})),
       Result(false, true, 0xC0000005), "path_protection_failed"},
      {"unsupported", With(ok, "supported", EncodableValue(false)), Result(true, false, 0),
       "path_protection_unsupported"},
      {"success with code", Reply(EncodableValue(true), EncodableValue(int64_t{5})), malformed,
       "path_protection_failed"},
      {"failure without code", Reply(EncodableValue(false), EncodableValue(int64_t{0})), malformed,
       "path_protection_failed"},
      {"negative code", Reply(EncodableValue(false), EncodableValue(int64_t{-1})), malformed,
       "path_protection_failed"},
      {"success as text", Reply(EncodableValue("true"), EncodableValue(int64_t{0})), malformed,
       "path_protection_failed"},
      {"code as double", Reply(EncodableValue(true), EncodableValue(0.0)), malformed,
       "path_protection_failed"},
      {"code missing",
       EncodableValue(EncodableMap{{EncodableValue("success"), EncodableValue(true)}}), malformed,
       "path_protection_failed"},
      {"supported null", With(ok, "supported", EncodableValue()), malformed,
       "path_protection_failed"},
      {"not a map", EncodableValue(true), malformed, "path_protection_failed"},
      {"null", EncodableValue(), malformed, "path_protection_failed"},
      {"list", EncodableValue(vexa::EncodableList{ok}), malformed, "path_protection_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the handler of the previous case, and then serves both calls below.
    AnswerSuccess(c.reply);
    EXPECT_EQ(Restrict(QStringLiteral("/cache")), c.expected);
    const PlatformVoidResult protectedResult = Protect(QStringLiteral("/cache"));
    if (!c.protectCode) {
      EXPECT_TRUE(protectedResult.isSuccess());
    } else {
      // ASSERT leaves the test on a mismatch, so asFailure is not dereferenced on a success.
      ASSERT_TRUE(protectedResult.isFailure());
      EXPECT_EQ(protectedResult.asFailure()->code, QString::fromLatin1(c.protectCode));
    }
  }
}

// The handler's error code and text do not reach the caller: the client returns a fixed result,
// and the platform failure has its own message and no cause.
TEST_F(WindowsNativeClient, ChannelErrorsBecomeFixedResults) {
  AnswerWith([](vexa::MethodResult& result) {
    result.Error("invalid_arguments", "Expected a non-empty path.");
  });
  // The client does not reject an empty path itself; it sends it, and the error comes from the
  // handler.
  EXPECT_EQ(Restrict(QString()), TalvoWindowsNativeResult::nativeCallFailed());
  PlatformVoidResult failed = Protect(QString());
  ASSERT_TRUE(failed.isFailure());
  EXPECT_EQ(failed.asFailure()->code, QStringLiteral("path_protection_failed"));
  EXPECT_EQ(failed.asFailure()->message, QStringLiteral("Could not secure the document cache."));
  EXPECT_TRUE(failed.asFailure()->retryable);
  EXPECT_FALSE(failed.asFailure()->cause);

  // A handler that declines the call must look the same as having no handler, which the next test
  // covers.
  AnswerWith([](vexa::MethodResult& result) { result.NotImplemented(); });
  EXPECT_EQ(Restrict(QStringLiteral("/cache")), TalvoWindowsNativeResult::nativeCallUnsupported());
}

// No handler is set here, so the call ends as not implemented, and the supported flag of the
// result is false.
TEST_F(WindowsNativeClient, WithoutThePlugInProtectionIsUnsupported) {
  EXPECT_EQ(Restrict(QStringLiteral("/cache")), TalvoWindowsNativeResult::nativeCallUnsupported());
  const PlatformVoidResult result = Protect(QStringLiteral("/cache"));
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.asFailure()->code, QStringLiteral("path_protection_unsupported"));
  EXPECT_EQ(result.asFailure()->message,
            QStringLiteral("Secure document storage is unavailable on this device."));
  EXPECT_TRUE(result.asFailure()->retryable);
}

TEST_F(WindowsNativeClient, ActivateWindowIgnoresMissingHandlersAndErrors) {
  TalvoWindowsNative client(engine_.appMessenger());
  EXPECT_NO_THROW(Await(client.activateWindow()));

  AnswerWith([](vexa::MethodResult& result) { result.Error("busy"); });
  EXPECT_NO_THROW(Await(client.activateWindow()));
  // The first call met no handler and left lastCall_ empty, so this is the call that was answered
  // with an error.
  EXPECT_EQ(lastCall_->method_name, "activateWindow");
  EXPECT_TRUE(lastCall_->arguments.IsNull());

  AnswerSuccess(EncodableValue(true));
  EXPECT_NO_THROW(Await(client.activateWindow()));
  // Text is a successful answer of the wrong type, the one case in this test that must throw.
  AnswerSuccess(EncodableValue("yes"));
  EXPECT_THROW(Await(client.activateWindow()), TypeError);
}

TEST(TalvoWindowsNativeResult, ValueSemantics) {
  const auto a = Result(false, true, 5);
  EXPECT_EQ(a, Result(false, true, 5));
  EXPECT_NE(a, Result(false, true, 2));
  EXPECT_NE(a, Result(false, false, 5));
  // These two share an error code and differ only in supported; the next pair differs only in the
  // error code.
  EXPECT_NE(TalvoWindowsNativeResult::nativeCallFailed(),
            TalvoWindowsNativeResult::nativeCallUnsupported());
  EXPECT_NE(TalvoWindowsNativeResult::nativeCallFailed(),
            TalvoWindowsNativeResult::malformedResponse());
  // The two equal results collapse into one element, which needs qHash to agree with operator==.
  const QSet<TalvoWindowsNativeResult> set = {a, Result(false, true, 5),
                                              TalvoWindowsNativeResult::malformedResponse()};
  EXPECT_EQ(set.size(), 2);
  EXPECT_EQ(a.toString(), QStringLiteral("TalvoWindowsNativeResult(success: false, supported: "
                                         "true, win32Error: 5, errorCode: null)"));
  EXPECT_EQ(TalvoWindowsNativeResult::nativeCallUnsupported().toString(),
            QStringLiteral("TalvoWindowsNativeResult(success: false, supported: false, "
                           "win32Error: 0, errorCode: native_call_failed)"));
}

#ifdef TALVO_HAVE_WINDOWS_NATIVE_PLUGIN
// Returns the new folder's path with symbolic links resolved, or an empty string when creating or
// resolving it fails. mkdtemp replaces the X characters in place, so the pattern has to be a
// writable string.
std::string MakeTempFolder() {
  const char* base = std::getenv("TALVO_TEST_TMP");
  // An unset variable and an empty one both fall back to /tmp.
  const std::string dir = base && *base ? base : "/tmp";
  std::filesystem::create_directories(dir);
  std::string pattern = dir + "/winservices-client-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  char real[PATH_MAX];
  return realpath(pattern.c_str(), real) ? std::string(real) : std::string();
}

// The client against the real plug-in behind the engine's registrar.
TEST_F(WindowsNativeClient, EndToEndWithTheRealPlugIn) {
  TalvoWindowsNativePluginCApiRegisterWithRegistrar(
      engine_.GetRegistrarForPlugin("TalvoWindowsNativePluginCApi"));
  const std::string folder = MakeTempFolder();
  ASSERT_FALSE(folder.empty());
  // mkdtemp creates the folder with mode 0700, so it is widened first; otherwise the mode check
  // below would pass even if the plug-in changed nothing.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(symlink(folder.c_str(), (folder + "/link").c_str()), 0);
  const QString path = QString::fromStdString(folder);

  EXPECT_EQ(Restrict(path), Result(true, true, 0));
  EXPECT_TRUE(Protect(path).isSuccess());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask 07777 also keeps the setuid, setgid and sticky bits, so none of them may be set
  // either.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The link is refused although it points to the folder that was just accepted.
  EXPECT_EQ(Restrict(path + QStringLiteral("/link")), Result(false, true, 5));
  EXPECT_EQ(Restrict(path + QStringLiteral("/missing")), Result(false, true, 2));
  EXPECT_EQ(Restrict(QStringLiteral("C:")), Result(false, true, 123));
  EXPECT_EQ(Protect(path + QStringLiteral("/link")).asFailure()->code,
            QStringLiteral("path_protection_failed"));
  // An empty path comes back as a channel error, not as a reply with a Win32 code.
  EXPECT_EQ(Restrict(QString()), TalvoWindowsNativeResult::nativeCallFailed());

  TalvoWindowsNative client(engine_.appMessenger());
  EXPECT_NO_THROW(Await(client.activateWindow()));

  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing. The link inside is removed as a
  // link and not followed.
  std::filesystem::remove_all(folder, ignored);
}
#endif

}  // namespace
}  // namespace talvo
