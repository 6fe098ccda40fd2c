#pragma once

#include "helper/pdf_remote_policy.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

namespace talvo {

// Where the basic viewer's PDF comes from: a URL to download or a file path to copy.
struct PdfSource {
  enum class Kind { Remote, Local };
  Kind kind = Kind::Remote;
  QString text;

  static PdfSource remote(QString url) { return {Kind::Remote, std::move(url)}; }
  static PdfSource local(QString path) { return {Kind::Local, std::move(path)}; }
};

class SecurePdfStorageService {
 public:
  virtual ~SecurePdfStorageService() = default;
  // A private, checked copy of the source; the caller becomes one holder of it.
  virtual QCoro::Task<QString> copyToSecureStorage(QString documentId, PdfSource source) = 0;
  // Gives up one hold; the copy is deleted with its last holder.
  virtual QCoro::Task<void> deleteSecurePdf(QString path) = 0;
};

struct SecurePdfStorageSettings {
  std::function<QCoro::Task<QString>()> applicationSupportFolder;
  // Folders a local source may come from; "local_pdfs" in the application-support folder when
  // empty (never created here).
  std::function<QCoro::Task<QStringList>()> approvedLocalRoots;
  // Fills the partial file from the URI and answers the final URI after redirects.
  std::function<QCoro::Task<QUrl>(QUrl uri, QString partialPath)> downloader;
  std::function<void(const QUrl&)> validateRemoteUri;
  std::function<void(const QString&)> deleteCacheFile;
};

// Private copies of viewed PDFs in "secure_pdfs" under the application-support folder, named
// by a hash of document id and source. Copies are shared by holders counted per file; all
// work on one file runs in call order. Links are refused at every step and every path is
// checked to stay inside its folder.
class SecurePdfStorage : public SecurePdfStorageService {
 public:
  explicit SecurePdfStorage(SecurePdfStorageSettings settings);
  ~SecurePdfStorage() override;

  // The process-wide instance every viewer uses, so holders are counted across viewers.
  static SecurePdfStorage& production();

  QCoro::Task<QString> copyToSecureStorage(QString documentId, PdfSource source) override;
  QCoro::Task<void> deleteSecurePdf(QString path) override;

  // Number of paths with holders or queued work (for tests of the lease table).
  std::size_t leaseCount() const { return leases_.size(); }

 private:
  struct LeaseState;
  using Operation = std::function<QCoro::Task<QString>(LeaseState&)>;

  QCoro::Task<QString> resolveCacheFolder();
  QCoro::Task<QString> serializeDestination(QString path, Operation operation);
  QCoro::Task<QString> copy(QString destination, QString cacheFolder, PdfSource source);
  QCoro::Task<void> fillPartial(QString partial, PdfSource source);
  QCoro::Task<QString> validatedLocalSource(QString path);

  SecurePdfStorageSettings settings_;
  std::map<QString, std::shared_ptr<LeaseState>> leases_;
};

}  // namespace talvo
