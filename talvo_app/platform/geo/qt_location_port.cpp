/*
 * Answers the location service's questions from a Qt position source. The source is made on first
 * need and then shared by all calls; a null source means location is disabled. currentPosition
 * turns the source's signals into one awaited result, and an access error seen there is remembered
 * in accessDenied_ for later permission answers.
 */
#include "platform/geo/location_service.h"

#include "utils/shared_task.h"

#include <QGeoPositionInfoSource>
#include <QPointer>

namespace talvo {

namespace {

class QtLocationPort final : public LocationPort {
 public:
  explicit QtLocationPort(PositionSourceFactory factory) : factory_(std::move(factory)) {}
  // The port owns the source. Deleting it also deletes the context objects below it, and with them
  // the connections whose lambda uses this.
  ~QtLocationPort() override { delete source_; }

  QCoro::Task<bool> isServiceEnabled() override { co_return source() != nullptr; }

  QCoro::Task<LocationPluginPermission> checkPermission() override {
    co_return permission();
  }

  // Nothing to ask on this desktop: the answer is what the source allows now.
  QCoro::Task<LocationPluginPermission> requestPermission() override {
    co_return permission();
  }

  // Asks for a single update and waits for the first signal, a position or an error, to decide the
  // outcome.
  QCoro::Task<LocationFix> currentPosition(std::chrono::milliseconds timeLimit) override {
    QGeoPositionInfoSource* found = source();
    if (!found) throw LocationPortException(LocationPortException::Kind::serviceDisabled);
    Completer<LocationFix> outcome;
    QPointer<QGeoPositionInfoSource> guard(found);
    // One context per request: deleting it cuts both connections of this request and leaves those
    // of others. As a child of the source it cannot outlive it.
    auto* context = new QObject(found);
    QObject::connect(found, &QGeoPositionInfoSource::positionUpdated, context,
                     [outcome, context](const QGeoPositionInfo& info) mutable {
                       // deleteLater takes effect in the event loop, so another signal may still
                       // arrive before that; the outcome can be completed only once.
                       if (outcome.isCompleted()) return;
                       context->deleteLater();
                       if (!info.isValid()) {
                         outcome.completeError(std::make_exception_ptr(
                             LocationPortException(LocationPortException::Kind::other)));
                         return;
                       }
                       outcome.complete(LocationFix{info.coordinate().latitude(),
                                                    info.coordinate().longitude()});
                     });
    QObject::connect(found, &QGeoPositionInfoSource::errorOccurred, context,
                     [this, outcome, context](QGeoPositionInfoSource::Error error) mutable {
                       if (outcome.isCompleted()) return;
                       context->deleteLater();
                       // The exception for an access error has kind other; the denial shows in the
                       // next permission answer.
                       if (error == QGeoPositionInfoSource::AccessError) accessDenied_ = true;
                       auto kind = LocationPortException::Kind::other;
                       if (error == QGeoPositionInfoSource::UpdateTimeoutError) {
                         kind = LocationPortException::Kind::timeout;
                       } else if (error == QGeoPositionInfoSource::ClosedError) {
                         kind = LocationPortException::Kind::serviceDisabled;
                       }
                       outcome.completeError(std::make_exception_ptr(LocationPortException(kind)));
                     });
    found->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // Comes after the connections, so an answer given during the call is not lost.
    found->requestUpdate(static_cast<int>(timeLimit.count()));
    co_return co_await outcome.future();
  }

  QCoro::Task<void> openAppSettings() override { co_return; }
  QCoro::Task<void> openLocationSettings() override { co_return; }

 private:
  QGeoPositionInfoSource* source() {
    // made_ and not the pointer is tested, so a null result is remembered and the factory is not
    // called again.
    if (!made_) {
      made_ = true;
      source_ = factory_ ? factory_() : QGeoPositionInfoSource::createDefaultSource(nullptr);
    }
    return source_;
  }

  // Without a source the answer is still whileInUse; that location is unavailable is told by
  // isServiceEnabled. A denial is final for this port, since accessDenied_ is not cleared.
  LocationPluginPermission permission() {
    QGeoPositionInfoSource* found = source();
    if (accessDenied_ || (found && found->error() == QGeoPositionInfoSource::AccessError)) {
      accessDenied_ = true;
      return LocationPluginPermission::deniedForever;
    }
    return LocationPluginPermission::whileInUse;
  }

  PositionSourceFactory factory_;
  QGeoPositionInfoSource* source_ = nullptr;
  bool made_ = false;
  bool accessDenied_ = false;
};

}  // namespace

std::shared_ptr<LocationPort> createQtLocationPort(PositionSourceFactory factory) {
  return std::make_shared<QtLocationPort>(std::move(factory));
}

// The closure keeps copies of the name and parameters. The source is created without a parent
// because the port that receives it deletes it.
PositionSourceFactory positionSourceOfPlugin(QString plugin, QVariantMap parameters) {
  return [plugin, parameters]() -> QGeoPositionInfoSource* {
    return QGeoPositionInfoSource::createSource(plugin, parameters, nullptr);
  };
}

}  // namespace talvo
