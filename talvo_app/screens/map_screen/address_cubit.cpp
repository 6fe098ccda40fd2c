/*
 * Keeps the current address as a two-way state, and one lazily made instance for the whole app.
 */
#include "screens/map_screen/address_cubit.h"

#include <memory>

namespace talvo {
namespace {

std::unique_ptr<AddressCubit>& appSlot() {
  static std::unique_ptr<AddressCubit> slot;
  return slot;
}

}  // namespace

AddressCubit::AddressCubit() : Cubit(InitalAddressState{}, QStringLiteral("AddressCubit")) {}

// Parameters run area, city, address but the struct runs address, area, city; a mix-up would still
// compile.
void AddressCubit::updateAddress(GeoPoint location, QString area, QString city, QString address) {
  emitState(AddressUpdated{location, std::move(address), std::move(area), std::move(city)});
}

AddressCubit& appAddressCubit() {
  auto& slot = appSlot();
  if (!slot) slot = std::make_unique<AddressCubit>();
  return *slot;
}

// References obtained earlier from appAddressCubit() dangle after this.
void resetAppAddressCubitForTesting() { appSlot().reset(); }

std::optional<GeoPoint> addressLocation(const AddressState& state) {
  if (const auto* updated = std::get_if<AddressUpdated>(&state)) return updated->location;
  return std::nullopt;
}

}  // namespace talvo
