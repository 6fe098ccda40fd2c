/*
 * Shows a widget whose button checks the release policy and, when it offers a newer build than the
 * installed one, launches the policy's link. The constructor lays out the page or inline form and
 * wires the button to open(), which drops a press while an attempt runs and otherwise starts the
 * coroutine openUpdate(). That coroutine sets opening_ and failed_, and rebuild() copies them onto
 * the button and the failure text, once as the attempt starts and once at its end. The widget may
 * be destroyed during an await, so the coroutine tests a QPointer after each one before it touches
 * a member again.
 */
#include "platform/quillary/ui/talvo_quillary_update_notice.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_text.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/ui/talvo_editor_symbol_icon.h"
#include "platform/signin_url_launcher.h"
#include "services/app_update_policy.h"
#include "theme/talvo_theme.h"

#include <vexa/ui/icons.h>

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {
namespace {

const QString kTitle = QStringLiteral("حدّث Talvo على هذا الجهاز");
const QString kBody = QStringLiteral(
    "حدّث Talvo لآخر إصدار على هذا الجهاز لفتح أحدث ملاحظاتك ومزامنتها. ملاحظاتك محفوظة. ثبّت "
    "التحديث فوق النسخة الحالية.");
const QString kFailure =
    QStringLiteral("تعذّر فتح تحديث مناسب لهذا الجهاز. حاول مرة أخرى بعد قليل.");
const QString kButton = QStringLiteral("تحديث التطبيق");

// An empty result, a missing store link and a failed check below all answer false, and
// openUpdate() shows the same failure text for each. With build 120 installed, a latestBuild of
// 130 passes and 120 does not, as equal counts as up to date.
bool offersUpdate(const std::optional<TalvoAppUpdateResult>& result) {
  if (!result || !result->data.storeUrl) return false;
  const TalvoAppUpdatePolicy& policy = result->data;
  // Either flag is enough: with enabled off and noticeEnabled on, the update is still offered.
  if (!policy.enabled && !policy.noticeEnabled) return false;
  if (result->installedBuild >= policy.latestBuild) return false;
  // Checked again here: only the build's own publisher links are opened.
  return TalvoAppUpdatePolicy::validUrl(policy.channel, policy.storeUrl);
}

}  // namespace

TalvoQuillaryUpdateNotice::TalvoQuillaryUpdateNotice(bool inlineForm, QWidget* parent)
    : TalvoQuillaryUpdateNotice(inlineForm, Options(), parent) {}

TalvoQuillaryUpdateNotice::TalvoQuillaryUpdateNotice(bool inlineForm, Options options,
                                                     QWidget* parent)
    : QWidget(parent), inline_(inlineForm), options_(std::move(options)) {
  const QWidget* context = parent ? parent : this;
  const TalvoQuillaryStrings strings = TalvoQuillaryStrings::of(context);
  const TalvoThemeData& theme = Theme::of(context);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(16);
  if (inline_) {
    column->setContentsMargins(0, 0, 0, 0);
  } else {
    column->setContentsMargins(24, 24, 24, 24);
    // This stretch and the one added after the button share the spare height, which keeps the
    // page's content in the vertical middle.
    column->addStretch();
    auto* icon = new vexa::ui::IconView(QString::fromLatin1(talvoUpdateGlyph().name), 40,
                                        theme.textTheme.titleLarge.color);
    icon->setObjectName(QStringLiteral("update-notice-icon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new TalvoText(strings.text(kTitle), theme.textTheme.titleLarge, nullptr,
                                Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("update-notice-title"));
    column->addWidget(title);
    auto* body =
        new TalvoText(strings.text(kBody), theme.textTheme.bodyLarge, nullptr, Qt::AlignHCenter);
    body->setObjectName(QStringLiteral("update-notice-body"));
    column->addWidget(body);
  }
  failure_ = new TalvoText(strings.text(kFailure), theme.textTheme.bodyMedium, nullptr,
                           Qt::AlignHCenter);
  failure_->setObjectName(QStringLiteral("update-notice-failure"));
  failure_->hide();
  column->addWidget(failure_);

  QPointer<TalvoQuillaryUpdateNotice> self(this);
  TalvoButton::Fields fields;
  fields.label = strings.text(kButton);
  fields.onPressed = [self] {
    if (self) self->open();
  };
  fields.variant = TalvoButtonVariant::primary;
  fields.size = TalvoButtonSize::large;
  fields.icon = &talvoUpdateGlyph();
  fields.expand = true;
  button_ = new TalvoButton(fields);
  button_->setObjectName(QStringLiteral("update-notice-button"));
  column->addWidget(button_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (inline_) {
    layout->addWidget(content);
    // The inline form sits directly in its host, with no scroll area or width limit of its own.
    return;
  }
  column->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the page grow to the viewport's height, which gives the stretches room to work; a taller
  // page scrolls instead.
  scroll->setWidgetResizable(true);
  scroll->setWidget(new TalvoPageWidth(content, 460));
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  layout->addWidget(scroll);
}

TalvoQuillaryUpdateNotice::~TalvoQuillaryUpdateNotice() {
  // The client is created on the first press, so it can still be null here.
  if (client_) client_->dispose();
}

void TalvoQuillaryUpdateNotice::rebuild() {
  // Starting from the button's current fields keeps its label, icon and callback, so that only
  // busy changes.
  TalvoButton::Fields fields = button_->fields();
  fields.busy = opening_;
  button_->setFields(fields);
  failure_->setVisible(failed_);
}

void TalvoQuillaryUpdateNotice::open() {
  // QCoro runs a task's body at once up to its first suspension, so opening_ is already set when a
  // second press comes in during the request.
  if (opening_) return;
  (void)openUpdate();
}

QCoro::Task<void> TalvoQuillaryUpdateNotice::openUpdate() {
  opening_ = true;
  failed_ = false;
  rebuild();
  bool launched = false;
  QPointer<TalvoQuillaryUpdateNotice> self(this);
  if (!client_) client_ = std::make_shared<TalvoAppUpdateClient>(options_.client);
  // Kept by the frame: leaving disposes the client while its request is still awaited.
  std::shared_ptr<TalvoAppUpdateClient> client = client_;
  std::optional<TalvoAppUpdateResult> result;
  // A check that throws counts as no result, so the code still reaches the end, where opening_ is
  // reset and the button stops being busy.
  try {
    auto checking = client->check();
    result = co_await std::move(checking);
  } catch (...) {
    result.reset();
  }
  if (!self) co_return;
  if (offersUpdate(result)) {
    try {
      // Lives in the coroutine frame, so the reference taken below stays valid while the launch is
      // awaited.
      DesktopUrlLauncher desktop;
      UrlLauncher& launcher = options_.launcher ? *options_.launcher : desktop;
      auto launching = launcher.launch(result->data.actionUrl());
      launched = co_await std::move(launching);
    } catch (...) {
      launched = false;
    }
    if (!self) co_return;
  }
  opening_ = false;
  // Only the launcher's own answer can make launched true, so no result, no offer, a refusal and
  // an exception all end as a failure.
  failed_ = !launched;
  rebuild();
}

}  // namespace talvo
