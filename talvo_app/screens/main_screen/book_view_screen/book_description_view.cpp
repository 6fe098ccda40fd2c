/*
 * Shows server HTML as rich text whose height follows its width. The constructor fills a document
 * that refuses outside resources; heightForWidth() lays that document out, and both sizeHint() and
 * paintEvent() go through it.
 */
#include "screens/main_screen/book_view_screen/book_description_view.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace talvo {
namespace {

// The server's HTML must not make the app fetch or read anything: every resource the
// document asks for is answered with nothing.
class ClosedDocument final : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;
  int refused = 0;

 protected:
  QVariant loadResource(int, const QUrl&) override {
    ++refused;
    return QVariant();
  }
};

}  // namespace

BookDescriptionView::BookDescriptionView(const QString& html, const QColor& color, QWidget* parent)
    : QWidget(parent), document_(new ClosedDocument(this)) {
  setObjectName(QStringLiteral("book-details-description"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  QFont font(QStringLiteral("IBM Plex Sans Arabic"));
  font.setPixelSize(15);
  document_->setDefaultFont(font);
  document_->setDocumentMargin(0);
  // The default style sheet applies to HTML set after it, so it must come before setHtml().
  document_->setDefaultStyleSheet(QStringLiteral("body { margin: 0; padding: 0; color: %1; }")
                                      .arg(color.name()));
  document_->setHtml(html);
  setAccessibleName(document_->toPlainText());
}

int BookDescriptionView::refusedResources() const {
  // The cast holds because the constructor, which makes a ClosedDocument, is the one place that
  // sets document_.
  return static_cast<const ClosedDocument*>(document_)->refused;
}

int BookDescriptionView::heightForWidth(int width) const {
  // The text runs in the page's reading direction.
  QTextOption option = document_->defaultTextOption();
  if (option.textDirection() != layoutDirection()) {
    option.setTextDirection(layoutDirection());
    document_->setDefaultTextOption(option);
  }
  // Although the method is const, the shared document stays laid out for the width asked last.
  document_->setTextWidth(width);
  // Rounded up: a height of 40.2 gives 41, so the last line isn't cut off.
  return int(std::ceil(document_->size().height()));
}

QSize BookDescriptionView::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 400;
  return {width, heightForWidth(width)};
}

// A layout may have asked heightForWidth() about other widths, so the document is laid out for the
// real width again before drawing.
void BookDescriptionView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  (void)heightForWidth(width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  document_->documentLayout()->draw(&painter, context);
}

}  // namespace talvo
