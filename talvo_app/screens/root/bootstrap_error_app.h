#pragma once

#include "bootstrap/bootstrap_result.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace talvo {

class TalvoButton;

// The app shown when the start failed: what went wrong for support, and a retry of the whole
// start. It stands alone: no language files, state holders or route table are needed.
class BootstrapErrorApp final : public QWidget {
  Q_OBJECT

 public:
  // Completes when the start it runs has ended (the root view or a new failure app then
  // replaces this one).
  using Retry = std::function<QCoro::Task<void>()>;
  // Opens an address outside the app; the system's browser by default.
  using OpenExternal = std::function<QCoro::Task<bool>(QUrl)>;

  BootstrapErrorApp(BootstrapFailure failure, Retry retry, OpenExternal openExternal = {},
                    QWidget* parent = nullptr);

  static const QUrl& webView2InstallerUri();

  const BootstrapFailure& failure() const { return failure_; }
  bool retrying() const { return retrying_; }
  TalvoButton* retryButton() const { return retryButton_; }
  TalvoButton* installButton() const { return installButton_; }
  QLabel* supportCode() const { return supportCode_; }

  QCoro::Task<void> _retry();
  QCoro::Task<void> _installWebView2();

 private:
  void setRetrying(bool retrying);

  BootstrapFailure failure_;
  Retry retry_;
  OpenExternal openExternal_;
  bool retrying_ = false;
  QLabel* supportCode_ = nullptr;
  TalvoButton* retryButton_ = nullptr;
  TalvoButton* installButton_ = nullptr;
};

}  // namespace talvo
