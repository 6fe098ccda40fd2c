#pragma once

#include "platform/platform_result.h"
#include "utils/exceptions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

class QWidget;

namespace talvo {

struct PdfDocumentRequest {
  QString path;  // the local copy to open
};

struct PdfDocumentLoaded {};
struct PdfDocumentFailed {
  QString message;
};
using PdfSessionEvent = std::variant<PdfDocumentLoaded, PdfDocumentFailed>;

// A session operation that failed; text form "PdfSessionException(<code>)".
class PdfSessionException : public Exception {
 public:
  explicit PdfSessionException(QString code);
  const char* typeName() const override { return "PdfSessionException"; }
  const QString& code() const { return code_; }
  QString toString() const override;

 private:
  QString code_;
};

// One opened document. Events go to every listener present when they happen (no replay);
// `onDone` runs once when the session's events end; `onError` when the events fail (a document
// that cannot be shown is the event PdfDocumentFailed, not an error).
class PdfSession {
 public:
  using Listener = std::function<void(const PdfSessionEvent&)>;
  using Done = std::function<void()>;
  using Failed = std::function<void(std::exception_ptr)>;
  virtual ~PdfSession() = default;

  // Returns a handle for `unlisten`.
  virtual int listen(Listener onEvent, Done onDone = {}, Failed onError = {}) = 0;
  virtual void unlisten(int handle) = 0;
  // The widget that shows the document, asked for once per session; the caller owns it.
  virtual QWidget* buildView(QWidget* parent) = 0;
  virtual QCoro::Task<QString> exportXfdf() = 0;
  virtual QCoro::Task<void> commitActiveTool() = 0;
  // Releases the document; every call awaits the same close.
  virtual QCoro::Task<void> close() = 0;
};

class PdfPlatformService {
 public:
  virtual ~PdfPlatformService() = default;
  virtual QCoro::Task<PlatformResult<std::shared_ptr<PdfSession>>> open(
      PdfDocumentRequest request) const = 0;
};

// This system's service: no platform PDF reader is offered, so every opening fails with
// "pdf_unsupported" (not retryable).
class UnsupportedPdfPlatformService : public PdfPlatformService {
 public:
  static std::shared_ptr<const UnsupportedPdfPlatformService> instance();
  QCoro::Task<PlatformResult<std::shared_ptr<PdfSession>>> open(
      PdfDocumentRequest request) const override;
};

// A session over Qt PDF's paged view, without annotation support: export and commit fail with
// "pdf_annotations_unsupported". The document loads once its view exists.
std::shared_ptr<PdfSession> createQtPdfSession(PdfDocumentRequest request);

}  // namespace talvo
