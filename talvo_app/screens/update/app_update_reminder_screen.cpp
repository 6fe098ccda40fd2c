/*
 * Shows a page whose button checks the release policy and, for a newer build with an accepted
 * link, launches that link. open() is a coroutine that records progress in busy_ and status_, and
 * rebuild() copies both to the button and the status text, so a change to either needs a rebuild()
 * to become visible. The client is created on the first press and reused by later ones. After each
 * await open() tests whether the page still exists before it touches a member.
 */
#include "screens/update/app_update_reminder_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_text.h"
#include "platform/signin_url_launcher.h"
#include "theme/talvo_theme.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/navigator.h>
#include <vexa/ui/route.h>

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {
namespace {

// Filled by position in textsFor(), so a change of the member order must be repeated in both
// language tables.
struct ReminderTexts {
  QString title, body, button, noUpdate, cannotOpen, upToDate, cannotCheck;
};

// The returned reference points to a function-local static, so open() can keep using it across its
// awaits. Codes other than "ar" get English.
const ReminderTexts& textsFor(const QWidget* widget) {
  static const ReminderTexts en{
      QStringLiteral("Update Talvo"),
      QStringLiteral("Update Talvo on this device for stability improvements. Install over "
                     "your current app."),
      QStringLiteral("Update app"),
      QStringLiteral("No update is available for this device right now."),
      QStringLiteral("Unable to open the update. Please try again."),
      QStringLiteral("This device is already up to date."),
      QStringLiteral("Unable to check for updates. Please try again.")};
  static const ReminderTexts ar{
      QStringLiteral("تحديث Talvo"),
      QStringLiteral("حدّث Talvo على الجهاز ده لتحسين الاستقرار. ثبّت التحديث فوق النسخة الحالية."),
      QStringLiteral("تحديث التطبيق"),
      QStringLiteral("مفيش تحديث متاح للجهاز ده حاليًا."),
      QStringLiteral("تعذّر فتح التحديث. حاول تاني بعد شوية."),
      QStringLiteral("الجهاز ده عليه آخر إصدار بالفعل."),
      QStringLiteral("تعذّر التحقق من التحديث. حاول تاني بعد شوية.")};
  return vexa::ui::Environment::of(widget).languageCode() == QLatin1String("ar") ? ar : en;
}

}  // namespace

TalvoAppUpdateReminderScreen::TalvoAppUpdateReminderScreen(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  // Title, body and button label are read once here and do not follow a later language change;
  // open() looks its status texts up anew at each press.
  const ReminderTexts& t = textsFor(parent ? parent : this);
  const TalvoTextTheme& type = Theme::of(parent ? parent : this).textTheme;

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch();
  column->addWidget(new TalvoText(t.body, type.bodyLarge, nullptr, Qt::AlignHCenter));
  statusText_ = new TalvoText(QString(), type.bodyMedium, nullptr, Qt::AlignHCenter);
  // Hidden while there is no status, so the layout reserves no space for an empty line.
  statusText_->hide();
  column->addWidget(statusText_);
  QPointer<TalvoAppUpdateReminderScreen> self(this);
  TalvoButton::Fields fields;
  fields.label = t.button;
  fields.onPressed = [self] {
    // The task is discarded: open() turns exceptions from the check or the launch into a status
    // text, so there is no result to collect.
    if (self) (void)self->open();
  };
  fields.expand = true;
  button_ = new TalvoButton(fields);
  column->addWidget(button_);
  column->addStretch();

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(new TalvoPageWidth(content, 460));
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));

  TalvoPageFrame::Fields frame;
  frame.title = t.title;
  frame.body = scroll;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));
}

// Disposes the client, but a check under way keeps the object itself alive through its own shared
// pointer in open().
TalvoAppUpdateReminderScreen::~TalvoAppUpdateReminderScreen() {
  if (client_) client_->dispose();
}

std::unique_ptr<vexa::ui::Route> TalvoAppUpdateReminderScreen::route(Options options) {
  // Captures the options by value, as the page may be built after the caller's copy is gone. The
  // launcher inside is a plain pointer and must outlive the page.
  auto build = [options](QWidget* parent) -> QWidget* {
    return new TalvoAppUpdateReminderScreen(options, parent);
  };
  return std::make_unique<vexa::ui::PageRoute>(build);
}

void TalvoAppUpdateReminderScreen::rebuild() {
  // Starts from the button's present fields so that its label and press handler survive the
  // update.
  TalvoButton::Fields fields = button_->fields();
  fields.busy = busy_;
  button_->setFields(fields);
  statusText_->setText(status_.value_or(QString()));
  statusText_->setVisible(status_.has_value());
}

QCoro::Task<void> TalvoAppUpdateReminderScreen::open() {
  // One check at a time: a press during a running check returns without a second request.
  if (busy_) co_return;
  busy_ = true;
  // Removes the message of the previous attempt before the new one starts.
  status_.reset();
  rebuild();
  QPointer<TalvoAppUpdateReminderScreen> self(this);
  if (!client_) client_ = std::make_shared<TalvoAppUpdateClient>(options_.client);
  // This local copy keeps the client alive during the await even if the page is destroyed
  // meanwhile.
  std::shared_ptr<TalvoAppUpdateClient> client = client_;
  const ReminderTexts& t = textsFor(this);
  std::optional<QString> status;
  try {
    auto checking = client->check();
    const std::optional<TalvoAppUpdateResult> result = co_await std::move(checking);
    if (!self) co_return;
    // Either switch alone is enough to go on to the build comparison; only a missing result or
    // both switches off ends here.
    if (!result || (!result->data.enabled && !result->data.noticeEnabled)) {
      status = t.noUpdate;
    } else if (result->installedBuild < result->data.latestBuild) {
      bool opened = false;
      // Checked again here: the page opens only the build's own publisher links.
      if (TalvoAppUpdatePolicy::validUrl(result->data.channel, result->data.storeUrl)) {
        // Lives in the coroutine frame, so the reference below stays valid while the launch is
        // awaited.
        DesktopUrlLauncher desktop;
        UrlLauncher& launcher = options_.launcher ? *options_.launcher : desktop;
        auto launching = launcher.launch(result->data.actionUrl());
        opened = co_await std::move(launching);
        if (!self) co_return;
      }
      // With build 120 installed and 130 latest, a successful launch leaves the status empty; a
      // rejected link or a refused launch both end with this text.
      if (!opened) status = t.cannotOpen;
    } else {
      // Reached when the installed build equals or exceeds the latest one, for example 120 against
      // 120.
      status = t.upToDate;
    }
  } catch (...) {
    if (!self) co_return;
    status = t.cannotCheck;
  }
  // All outcomes of a surviving page meet here, so the button becomes usable again after a failure
  // too.
  status_ = status;
  busy_ = false;
  rebuild();
}

}  // namespace talvo
