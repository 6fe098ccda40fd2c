#pragma once

// The payment gateway's page: the gateway's pages in the in-app web page, watching every
// address it reaches. The first of the backend's three return pages it reaches records the
// outcome once in the payment state holder; a pending payment counts as failed. An address
// is no proof of payment: nothing here confirms an order.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace talvo {

class PaymentCubit;
class Web;
class WebContentPlatformService;

// The address's explicit port, else 443 whatever its scheme.
int _effectivePort(const QUrl& address);
// Scheme and host equal ignoring case, equal effective ports, and the return address's path
// segments (dot segments resolved) leading the address's, with case.
bool _matchesCallback(const QUrl& address, const QUrl& returnAddress);

// The return matching without the page, for the page and its tests.
class GatewayReturnWatch {
 public:
  GatewayReturnWatch(QUrl origin, PaymentCubit& payments, QVariant paymentReference = {});

  const QUrl& origin() const { return origin_; }
  QUrl _successCallback() const;
  QUrl _failCallback() const;
  QUrl _pendingCallback() const;

  // Called with the text of every new address; emits at most once.
  void _handleNavigationStateChange(const QString& address);
  bool handled() const { return handled_; }

 private:
  QUrl origin_;
  PaymentCubit& payments_;
  QVariant reference_;
  bool handled_ = false;
};

class FawaterakPayment final : public QWidget {
  Q_OBJECT

 public:
  // `origin` is the backend origin the return pages live on (the app's API origin when
  // empty); `gatewayUrl` is the first page shown; `service` null: the capabilities record's
  // web content service.
  FawaterakPayment(QString gatewayUrl, PaymentCubit& payments, QString origin = {},
                   std::shared_ptr<WebContentPlatformService> service = nullptr,
                   QWidget* parent = nullptr);

  PaymentCubit& _paymentCubit() const { return payments_; }
  const GatewayReturnWatch& watch() const { return watch_; }
  Web* web() const { return web_; }

 private:
  PaymentCubit& payments_;
  GatewayReturnWatch watch_;
  Web* web_ = nullptr;
};

}  // namespace talvo
