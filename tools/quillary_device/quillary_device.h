#pragma once

// One device of the sync tests: a process of its own with its own data and config folders,
// the real reader engine, and the reader repository against the fake backend. It reads one
// command per line and answers each with one JSON line (see the notes of this folder).

#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace talvo {
class QuillaryRepository;
struct QuillaryRemoteDocument;
}  // namespace talvo

namespace quillary_vexa {
class QuillaryController;
class QuillaryControllerObjects;
struct QuillaryObjectRef;
namespace testing {
class QuillaryEngineHost;
}
}  // namespace quillary_vexa

namespace quillary_device {

struct DeviceSettings {
  QString dataDir;    // the engine's recovery storage and the app's files
  QString configDir;  // the app's preferences
  QString origin;     // "https://127.0.0.1:PORT" of the backend
  QString caFile;     // the backend's CA certificate
  QString memberId;
  QString token;
  int bookId = 0;

  // From "--data DIR --config DIR --origin URL --ca FILE --member ID --token TEXT --book ID"; nothing when
  // one is missing or malformed.
  static std::optional<DeviceSettings> fromArguments(const QStringList& arguments);
};

class QuillaryDevice {
 public:
  // A command: the words after its name -> the reply's members besides "command" and "ok".
  // Failures are thrown; `run` turns them into {"ok": false, "error": "<type>: <message>"}.
  using Command = std::function<QCoro::Task<talvo::Json>(QuillaryDevice& device, QStringList words)>;

  explicit QuillaryDevice(DeviceSettings settings);
  ~QuillaryDevice();
  QuillaryDevice(const QuillaryDevice&) = delete;
  QuillaryDevice& operator=(const QuillaryDevice&) = delete;

  // One command line -> its reply line's JSON.
  QCoro::Task<talvo::Json> run(QString line);
  // Adds or replaces a command (further sync modes build on the ones here).
  void addCommand(const QString& name, Command command);
  bool quitRequested() const { return quit_; }

  // What commands work with; the document parts are empty before "open".
  const DeviceSettings& settings() const { return settings_; }
  quillary_vexa::testing::QuillaryEngineHost& host() { return *host_; }
  talvo::QuillaryRepository& repository() { return *repository_; }
  const talvo::QuillaryRemoteDocument& document() const;
  const QByteArray& source() const { return source_; }
  quillary_vexa::QuillaryController& controller();
  std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects() const { return objects_; }
  // What "open" does: manifest, verified source, editor, object store when the document keeps
  // objects, and the document opened; answers the reply's members.
  QCoro::Task<talvo::Json> openDocument();
  // The checkpoint's root; talvo::StateError when the document keeps no objects.
  QCoro::Task<quillary_vexa::QuillaryObjectRef> checkpointRoot();
  // Extension state kept by commands across calls (for example a sync coordinator).
  std::shared_ptr<void>& slot(const std::string& name) { return slots_[name]; }

 private:
  static QCoro::Task<talvo::Json> open(QuillaryDevice& device, QStringList words);
  static QCoro::Task<talvo::Json> stroke(QuillaryDevice& device, QStringList words);
  static QCoro::Task<talvo::Json> checkpoint(QuillaryDevice& device, QStringList words);
  static QCoro::Task<talvo::Json> close(QuillaryDevice& device, QStringList words);
  static QCoro::Task<talvo::Json> quit(QuillaryDevice& device, QStringList words);

  DeviceSettings settings_;
  std::unique_ptr<quillary_vexa::testing::QuillaryEngineHost> host_;
  std::unique_ptr<talvo::QuillaryRepository> repository_;
  std::unique_ptr<talvo::QuillaryRemoteDocument> document_;
  QByteArray source_;
  std::unique_ptr<quillary_vexa::QuillaryController> controller_;
  std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects_;
  std::map<QString, Command> commands_;
  std::map<std::string, std::shared_ptr<void>> slots_;
  bool quit_ = false;
};

}  // namespace quillary_device
