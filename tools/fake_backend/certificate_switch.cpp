/*
 * Swaps the server's certificate per handshake through an OpenSSL callback. install loads the
 * second certificate and key and registers the callback, the control route flips an atomic flag,
 * and the callback reads that flag on each new handshake. The context keeps a raw pointer to the
 * switch, so the switch must outlive the handshakes made from it.
 */
#include "fake_backend/certificate_switch.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>

#include "fake_backend/control_routes.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {
CertificateSwitch::~CertificateSwitch() {
  // Both free functions accept null, so a switch that was never installed is destroyed the same
  // way.
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

bool CertificateSwitch::install(SSL_CTX* context, const std::string& certificateFile,
                                const std::string& keyFile) {
  if (!context) return false;
  if (FILE* f = std::fopen(certificateFile.c_str(), "rb")) {
    certificate_ = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
  }
  if (FILE* f = std::fopen(keyFile.c_str(), "rb")) {
    key_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
  }
  if (!certificate_ || !key_) return false;
  SSL_CTX_set_cert_cb(context, &CertificateSwitch::chooseCertificate, this);
  return true;
}

int CertificateSwitch::chooseCertificate(SSL* ssl, void* self) {
  auto* certificates = static_cast<CertificateSwitch*>(self);
  // Returning 1 without touching the connection leaves the context's own certificate in use;
  // returning 0 below ends the handshake.
  if (!certificates->otherName_) return 1;
  // The certificate goes in before the key, because OpenSSL checks a new key against the
  // certificate already set.
  if (SSL_use_certificate(ssl, certificates->certificate_) != 1) return 0;
  return SSL_use_PrivateKey(ssl, certificates->key_) == 1 ? 1 : 0;
}

Reply handleCertificateControl(const Request& request, CertificateSwitch& certificates) {
  if (!isLoopback(request.remoteAddr)) return forbidden("Control routes are loopback only.");
  if (request.method == "GET")
    return ok("", Json{{"other_name", certificates.presentingOtherName()}});
  if (request.method != "PUT") return failure(405, "Method not allowed.");
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  auto on = body->find("other_name");
  if (on == body->end() || !on->is_boolean())
    return invalidField("other_name", "The other_name field must be true or false.");
  certificates.presentOtherName(on->get<bool>());
  return ok("Switched.", Json{{"other_name", on->get<bool>()}});
}

}  // namespace talvo::fake_backend
