/*
 * Shows the supported languages as a list of rows with one choice marked, and applies the choice
 * only on save. Tapping a row changes selected_ and rebuilds the whole group of rows, while the
 * surrounding frame, scroll area and button stay in place. The shared language state is read once
 * at construction and written in _save, so leaving the page without saving changes nothing.
 */
#include "screens/settings/language_setting.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_settings.h"
#include "localization/translate.h"
#include "screens/settings/setting_screen.h"
#include "state/app_bloc.h"
#include "state/language_cubit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "widgets/form_helpers.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

LanguageSetting::LanguageSetting(QWidget* parent)
    : QWidget(parent), selected_(AppBloc::languageCubit().state()) {
  setObjectName(QStringLiteral("language-setting"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 32);
  // This holder stays for the life of the page; rebuildRows swaps only the group inside it.
  groupHolder_ = new QWidget;
  auto* holder = new QVBoxLayout(groupHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new TalvoPageWidth(groupHolder_, 840));
  column->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget, because QScrollArea turns the background fill on for the widget it is
  // given.
  content->setAutoFillBackground(false);

  // The guarded pointer becomes null when the page is destroyed, so a late press does nothing.
  QPointer<LanguageSetting> self(this);
  TalvoButton::Fields save;
  save.label = talvoUiText(QStringLiteral("save_changes"));
  save.onPressed = [self] {
    if (self) self->_save();
  };
  save.size = TalvoButtonSize::large;
  save.expand = true;
  save_ = new TalvoButton(save);
  save_->setObjectName(QStringLiteral("language-save"));
  auto* bar = new QWidget;
  auto* barLayout = new QVBoxLayout(bar);
  barLayout->setContentsMargins(20, 12, 20, 20);
  barLayout->addWidget(new TalvoPageWidth(save_, 840));

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("change_language"));
  frame.subtitle = talvoUiText(QStringLiteral("language_subtitle"));
  frame.body = scroll;
  frame.bottomBar = bar;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));
  // Needs groupHolder_ and its layout, both created above.
  rebuildRows();
}

void LanguageSetting::select(const Locale& locale) {
  selected_ = locale;
  rebuildRows();
}

void LanguageSetting::rebuildRows() {
  // A tap reaches this code from a row of the old group, so deleting that group at once would
  // destroy the row while its handler is still running. Hiding it takes it out of the layout until
  // the deferred deletion happens. The first call finds no group.
  for (QWidget* old : groupHolder_->findChildren<TalvoSettingsGroup*>(Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  rows_.clear();
  std::vector<QWidget*> children;
  QPointer<LanguageSetting> self(this);
  const QColor primary = Theme::of(this).colorScheme.primary;
  const QColor muted = talvoMutedText(this);
  for (const Locale& locale : AppLanguage::supportLanguage()) {
    // Only the language code counts: two supported locales that differ just by region would both
    // be marked.
    const bool selected = locale.languageCode() == selected_.languageCode();
    TalvoSettingsRow::Fields fields;
    fields.title = SettingScreen::languageName(locale);
    fields.icon = vexa::ui::findIcon(u"language");
    fields.trailing = vexa::ui::findIcon(selected ? u"checkCircle" : u"circle");
    // The locale is captured by value, since the loop's reference does not last until the tap.
    fields.onTap = [self, locale] {
      if (self) self->select(locale);
    };
    auto* row = new TalvoSettingsRow(fields);
    row->setObjectName(QStringLiteral("language-") + locale.languageCode());
    row->setAccessibleRole(QAccessible::ListItem);
    row->setAccessibleSelected(selected);
    // The cast gives null when the trailing view is not an icon, and the row then keeps its
    // default colour.
    if (auto* mark = qobject_cast<vexa::ui::IconView*>(row->trailingView())) {
      mark->setColor(selected ? primary : muted);
    }
    rows_.push_back(row);
    children.push_back(row);
  }
  // The group must be a direct child of the holder, as the search at the top of this method looks
  // no deeper.
  groupHolder_->layout()->addWidget(new TalvoSettingsGroup({std::nullopt, std::move(children)},
                                                           groupHolder_));
}

// The choice is stored before the page is popped. When there is no navigator, or nothing to pop
// to, the language is still updated and the page stays open.
void LanguageSetting::_save() {
  Utils::hiddenKeyboard(this);
  AppBloc::languageCubit().onUpdate(selected_);
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this);
  if (navigator && navigator->canPop()) navigator->pop();
}

}  // namespace talvo
