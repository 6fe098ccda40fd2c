/*
 * Shows the payment gateway in a web page and turns the addresses it visits into one payment
 * outcome. The web page reports each address to the watch, which compares it with three return
 * addresses built on the backend's origin and, on the first match, changes the state of the
 * payment cubit. The cubit is held by reference, so it must outlive the widget.
 */
#include "screens/payment_screen/fawaterak_payment.h"

#include "api/api.h"
#include "api/http_manager.h"
#include "design_system/talvo_form_text.h"
#include "platform/web/page/web_page.h"
#include "platform/web/web_navigation_policy.h"
#include "state/commerce_cubits.h"

#include <QVBoxLayout>

namespace talvo {
namespace {

QUrl originOrApi(const QString& origin) {
  return QUrl(origin.isEmpty() ? Api::httpManager().origin() : origin);
}

// Keeps scheme, host and port and drops path, query and user details. A missing port stays missing
// (-1).
QUrl originOf(const QUrl& address) {
  QUrl origin;
  origin.setScheme(address.scheme());
  origin.setHost(address.host());
  origin.setPort(address.port());
  return origin;
}

}  // namespace

int _effectivePort(const QUrl& address) { return address.port() != -1 ? address.port() : 443; }

bool _matchesCallback(const QUrl& address, const QUrl& returnAddress) {
  return address.scheme().compare(returnAddress.scheme(), Qt::CaseInsensitive) == 0 &&
         address.host().compare(returnAddress.host(), Qt::CaseInsensitive) == 0 &&
         _effectivePort(address) == _effectivePort(returnAddress) &&
         WebNavigationPolicy::isPathPrefix(returnAddress, address);
}

GatewayReturnWatch::GatewayReturnWatch(QUrl origin, PaymentCubit& payments,
                                       QVariant paymentReference)
    : origin_(std::move(origin)), payments_(payments), reference_(std::move(paymentReference)) {}

QUrl GatewayReturnWatch::_successCallback() const {
  // The path starts with a slash, so it replaces whatever path the origin carries.
  return origin_.resolved(QUrl(QStringLiteral("/payments/fawaterak/success")));
}
QUrl GatewayReturnWatch::_failCallback() const {
  return origin_.resolved(QUrl(QStringLiteral("/payments/fawaterak/fail")));
}
QUrl GatewayReturnWatch::_pendingCallback() const {
  return origin_.resolved(QUrl(QStringLiteral("/payments/fawaterak/pending")));
}

void GatewayReturnWatch::_handleNavigationStateChange(const QString& address) {
  // Later addresses are ignored, so a redirect or reload after the first match cannot change the
  // outcome.
  if (handled_) return;
  const QUrl url(address, QUrl::StrictMode);
  // Texts that do not parse strictly, or lack a scheme or host, are skipped without using up the
  // one report.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return;
  if (_matchesCallback(url, _successCallback())) {
    handled_ = true;
    payments_.change(PaymentChangeState{PaymentStateEnum::success, reference_});
  } else if (_matchesCallback(url, _failCallback()) || _matchesCallback(url, _pendingCallback())) {
    handled_ = true;
    payments_.change(PaymentChangeState{PaymentStateEnum::fail, QVariant()});
  }
}

FawaterakPayment::FawaterakPayment(QString gatewayUrl, PaymentCubit& payments, QString origin,
                                   std::shared_ptr<WebContentPlatformService> service,
                                   QWidget* parent)
    : QWidget(parent), payments_(payments), watch_(originOrApi(origin), payments) {
  setObjectName(QStringLiteral("fawaterak-payment"));
  WebViewModel model;
  model.url = gatewayUrl;
  model.kind = WebFlowKind::payment;
  // Two origins are allowed: the backend's, for the return pages, and that of the gateway's first
  // page.
  model.allowedOrigins = {watch_.origin(), originOf(QUrl(gatewayUrl))};
  model.title = talvoUiText(QStringLiteral("gateway_return_title"));
  web_ = new Web(std::move(model), std::move(service), this);
  web_->setAddressCallback(
      [this](const QString& address) { watch_._handleNavigationStateChange(address); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(web_);
}

}  // namespace talvo
