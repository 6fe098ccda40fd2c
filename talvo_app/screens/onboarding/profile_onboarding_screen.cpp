/*
 * Runs a two-step form that completes an account's profile and sends it to the server. Step one
 * takes the names; step two takes a faculty, an academic year that depends on it, and an optional
 * university id. Methods that change the page's state end in rebuild(), which brings visibility,
 * errors and the main button in line with the members. The lists come from SignupCubit: its
 * listener copies them into the option vectors, which the picker fields read through pointers. The
 * coroutines hold a QPointer to the page, because it can be destroyed while they wait.
 */
#include "screens/onboarding/profile_onboarding_screen.h"

#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_tap_area.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "repository/account_repositories.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/onboarding/splash_screen.h"
#include "state/app_bloc.h"
#include "theme/talvo_colors.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/icons.h>
#include <vexa/ui/text_field.h>

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

// Scans the list and returns a pointer into it, or null when the id is absent; with duplicate ids
// the first wins. The pointer is good only until the vector next changes, so callers use it before
// anything clears or refills the list.
const QString* nameOf(const ProfileOptions& options, qint64 id) {
  for (const auto& [key, name] : options)
    if (key == id) return &name;
  return nullptr;
}

}  // namespace

// ---- picker field

class ProfilePickerField::Box final : public TalvoTapArea {
 public:
  // The box keeps no text of its own: it reads the owner's text and hint on each paint and hands
  // taps back to owner_->tap(). The owner is also its parent widget, so the two are deleted
  // together.
  explicit Box(ProfilePickerField* owner) : TalvoTapArea(owner), owner_(owner) {
    setAccessibleRole(QAccessible::ComboBox);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTappable(true);
    setOnTap([this] { owner_->tap(); });
  }
  QSize sizeHint() const override { return QSize(200, 52); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPainterPath path = authPaintFieldBox(painter, this);
    paintHighlight(painter, path, talvoBrandText(this));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal icon = 20, pad = 16;
    const bool empty = owner_->text_.isEmpty();
    TalvoTextBlock block;
    // An empty text means nothing is chosen yet; the hint then takes its place in the muted
    // colour.
    block.text = empty ? owner_->hint_ : owner_->text_;
    block.style = talvoStyle(15, 400, empty ? talvoMutedText(this) : talvoBrandText(this));
    block.textScale = vexa::ui::Environment::of(this).textScaleFactor();
    block.direction = layoutDirection();
    block.maxLines = 1;
    block.tightSingleLine = true;
    // Both paddings, the icon and a gap of 8 are taken off: a box 200 wide leaves 200 - 32 - 20 -
    // 8 = 140 for the text. The lower bound of 1 keeps the width positive when the box is narrower
    // than those parts.
    const qreal textWidth = std::max<qreal>(1, width() - 2 * pad - icon - 8);
    const qreal h = block.heightFor(textWidth);
    // Right to left, the icon sits at the left edge, so the text starts after it at 16 + 20 + 8 =
    // 44 instead of 16.
    const qreal x = rtl ? pad + icon + 8 : pad;
    block.paint(painter, QRectF(x, (height() - h) / 2, textWidth, h));
    // The icon is optional: with no registry, no entry or a null image the field still shows its
    // text.
    if (const auto* icons = vexa::ui::IconRegistry::instance()) {
      if (const auto* entry = vexa::ui::findIcon(u"expand")) {
        const QImage image = icons->render(*entry, int(icon), talvoMutedText(this),
                                           layoutDirection(), devicePixelRatioF());
        const qreal ix = rtl ? pad : width() - pad - icon;
        if (!image.isNull()) painter.drawImage(QPointF(ix, (height() - icon) / 2), image);
      }
    }
  }

 private:
  ProfilePickerField* owner_;
};

ProfilePickerField::ProfilePickerField(QString label, QString hint, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), hint_(std::move(hint)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The label's text and colour are fixed here; later changes to the field reach only the box.
  column->addWidget(new TalvoText(label_, talvoStyle(14, 600, talvoBrandText(parent)), this));
  box_ = new Box(this);
  box_->setAccessibleName(label_);
  column->addWidget(box_);
}

