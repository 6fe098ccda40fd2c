// A session kept in the desktop's keyring, in the real Talvo against the demo backend and a
// fake Secret Service on a bus of the test's own (the "keyring" road): a start with the keyring
// locked tells the student so on the sign-in page and, once the keyring answers, shows the home
// without signing in again; the keyring's session is never replaced meanwhile.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/fake_backend.h"
#include "storage/tests/fake_secret_service.h"

#include <thread>

namespace talvo::testing {
namespace {

class KeyringTest : public AppRunTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    ASSERT_FALSE(keyring_.address().isEmpty()) << keyring_.error().toStdString();
    service_ = &keyring_.start();
    program_ = MakeBundle(TALVO_STARTUP_TEST_APP);
    backend_.start();
    StoreLanguage(GetParam());
  }
  void TearDown() override {
    backend_.stop();
    AppRunTest::TearDown();
  }

  pid_t StartPhase(const std::string& phase) {
    auto env = Drive("keyring", GetParam(), backend_.origin(), phase);
    env["DBUS_SESSION_BUS_ADDRESS"] = keyring_.address().toStdString();
    return Start(program_, env);
  }

  // The values the keyring holds under Talvo's key `key`.
  std::vector<QByteArray> Held(const QString& key) const {
    std::vector<QByteArray> values;
    for (const FakeItem& item : service_->items())
      if (item.attributes == FakeSecretService::attributesFor(key)) values.push_back(item.value);
    return values;
  }

  FakeKeyring keyring_;
  FakeSecretService* service_ = nullptr;
  fake_backend::FakeBackend backend_;
  fs::path program_;
};

TEST_P(KeyringTest, ASessionInALockedKeyringComesBackOnceItAnswers) {
  const pid_t first = StartPhase("signin");
  const std::string signedIn = Result(100s, first);
  Stop(first);
  KeepScreenshots();
  ASSERT_EQ(signedIn, "OK");
  const std::vector<QByteArray> token = Held(QStringLiteral("user_data.token"));
  ASSERT_EQ(token.size(), 1u) << "the session's token is not in the keyring";

  service_->locked = true;
  const pid_t second = StartPhase("locked");
  const auto deadline = std::chrono::steady_clock::now() + 100s;
  while (Note("keyring_notice") != "1" && std::chrono::steady_clock::now() < deadline &&
         !fs::exists(out_ / "result.txt")) {
    std::this_thread::sleep_for(100ms);
  }
  const bool told = Note("keyring_notice") == "1";
  service_->locked = false;
  const std::string result = Result(120s, second);
  Stop(second);
  KeepScreenshots();
  ASSERT_TRUE(told) << "the sign-in page never said the keyring is locked: " << result;
  EXPECT_EQ(result, "OK");
  EXPECT_EQ(Note("keyring_notice_text"), "1");
  EXPECT_EQ(Note("keyring_back"), "1");
  EXPECT_EQ(Held(QStringLiteral("user_data.token")), token);
}

INSTANTIATE_TEST_SUITE_P(Languages, KeyringTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
