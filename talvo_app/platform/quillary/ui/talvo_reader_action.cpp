/*
 * Builds a tappable row of an icon in a tinted box, a title over a subtitle and a chevron, and
 * paints the row's rounded highlight and the box's tint. Whether fields_ holds a callback decides
 * the colours and whether the tile takes taps. The box is an unfilled child placed by the layout;
 * paintEvent() finds it by its object name and paints behind it, so the name must be the same in
 * both places.
 */
#include "platform/quillary/ui/talvo_reader_action.h"

#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"

#include <vexa/ui/icons.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvo {
namespace {

constexpr int kIconBox = 36;
constexpr int kIconSize = 20;
constexpr qreal kRadius = 14;

}  // namespace

TalvoReaderAction::TalvoReaderAction(Fields fields, QWidget* parent)
    : TalvoTapArea(parent), fields_(std::move(fields)) {
  const TalvoThemeData& theme = Theme::of(parent ? parent : this);
  const QColor muted = QColor::fromRgba(TalvoColors::muted);
  const QColor accent = QColor::fromRgba(TalvoColors::accent);
  const bool enabled = isActionEnabled();
  const QColor lead = enabled ? accent : muted;

  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("reader-action-icon-box"));
  box->setFixedSize(kIconBox, kIconBox);
  // Left unfilled so that the tint, painted by the tile underneath this child, shows through.
  box->setAutoFillBackground(false);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  const vexa::ui::IconEntry* glyph = fields_.icon;
  // An entry with a code point is drawn by that number and one without by its name; a null icon
  // takes the name path without being dereferenced.
  icon_ = glyph && glyph->codePoint != 0
              ? new vexa::ui::IconView(glyph->codePoint, kIconSize, lead)
              : new vexa::ui::IconView(QString::fromLatin1(glyph ? glyph->name : ""), kIconSize, lead);
  boxLayout->addWidget(icon_, 0, Qt::AlignCenter);

  title_ = new TalvoText(fields_.title,
                         theme.textTheme.bodyLarge.withWeight(600).withColor(
                             enabled ? theme.textTheme.bodyLarge.color : muted));
  subtitle_ = new TalvoText(fields_.subtitle, theme.textTheme.bodySmall.withColor(muted));
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);

  chevron_ = new vexa::ui::IconView(QStringLiteral("forwardChevron"), 18, muted);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  row->addWidget(box, 0, Qt::AlignVCenter);
  // The stretch of 1 gives the texts all spare width, which pushes the chevron to the trailing
  // edge.
  row->addLayout(texts, 1);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);

  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  setAccessibleRole(QAccessible::Button);
  setAccessibleName(fields_.title);
  // Not moved out of fields_, because isActionEnabled() reads the same callback again at each
  // paint.
  setOnTap(fields_.onPressed);
  setTappable(enabled);
  setEnabled(enabled);
}

QSize TalvoReaderAction::minimumSizeHint() const {
  // Takes the larger value per dimension: a hint of 120 x 30 becomes 120 x 44.
  return TalvoTapArea::minimumSizeHint().expandedTo(QSize(kMinimumExtent, kMinimumExtent));
}

void TalvoReaderAction::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  // Painted first, so that the box's tint lies over the highlight.
  paintHighlight(painter, shape, QColor::fromRgba(TalvoColors::brand));

  // The icon's tinted box, where the layout put it.
  if (const QWidget* box = findChild<QWidget*>(QStringLiteral("reader-action-icon-box"))) {
    QColor tint = isActionEnabled() ? QColor::fromRgba(TalvoColors::accent)
                                    : QColor::fromRgba(TalvoColors::muted);
    tint.setAlphaF(0.12);
    QPainterPath boxShape;
    // The box is a direct child of the tile, so its geometry() is already in this painter's
    // coordinates.
    boxShape.addRoundedRect(QRectF(box->geometry()), 10, 10);
    painter.fillPath(boxShape, tint);
  }
}

}  // namespace talvo
