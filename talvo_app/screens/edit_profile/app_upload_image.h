#pragma once

#include "platform/files/file_selection.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace talvo {

class ProfileAvatarWidget;
class TalvoTapArea;

// A picture as the server lists it: its id and the addresses of the full size and the
// thumbnail (either may be an inline data address).
struct ImageModel {
  qint64 id = 0;
  QString full;
  QString thumb;
};

enum class UploadImageType { circle };

// The photo circle of the edit page: shows the current picture, and a tap picks a new one from
// the device or the camera and uploads it at once, with a progress ring while it goes up.
class AppUploadImage final : public QWidget {
  Q_OBJECT

 public:
  AppUploadImage(std::optional<ImageModel> image, UploadImageType type, int size,
                 QWidget* parent = nullptr);
  ~AppUploadImage() override;

  // What the face shows under the ring or badge.
  enum class Shows { placeholder, pickedFile, inlineImage, network };

  // The server's picture changed (the page rebuilt on a new user).
  void setImage(std::optional<ImageModel> image);

  QCoro::Task<void> _selectAndUploadImage();

  // One file, the picture types, at most 20 MiB.
  static FileSelectionRequest _imageRequest();

  Shows shows() const { return shows_; }
  bool busy() const { return busy_; }
  bool done() const { return done_; }
  const std::optional<double>& progress() const { return progress_; }
  const std::optional<QString>& pickedFile() const { return picked_; }
  // The ring's filled part in [0, 1]; none while it spins (no progress known) or when idle.
  std::optional<double> ringFraction() const;
  TalvoTapArea* tapTarget() const { return tap_; }
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Overlay;
  void rebuildFace();
  void setBusy(bool busy);

  std::optional<ImageModel> image_;
  UploadImageType type_;
  int size_;
  Shows shows_ = Shows::placeholder;
  std::optional<QString> picked_;
  QImage pickedImage_;
  std::optional<double> progress_;
  bool done_ = false;
  bool busy_ = false;
  ProfileAvatarWidget* face_ = nullptr;
  Overlay* overlay_ = nullptr;
  TalvoTapArea* tap_ = nullptr;
};

}  // namespace talvo
