/*
 * Builds the whole account page once, in the constructor, from the texts, avatar and callbacks in
 * Fields. Widgets go into one column, which is wrapped in a page width limit and then in a scroll
 * area that fills this widget. Nothing here updates a built page, so new data needs a new
 * ProfileContent. Rows get object names made from their keys, and row() relies on those names to
 * find them again.
 */
#include "screens/profile/profile_content.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_surface.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr int kAvatar = 68;
constexpr qreal kMaxWidth = 840;
constexpr qreal kOutsideShellClearance = 32;

// The object name is built from the key and not from the text talvoUiText returns, so a lookup
// doesn't depend on what is displayed. Changing a key therefore also changes what row() must be
// given.
TalvoSettingsRow* settingsRow(const QString& key, const char16_t* icon,
                              std::function<void()> onTap, bool destructive = false) {
  TalvoSettingsRow::Fields fields;
  fields.title = talvoUiText(key);
  fields.icon = vexa::ui::findIcon(icon);
  fields.onTap = std::move(onTap);
  fields.destructive = destructive;
  auto* row = new TalvoSettingsRow(fields);
  row->setObjectName(QStringLiteral("profile-row-") + key);
  return row;
}

TalvoSettingsGroup* group(const QString& titleKey, std::vector<QWidget*> rows) {
  return new TalvoSettingsGroup({talvoUiText(titleKey), std::move(rows)});
}

}  // namespace

ProfileContent::ProfileContent(Fields fields, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profile-content"));
  // Colours and dock clearance are looked up from the parent when there is one, otherwise from
  // this widget.
  const QWidget* context = parent ? parent : this;
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, talvoByBrightness(context, TalvoColors::page, TalvoColors::pageDark));
  setPalette(palette);
  const QColor ink = talvoByBrightness(context, TalvoColors::ink, TalvoColors::brandDarkText);
  const QColor muted = talvoMutedText(context);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(16);
  // The bottom margin is the dock's clearance plus 32, so the last row can scroll clear of it.
  // Without a clearance to read, the fallback gives 32 + 32 = 64.
  const qreal clearance = TalvoDockScope::maybeClearanceOf(context).value_or(kOutsideShellClearance);
  column->setContentsMargins(20, 24, 20, int(clearance + 32));

  // 1. Title and subtitle.
  auto* title = new TalvoText(talvoUiText(QStringLiteral("profile")), talvoStyle(21, 700, ink));
  title->setObjectName(QStringLiteral("profile-title"));
  column->addWidget(title);
  column->addWidget(
      new TalvoText(talvoUiText(QStringLiteral("profile_subtitle")), talvoStyle(14, 400, muted)));

  // 2. The user card.
  auto* card = new QWidget;
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(14);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  if (fields.avatar) {
    // The fixed size overrides the avatar's own size hint, so the mask below can be computed for
    // exactly 68 by 68. A different size would leave the circle off centre or cut short.
    fields.avatar->setFixedSize(kAvatar, kAvatar);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kAvatar, kAvatar));
    // A widget mask also clips child widgets, so a placeholder or network image inside the avatar
    // becomes round as well, not just a picture the avatar paints itself.
    fields.avatar->setMask(QRegion(circle.toFillPolygon().toPolygon()));
    top->addWidget(fields.avatar, 0, Qt::AlignVCenter);
  }
  auto* names = new QVBoxLayout;
  names->setSpacing(4);
  name_ = new TalvoText(fields.name, talvoStyle(18, 600, ink));
  name_->setObjectName(QStringLiteral("profile-name"));
  names->addWidget(name_);
  // An empty address adds no line and leaves email_ null, so callers of emailText() have to check
  // it. The academic year below follows the same rule.
  if (!fields.email.isEmpty()) {
    email_ = new TalvoText(fields.email, talvoStyle(14, 400, muted));
    email_->setObjectName(QStringLiteral("profile-email"));
    names->addWidget(email_);
  }
  top->addLayout(names, 1);
  // Attaching this nested layout to the card's own layout is what gives the avatar and the name
  // texts their parent widget, and with it their owner.
  cardColumn->addLayout(top);
  if (!fields.academicYear.isEmpty()) {
    academicYear_ = new QWidget;
    academicYear_->setObjectName(QStringLiteral("profile-academic-year"));
    auto* yearRow = new QHBoxLayout(academicYear_);
    yearRow->setContentsMargins(0, 0, 0, 0);
    yearRow->setSpacing(8);
    yearRow->addWidget(new vexa::ui::IconView(u"idCard", 18, muted));
    yearRow->addWidget(new TalvoText(fields.academicYear, talvoStyle(14, 500, ink)), 1);
    cardColumn->addWidget(academicYear_);
  }
  TalvoButton::Fields edit;
  edit.label = talvoUiText(QStringLiteral("edit_profile"));
  edit.onPressed = fields.onEditProfile;
  edit.variant = TalvoButtonVariant::outline;
  edit.size = TalvoButtonSize::medium;
  edit.icon = vexa::ui::findIcon(u"edit");
  edit.expand = true;
  edit_ = new TalvoButton(edit);
  edit_->setObjectName(QStringLiteral("profile-edit"));
  cardColumn->addWidget(edit_);
  TalvoSurface::Fields surface;
  surface.padding = QMargins(18, 18, 18, 18);
  surface.border = TalvoBorder{1, talvoByBrightness(context, TalvoColors::line, TalvoColors::lineDark)};
  column->addWidget(new TalvoSurface(card, surface));

  // 3. to 5. The groups.
  column->addWidget(group(QStringLiteral("general"),
                          {settingsRow(QStringLiteral("Settings"), u"settings", fields.onSettings)}));
  column->addWidget(group(
      QStringLiteral("information"),
      {settingsRow(QStringLiteral("About us"), u"info", fields.onAboutUs),
       settingsRow(QStringLiteral("Terms & conditions"), u"book", fields.onTerms),
       settingsRow(QStringLiteral("Privacy policy"), u"lock", fields.onPrivacy)}));
  column->addWidget(group(
      QStringLiteral("account"),
      {settingsRow(QStringLiteral("Log out"), u"logout", fields.onLogout),
       settingsRow(QStringLiteral("Delete your account"), u"delete", fields.onDeleteAccount,
                   true)}));
  // The stretch takes up spare height when the page is shorter than the viewport, keeping the
  // groups at the top instead of spreading them out.
  column->addStretch();

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The page follows the viewport's width, so only content taller than the viewport needs
  // scrolling.
  scroll->setWidgetResizable(true);
  scroll->setWidget(new TalvoPageWidth(content, kMaxWidth));
  scroll->viewport()->setAutoFillBackground(false);
  // This has to come after setWidget(), which turns background filling on for the widget it
  // receives. With both fills off, the page colour set on this widget shows through.
  scroll->widget()->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

// The key must match exactly, including case and spaces: "Log out" looks for "profile-row-Log
// out". The search covers all descendants, because the rows sit several levels down inside the
// scroll area.
TalvoSettingsRow* ProfileContent::row(const QString& key) const {
  return findChild<TalvoSettingsRow*>(QStringLiteral("profile-row-") + key);
}

}  // namespace talvo