void ProfilePickerField::setShownText(const QString& text) {
  text_ = text;
  // The box reads text_ while painting, so asking for a repaint is enough. An empty string brings
  // the hint back, which is how chooseFaculty clears the year field.
  box_->update();
}

void ProfilePickerField::setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

void ProfilePickerField::tap() {
  if (onTap_) {
    // Runs a copy, so the function being executed stays alive even if the call replaces onTap_ or
    // destroys this field.
    auto call = onTap_;
    call();
  }
}

// ---- step dots

StepDots::StepDots(int current, int count, QWidget* parent)
    : QWidget(parent), current_(current), count_(count) {
  setObjectName(QStringLiteral("step-dots"));
  setFixedHeight(6);
}

void StepDots::setCurrent(int current) {
  current_ = current;
  update();
}

// Allows each bar its full 28 plus a gap of 6, so two bars ask for 68; the widest row paintEvent
// draws for two is 28 + 6 + 28 = 62.
QSize StepDots::sizeHint() const { return QSize(28 * count_ + 6 * count_, 6); }

void StepDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  qreal total = 0;
  // Bars up to and including the current step are 28 wide, later ones 10, with 6 between
  // neighbours. On the first of two steps that is 28 + 6 + 10 = 44, so in a width of 100 the row
  // starts at 28.
  for (int i = 0; i < count_; ++i) total += (i <= current_ ? 28 : 10) + (i ? 6 : 0);
  qreal x = (width() - total) / 2;
  for (int k = 0; k < count_; ++k) {
    // Drawing runs from left to right; under a right-to-left layout the index is mirrored so that
    // the first step ends up rightmost.
    const int i = rtl ? count_ - 1 - k : k;
    const qreal w = i <= current_ ? 28 : 10;
    painter.setBrush(i <= current_ ? QColor::fromRgba(TalvoColors::accent)
                                   : talvoByBrightness(this, TalvoColors::line,
                                                       TalvoColors::lineDark));
    painter.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
    x += w + 6;
  }
}

// ---- page

ProfileOnboardingScreen::ProfileOnboardingScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profile-onboarding-screen"));
  const QWidget* context = parent ? parent : this;
  QPointer<ProfileOnboardingScreen> self(this);

  auto* body = new QWidget;
  auto* column = authColumn(body);
  dots_ = new StepDots(0, 2, body);
  column->addWidget(dots_);
  column->addSpacing(24);
  column->addWidget(authHeading(authText(QStringLiteral("complete_your_profile")), QString(),
                                context));
  column->addSpacing(28);
  // Both steps are built once and kept; changing step only hides one and shows the other, so typed
  // text survives going back.
  step1_ = _buildStep1();
  step2_ = _buildStep2();
  column->addWidget(step1_);
  column->addWidget(step2_);

  // The button gets its label and handler from rebuild(), not here.
  main_ = authMainButton(QStringLiteral("profile-main"));

  AuthScaffold::Fields frame;
  frame.body = body;
  frame.mainButton = main_;
  scaffold_ = AuthScaffold::fill(this, frame);

  SignupCubit& signup = AppBloc::signupCubit();
  // Subscribing comes after the widgets exist, since rebuild() dereferences them without null
  // checks, and before the load starts, so that its states are not missed. Lists are copied only
  // on SignupInit; other states just need a redraw, for example to show the spinner.
  signup_ = signup.listen([this](const SignupState& state) {
    if (std::holds_alternative<SignupInit>(state)) onSignup();
    rebuild();
  });
  (void)signup.loadFacilites();
  setStep(0);
}

// Copies whichever lists the cubit holds. An empty list is skipped rather than copied, so a
// faculty load that brings no years leaves yearOptions_ as it was. The vectors are refilled in
// place because the picker fields keep pointers to them.
void ProfileOnboardingScreen::onSignup() {
  const SignupCubit& signup = AppBloc::signupCubit();
  if (!signup.facilities().isEmpty()) {
    facultyOptions_.clear();
    for (const FacilityModel& f : signup.facilities()) facultyOptions_.emplace_back(f.id, f.name);
  }
  if (!signup.academic().isEmpty()) {
    yearOptions_.clear();
    for (const AcademicYearModel& y : signup.academic()) yearOptions_.emplace_back(y.id, y.name);
  }
}

