#pragma once

#include "model/loading.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QSpacerItem;
class QVariantAnimation;

namespace quillary_vexa {

class QuillaryLoadingBar;

// The opening progress display: the label, and when the amount is known the percentage, a
// filled bar and the byte counts; otherwise a moving bar. Shows one progress value at a time.
class QuillaryLoadingIndicator : public QWidget {
  Q_OBJECT

 public:
  QuillaryLoadingIndicator(QuillaryLoadingProgress progress, QColor color, QColor textColor,
                           QWidget* parent = nullptr);

  const QuillaryLoadingProgress& progress() const { return progress_; }
  void setProgress(QuillaryLoadingProgress progress);

 private:
  void apply();

  QuillaryLoadingProgress progress_;
  QColor color_;
  QColor textColor_;
  QLabel* label_;
  QLabel* percent_;
  QSpacerItem* percentGap_;
  QuillaryLoadingBar* bar_;
  QSpacerItem* sizesGap_;
  QLabel* sizes_;
};

// The 5-pixel bar: filled to the fraction when known, else a segment sliding along the track
// (still when the environment asks for reduced motion).
class QuillaryLoadingBar : public QWidget {
  Q_OBJECT

 public:
  QuillaryLoadingBar(QColor color, QWidget* parent = nullptr);

  std::optional<double> fraction() const { return fraction_; }
  void setFraction(std::optional<double> fraction);
  bool isMoving() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateMotion();

  QColor color_;
  std::optional<double> fraction_;
  double phase_ = 0;
  QVariantAnimation* motion_;
};

}  // namespace quillary_vexa
