#pragma once

#include <atomic>
#include <string>

#include "fake_backend/http_types.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_st SSL;

namespace talvo::fake_backend {

// Lets the server present, from the next handshake on, a certificate of the same CA that names
// another host, so that clients show they check the name and not only the issuer.
class CertificateSwitch {
 public:
  CertificateSwitch() = default;
  ~CertificateSwitch();
  CertificateSwitch(const CertificateSwitch&) = delete;
  CertificateSwitch& operator=(const CertificateSwitch&) = delete;

  // Loads the other-name certificate and hooks the context's handshakes; false when the files
  // cannot be read.
  bool install(SSL_CTX* context, const std::string& certificateFile, const std::string& keyFile);
  void presentOtherName(bool on) { otherName_ = on; }
  bool presentingOtherName() const { return otherName_; }

 private:
  static int chooseCertificate(SSL* ssl, void* self);

  std::atomic<bool> otherName_{false};
  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
};

inline constexpr const char* kCertificateControlPath = "/__control/certificate";

// PUT {"other_name": bool} switches the certificate; GET answers the current choice.
// Loop-back only, like the other control routes.
Reply handleCertificateControl(const Request& request, CertificateSwitch& certificates);

}  // namespace talvo::fake_backend
