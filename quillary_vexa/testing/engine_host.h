#pragma once

#include "controller/native_command.h"

#include "vexa/encodable_value.h"

#include <QByteArray>
#include <QSizeF>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTemporaryDir;

namespace vexa {
class AppMessenger;
class AppMethodChannel;
class VexaEngine;
}  // namespace vexa

namespace quillary_vexa::testing {

// The reader engine as the app's process holds it: a real engine with libquillary_plugin.so
// loaded and registered the way the runner registers it, its recovery folders under a private
// XDG_DATA_HOME, and the reader code talking to it through the engine's app messenger.
// Construct and use on the GUI thread of a running QGuiApplication.
class QuillaryEngineHost {
 public:
  QuillaryEngineHost();
  // Over a data folder of the caller's, kept after the host ends (a device's restarts).
  explicit QuillaryEngineHost(const std::string& dataHome);
  ~QuillaryEngineHost();
  QuillaryEngineHost(const QuillaryEngineHost&) = delete;
  QuillaryEngineHost& operator=(const QuillaryEngineHost&) = delete;

  vexa::AppMessenger* messenger();
  // The recovery root the engine writes under.
  std::string dataHome() const;

  // A new editor ("create" on "quillary/windows"); its channel answers the engine's "state"
  // calls and keeps the last state.
  int64_t createEditor(const std::string& applicationId = "io.talvo.host");
  void destroyEditor(int64_t editor);
  // The editor's command function, over the app codec like the reader view's.
  QuillaryNativeCommand command(int64_t editor);
  // Calls and waits (the event loop spins); an error reply throws like the reader's calls do.
  vexa::EncodableValue call(int64_t editor, const std::string& method,
                            vexa::EncodableValue argument = {},
                            std::chrono::milliseconds limit = std::chrono::seconds(60));
  std::optional<vexa::EncodableValue> lastState(int64_t editor) const;

  // "open" arguments for a book of the given PDF bytes.
  static vexa::EncodableValue openArguments(const QByteArray& pdf, const std::string& documentId,
                                            const std::string& memberId = "member-1");

  // A PDF of `pages` pages of `size` points, each with a filled box, written with QPdfWriter.
  static QByteArray makePdf(int pages, QSizeF size = QSizeF(612, 792));

 private:
  struct Editor;
  void start(const std::string& dataHome);

  std::unique_ptr<QTemporaryDir> dataDir_;
  std::string dataHome_;
  std::optional<std::string> previousDataHome_;
  std::unique_ptr<vexa::VexaEngine> engine_;
  std::map<int64_t, std::shared_ptr<Editor>> editors_;
};

}  // namespace quillary_vexa::testing
