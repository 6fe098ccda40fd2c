#pragma once

#include "design_system/talvo_painting.h"

#include <QWidget>

namespace talvo {

// A label drawn in one style, wrapping at the width it gets, lines spaced by the style's height
// factor, in the ambient text direction and text scale.
class TalvoText : public QWidget {
  Q_OBJECT

 public:
  TalvoText(QString text, TalvoTextStyle style, QWidget* parent = nullptr,
            Qt::Alignment alignment = Qt::AlignLeading);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const TalvoTextStyle& style() const { return style_; }
  void setStyle(const TalvoTextStyle& style);
  void setMaxLines(int lines);
  // Lines at the current width.
  int lineCount() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TalvoTextBlock block() const;

  QString text_;
  TalvoTextStyle style_;
  Qt::Alignment alignment_;
  int maxLines_ = 0;
};

}  // namespace talvo
