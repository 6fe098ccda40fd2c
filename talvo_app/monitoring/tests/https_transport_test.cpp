#include "monitoring/monitoring_transport.h"

#include "monitoring/talvo_monitoring.h"
#include "monitoring_test_support.h"
#include "utils/exceptions.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace talvo {
namespace {

using testing::runTask;

// A self-signed certificate for 127.0.0.1, written as PEM files into `dir`.
bool writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                              std::pair{NID_ext_key_usage, "serverAuth"},
                              std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      ok = ok && ext != nullptr && X509_add_ext(cert, ext, -1) == 1;
      X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* certFile = std::fopen(certPath.c_str(), "wb");
    FILE* keyFile = std::fopen(keyPath.c_str(), "wb");
    ok = certFile && keyFile && PEM_write_X509(certFile, cert) == 1 &&
         PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certFile) std::fclose(certFile);
    if (keyFile) std::fclose(keyFile);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// A tiny HTTPS receiver of monitoring events on loopback.
class EventReceiver {
 public:
  EventReceiver(const std::string& certPath, const std::string& keyPath)
      : server_(certPath.c_str(), keyPath.c_str()) {
    server_.Post("/api/42/events/",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   std::lock_guard<std::mutex> lock(mutex_);
                   bodies_.push_back(request.body);
                   keys_.push_back(request.get_header_value("X-Talvo-Monitoring-Key"));
                   response.status = status_.load();
                   response.set_content("{}", "application/json");
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~EventReceiver() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  void setStatus(int status) { status_ = status; }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> keys() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> status_{200};
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::vector<std::string> keys_;
};

class HttpsTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    ASSERT_TRUE(dir_.isValid());
    certPath_ = dir_.filePath(QStringLiteral("cert.pem")).toStdString();
    keyPath_ = dir_.filePath(QStringLiteral("key.pem")).toStdString();
    ASSERT_TRUE(writeSelfSignedCertificate(certPath_, keyPath_));
    receiver_ = std::make_unique<EventReceiver>(certPath_, keyPath_);
    ASSERT_GT(receiver_->port(), 0);
  }
  void TearDown() override { MonitoringClient::instance().close(); }

  QString dsn() const {
    return QStringLiteral("https://publickey1@127.0.0.1:%1/42").arg(receiver_->port());
  }
  void startWith(std::shared_ptr<MonitoringTransport> transport) {
    MonitoringOptions options;
    TalvoMonitoring::configure(options);
    options.transport = std::move(transport);
    MonitoringClient::instance().start(std::move(options));
  }

  QTemporaryDir dir_;
  std::string certPath_;
  std::string keyPath_;
  std::unique_ptr<EventReceiver> receiver_;
};

TEST_F(HttpsTransportTest, ASanitisedEventReachesTheDsnOverTls) {
  std::shared_ptr<MonitoringTransport> transport =
      transportForDsn(dsn(), QString::fromStdString(certPath_));
  ASSERT_NE(transport, nullptr);
  startWith(transport);
  const CapturedEvent captured = MonitoringClient::instance().captureException(
      QStringLiteral("FormatException"), QStringLiteral("Unexpected 'alice@example.com'"),
      std::nullopt, true, [](MonitoringScope& scope) {
        scope.setTag(QStringLiteral("talvo.component"), QStringLiteral("bootstrap"));
        scope.setTag(QStringLiteral("user.email"), QStringLiteral("alice"));
      });
  ASSERT_EQ(captured.eventId.size(), 32);
  EXPECT_TRUE(runTask(captured.delivered));

  ASSERT_EQ(receiver_->bodies().size(), 1u);
  EXPECT_EQ(receiver_->keys()[0], "publickey1");
  const std::string body = receiver_->bodies()[0];
  EXPECT_EQ(body.find("alice"), std::string::npos);
  const Json event = parseJson(body);
  EXPECT_EQ(event["event_id"], captured.eventId.toStdString());
  EXPECT_EQ(event["tags"], (Json{{"app.platform", "windows"},
                                 {"app.startup_stage", "app_entered"},
                                 {"talvo.component", "bootstrap"}}));
  EXPECT_EQ(event["exception"]["values"][0]["value"],
            "FormatException (details withheld for privacy)");
}

TEST_F(HttpsTransportTest, RefusedOrUntrustedDeliveriesAnswerFalse) {
  receiver_->setStatus(500);
  const auto parsed = MonitoringDsn::parse(dsn());
  ASSERT_TRUE(parsed);
  HttpsMonitoringTransport trusting(*parsed, QString::fromStdString(certPath_));
  EXPECT_FALSE(runTask(trusting.send(Json{{"event_id", "a"}})));
  EXPECT_EQ(receiver_->bodies().size(), 1u);

  receiver_->setStatus(200);
  EXPECT_TRUE(runTask(trusting.send(Json{{"event_id", "b"}})));
  // Without the certificate the receiver is not trusted and gets nothing.
  HttpsMonitoringTransport strict(*parsed);
  EXPECT_FALSE(runTask(strict.send(Json{{"event_id", "c"}})));
  EXPECT_EQ(receiver_->bodies().size(), 2u);
}

TEST(MonitoringDsnTest, AcceptsOnlyHttpsAddressesWithKeyAndProject) {
  const auto dsn =
      MonitoringDsn::parse(QStringLiteral("https://abc123@events.example:8443/base/77"));
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->eventsEndpoint.toString(), "https://events.example:8443/base/api/77/events/");
  EXPECT_EQ(dsn->publicKey, "abc123");
  EXPECT_EQ(dsn->projectId, "77");
  EXPECT_EQ(MonitoringDsn::parse(QStringLiteral("https://k@host/9"))->eventsEndpoint.toString(),
            "https://host/api/9/events/");
  for (const char* bad :
       {"", "http://k@host/1", "https://host/1", "https://k:secret@host/1", "https://k@host/",
        "https://k@host/1?x=1", "https://k@host/1#f", "https://k@/1", "ftp://k@host/1"}) {
    EXPECT_FALSE(MonitoringDsn::parse(QString::fromLatin1(bad))) << bad;
  }
}

}  // namespace
}  // namespace talvo
