#pragma once

#include "platform/geo/geo_types.h"
#include "platform/geo/map_addresses.h"
#include "platform/geo/map_bridge.h"
#include "platform/platform_result.h"
#include "platform/web/broadcast.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace talvo {

class TimerFactory;
class Timer;
class WindowsWebviewController;
struct WindowsMapWebviewMessage;

// Where the map page lives: a secure local scheme with a host that no network resolves.
struct WindowsMapOrigins {
  static QString scheme();         // "talvo-maps"
  static QString host();           // "maps.talvo.invalid"
  static QString trustedOrigin();  // scheme + "://" + host
  static QString pageUri();        // trustedOrigin + "/index.html"
  // Same scheme and host (lower case), no user info, no port; path, query, fragment free.
  static bool hasTrustedOrigin(const QUrl& url);
};

// Serves the map folder under the map origin for one view's profile.
class MapHostMapping {
 public:
  virtual ~MapHostMapping() = default;
  virtual QCoro::Task<void> map(QString folder) = 0;
  virtual QCoro::Task<void> unmap() = 0;
};

class MapSessionOperationException : public std::exception {
 public:
  MapSessionOperationException(QString code, QString message);
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::string text_;
};

class MapSession {
 public:
  virtual ~MapSession() = default;
  virtual Broadcast<MapSessionEvent>& events() = 0;
  virtual QWidget* buildView() = 0;
  // Completes when the page has confirmed the move; fails with MapSessionOperationException.
  virtual SharedTask<void> moveTo(GeoPoint point, double zoom = 18) = 0;
  virtual SharedTask<void> close() = 0;
};
using MapSessionRef = std::shared_ptr<MapSession>;

struct MapSessionTimings {
  std::chrono::milliseconds nativeStep{10000};     // each native step of opening and closing
  std::chrono::milliseconds commandResult{20000};  // a command's result after its script ran
  std::chrono::milliseconds commandScript{10000};  // a command's script to run
};

class WindowsMapSession final : public MapSession,
                                public std::enable_shared_from_this<WindowsMapSession> {
 public:
  using RequestIdSource = std::function<QString()>;

  // Starts the subscriptions on the controller. `timers` must outlive the session.
  static std::shared_ptr<WindowsMapSession> create(
      MapRequest request, QString browserKey, std::shared_ptr<WindowsWebviewController> controller,
      std::shared_ptr<MapHostMapping> hostMapping, TimerFactory& timers,
      RequestIdSource requestIds = {}, MapSessionTimings timings = {});

  Broadcast<MapSessionEvent>& events() override { return events_; }
  QWidget* buildView() override;
  SharedTask<void> moveTo(GeoPoint point, double zoom = 18) override;
  SharedTask<void> close() override;
  // Throws StateError("map_session_closed") once closed.
  void markMapHostMapped();

  bool isReady() const { return ready_; }
  bool isTerminated() const { return terminated_; }
  bool isClosed() const { return closed_; }

  // 16 random bytes as 32 lower-case hexadecimal digits.
  static QString randomRequestId();

  WindowsMapSession(MapRequest request, QString browserKey,
                    std::shared_ptr<WindowsWebviewController> controller,
                    std::shared_ptr<MapHostMapping> hostMapping, TimerFactory& timers,
                    RequestIdSource requestIds, MapSessionTimings timings);
  ~WindowsMapSession() override;

 private:
  struct Pending {
    QString resultType;
    Completer<void> completer;
    std::unique_ptr<Timer> timer;
  };

  void subscribe();
  void checkAddress(const QString& text);
  void checkMessage(const WindowsMapWebviewMessage& message);
  void handle(const Json& value);
  bool settle(const MapBridgeMessage& message);
  void depart();
  void terminate(const QString& code, const QString& message);
  void failPending(const QString& code, const QString& message);
  void addEvent(const MapSessionEvent& event);
  void startInitialisation();
  SharedTask<void> sendCommand(const char* method, const char* operation, const QString& type,
                               const QString& resultType, const Json& payload);
  // Fails the command with "map_<operation>_timeout" when it is still the one pending.
  static std::function<void()> timeoutOf(std::weak_ptr<WindowsMapSession> weak,
                                         const std::shared_ptr<Pending>& pending, QString id,
                                         QString operation);
  static QCoro::Task<void> runScript(std::weak_ptr<WindowsMapSession> weak, QString id,
                                     QString script, QString operation);
  static QCoro::Task<void> initialise(std::shared_ptr<WindowsMapSession> self);
  static QCoro::Task<void> move(std::shared_ptr<WindowsMapSession> self, GeoPoint point,
                                double zoom, int generation);
  static QCoro::Task<void> closeSequence(std::shared_ptr<WindowsMapSession> self);

  MapRequest request_;
  QString browserKey_;
  std::shared_ptr<WindowsWebviewController> controller_;
  std::shared_ptr<MapHostMapping> hostMapping_;
  TimerFactory& timers_;
  RequestIdSource requestIds_;
  MapSessionTimings timings_;
  MapBridgeCodec codec_;
  Broadcast<MapSessionEvent> events_;
  std::vector<Subscription> subscriptions_;
  std::map<QString, std::shared_ptr<Pending>> pending_;
  SharedTask<void> queue_ = SharedTask<void>::completed();
  std::optional<SharedTask<void>> closing_;
  bool hostMapped_ = false;
  bool onTrustedPage_ = false;
  bool initialisationRequested_ = false;
  bool initialising_ = false;
  bool ready_ = false;
  bool terminated_ = false;
  bool closingStarted_ = false;
  bool closed_ = false;
  int generation_ = 0;
};

