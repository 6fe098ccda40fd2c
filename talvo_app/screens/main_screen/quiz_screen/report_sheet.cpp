/*
 * Shows the form for reporting a question and sends the report through the callback given at
 * construction. The constructor makes the widgets once, and apply() pushes the chosen reason and
 * the submitting and failed flags into them after each change. submit() is a coroutine that waits
 * for the callback: an accepted report closes the sheet, while a refusal or an exception leaves it
 * open with the failure line showing.
 */
#include "screens/main_screen/quiz_screen/report_sheet.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "screens/main_screen/quiz_screen/quiz_flow_layout.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/text_field.h"

#include <QVBoxLayout>

namespace talvo {
namespace {

// `key` is the value that is sent and `label` is looked up through quiz::text(), so wording can
// change without touching what the receiver gets.
struct Reason {
  const char* key;
  const char* label;
};
constexpr Reason kReasons[] = {{"wrong_answer", "Wrong answer"},
                               {"typo", "Typo"},
                               {"duplicate", "Duplicate question"},
                               {"unclear", "Unclear"},
                               {"other", "Other"}};

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QStringList& ReportSheet::reasonKeys() {
  static const QStringList keys = [] {
    QStringList list;
    for (const Reason& reason : kReasons) list.append(QString::fromLatin1(reason.key));
    return list;
  }();
  return keys;
}

ReportSheet::ReportSheet(OnSubmit onSubmit, QWidget* parent) : QWidget(parent), onSubmit_(std::move(onSubmit)) {
  setObjectName(QStringLiteral("ReportSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  auto* chipsBox = new QWidget(this);
  auto* flow = new QuizFlowLayout(chipsBox, 8, 8);
  // One chip per row of kReasons, in the same order: apply() pairs chips_[i] with kReasons[i] by
  // index.
  for (const Reason& reason : kReasons) {
    auto* chip = new TalvoChip({}, chipsBox);
    chip->setObjectName(QStringLiteral("report-reason-") + QString::fromLatin1(reason.key));
    chip->setProperty("reason", QString::fromLatin1(reason.key));
    chips_.append(chip);
    flow->addWidget(chip);
  }
  column->addWidget(chipsBox);
  note_ = new vexa::ui::TextArea(this);
  note_->setObjectName(QStringLiteral("report-note"));
  note_->setPlaceholderText(quiz::text(QStringLiteral("Add a note (optional)")));
  note_->setLineRange(2, 3);
  const bool dark = Theme::isDark(this);
  // A filled field: the tinted surface, a thin line and rounded corners.
  note_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px;"
                                      " padding: 8px 10px; color: %3; }")
                           .arg(QColor::fromRgba(dark ? TalvoColors::tintDark : TalvoColors::tint).name(),
                                QColor::fromRgba(dark ? TalvoColors::lineDark : TalvoColors::line).name(),
                                quiz::strongColor(this).name()));
  column->addWidget(note_);
  error_ = quiz::label(quiz::text(QStringLiteral("practice_report_failed")), 13, 500, quiz::negativeColor(this), this);
  error_->setObjectName(QStringLiteral("report-failed"));
  column->addWidget(error_);
  submit_ = new TalvoButton({}, this);
  submit_->setObjectName(QStringLiteral("report-submit"));
  column->addWidget(submit_);
  // Must come last, since apply() uses the chips, note, failure line and button without checking
  // them. It also hides the failure line at the start.
  apply();
}

// Turns the token held by a submit() still waiting to false, so it ends without touching the
// destroyed sheet.
ReportSheet::~ReportSheet() { mounted_.unmount(); }

// Unknown keys are ignored, so reason_ is always one of the keys in kReasons.
void ReportSheet::selectReason(const QString& key) {
  if (!reasonKeys().contains(key)) return;
  reason_ = key;
  apply();
}

void ReportSheet::apply() {
  for (int i = 0; i < chips_.size(); ++i) {
    const QString key = QString::fromLatin1(kReasons[i].key);
    TalvoChip::Fields chip;
    chip.label = quiz::text(QString::fromLatin1(kReasons[i].label));
    chip.selected = key == reason_;
    // The new on/off value is ignored: tapping the selected chip keeps it selected, so there is
    // always exactly one reason.
    chip.onSelected = [this, key](bool) { selectReason(key); };
    chips_[i]->setFields(chip);
  }
  note_->setEnabled(!submitting_);
  error_->setVisible(failed_);
  TalvoButton::Fields button;
  button.label = quiz::text(QStringLiteral("Submit report"));
  button.expand = true;
  button.busy = submitting_;
  button.onPressed = [this] { detach(submit(), QStringLiteral("question report")); };
  submit_->setFields(button);
}

QCoro::Task<void> ReportSheet::submit() {
  // A second press while a report is under way does nothing. The flag is set before the wait below
  // for that reason.
  if (submitting_) co_return;
  submitting_ = true;
  apply();
  const QString trimmed = note_->text().trimmed();
  // A note of spaces only becomes none, not an empty string.
  const std::optional<QString> note = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
  MountedToken mounted = mounted_.token();
  bool accepted = false;
  // Covers both a callback that throws when called and a task that fails while awaited; either
  // counts as not accepted.
  try {
    QCoro::Task<bool> sent = onSubmit_(reason_, note);
    accepted = co_await std::move(sent);
  } catch (...) {
    accepted = false;
  }
  // The sheet may be gone after the wait, so no member is used before this check; the token and
  // `accepted` live in the coroutine itself.
  if (!mounted) co_return;
  submitting_ = false;
  if (accepted) {
    apply();
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
    co_return;
  }
  failed_ = true;
  apply();
}

}  // namespace talvo
