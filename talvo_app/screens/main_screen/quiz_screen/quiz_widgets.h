#pragma once

// The pieces both practice players share: the progress bar, the score ring and the card that
// turns over. Each follows the environment's reduced motion by jumping to its value.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLayout;
class QVBoxLayout;

namespace talvo {

class MotionController;

// Small helpers of the practice pages.
namespace quiz {
QString text(const QString& key);
// "2 / 5": where a student is out of how many, in the reading order of the language.
QString position(int current, int total);
QWidget* label(const QString& text, qreal size, int weight, const QColor& color,
               QWidget* parent, Qt::Alignment alignment = Qt::AlignLeading, int maxLines = 0);
QColor strongColor(const QWidget* widget);
QColor mutedColor(const QWidget* widget);
QColor positiveColor(const QWidget* widget);
QColor negativeColor(const QWidget* widget);
// Empties a layout; the widgets leave the tree at once and are deleted later.
void clear(QLayout* layout);
// A practice page on the page background; the returned column holds its one rebuilt child.
QVBoxLayout* pageColumn(QWidget* page);
// Takes `shown` out of `column` at once (deleting it later) and puts `next` there instead.
void replaceChild(QVBoxLayout* column, QWidget*& shown, QWidget* next);
// A centred progress indicator; `key` is its object name.
QWidget* loadingBox(const QString& key, QWidget* parent = nullptr);
// The picture of an asset `height` high, contained; null when it cannot be loaded.
QWidget* assetPicture(const QString& key, int height, QWidget* parent);
}  // namespace quiz

// A 6-high bar with its percentage beside it; the shown value eases towards the value.
class QuizProgressBar : public QWidget {
  Q_OBJECT

 public:
  // `from`: where the shown value starts (a bar rebuilt for the next item goes on from the
  // previous item's value).
  explicit QuizProgressBar(qreal value, QWidget* parent = nullptr, qreal from = 0);
  void setValue(qreal value);
  qreal value() const { return value_; }
  qreal shownValue() const;
  QString percentText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void start();
  qreal value_ = 0;
  qreal from_ = 0;
  MotionController* motion_ = nullptr;
  bool started_ = false;
};

// A 144 x 144 ring filled to score / total, with the percentage and "score / total" inside.
class QuizScoreRing : public QWidget {
  Q_OBJECT

 public:
  QuizScoreRing(int score, int total, QWidget* parent = nullptr);
  qreal ratio() const;
  qreal shownRatio() const;
  QString percentText() const;
  QSize sizeHint() const override { return {144, 144}; }
  QSize minimumSizeHint() const override { return {144, 144}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int score_;
  int total_;
  MotionController* motion_ = nullptr;
};

// A tappable card with a front and a back face that turns about its vertical axis. At rest
// the shown face is a live widget; while turning both are drawn as pictures in perspective.
class QuizFlipCard : public QWidget {
  Q_OBJECT

 public:
  QuizFlipCard(QWidget* front, QWidget* back, std::function<void()> onFlip,
               QWidget* parent = nullptr);
  void setFlipped(bool flipped);
  bool flipped() const { return flipped_; }
  qreal turn() const;  // 0 front .. 1 back
  bool showsBack() const { return turn() > 0.5; }
  QWidget* front() const { return front_; }
  QWidget* back() const { return back_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void settle();
  QWidget* front_;
  QWidget* back_;
  std::function<void()> onFlip_;
  bool flipped_ = false;
  MotionController* motion_;
  QPixmap frontPicture_, backPicture_;
};

}  // namespace talvo
