#pragma once

// Lays its widgets out in rows that wrap at the available width, in the reading direction.

#include <QLayout>
#include <QList>

namespace talvo {

class QuizFlowLayout : public QLayout {
 public:
  QuizFlowLayout(QWidget* parent, int spacing, int runSpacing);
  ~QuizFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int runSpacing_;
};

}  // namespace talvo
