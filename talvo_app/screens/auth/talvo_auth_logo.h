#pragma once

#include <QImage>
#include <QWidget>

namespace talvo {

// The product logo of the sign-in frame, the splash and the intro: the light or dark artwork
// by the theme, at a given width, scaled to fit.
class TalvoAuthLogo : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kAspect = 720.0 / 200.0;  // the artwork's width to height

  explicit TalvoAuthLogo(qreal width, QWidget* parent = nullptr);

  qreal logoWidth() const { return width_; }
  // "assets/logo/logo-dark.png" or "assets/logo/logo-light.png" for the ambient theme.
  QString assetKey() const;
  // Whether the artwork could be read from the asset bundle.
  bool hasArtwork();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage& artwork();

  qreal width_;
  QImage image_;
  QString loadedKey_;
  qreal loadedRatio_ = 0;
};

}  // namespace talvo
