#pragma once

// The checkout page: the order for review (delivery address, cash on delivery, the books and
// the total) and its placement with the server. An order needs a delivery address; without
// one the main button opens the address picker.

#include "screens/map_screen/address_cubit.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace talvo {

class ViewMapWidget;

// True when the state has a location and an address text that is not blank.
bool checkoutHasAddress(const AddressState& state);

class PaymentScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PaymentScreen(QWidget* parent = nullptr);
  ~PaymentScreen() override;

  bool submitting() const { return submitting_; }
  bool choosingAddress() const { return choosingAddress_; }
  const QString& errorKey() const { return errorKey_; }

  QCoro::Task<void> _submit();
  QCoro::Task<void> _chooseAddress();

 private:
  void rebuild();
  void _setSubmitting(bool submitting);

  bool submitting_ = false;
  bool choosingAddress_ = false;
  QString errorKey_;
  QWidget* content_ = nullptr;
  QPointer<ViewMapWidget> preview_;
  Subscription cart_;
  Subscription address_;
  Mounted mounted_;
};

}  // namespace talvo