QWidget* ProfileOnboardingScreen::_buildStep1() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  TalvoTextField::Fields first;
  first.label = authText(QStringLiteral("First Name"));
  first.hint = authText(QStringLiteral("enter_your_name"));
  first.prefixIcon = vexa::ui::findIcon(u"profile");
  first.action = TalvoTextAction::next;
  firstName_ = new TalvoTextField(first, box);
  firstName_->setObjectName(QStringLiteral("first-name"));
  TalvoTextField::Fields last;
  last.label = authText(QStringLiteral("Last Name"));
  last.hint = authText(QStringLiteral("enter_your_name"));
  last.action = TalvoTextAction::done;
  QPointer<ProfileOnboardingScreen> self(this);
  // Submitting the last name does the same as pressing the main button on this step.
  last.onSubmitted = [self](const QString&) {
    if (self) self->_next();
  };
  lastName_ = new TalvoTextField(last, box);
  lastName_->setObjectName(QStringLiteral("last-name"));
  // Names the account already has are filled in for editing; a missing one becomes an empty
  // string, which _next() rejects.
  if (user) {
    firstName_->controller()->setValue(user->firstName.value_or(QString()));
    lastName_->controller()->setValue(user->lastName.value_or(QString()));
  }
  column->addWidget(firstName_);
  column->addWidget(lastName_);
  return box;
}

ProfilePickerField* ProfileOnboardingScreen::_dropdown(
    const QString& hint, std::function<void(std::vector<qint64>)> onSelected,
    const Options* options, std::vector<qint64>* selection, const QString& label) {
  // The field starts without a parent; the layout the caller adds it to gives it one. It stores
  // the options and selection as bare pointers, so both must be members of this page and not
  // temporaries.
  auto* field = new ProfilePickerField(label, hint);
  field->options = options;
  field->selection = selection;
  field->onSelected = std::move(onSelected);
  QPointer<ProfileOnboardingScreen> self(this);
  QPointer<ProfilePickerField> target(field);
  field->setOnTap([self, target] {
    if (self && target) (void)self->openPicker(target);
  });
  return field;
}

QCoro::Task<void> ProfileOnboardingScreen::openPicker(ProfilePickerField* field) {
  // A field without choices opens nothing, and neither does one tapped during a save, so a choice
  // cannot change under a running request.
  if (!field || !field->options || field->options->empty() || busy_) co_return;
  QPointer<ProfileOnboardingScreen> self(this);
  QPointer<ProfilePickerField> target(field);
  TalvoChoicePicker::Fields picker;
  // The picker gets its own copy, so the page's list may be refilled while the dialog is open.
  for (const auto& [id, name] : *field->options) picker.options.emplace_back(id, name);
  if (field->selection && !field->selection->empty()) picker.selected = field->selection->front();
  picker.searchHint = authText(QStringLiteral("Search"));
  AppDialogChild child = [picker](QWidget* parent) -> QWidget* {
    return new TalvoChoicePicker(picker, parent);
  };
  auto dialog = AppDialogs::showContentDialog(this, std::move(child), vexa::ui::findIcon(u"idCard"),
                                              field->label());
  const QVariant chosen = co_await std::move(dialog);
  // The page or the field may be gone by the time the dialog ends; an invalid result means nothing
  // was chosen and the old choice stays.
  if (!self || !target || !chosen.isValid()) co_return;
  const qint64 id = chosen.toLongLong();
  // The id is looked up again in the current list, because that may have changed since the dialog
  // opened. An id no longer offered is dropped.
  const QString* name = nameOf(*target->options, id);
  if (!name) co_return;
  target->setShownText(*name);
  if (target->selection) *target->selection = {id};
  // Comes last because the callback may change the lists. It leads to chooseFaculty or chooseYear,
  // which set the text and selection again to the same values; that repetition lets those two also
  // be called without a picker.
  if (target->onSelected) target->onSelected({id});
}

