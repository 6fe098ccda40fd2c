#pragma once

// A map session that the test drives: its events are added by hand, its view is a plain
// widget, and the service opening it records each request.

#include "platform/geo/map_session.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace talvo::testing {

class ScriptedMapSession final : public MapSession {
 public:
  explicit ScriptedMapSession(MapRequest request) : request(std::move(request)) {}
  Broadcast<MapSessionEvent>& events() override { return events_; }
  QWidget* buildView() override {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("scripted-map-view"));
    view->setAutoFillBackground(true);
    QPalette colours = view->palette();
    colours.setColor(QPalette::Window, QColor(0xDD, 0xE8, 0xD8));
    view->setPalette(colours);
    return view;
  }
  SharedTask<void> moveTo(GeoPoint point, double = 18) override {
    moves.push_back(point);
    return SharedTask<void>::completed();
  }
  SharedTask<void> close() override {
    closed = true;
    return holdClose ? closeDone.future() : SharedTask<void>::completed();
  }
  void add(const MapSessionEvent& event) { events_.add(event); }

  MapRequest request;
  std::vector<GeoPoint> moves;
  bool closed = false;
  // When set, close() ends only once `closeDone` completes, as a web map waiting for its page.
  bool holdClose = false;
  Completer<void> closeDone;

 private:
  Broadcast<MapSessionEvent> events_;
};

class ScriptedMapService final : public MapPlatformService {
 public:
  QCoro::Task<PlatformResult<MapSessionRef>> open(MapRequest request) const override {
    auto session = std::make_shared<ScriptedMapSession>(request);
    sessions->push_back(session);
    if (failure) co_return PlatformResult<MapSessionRef>::failure(*failure, QStringLiteral("Scripted."), true);
    co_return PlatformResult<MapSessionRef>::success(session);
  }

  std::shared_ptr<std::vector<std::shared_ptr<ScriptedMapSession>>> sessions =
      std::make_shared<std::vector<std::shared_ptr<ScriptedMapSession>>>();
  std::optional<QString> failure;
};

}  // namespace talvo::testing
