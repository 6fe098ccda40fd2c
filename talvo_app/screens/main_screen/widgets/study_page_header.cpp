/*
 * Builds the header row from a set of fields, creating the buttons and labels under the given
 * parent and tagging each with its object name. The row itself is returned without a parent, so
 * the caller has to place it in a layout or on a widget.
 */
#include "screens/main_screen/widgets/study_page_header.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvo {

QHBoxLayout* studyPageHeaderRow(const StudyPageHeaderFields& fields, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  TalvoIconButton::Fields back;
  back.icon = vexa::ui::findIcon(u"back");
  back.variant = TalvoIconButtonVariant::soft;
  back.size = 44;
  back.tooltip = study::text(QStringLiteral("back"));
  back.onPressed = fields.onBack;
  auto* backButton = new TalvoIconButton(back, parent);
  backButton->setObjectName(fields.backKey);
  // Top alignment keeps the button level with the title's first line when the title wraps to two.
  row->addWidget(backButton, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = study::label(fields.title, 24, 700, talvoBrandText(parent), parent, 2);
  title->setObjectName(fields.titleKey);
  texts->addWidget(title);
  auto* subtitle = study::label(fields.subtitle, 13, 400, study::mutedColor(parent), parent);
  subtitle->setObjectName(fields.subtitleKey);
  texts->addWidget(subtitle);
  // The stretch of 1 gives the texts all spare width, which pushes the action button to the end.
  row->addLayout(texts, 1);
  TalvoIconButton::Fields action;
  action.icon = fields.actionIcon;
  action.variant = TalvoIconButtonVariant::plain;
  action.tooltip = fields.actionTooltip;
  action.onPressed = fields.onAction;
  auto* actionButton = new TalvoIconButton(action, parent);
  actionButton->setObjectName(fields.actionKey);
  row->addWidget(actionButton, 0, Qt::AlignTop);
  return row;
}

}  // namespace talvo
