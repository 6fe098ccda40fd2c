/*
 * Builds and paints one inbox entry. The constructor derives everything from the notification and
 * the opening flag: the icon name, the time text, the unread dot and the progress line. Nothing
 * here updates these parts later, so a change in state calls for a new card. The children draw the
 * content, while the card's own paint handler draws the rounded surface behind them. The progress
 * line is a separate widget that can also stand outside a card.
 */
#include "screens/inbox/notification_card.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr int kIconBox = 42;
constexpr int kDot = 7;

// The type is tested before the order id: an entry of type "quiz" that also carries an order id
// gets "quiz". An entry with neither falls back to "notifications".
QString iconFor(const Notification& notification) {
  if (notification.data.type == QStringLiteral("quiz")) return QStringLiteral("quiz");
  if (notification.data.orderId) return QStringLiteral("order");
  return QStringLiteral("notifications");
}

class UnreadDot final : public QWidget {
 public:
  explicit UnreadDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(kDot, kDot); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(TalvoColors::accent));
    painter.drawEllipse(QRectF(rect()));
  }
};

}  // namespace

// Converts to local time before splitting date and time, so both belong to the same local day:
// 23:30 UTC on 5 March at UTC+2 gives "Mar 6, 2026 · 1:30 AM" in English. Just the exact code "en"
// puts the month first. An invalid time gives an empty string.
QString notificationTimeText(const QDateTime& created, const QString& languageCode) {
  if (!created.isValid()) return {};
  const QDateTime local = created.toLocalTime();
  const QLocale locale(languageCode);
  const QString date = locale.toString(
      local.date(), languageCode == QLatin1String("en") ? QStringLiteral("MMM d, yyyy")
                                                        : QStringLiteral("d MMM yyyy"));
  return date + QStringLiteral(" · ") + locale.toString(local.time(), QLocale::ShortFormat);
}

// `notification` is moved into the member first, so the icon name is computed from notification_
// and not from the emptied parameter. This relies on notification_ being declared before iconName_
// in the class.
NotificationCard::NotificationCard(Notification notification, std::function<void()> onTap,
                                   bool opening, QWidget* parent)
    : TalvoTapArea(parent),
      notification_(std::move(notification)),
      opening_(opening),
      iconName_(iconFor(notification_)) {
  setObjectName(QStringLiteral("notification-card"));
  setAccessibleRole(QAccessible::Button);
  // While the entry is being opened the callback is dropped as well as the tap state, so this card
  // cannot start the opening again.
  setOnTap(opening_ ? std::function<void()>() : std::move(onTap));
  setTappable(!opening_);
  // Theme and language are looked up from the parent when there is one, and from the card itself
  // otherwise. The text colours are resolved once here, unlike the surface colours, which are read
  // at each paint.
  const QWidget* context = parent ? parent : this;
  const QColor ink = talvoByBrightness(context, TalvoColors::ink, TalvoColors::brandDarkText);
  const QColor muted = talvoMutedText(context);
  const bool unread = isUnread();

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  auto* iconBox = new QWidget;
  iconBox->setFixedSize(kIconBox, kIconBox);
  // Qt fills the box from the Window role of its palette, so the tinted square needs no paint code
  // of its own; without this flag the colour set below would not show.
  iconBox->setAutoFillBackground(true);
  QPalette palette = iconBox->palette();
  palette.setColor(QPalette::Window, talvoByBrightness(context, TalvoColors::tint, TalvoColors::tintDark));
  iconBox->setPalette(palette);
  auto* iconLayout = new QVBoxLayout(iconBox);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  iconLayout->addWidget(new vexa::ui::IconView(iconName_, 21, talvoBrandText(context)), 0,
                        Qt::AlignCenter);
  row->addWidget(iconBox, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  title_ = new TalvoText(notification_.data.title.value_or(QString()),
                         talvoStyle(15, unread ? 600 : 500, ink));
  title_->setObjectName(QStringLiteral("notification-title"));
  titleRow->addWidget(title_);
  // The dot exists for unread entries alone; unreadDot() returns null for the others.
  if (unread) {
    dot_ = new UnreadDot;
    dot_->setAccessibleName(talvoUiText(QStringLiteral("notification_unread")));
    titleRow->addWidget(dot_, 0, Qt::AlignVCenter);
  }
  titleRow->addStretch(1);
  column->addLayout(titleRow);
  const QString body = notification_.data.body.value_or(QString());
  // An empty body gets no widget, which also avoids a second 4-pixel gap between title and time.
  if (!body.isEmpty()) {
    auto* bodyText = new TalvoText(body, talvoStyle(13, 400, muted));
    bodyText->setObjectName(QStringLiteral("notification-body"));
    column->addWidget(bodyText);
  }
  auto* time = new TalvoText(
      notificationTimeText(notification_.createdAt, vexa::ui::Environment::of(context).languageCode()),
      talvoStyle(11, 400, muted));
  time->setObjectName(QStringLiteral("notification-time"));
  column->addWidget(time);
  if (opening_) {
    progress_ = new InboxProgressLine;
    column->addWidget(progress_);
  }
  row->addLayout(column, 1);
  // Comes after the icon and the texts are in place, as they cover most of the card and a tap on
  // them should count as a tap on the card.
  passTapsThrough(this);
}

// The half-pixel inset puts the middle of the 1-pixel border on pixel centres and keeps it inside
// the widget: a 300 by 80 card draws from 0.5 to 299.5 and 79.5. The highlight comes last so that
// it lies over the surface.
void NotificationCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  painter.setPen(QPen(talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark), 1));
  painter.setBrush(talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
  painter.drawPath(path);
  paintHighlight(painter, path, QColor(0, 0, 0, 20));
}

InboxProgressLine::InboxProgressLine(QWidget* parent) : QWidget(parent) {
  setFixedHeight(3);
  setObjectName(QStringLiteral("inbox-progress"));
  setAccessibleName(QStringLiteral("progress"));
}

// The accent covers a fixed third of the track, 100 of 300 pixels for example; it signals activity
// and measures nothing.
void InboxProgressLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), talvoByBrightness(this, TalvoColors::primaryContainer, TalvoColors::tintDark));
  painter.fillRect(QRect(0, 0, width() / 3, height()), QColor::fromRgba(TalvoColors::accent));
}

}  // namespace talvo
