#pragma once

// The delivery address form for a point chosen on the map: street and building,
// neighbourhood, city and apartment details. Saving stores the address in the given holder
// and closes the page with true; "change pin" closes it with false and stores nothing.

#include "platform/geo/geo_types.h"
#include "screens/map_screen/address_cubit.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace talvo {

class TalvoButton;

// The address text saved for a street and details: the non-blank ones, trimmed, joined by ", ".
QString joinAddressText(const QString& street, const QString& details);

class AddAddress : public QWidget {
  Q_OBJECT

 public:
  AddAddress(GeoPoint point, ResolvedAddress resolved, AddressCubit& addresses,
             QWidget* parent = nullptr);
  ~AddAddress() override;

  struct Field {
    QLineEdit* edit = nullptr;
    QLabel* error = nullptr;
    bool required = false;
  };
  const Field& street() const { return fields_[0]; }
  const Field& area() const { return fields_[1]; }
  const Field& city() const { return fields_[2]; }
  const Field& details() const { return fields_[3]; }
  bool saving() const { return saving_; }
  AddressCubit& preview() { return preview_; }

  void _save();

 private:
  bool validate();

  GeoPoint point_;
  AddressCubit& addresses_;
  AddressCubit preview_;
  Field fields_[4];
  TalvoButton* save_ = nullptr;
  bool saving_ = false;
};

}  // namespace talvo
