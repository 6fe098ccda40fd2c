/*
 * Builds settings pages from two pieces: a group that stacks ready-made rows in a rounded box
 * under an optional title, and a tappable row with an icon, texts and a trailing icon. Both lay
 * out their children once, in the constructor, from a Fields struct. The row takes its tap
 * handling and press highlight from TalvoTapArea. The group's box and dividers choose their
 * colours by brightness at each paint, while texts, icons and the icon box keep the colours they
 * were built with.
 */
#include "design_system/talvo_settings.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {
namespace {

class SettingsBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto radius = TalvoBorderRadius::circular(18);
    fillRounded(painter, rect(), radius,
                talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
    strokeRounded(painter, rect(), radius, 0.7,
                  talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark));
  }
};

class SettingsDivider : public QWidget {
 public:
  explicit SettingsDivider(QWidget* parent) : QWidget(parent) {
    // dividerCount finds the dividers by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("talvo-settings-divider"));
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark), 0.7));
    // The y of 0.5 is the middle of the one-pixel-high widget, so the 0.7 wide line stays inside
    // it. The ends are inset by 18 on each side: at a width of 300 the line runs from 18 to 282.
    painter.drawLine(QPointF(18, 0.5), QPointF(width() - 18, 0.5));
  }
};

class SettingsIconBox : public QWidget {
 public:
  SettingsIconBox(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    setFixedSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius::circular(12), fill_);
  }

 private:
  QColor fill_;
};

}  // namespace

// Each child must be a valid widget, as it is used without a null check. The box then owns the
// children and deletes them with itself.
TalvoSettingsGroup::TalvoSettingsGroup(Fields fields, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (fields.title) {
    auto* title = new TalvoText(*fields.title, talvoStyle(13, 500, talvoMutedText(this)), this);
    title->setContentsMargins(4, 0, 0, 0);
    column->addWidget(title);
    column->addSpacing(10);
  }
  box_ = new SettingsBox(this);
  auto* rows = new QVBoxLayout(box_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < fields.children.size(); ++i) {
    // The divider goes in before each row but the first, so three rows get two dividers and one
    // row or none gets none.
    if (i > 0) rows->addWidget(new SettingsDivider(box_));
    fields.children[i]->setParent(box_);
    rows->addWidget(fields.children[i]);
  }
  column->addWidget(box_);
}

// Looks at direct children of the box only, so a group nested inside a row does not add its own
// dividers to the count.
int TalvoSettingsGroup::dividerCount() const {
  return int(box_->findChildren<QWidget*>(QStringLiteral("talvo-settings-divider"),
                                          Qt::FindDirectChildrenOnly)
                 .size());
}

// fields_ is filled in the initialiser list because tone() and iconBoxColor(), called in the body,
// read it.
TalvoSettingsRow::TalvoSettingsRow(Fields fields, QWidget* parent)
    : TalvoTapArea(parent), fields_(std::move(fields)) {
  const QColor toneColor = tone();
  const QColor muted = talvoMutedText(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 17, 18, 17);
  row->setSpacing(0);
  iconBox_ = new SettingsIconBox(iconBoxColor(), this);
  auto* boxLayout = new QHBoxLayout(iconBox_);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  if (fields_.icon) {
    boxLayout->addWidget(
        new vexa::ui::IconView(QString::fromLatin1(fields_.icon->name), 21, toneColor, iconBox_),
        0, Qt::AlignCenter);
  }
  row->addWidget(iconBox_, 0, Qt::AlignVCenter);
  row->addSpacing(14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  title_ = new TalvoText(fields_.title, talvoStyle(15, 500, toneColor), this);
  texts->addWidget(title_);
  if (fields_.subtitle)
    texts->addWidget(new TalvoText(*fields_.subtitle, talvoStyle(13, 400, muted), this));
  if (fields_.value)
    texts->addWidget(new TalvoText(*fields_.value, talvoStyle(13, 400, muted), this));
  // Equal stretches above and below keep the text lines together and vertically centred when the
  // row is taller than they are.
  texts->insertStretch(0, 1);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  row->addSpacing(10);
  // A given trailing icon wins over the chevron, which appears only on rows with an onTap. With
  // neither, trailing_ stays null and nothing is added to the layout.
  if (fields_.trailing) {
    trailing_ = new vexa::ui::IconView(QString::fromLatin1(fields_.trailing->name), 18, muted, this);
  } else if (fields_.onTap) {
    trailing_ = new vexa::ui::IconView(u"forwardChevron", 18, muted, this);
  }
  if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
  setAccessibleName(fields_.title);
  setAccessibleRole(fields_.onTap ? QAccessible::Button : QAccessible::Grouping);
  setOnTap(fields_.onTap);
  // An empty onTap leaves the row without a hand cursor, focus or press highlight.
  setTappable(bool(fields_.onTap));
  // Comes last, when the row's child widgets exist.
  passTapsThrough(this);
}

QColor TalvoSettingsRow::tone() const {
  return fields_.destructive ? QColor::fromRgba(TalvoColors::error) : talvoBrandText(this);
}

// A destructive row gets its own error tone at 7% opacity; other rows get the tint for the current
// brightness.
QColor TalvoSettingsRow::iconBoxColor() const {
  if (!fields_.destructive) return talvoByBrightness(this, TalvoColors::tint, TalvoColors::tintDark);
  QColor tint = tone();
  tint.setAlphaF(0.07);
  return tint;
}

void TalvoSettingsRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPainterPath path;
  path.addRect(rect());
  QColor highlight = tone();
  highlight.setAlphaF(0.08);
  paintHighlight(painter, path, highlight);
}

}  // namespace talvo
