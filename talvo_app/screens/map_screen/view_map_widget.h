#pragma once

// A small read-only map of the point an address holder keeps. It follows the holder: a new
// point or address text reopens the map there; the area or the city alone do not.

#include "platform/geo/map_session.h"
#include "screens/map_screen/address_cubit.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace talvo {

// The location pin drawn over a map's centre; it lets input pass through.
QWidget* makeMapPin(int size, QWidget* parent);

// Cancels the event subscription and closes the session together; errors of either are
// ignored, and it completes when both have ended.
QCoro::Task<void> closePreviewSession(Subscription subscription, MapSessionRef session);

class ViewMapWidget : public QWidget {
  Q_OBJECT

 public:
  ViewMapWidget(bool flag, AddressCubit& holder, QWidget* parent = nullptr);
  ~ViewMapWidget() override;

  const MapSessionRef& session() const { return session_; }
  const std::optional<QString>& error() const { return error_; }
  bool showsMap() const { return session_ && !error_ && view_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> _openMap();
  void _onMapEvent(const MapSessionEvent& event, int generation, const MapSession* session);
  void _onAddressChanged(const AddressState& state);
  void rebuild();

  AddressCubit& holder_;
  MapSessionRef session_;
  Subscription events_;
  Subscription holderChanges_;
  std::optional<GeoPoint> point_;
  QString address_;
  std::optional<QString> error_;
  int generation_ = 0;
  QWidget* view_ = nullptr;
  QWidget* pin_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
