#pragma once

// The map location picker: an interactive map under a fixed centre pin, opened on the saved
// delivery point (or a default point in Cairo). The map reports the point and its resolved
// address; confirming leads to the address form, and a saved form closes the picker too.

#include "platform/geo/map_session.h"
#include "screens/map_screen/address_cubit.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace talvo {

class TalvoButton;
class LocationPlatformService;

enum class AddAddressType { OTHER };

class UserLocation : public QWidget {
  Q_OBJECT

 public:
  UserLocation(bool flag, AddAddressType kind, QWidget* parent = nullptr);
  ~UserLocation() override;

  static GeoPoint cairoFallback() { return GeoPoint(30.033333, 31.233334); }

  bool loading() const { return loading_; }
  bool mapReady() const { return mapReady_; }
  const std::optional<QString>& mapError() const { return mapError_; }
  const std::optional<GeoPoint>& selectedPoint() const { return selectedPoint_; }
  const std::optional<ResolvedAddress>& resolvedAddress() const { return resolvedAddress_; }
  bool addressUnresolved() const { return addressUnresolved_; }
  const std::optional<LocationPermissionState>& permissionNotice() const { return permissionNotice_; }
  bool openingDetails() const { return openingDetails_; }
  const MapSessionRef& session() const { return session_; }
  bool canConfirm() const { return resolvedAddress_.has_value() && !openingDetails_; }

  QCoro::Task<void> _openMap();
  QCoro::Task<void> _useCurrentLocation();
  QCoro::Task<void> _openLocationSettings();
  QCoro::Task<void> _confirmSelection();

 private:
  void _onMapEvent(const MapSessionEvent& event, int generation, const MapSession* session);
  void _showLocationFailure(const QString& key);
  void rebuild();

  MapSessionRef session_;
  Subscription events_;
  int generation_ = 0;
  bool loading_ = true;
  bool mapReady_ = false;
  std::optional<QString> mapError_;
  std::optional<GeoPoint> selectedPoint_;
  std::optional<ResolvedAddress> resolvedAddress_;
  bool addressUnresolved_ = false;
  std::optional<LocationPermissionState> permissionNotice_;
  bool locating_ = false;
  bool openingSettings_ = false;
  bool openingDetails_ = false;

  QStackedLayout* mapStack_ = nullptr;
  QWidget* errorPanel_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* view_ = nullptr;
  QWidget* pin_ = nullptr;
  QLabel* selected_ = nullptr;
  TalvoButton* settings_ = nullptr;
  TalvoButton* useLocation_ = nullptr;
  TalvoButton* confirm_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
