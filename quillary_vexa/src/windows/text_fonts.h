#pragma once

#include "controller/native_command.h"
#include "utils/shared_task.h"
#include "windows/rich_text.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quillary_vexa {

// What a run asks of the fonts: it keys font requests and resolved fonts.
struct WindowsFaceKey {
  bool bold = false;
  QString face;
  QString family;
  bool italic = false;

  static WindowsFaceKey of(const WindowsTextRun& run);
  bool operator<(const WindowsFaceKey& other) const;
  bool operator==(const WindowsFaceKey& other) const;
};

struct WindowsResolvedTextFont {
  QString family;  // the private family to lay out with
  int unitsPerEm = 0;
  int ascent = 0;
  int descent = 0;
  int lineGap = 0;
  // Checked and kept; the toolkit here has no variation API, so a variable font lays out in
  // its default instance.
  std::vector<std::pair<QString, double>> variations;
};

using WindowsResolvedFonts = std::map<WindowsFaceKey, WindowsResolvedTextFont>;
using WindowsResolvedFontsPtr = std::shared_ptr<const WindowsResolvedFonts>;

// The process-wide registry of private font files, by digest. Registrations are never undone.
class WindowsFontStore {
 public:
  // Registers `bytes` under `family` and returns once the toolkit can use it; throws on failure.
  using Loader = std::function<void(const QString& family, const QByteArray& bytes)>;

  static constexpr int kMaxFiles = 128;
  static constexpr int64_t kMaxBytes = 67108864;

  explicit WindowsFontStore(Loader loader = {});
  WindowsFontStore(const WindowsFontStore&) = delete;
  WindowsFontStore& operator=(const WindowsFontStore&) = delete;

  // The one store of the process, created on first use.
  static WindowsFontStore& shared();

  // The private family of the file: "QuillaryPrivate_" + digest. The digest is checked
  // against the bytes off the UI thread. The store must outlive the task.
  QCoro::Task<QString> registerFont(QString digest, QByteArray bytes);

  int64_t registeredBytes() const { return registeredBytes_; }
  int recordedFiles() const { return int(sizes_.size()); }

 private:
  Loader loader_;
  std::map<QString, qsizetype> sizes_;
  std::map<QString, QString> registrations_;
  int64_t registeredBytes_ = 0;
};

// The toolkit's font loader: the file renamed to `family` (windowsRenameFontFamily) and
// added as an application font; a file it cannot rename or that the toolkit refuses fails
// with talvo::FormatException "Private font could not be loaded".
void windowsLoadPrivateFont(const QString& family, const QByteArray& bytes);

// The fonts of one view (one engine session): each face key is asked of the engine once
// ("desktopTextFont") and registered in the store by digest.
class WindowsTextFonts {
 public:
  static constexpr int kMaxRequests = 128;

  explicit WindowsTextFonts(QuillaryNativeCommand nativeCommand,
                            WindowsFontStore& store = WindowsFontStore::shared());
  ~WindowsTextFonts();
  WindowsTextFonts(const WindowsTextFonts&) = delete;
  WindowsTextFonts& operator=(const WindowsTextFonts&) = delete;

  QCoro::Task<WindowsResolvedFontsPtr> prepareArchive(vexa::EncodableValue archive);
  QCoro::Task<WindowsResolvedFontsPtr> prepareScene(vexa::EncodableValue scene);
  QCoro::Task<WindowsResolvedFontsPtr> prepare(std::vector<WindowsRichText> texts);
  talvo::SharedTask<WindowsResolvedTextFont> resolve(const WindowsFaceKey& key);

  // Requests held (in flight or done); failed ones are forgotten.
  int requestCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillary_vexa
