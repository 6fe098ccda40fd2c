#pragma once

#include "utils/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace talvo {

inline constexpr qint64 kOfflineCoverBodyLimit = 3145728;  // 3 MiB of encoded image
inline constexpr qint64 kOfflineCoverPngLimit = 65536;
inline constexpr int kOfflineCoverWidth = 128;
inline constexpr int kOfflineCoverHeight = 180;

struct TalvoOfflineCoverLoaderSettings {
  QString extraCaFile;                               // a PEM CA trusted besides the system's
  TimerFactory* timers = nullptr;                    // the system's when null
  std::chrono::milliseconds deadline = std::chrono::seconds(5);
};

// The thumbnail size of a w x h image: scaled into 128 x 180, never enlarged, at least 1.
QSize offlineCoverSize(QSize source);
// The PNG thumbnail of an encoded image, or none when it cannot be decoded within the
// allocation limit or the PNG would exceed 64 KiB. Safe on any thread.
std::optional<QByteArray> offlineCoverThumbnail(QByteArray encoded);

// Downloads one book cover and turns it into a small PNG. It has its own client: no
// credentials are ever sent with a cover, no redirect is followed and only HTTPS is used.
class TalvoOfflineCoverLoader {
 public:
  explicit TalvoOfflineCoverLoader(TalvoOfflineCoverLoaderSettings settings = {});
  ~TalvoOfflineCoverLoader();
  TalvoOfflineCoverLoader(const TalvoOfflineCoverLoader&) = delete;
  TalvoOfflineCoverLoader& operator=(const TalvoOfflineCoverLoader&) = delete;

  // The thumbnail of the image at `address`; none for every failure.
  QCoro::Task<std::optional<QByteArray>> load(QString address);
  // Aborts what is in flight; later loads answer none.
  void close();

 private:
  TalvoOfflineCoverLoaderSettings settings_;
  std::unique_ptr<QNetworkAccessManager> client_;
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

}  // namespace talvo
