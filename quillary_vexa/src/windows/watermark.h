#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace quillary_vexa {

// The document's watermark label tiled over the whole view, tilted 25 degrees.
class WindowsWatermark {
 public:
  explicit WindowsWatermark(QString label) : label_(std::move(label)) {}

  const QString& label() const { return label_; }
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const WindowsWatermark& previous) const { return label_ != previous.label_; }

  // Where the labels start on a view of `size`, row by row.
  static std::vector<QPointF> origins(QSizeF size);

 private:
  QString label_;
};

}  // namespace quillary_vexa