// The browser key's form: the fixed prefix and 35 characters of [A-Za-z0-9_-].
bool isBrowserKeyForm(const QString& key);

class MapPlatformService {
 public:
  virtual ~MapPlatformService() = default;
  virtual QCoro::Task<PlatformResult<MapSessionRef>> open(MapRequest request) const = 0;
};

class WindowsMapPlatformService final : public MapPlatformService {
 public:
  struct Operations {
    std::function<SharedTask<void>()> prepareEnvironment;
    std::function<QString()> mapFolder;
    std::function<std::shared_ptr<WindowsWebviewController>()> makeController;
    std::function<std::shared_ptr<MapHostMapping>()> makeHostMapping;
    WindowsMapSession::RequestIdSource requestIds;
  };

  // The real environment, controller and host mapping; `timers` the system's when null.
  explicit WindowsMapPlatformService(QString browserKey, TimerFactory* timers = nullptr);
  // The same with the page's tiles and look-ups fetched from `addresses`.
  WindowsMapPlatformService(QString browserKey, MapAddresses addresses,
                            TimerFactory* timers = nullptr);
  WindowsMapPlatformService(QString browserKey, Operations operations, TimerFactory& timers,
                            MapSessionTimings timings = {});

  QCoro::Task<PlatformResult<MapSessionRef>> open(MapRequest request) const override;

 private:
  QString browserKey_;
  Operations operations_;
  TimerFactory* timers_;
  MapSessionTimings timings_;
};

// The host mapping over the web engine's profile: a scheme handler serving files inside
// the map folder and the page's tiles and look-ups from `addresses`, installed once per
// profile (the first mapping's addresses) and removed when its last mapping goes. It lives in
// the web engine module; throws when the module cannot be loaded.
std::shared_ptr<MapHostMapping> createQtMapHostMapping(MapAddresses addresses = {});
// Whether the web engine's profile currently serves the map scheme.
bool isMapHostMappedForTesting();

// The canonical path of the regular file a map address path names inside `folder`, or empty:
// no empty, "." or ".." segment, no symbolic link, nothing outside the folder.
QString resolveMapPageFile(const QString& folder, const QString& urlPath);

}  // namespace talvo