// Takes a faculty and starts loading its years. An id missing from the list still counts as
// chosen; only the shown text is then left alone.
void ProfileOnboardingScreen::chooseFaculty(qint64 id) {
  if (const QString* name = nameOf(facultyOptions_, id)) faculty_->setShownText(*name);
  facultySelection_ = {id};
  (void)AppBloc::signupCubit().loadAcademicYears(id);
  facultyId_ = id;
  // The old year belongs to the previous faculty. Its id, options, selection and text all go
  // together, or _submit() could send a year from another faculty. With the options empty,
  // rebuild() hides the year field until new ones arrive.
  yearId_.reset();
  yearOptions_.clear();
  yearSelection_.clear();
  year_->setShownText(QString());
  detailsError_.reset();
  rebuild();
}

void ProfileOnboardingScreen::chooseYear(qint64 id) {
  if (const QString* name = nameOf(yearOptions_, id)) year_->setShownText(*name);
  yearSelection_ = {id};
  yearId_ = id;
  rebuild();
}

QWidget* ProfileOnboardingScreen::_buildStep2() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  QPointer<ProfileOnboardingScreen> self(this);
  // The callbacks take a list of ids, but these fields are single-choice: only the first id is
  // used and an empty list is ignored.
  faculty_ = _dropdown(
      authText(QStringLiteral("Select Faculty")),
      [self](std::vector<qint64> ids) {
        if (self && !ids.empty()) self->chooseFaculty(ids.front());
      },
      &facultyOptions_, &facultySelection_, authText(QStringLiteral("Faculty")));
  faculty_->setObjectName(QStringLiteral("faculty-field"));
  column->addWidget(faculty_);
  year_ = _dropdown(
      authText(QStringLiteral("Select Academic Year")),
      [self](std::vector<qint64> ids) {
        if (self && !ids.empty()) self->chooseYear(ids.front());
      },
      &yearOptions_, &yearSelection_, authText(QStringLiteral("Academic year")));
  year_->setObjectName(QStringLiteral("year-field"));
  column->addWidget(year_);
  spinner_ = new AuthSpinner(18, QColor::fromRgba(TalvoColors::accent), box);
  spinner_->setObjectName(QStringLiteral("year-spinner"));
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  retry_ = new TalvoButton(talvoRetryFields(authText(QStringLiteral("profile_load_failed")),
                                            [self] {
                                              if (self) self->retryLists();
                                            }),
                           box);
  retry_->setObjectName(QStringLiteral("profile-retry"));
  column->addWidget(retry_, 0, Qt::AlignLeading);
  TalvoTextField::Fields id;
  id.label = authText(QStringLiteral("University ID / ID Number"));
  id.hint = authText(QStringLiteral("enter_your_card_id"));
  id.prefixIcon = vexa::ui::findIcon(u"idCard");
  universityId_ = new TalvoTextField(id, box);
  universityId_->setObjectName(QStringLiteral("university-id"));
  column->addWidget(universityId_);
  detailsErrorText_ = new TalvoText(QString(),
                                    talvoStyle(13, 400, QColor::fromRgba(TalvoColors::error)), box);
  detailsErrorText_->setObjectName(QStringLiteral("details-error"));
  column->addWidget(detailsErrorText_);
  return box;
}

void ProfileOnboardingScreen::retryLists() {
  SignupCubit& signup = AppBloc::signupCubit();
  // Mirrors the two failures for which rebuild() shows the button: faculties come first, since
  // years can only be requested for a chosen faculty.
  if (facultyOptions_.empty()) {
    (void)signup.loadFacilites();
  } else if (facultyId_) {
    (void)signup.loadAcademicYears(*facultyId_);
  }
}

void ProfileOnboardingScreen::setStep(int step) {
  step_ = step;
  QPointer<ProfileOnboardingScreen> self(this);
  if (step_ == 1) {
    // Only the second step has a way back, and it leads to the names.
    scaffold_->setBack(true, [self] {
      if (self) self->setStep(0);
    });
  } else {
    scaffold_->setBack(false);
  }
  rebuild();
}

