#pragma once

// The delivery address holder: one app-wide instance for the checkout, and one per address
// form for its own preview.

#include "platform/geo/geo_types.h"
#include "utils/cubit.h"

#include <QString>

#include <optional>
#include <variant>

namespace talvo {

struct InitalAddressState {
  bool operator==(const InitalAddressState&) const = default;
};
struct AddressUpdated {
  GeoPoint location;
  QString address;
  QString area;
  QString city;
  bool operator==(const AddressUpdated&) const = default;
};
using AddressState = std::variant<InitalAddressState, AddressUpdated>;

class AddressCubit : public Cubit<AddressState, AlwaysNew> {
 public:
  AddressCubit();
  void updateAddress(GeoPoint location, QString area, QString city, QString address);
};

// The app-wide holder, created on first use; tests put a fresh one back with the reset.
AddressCubit& appAddressCubit();
void resetAppAddressCubitForTesting();

// The location of a state, none for the initial one.
std::optional<GeoPoint> addressLocation(const AddressState& state);

}  // namespace talvo
