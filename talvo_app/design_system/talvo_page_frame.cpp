/*
 * Lays out a page as a vertical stack: a header with back button and titles, the body, and an
 * optional bar at the bottom. The whole structure is built once in the constructor from the
 * fields. After that only the back action and the painting run, and painting looks up the
 * brightness each time.
 */
#include "design_system/talvo_page_frame.h"

#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {
namespace {

QColor frameTok(bool dark, QRgb light, QRgb darkValue) {
  return QColor::fromRgba(dark ? darkValue : light);
}

// The full-width box under a page: surface fill with a hairline on top.
class BottomBarBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool dark = Theme::isDark(this);
    painter.fillRect(rect(), frameTok(dark, TalvoColors::surface, TalvoColors::surfaceDark));
    // Drawn after the surface fill, which would otherwise cover it.
    painter.fillRect(QRectF(0, 0, width(), 0.7),
                     frameTok(dark, TalvoColors::line, TalvoColors::lineDark));
  }
};

// Arabic gets its own word; any other language code gets the English one.
QString backTooltip(const QWidget* context) {
  return vexa::ui::Environment::of(context).languageCode() == QLatin1String("ar")
             ? QString::fromUtf8("رجوع")
             : QStringLiteral("Back");
}

}  // namespace

TalvoPageFrame::TalvoPageFrame(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  const bool dark = Theme::isDark(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);
  // The callback goes through goBack() and not straight to onBack, so the choice between the
  // page's own handler and the navigator is made at the press.
  back_ = new TalvoIconButton({vexa::ui::findIcon(u"back"), [this] { goBack(); },
                               TalvoIconButtonVariant::soft, false, 44, backTooltip(parent)},
                              row);
  back_->setObjectName(QStringLiteral("talvo-page-back"));
  rowLayout->addWidget(back_, 0, Qt::AlignVCenter);
  rowLayout->addSpacing(14);
  auto* titles = new QWidget(row);
  auto* titleColumn = new QVBoxLayout(titles);
  titleColumn->setContentsMargins(0, 0, 0, 0);
  titleColumn->setSpacing(0);
  const TalvoTextTheme& text = Theme::of(parent).textTheme;
  auto* title = new TalvoText(
      fields_.title,
      text.titleLarge.withColor(frameTok(dark, TalvoColors::brand, TalvoColors::brandDarkText)),
      titles);
  title->setObjectName(QStringLiteral("talvo-page-title"));
  titleColumn->addWidget(title);
  // An empty subtitle adds neither the text nor its 3 pixel gap, so the title alone is centred
  // against the button.
  if (!fields_.subtitle.isEmpty()) {
    titleColumn->addSpacing(3);
    auto* subtitle = new TalvoText(
        fields_.subtitle,
        text.bodySmall.withColor(frameTok(dark, TalvoColors::muted, TalvoColors::mutedDark)),
        titles);
    subtitle->setObjectName(QStringLiteral("talvo-page-subtitle"));
    titleColumn->addWidget(subtitle);
  }
  // The titles take all the spare width, which pushes the trailing widget to the far end.
  rowLayout->addWidget(titles, 1, Qt::AlignVCenter);
  if (fields_.trailing) {
    rowLayout->addSpacing(12);
    // Adding the widget to this layout makes the row its parent.
    rowLayout->addWidget(fields_.trailing, 0, Qt::AlignVCenter);
  }
  // The header row and the bottom bar are wrapped with the same maximum width, so their contents
  // line up on wide windows. The body is added without this wrapper and gets the full width.
  auto* band = new TalvoPageWidth(row, fields_.maxWidth);
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("talvo-page-header"));
  auto* headerLayout = new QVBoxLayout(header_);
  headerLayout->setContentsMargins(0, 14, 0, 14);
  headerLayout->addWidget(band);
  column->addWidget(header_);

  // An empty widget stands in for a missing body, because something has to take the stretch that
  // keeps the header at the top and the bar at the bottom.
  QWidget* body = fields_.body ? fields_.body : new QWidget;
  column->addWidget(body, 1);

  if (fields_.bottomBar) {
    // The box itself spans the full width, so its fill and hairline reach both edges while the bar
    // inside keeps to the page width.
    bottomBox_ = new BottomBarBox(this);
    bottomBox_->setObjectName(QStringLiteral("talvo-page-bottom"));
    auto* boxLayout = new QVBoxLayout(bottomBox_);
    boxLayout->setContentsMargins(0, 14, 0, 14);
    boxLayout->addWidget(new TalvoPageWidth(fields_.bottomBar, fields_.maxWidth));
    column->addWidget(bottomBox_);
  }
}

// A handler in the fields replaces navigation entirely. Without one the nearest navigator is asked
// to pop, and with no navigator the press does nothing.
void TalvoPageFrame::goBack() {
  if (fields_.onBack) {
    // The handler may close the page and destroy this frame with its fields, so a local copy keeps
    // the function alive until the call returns.
    auto call = fields_.onBack;
    call();
    return;
  }
  // maybePop leaves the first route of a navigator where it is.
  if (auto* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
}

// Fills the whole frame, so the page colour shows wherever the header and body paint nothing of
// their own.
void TalvoPageFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), frameTok(Theme::isDark(this), TalvoColors::page, TalvoColors::pageDark));
}

}  // namespace talvo