// Derives what the widgets show from the members and the cubit's state. It loads nothing and
// changes no choice, so it can be called after any change, as often as needed.
void ProfileOnboardingScreen::rebuild() {
  QPointer<ProfileOnboardingScreen> self(this);
  dots_->setCurrent(step_);
  step1_->setVisible(step_ == 0);
  step2_->setVisible(step_ == 1);
  // Reading the fields, changing one and writing them back keeps the label, hint and icon. An
  // empty nameError_ removes an earlier error.
  TalvoTextField::Fields first = firstName_->fields();
  first.error = nameError_;
  firstName_->setFields(first);
  year_->setVisible(!yearOptions_.empty());
  const SignupCubit& signup = AppBloc::signupCubit();
  const bool loadingYears = std::holds_alternative<SignupLoadingAcadimecYears>(signup.state());
  spinner_->setVisible(loadingYears);
  const bool facultiesFailed = facultyOptions_.empty() && signup.facilitiesFailed();
  // A years failure needs a chosen faculty and no load in progress, so the button gives way to the
  // spinner as soon as a retry is loading.
  const bool yearsFailed =
      facultyId_ && !loadingYears && yearOptions_.empty() && signup.academicFailed();
  retry_->setVisible(facultiesFailed || yearsFailed);
  detailsErrorText_->setText(detailsError_.value_or(QString()));
  detailsErrorText_->setVisible(detailsError_.has_value());
  TalvoButton::Fields main = main_->fields();
  main.label = authText(step_ == 0 ? QStringLiteral("next") : QStringLiteral("Finish"));
  main.busy = busy_;
  // The step is read when the button is pressed, so one handler serves both steps.
  main.onPressed = [self] {
    if (!self) return;
    if (self->step_ == 0) {
      self->_next();
    } else {
      (void)self->_submit();
    }
  };
  main_->setFields(main);
}

void ProfileOnboardingScreen::_next() {
  // Blanks do not count as a name: "   " trims to nothing. One message covers both fields and
  // rebuild() shows it under the first name, even when only the last name is missing.
  if (!firstName_->controller()->text().trimmed().isEmpty() &&
      !lastName_->controller()->text().trimmed().isEmpty()) {
    nameError_.reset();
    setStep(1);
    return;
  }
  nameError_ = authText(QStringLiteral("enter_your_name"));
  rebuild();
}

QCoro::Task<void> ProfileOnboardingScreen::_submit() {
  // The save suspends below, so a second press can arrive before the first has finished; it ends
  // here without a second request.
  if (busy_) co_return;
  // A missing year is reported with the same message as a missing faculty.
  if (!facultyId_ || !yearId_) {
    detailsError_ = authText(QStringLiteral("Select Faculty"));
    rebuild();
    co_return;
  }
  detailsError_.reset();
  busy_ = true;
  rebuild();
  QPointer<ProfileOnboardingScreen> self(this);
  // Everything the request needs is copied before the first wait, since the page may be gone
  // afterwards.
  const qint64 yearId = *yearId_;
  const qint64 facultyId = *facultyId_;
  const QString universityId = universityId_->controller()->text().trimmed();
  std::optional<QString> university;
  // Blank input is passed on as no value at all rather than as an empty string.
  if (!universityId.isEmpty()) university = universityId;
  std::optional<QString> yearName;
  // Looked up now because the list may change during the save; the name goes into the user once
  // the server has accepted.
  if (const QString* name = nameOf(yearOptions_, yearId)) yearName = *name;
  try {
    auto request = AuthRepository::completeProfile(
        yearId, facultyId, firstName_->controller()->text().trimmed(),
        lastName_->controller()->text().trimmed(), university);
    std::optional<UserModel> user = co_await std::move(request);
    // From here on members are touched only after checking self.
    if (!self) co_return;
    // A reply without a user counts as a failure just like an exception; both leave the choices in
    // place for another press.
    if (!user) {
      self->detailsError_ = authText(QStringLiteral("profile_save_failed"));
    } else {
      if (yearName) user->academicYear = yearName;
      // Hands the updated user to the application state. An exception here also ends in the
      // handler below and shows the save error.
      auto completing = AppBloc::applicationCubit().completeAuth(std::move(*user));
      co_await std::move(completing);
    }
  } catch (...) {
    if (self) self->detailsError_ = authText(QStringLiteral("profile_save_failed"));
  }
  // The page can be destroyed in either wait. If it is still there, busy_ is released on success
  // and failure alike, or the button would stay blocked.
  if (!self) co_return;
  busy_ = false;
  rebuild();
}

}  // namespace talvo
