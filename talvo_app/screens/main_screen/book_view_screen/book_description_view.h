#pragma once

// A book description from the server, shown as rich text that reaches nothing outside
// itself: no image or style sheet is loaded (network, file or data URLs alike), no link
// opens and nothing runs. It takes no input at all.

#include <QColor>
#include <QWidget>

class QTextDocument;

namespace talvo {

class BookDescriptionView : public QWidget {
  Q_OBJECT

 public:
  BookDescriptionView(const QString& html, const QColor& color, QWidget* parent = nullptr);

  QTextDocument* document() const { return document_; }
  // How often the document asked for an outside resource (each refused).
  int refusedResources() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTextDocument* document_;
};

}  // namespace talvo
