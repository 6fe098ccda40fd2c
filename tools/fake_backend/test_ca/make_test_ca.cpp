// Issues the build's test CA and a server certificate for 127.0.0.1 and localhost:
//   make_test_ca OUT_DIR  ->  OUT_DIR/ca.pem, OUT_DIR/server.pem, OUT_DIR/server.key (0600)
// and OUT_DIR/other-name.pem, other-name.key: a certificate for another host name.
// The CA's private key is never written, so nothing else can be signed with it.
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Ten years of 365 days, counted from the moment of issue, for the CA and the server certificates
// alike.
constexpr long kValidityDays = 3650;

// Exits with status 1 and does not return, so callers need no error path; whatever they still hold
// goes with the process.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_test_ca: %s\n", what.c_str());
  std::exit(1);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("cannot generate an EC P-256 key");
  return key;
}

// The "hash" key identifier is computed from the public key already in `cert`, and "keyid" is
// copied from `issuer`, so both must be filled in before the call. For a self-signed certificate
// the two are the same object.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) fail(std::string("cannot add extension ") + value);
  X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const char* commonName) {
  X509* cert = X509_new();
  if (!cert) fail("out of memory");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  BIGNUM* serial = BN_new();
  // 63 bits keep the number positive and within 8 bytes; being random, serials of certificates
  // from one CA do not in practice repeat.
  if (!serial || !BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)))
    fail("cannot make a serial number");
  BN_free(serial);
  // Valid from an hour ago, so a client whose clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_time_adj_ex(X509_getm_notAfter(cert), kValidityDays, 0, nullptr);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Talvo test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

void writeCertificate(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || !PEM_write_X509(f, cert)) fail("cannot write " + path);
  std::fclose(f);
}

// Writes the key beside its target and renames it into place, so `path` holds either its former
// content or a complete key.
void writeKey(const std::string& path, EVP_PKEY* key) {
  std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  // O_EXCL refuses a file that already exists under this name, so the key goes only into one
  // created here with mode 0600.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  // The umask can clear bits of the mode given to open(); fchmod sets exactly 0600.
  if (fd < 0 || ::fchmod(fd, 0600) != 0) fail("cannot create " + temp);
  FILE* f = ::fdopen(fd, "wb");
  // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
  if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr))
    fail("cannot write " + temp);
  // Flushes the data and closes `fd` too, before the rename makes the file visible.
  std::fclose(f);
  if (std::rename(temp.c_str(), path.c_str()) != 0) fail("cannot rename " + temp);
}

}  // namespace

// Issues one certificate with a new key of its own. `ca` must already carry its subject key
// identifier; `ca` and `caKey` stay the caller's.
void issueServer(const std::string& stem, const char* commonName, const char* altNames, X509* ca,
                 EVP_PKEY* caKey) {
  EVP_PKEY* key = newKey();
  X509* cert = newCertificate(key, commonName);
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  addExtension(cert, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, ca, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, ca, NID_ext_key_usage, "serverAuth");
  addExtension(cert, ca, NID_subject_alt_name, altNames);
  addExtension(cert, ca, NID_subject_key_identifier, "hash");
  addExtension(cert, ca, NID_authority_key_identifier, "keyid:always");
  // The signature covers the names and extensions, so it comes after all of them.
  if (!X509_sign(cert, caKey, EVP_sha256())) fail("cannot sign " + stem + ".pem");
  writeKey(stem + ".key", key);
  writeCertificate(stem + ".pem", cert);
  X509_free(cert);
  EVP_PKEY_free(key);
}

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: make_test_ca OUT_DIR");
  std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0755);

  EVP_PKEY* caKey = newKey();
  X509* ca = newCertificate(caKey, "Talvo Test CA");
  // Issuer equal to subject makes this a self-signed root.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  // With pathlen:0 the CA may sign server certificates but no further CA beneath it.
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  if (!X509_sign(ca, caKey, EVP_sha256())) fail("cannot sign the CA");

  // The server's own certificate, and one of the same CA for a host the server is not, so
  // that clients can be shown a trusted certificate that names someone else.
  issueServer(dir + "/server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost,DNS:files.talvo.test",
              ca, caKey);
  issueServer(dir + "/other-name", "other-host.talvo.test", "DNS:other-host.talvo.test", ca,
              caKey);
  writeCertificate(dir + "/ca.pem", ca);

  X509_free(ca);
  EVP_PKEY_free(caKey);
  return 0;
}
