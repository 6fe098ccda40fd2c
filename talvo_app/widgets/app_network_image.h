#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace talvo {

class AppImageCache;
class MotionController;

enum class TalvoBoxFit { contain, cover };

// The width a picture drawn `logicalWidth` wide is decoded at: ceil(width x ratio) clamped
// to 1..2048; none for no width, an unbounded or a non-positive one (decoded at full size).
std::optional<int> decodeWidthFor(std::optional<qreal> logicalWidth, qreal devicePixelRatio);

// A remote picture through the image cache: a shimmering placeholder while it loads, the
// picture, or on failure `errorWidget` (or a quiet broken-image box).
class AppNetworkImage : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { loading, loaded, failed };
  struct Fields {
    QString url;
    std::optional<qreal> width, height;
    TalvoBoxFit fit = TalvoBoxFit::cover;
    std::function<QWidget*(QWidget* parent)> errorWidget;
    std::optional<QString> semanticLabel;
  };

  // `cache` null: AppImageCache::instance().
  explicit AppNetworkImage(Fields fields, QWidget* parent = nullptr, AppImageCache* cache = nullptr);

  Phase phase() const { return phase_; }
  const QImage& image() const { return image_; }
  std::optional<int> requestedDecodeWidth() const { return decodeWidth_; }
  QWidget* errorView() const { return errorView_; }
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void start();
  void loaded(const QImage& image);
  std::optional<qreal> logicalWidth() const;

  Fields fields_;
  AppImageCache* cache_;
  Phase phase_ = Phase::loading;
  bool started_ = false;
  std::optional<int> decodeWidth_;
  QImage image_;
  QWidget* errorView_ = nullptr;
  MotionController* shimmer_ = nullptr;
};

}  // namespace talvo
