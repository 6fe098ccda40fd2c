/*
 * Paints and hit-tests a row of four destinations in one widget that has no child widgets.
 * Painting and mouse release both take their cells from destinationRect, so the drawn cell and the
 * tapped cell agree in either layout direction. The badge counts and the selection are set in the
 * constructor and not changed afterwards, so showing new ones takes a new bar.
 */
#include "screens/main_screen/shell_bottom_bar.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"

#include <QMouseEvent>
#include <QPainter>

namespace talvo {
namespace {
constexpr int kBarHeight = 68;
constexpr int kIconSize = 22;
// Both tables are indexed by destination number, in the same order as kDestinationPages: home,
// library, practice, profile. Reordering one means reordering all three.
constexpr std::array<const char*, 4> kLabelKeys{"home", "study_library", "study_practice", "profile"};
constexpr std::array<char32_t, 4> kIcons{16729, 15460, 18592, 18890};
}  // namespace

QString shellDestinationLabelKey(int destination) {
  // The index is not range-checked: destination must be 0 to 3.
  return QString::fromLatin1(kLabelKeys[size_t(destination)]);
}

char32_t shellDestinationIcon(int destination) { return kIcons[size_t(destination)]; }

// The utility kind drops the badges and the selection it is given, so painting needs no test of
// the kind for either.
ShellBottomBar::ShellBottomBar(Kind kind, std::array<int, 4> badges, std::optional<int> selected,
                               std::function<void(int)> onSelected, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      badges_(kind == Kind::cartUtility ? std::array<int, 4>{0, 0, 0, 0} : badges),
      selected_(kind == Kind::cartUtility ? std::nullopt : selected),
      onSelected_(std::move(onSelected)) {
  setObjectName(kind == Kind::navigation ? QStringLiteral("mobile-nav")
                                         : QStringLiteral("cart-utility-nav"));
  setFixedHeight(kBarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

QString ShellBottomBar::badgeText(int destination) const {
  const int count = badges_[size_t(destination)];
  return count > 0 ? QString::number(count) : QString();
}

QString ShellBottomBar::label(int destination) const {
  return talvoUiText(shellDestinationLabelKey(destination));
}

QRect ShellBottomBar::destinationRect(int destination) const {
  const int w = width() / 4;
  // Right to left the row is mirrored: destination 0 takes cell 3, at the right edge.
  const int index = layoutDirection() == Qt::RightToLeft ? 3 - destination : destination;
  return {index * w, 0, destination == 3 ? width() - 3 * w : w, height()};
}

QSize ShellBottomBar::sizeHint() const { return {360, kBarHeight}; }

// QWidget ignores a press by default, and the release would then go to a parent; accepting it
// brings the release here.
void ShellBottomBar::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ShellBottomBar::mouseReleaseEvent(QMouseEvent* event) {
  for (int i = 0; i < 4; ++i) {
    // The destination under the pointer at release counts, not the one that was pressed.
    if (destinationRect(i).contains(event->position().toPoint())) {
      if (onSelected_) {
        // The handler may lead to this bar being deleted, so a local copy keeps the function alive
        // during the call, and no member is touched after it.
        auto call = onSelected_;
        call(i);
      }
      return;
    }
  }
}

void ShellBottomBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
  const QColor strong = talvoByBrightness(this, TalvoColors::ink, TalvoColors::brandDarkText);
  const QColor muted = talvoMutedText(this);
  const auto* icons = vexa::ui::IconRegistry::instance();
  const qreal scale = vexa::ui::Environment::of(this).textScaleFactor();
  for (int i = 0; i < 4; ++i) {
    const bool selected = selected_ && *selected_ == i;
    const QColor color = selected ? strong : muted;
    const QRectF item = destinationRect(i);
    const QRectF iconRect(item.center().x() - kIconSize / 2.0, item.top() + 12, kIconSize, kIconSize);
    if (selected) {
      // The 22 by 22 icon box grows to 58 by 30, and the radius of 15, half the height, gives
      // round ends.
      fillRounded(painter, iconRect.adjusted(-18, -4, 18, 4), TalvoBorderRadius::circular(15),
                  talvoByBrightness(this, TalvoColors::tint, TalvoColors::tintDark));
    }
    // Without a registry or an entry only the icon is left out; the badge and the label are still
    // drawn.
    if (const vexa::ui::IconEntry* entry = vexa::ui::findIcon(shellDestinationIcon(i)); entry && icons) {
      const QImage image = icons->render(*entry, kIconSize, color, layoutDirection(), devicePixelRatioF());
      if (!image.isNull()) painter.drawImage(iconRect.topLeft(), image);
    }
    const QString badge = badgeText(i);
    if (!badge.isEmpty()) {
      TalvoTextBlock block{badge, talvoStyle(10, 600, Qt::white), Qt::AlignHCenter, 1.0,
                           layoutDirection(), 1};
      // At least 16 wide, so one digit sits in a circle; a text 14 wide gives a box of 22. The
      // badge ignores the text scale because its height is fixed at 16.
      const qreal w = std::max<qreal>(16, block.naturalWidth() + 8);
      const QRectF box(iconRect.right() - w / 2, iconRect.top() - 6, w, 16);
      fillRounded(painter, box, TalvoBorderRadius::circular(8), QColor::fromRgba(TalvoColors::error));
      block.paint(painter, box.adjusted(0, (16 - block.heightFor(w)) / 2, 0, 0));
    }
    const int weight = kind_ == Kind::cartUtility ? 600 : (selected ? 600 : 400);
    TalvoTextBlock text{label(i), talvoStyle(11, weight, color), Qt::AlignHCenter, scale,
                        layoutDirection(), 1};
    text.paint(painter, QRectF(item.left() + 2, iconRect.bottom() + 8, item.width() - 4, 18));
  }
}

}  // namespace talvo
