#include "testing/backend_fixture.h"
#include "utils/debug_log.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::BackendTest;
using testing::runTask;

// Sign-in failures carry the server's own texts to the form, while neither the password nor
// the reply reaches the debug log.
class AccountLoginTest : public BackendTest {};

TEST_F(AccountLoginTest, FailuresShowTheServersTextsAndLogNeitherBodyNorReply) {
  const QString password = QStringLiteral("Pw-7f3e9a1c");
  struct Case {
    const char* what;
    QString email;
    int status;
    const char* message;
    const char* detailsMessage;  // the field message the form shows, when there is one
  } cases[] = {
      {"wrong password", QStringLiteral("student@talvo.test"), 401,
       "These credentials do not match our records.", nullptr},
      {"malformed address", QStringLiteral("not-an-address"), 422,
       "The email must be a valid email address.", "The email must be a valid email address."},
  };
  for (const Case& c : cases) {
    QStringList lines;
    setDebugLogSink([&lines](const QString& line) { lines.append(line); });
    Json body = runTask(Api::requestLogin(c.email, password));
    setDebugLogSink({});
    EXPECT_EQ(lastLogged().status, c.status) << c.what;
    EXPECT_EQ(body["success"], false) << c.what;
    EXPECT_EQ(jsonText(body["message"]).toStdString(), c.message) << c.what;
    if (c.detailsMessage) {
      EXPECT_NE(body["details"].dump().find(c.detailsMessage), std::string::npos)
          << body.dump();
    }
    EXPECT_FALSE(lines.isEmpty()) << c.what;  // the sink did capture
    for (const QString& line : lines) {
      EXPECT_FALSE(line.contains(password)) << c.what << ": " << line.toStdString();
      EXPECT_FALSE(line.contains(c.email)) << c.what << ": " << line.toStdString();
      EXPECT_FALSE(line.contains(QLatin1String("email must be"))) << line.toStdString();
    }
  }
}

}  // namespace
}  // namespace talvo
