/*
 * Builds a settings page whose rows are discarded and recreated together by rebuild(). The
 * constructor sets up the fixed frame and scroll area once and then follows the language state; a
 * language change, a new parent and the callback given to the update scope lookup all lead back to
 * rebuild(). A tap on the language row pushes a named route, while a tap on the update row starts
 * _checkForUpdates(), which awaits the scope's check and may report in a snack bar. Row callbacks
 * and the coroutine hold a QPointer, because the page can be gone when they continue.
 */
#include "screens/settings/setting_screen.h"

#include "config/package_info.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "localization/locale.h"
#include "state/app_bloc.h"
#include "state/application_cubit.h"
#include "state/language_cubit.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/toasts.h"
#include "widgets/app_update_scopes.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr qreal kMaxWidth = 840;

bool isArabic(const QString& code) { return code == QLatin1String("ar"); }

QScrollArea* transparentScroll(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  // Must come after setWidget(), which switches autoFillBackground on for the widget it takes
  // over.
  content->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

// Compares the language code exactly, so an unlisted code such as "iw" yields "Unknown".
QString SettingScreen::languageName(const Locale& locale) {
  const QString code = locale.languageCode();
  if (code == QLatin1String("en")) return QStringLiteral("English");
  if (code == QLatin1String("ar")) return QString::fromUtf8("العربية");  // each language in its own words
  return QStringLiteral("Unknown");
}

// Only the exact code "ar" gets Arabic; any other code falls back to English.
QString SettingScreen::checkMessage(CheckOutcome outcome, const QString& languageCode) {
  const bool arabic = isArabic(languageCode);
  switch (outcome) {
    case CheckOutcome::failed:
      return arabic ? QStringLiteral("تعذّر التحقق الآن. حاول مرة أخرى.")
                    : QStringLiteral("Could not check right now. Try again.");
    case CheckOutcome::none:
      return arabic ? QStringLiteral("لا يوجد تحديث مطلوب حاليًا.")
                    : QStringLiteral("No update is required right now.");
  }
  return {};
}

SettingScreen::SettingScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settings-screen"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 32);
  groupBox_ = new QWidget;
  auto* holder = new QVBoxLayout(groupBox_);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new TalvoPageWidth(groupBox_, kMaxWidth));
  column->addStretch();

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("Settings"));
  frame.subtitle = talvoUiText(QStringLiteral("settings_subtitle"));
  frame.body = transparentScroll(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));

  // The listener captures a bare `this`, so the subscription must not outlive the page; the
  // destructor cancels it. The direct rebuild() afterwards fills the page without waiting for a
  // language change.
  languageState_ = AppBloc::languageCubit().listen([this](const Locale&) { rebuild(); });
  rebuild();
}

SettingScreen::~SettingScreen() { languageState_.cancel(); }

void SettingScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Placed under another parent (the route's page): the update scope may lie above now.
  if (event->type() == QEvent::ParentChange) rebuild();
}

void SettingScreen::rebuild() {
  // A call that arrives while a rebuild is running is dropped, not queued; a nested run would
  // replace group_ and the row pointers halfway through.
  if (rebuilding_) return;
  rebuilding_ = true;
  QPointer<SettingScreen> self(this);
  // Looked up on each rebuild, because a move to another parent can put a different scope, or
  // none, above the page.
  const TalvoAppUpdateScope* scope = TalvoAppUpdateScope::maybeOf(this, this, [self] {
    if (self) self->rebuild();
  });
  std::vector<QWidget*> rows;

  // The page's own title follows a language chosen while it is open, as its rows do.
  if (auto* title = findChild<TalvoText*>(QStringLiteral("talvo-page-title"))) {
    title->setText(talvoUiText(QStringLiteral("Settings")));
  }
  if (auto* subtitle = findChild<TalvoText*>(QStringLiteral("talvo-page-subtitle"))) {
    subtitle->setText(talvoUiText(QStringLiteral("settings_subtitle")));
  }

  TalvoSettingsRow::Fields language;
  language.title = talvoUiText(QStringLiteral("language"));
  language.icon = vexa::ui::findIcon(u"language");
  language.value = languageName(AppBloc::languageCubit().state());
  language.onTap = [self] {
    if (!self) return;
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(self)) {
      (void)navigator->pushNamed(QStringLiteral("/changeLanguage"));
    }
  };
  language_ = new TalvoSettingsRow(language);
  language_->setObjectName(QStringLiteral("settings-language"));
  rows.push_back(language_);

  // Cleared first so that updateRow() is null without a scope instead of pointing into the group
  // about to be deleted.
  update_ = nullptr;
  if (scope) {
    TalvoSettingsRow::Fields update;
    update.title = isArabic(vexa::ui::Environment::of(this).languageCode())
                       ? QStringLiteral("التحقق من التحديثات")
                       : QStringLiteral("Check for updates");
    update.icon = vexa::ui::findIcon(u"retry");
    // While a check is running onTap stays empty, which leaves the row visible but not tappable.
    if (!scope->checking) {
      update.onTap = [self] {
        // A tap handler cannot await, so the task is handed to detach() with a label.
        if (self) detach(self->_checkForUpdates(), QStringLiteral("manual update check"));
      };
    }
    update_ = new TalvoSettingsRow(update);
    update_->setObjectName(QStringLiteral("settings-update"));
    rows.push_back(update_);
  }

  TalvoSettingsRow::Fields version;
  version.title = talvoUiText(QStringLiteral("account_app_version"));
  version.icon = vexa::ui::findIcon(u"info");
  const std::optional<PackageInfo> package = ApplicationCubit::currentPackageInfo();
  version.value = package ? package->version : QStringLiteral("—");
  version_ = new TalvoSettingsRow(version);
  version_->setObjectName(QStringLiteral("settings-version"));
  rows.push_back(version_);

  // The old group is hidden at once so it does not show beside the new one, and deleted later
  // because a tap on one of its rows may still be on the call stack.
  if (group_) {
    group_->hide();
    group_->deleteLater();
  }
  group_ = new TalvoSettingsGroup({std::nullopt, std::move(rows)});
  groupBox_->layout()->addWidget(group_);
  rebuilding_ = false;
}

QCoro::Task<void> SettingScreen::_checkForUpdates() {
  const TalvoAppUpdateScope* scope = TalvoAppUpdateScope::maybeOf(this);
  // Asked again at the start of the check, as the scope may have changed since the row was built.
  // No scope, a running check or an empty manualCheck ends the call without a message.
  if (!scope || scope->checking || !scope->manualCheck) co_return;
  QPointer<SettingScreen> self(this);
  // The scope pointer is not used after this call: it may be stale once the coroutine has been
  // suspended.
  auto checking = scope->manualCheck();
  const std::optional<TalvoAppUpdateDecision> decision = co_await std::move(checking);
  if (!self) co_return;
  // Optional and required updates show the gate's own pages.
  if (decision && *decision != TalvoAppUpdateDecision::none) co_return;
  vexa::ui::SnackBarOptions bar;
  // A decision that is present can only be `none` here, so it maps to the "no update" text, and a
  // missing one maps to "failed". The language is read after the wait, so the bar follows a change
  // made meanwhile.
  bar.message = checkMessage(decision ? CheckOutcome::none : CheckOutcome::failed,
                             vexa::ui::Environment::of(self).languageCode());
  (void)vexa::ui::ToastHost::of(self).showSnackBar(bar);
}

}  // namespace talvo
