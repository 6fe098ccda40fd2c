/*
 * Shows a path of labels as one row of small segments with slashes between them, in a scroll area
 * without visible bars. The row is built once by the constructor, and its last item counts as the
 * current page. Segments measure and paint with the same font, so the size they ask for fits the
 * text they draw.
 */
#include "design_system/talvo_breadcrumb.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/environment.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace talvo {

TalvoBreadcrumbSegment::TalvoBreadcrumbSegment(TalvoBreadcrumbItem item, bool current,
                                               QWidget* parent)
    : TalvoTapArea(parent), item_(std::move(item)), current_(current) {
  setAccessibleName(item_.label);
  // The current segment gets no tap action even if its item carries one, and an item without a
  // callback is plain text too.
  const bool tappable = !current_ && item_.onTap;
  setAccessibleRole(tappable ? QAccessible::Link : QAccessible::StaticText);
  setOnTap(tappable ? item_.onTap : std::function<void()>());
  setTappable(tappable);
  // These margins count in both sizeHint() and contentsRect(), leaving the highlight 2 pixels
  // around a tappable label.
  setContentsMargins(tappable ? QMargins(2, 2, 2, 2) : QMargins());
}

QColor TalvoBreadcrumbSegment::textColor() const {
  return current_ ? talvoByBrightness(this, TalvoColors::trail, TalvoColors::trailDark)
                  : talvoMutedText(this);
}

QFont TalvoBreadcrumbSegment::labelFont() const {
  return talvoStyle(10, current_ ? 600 : 500, textColor())
      .font(vexa::ui::Environment::of(this).textScaleFactor());
}

QSize TalvoBreadcrumbSegment::sizeHint() const {
  const QFontMetricsF metrics(labelFont());
  const QMargins m = contentsMargins();
  // Rounded up so that the text is not cut short: a tappable label 41.2 wide asks for 42 + 2 + 2 =
  // 46.
  return {int(std::ceil(metrics.horizontalAdvance(item_.label))) + m.left() + m.right(),
          int(std::ceil(metrics.height())) + m.top() + m.bottom()};
}

void TalvoBreadcrumbSegment::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  QColor highlight = textColor();
  highlight.setAlphaF(0.1);
  // Painted before the text, so the label stays on top of the highlight.
  paintHighlight(painter, path, highlight);
  painter.setFont(labelFont());
  painter.setPen(textColor());
  const QRect area = contentsRect();
  const QString shown =
      QFontMetrics(labelFont()).elidedText(item_.label, Qt::ElideRight, area.width());
  painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shown);
}

TalvoBreadcrumb::TalvoBreadcrumb(std::vector<TalvoBreadcrumbItem> items, QWidget* parent)
    : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row keeps its natural width and scrolls when the area is narrower, where resizing would
  // squeeze the segments.
  setWidgetResizable(false);
  viewport()->setAutoFillBackground(false);
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With three items only index 2 is current, and separators follow indexes 0 and 1.
    const bool current = i + 1 == items.size();
    layout->addWidget(new TalvoBreadcrumbSegment(std::move(items[i]), current, row));
    if (!current) {
      auto* separator = new TalvoText(QStringLiteral("/"), talvoStyle(10, 500, talvoMutedText(this)),
                                      row);
      separator->setObjectName(QStringLiteral("talvo-breadcrumb-separator"));
      separator->setContentsMargins(4, 0, 4, 0);
      layout->addWidget(separator);
    }
  }
  // The scroll area does not size the row itself, so it has to be given its size here.
  row->adjustSize();
  setWidget(row);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The height is fixed to that of the row, and an empty path takes up no height.
  setFixedHeight(items.empty() ? 0 : row->sizeHint().height());
}

std::vector<TalvoBreadcrumbSegment*> TalvoBreadcrumb::segments() const {
  // Children are found in the order they were created, which is the order of the items.
  const auto found = widget()->findChildren<TalvoBreadcrumbSegment*>();
  return {found.begin(), found.end()};
}

int TalvoBreadcrumb::separatorCount() const {
  return int(widget()->findChildren<QWidget*>(QStringLiteral("talvo-breadcrumb-separator")).size());
}

QSize TalvoBreadcrumb::sizeHint() const { return widget()->sizeHint(); }

}  // namespace talvo
