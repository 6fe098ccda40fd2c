/*
 * Builds a form from the signed-in user and saves its text fields and academic year together,
 * while the photo uploads on its own. The constructor lays out the widgets, listens to the user
 * cubit and starts _loadStudyDetails(), which fills in the faculty name and the year choices.
 * loading_, yearsUnavailable_, yearOptions_ and selectedYearId_ decide what rebuildStudy() shows,
 * so a change to them has to be followed by that call. accountId_ is fixed at construction;
 * loading and saving compare it with the current user after waiting and stop when the account has
 * changed.
 */
#include "screens/edit_profile/edit_profile.h"

#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "screens/edit_profile/app_upload_image.h"
#include "state/app_bloc.h"
#include "state/home_cubit.h"
#include "state/signup_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/text_field.h"
#include "vexa/ui/toasts.h"
#include "widgets/form_helpers.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr int kPhoto = 86;
constexpr qreal kMaxWidth = 840;

// The thin bar under the faculty while the years load.
class StudyLoadingBar final : public QWidget {
 public:
  explicit StudyLoadingBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("edit-profile-loading"));
    setFixedHeight(4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark));
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
    painter.setBrush(QColor::fromRgba(TalvoColors::brand));
    // The filled part is a still segment at the leading edge: in a bar 200 wide it covers 70, from
    // x = 0, or from x = 130 in a right-to-left layout.
    const qreal w = width() * 0.35;
    const qreal x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
    painter.drawRoundedRect(QRectF(x, 0, w, height()), 2, 2);
  }
};

std::optional<qint64> profileSignedInId() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  return user ? user->id : std::nullopt;
}

QString text(const std::optional<QString>& value) { return value.value_or(QString()); }

}  // namespace

// Wraps the choice picker with the year ids as option values. The map is sorted by key, so the
// years are listed by ascending id and not in the order they were loaded.
AcademicYearPicker::AcademicYearPicker(std::map<qint64, QString> yearOptions,
                                       std::optional<qint64> selected, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("academic-year-picker"));
  TalvoChoicePicker::Fields picker;
  for (const auto& [id, name] : yearOptions) picker.options.emplace_back(id, name);
  if (selected) picker.selected = QVariant(*selected);
  picker.searchHint = talvoUiText(QStringLiteral("account_year_search"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoChoicePicker(picker, this));
}

EditProfile::EditProfile(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("edit-profile"));
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  accountId_ = user ? user->id : std::nullopt;
  // Kept twice: _chooseYear() changes only selectedYearId_, and _save() compares the two to decide
  // whether the home data has to be reloaded.
  selectedYearId_ = initialYearId_ = user ? user->academicYearId : std::nullopt;

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 24);
  column->setSpacing(18);

  std::optional<ImageModel> image;
  // The user has a single avatar address, so it fills both full and thumb; the upload widget reads
  // full for inline data and thumb otherwise.
  if (user && user->avatar && !user->avatar->isEmpty())
    image = ImageModel{0, *user->avatar, *user->avatar};
  upload_ = new AppUploadImage(image, UploadImageType::circle, kPhoto, body);
  upload_->setAccessibleName(talvoUiText(QStringLiteral("profile_change_photo")));
  column->addWidget(upload_, 0, Qt::AlignHCenter);
  auto* caption = new TalvoText(talvoUiText(QStringLiteral("profile_change_photo")),
                                talvoStyle(13, 500, talvoMutedText(body)), body,
                                Qt::AlignHCenter);
  column->addWidget(caption);

  using K = TalvoKeyboardType;
  // _field() also registers each widget in fields_, so both sections have to be built before the
  // stored values are filled in below.
  column->addWidget(_section(
      QStringLiteral("profile_personal_details"),
      {_field(QStringLiteral("First Name"), firstName, K::text, ValidateType::normal,
              {QStringLiteral("givenName")}, false),
       _field(QStringLiteral("Last Name"), lastName, K::text, ValidateType::normal,
              {QStringLiteral("familyName")}, false),
       _field(QStringLiteral("email"), email, K::email, ValidateType::email,
              {QStringLiteral("email")}, false),
       _field(QStringLiteral("profile_phone_label"), phone, K::phone, ValidateType::normal,
              {QStringLiteral("telephoneNumber")}, false)}));

  TalvoTextField::Fields faculty;
  faculty.label = talvoUiText(QStringLiteral("Faculty"));
  faculty.prefixIcon = vexa::ui::findIcon(u"lock");
  // The faculty is shown but cannot be edited. It is not in fields_, so validation, locking and
  // saving pass it by.
  faculty.enabled = false;
  faculty_ = new TalvoTextField(faculty);
  faculty_->setObjectName(QStringLiteral("edit-profile-faculty"));
  studyExtras_ = new QWidget;
  auto* extras = new QVBoxLayout(studyExtras_);
  extras->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_section(
      QStringLiteral("profile_study_details"),
      {faculty_, studyExtras_,
       _field(QStringLiteral("University ID / ID Number"), universityId, K::text,
              ValidateType::normal, {}, true)}));
  column->addStretch(1);

  if (user) {
    fields_[firstName].widget->controller()->setValue(text(user->firstName));
    fields_[lastName].widget->controller()->setValue(text(user->lastName));
    fields_[email].widget->controller()->setValue(text(user->email));
    fields_[phone].widget->controller()->setValue(text(user->phone));
    fields_[universityId].widget->controller()->setValue(text(user->universityId));
  }
  // onChanged returns early while this flag is set. From here on a change marks its field as
  // edited and validates it.
  filling_ = false;

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("edit-profile-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body->setAutoFillBackground(false);
  auto* centred = new TalvoPageWidth(body, kMaxWidth);
  talvoScrollContent(scroll, centred);

  QPointer<EditProfile> self(this);
  TalvoButton::Fields save;
  save.label = talvoUiText(QStringLiteral("save_changes"));
  save.expand = true;
  save.onPressed = [self] {
    if (self) (void)self->_save();
  };
  save_ = new TalvoButton(save);
  save_->setObjectName(QStringLiteral("edit-profile-save"));

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("edit_profile"));
  frame.body = scroll;
  frame.bottomBar = save_;
  frame.maxWidth = kMaxWidth;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame, this));

  // The listener holds a bare this, which is why the destructor cancels it. It is attached after
  // the widgets exist because onUser() uses upload_ and studyExtras_.
  user_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { onUser(); });
  // Hides the still empty study area. This is needed because _loadStudyDetails() returns before
  // building anything when no account is signed in.
  rebuildStudy();
  (void)_loadStudyDetails();
}

EditProfile::~EditProfile() { user_.cancel(); }

// False when signed out or when either id is missing, so two missing ids do not count as the same
// account.
bool EditProfile::_sameAccount() const {
  const std::optional<qint64> id = profileSignedInId();
  return id && accountId_ && *id == *accountId_;
}

// Creates one text field and records it in fields_ under which. The enum value is also the index
// into kKeys and leads to the next field, so the enum, the key list and the visual order must stay
// in step.
TalvoTextField* EditProfile::_field(const QString& labelKey, Field which,
                                    TalvoKeyboardType keyboardType, ValidateType validation,
                                    QStringList autofillHints, bool last) {
  QPointer<EditProfile> self(this);
  TalvoTextField::Fields fields;
  fields.label = talvoUiText(labelKey);
  fields.keyboardType = keyboardType;
  fields.autofillHints = std::move(autofillHints);
  fields.action = last ? TalvoTextAction::done : TalvoTextAction::next;
  fields.onChanged = [self, which](const QString&) {
    if (!self || self->filling_) return;
    self->fields_[which].edited = true;
    self->validateField(which);
  };
  fields.onSubmitted = [self, which, last](const QString&) {
    if (!self) return;
    if (last) {
      (void)self->_save();
    } else {
      // Only fields with last unset come here, so the index stays in range: phone at 3 moves to
      // the university ID at 4, past the disabled faculty.
      self->fields_[which + 1].widget->controller()->setFocus(Qt::TabFocusReason);
    }
  };
  auto* widget = new TalvoTextField(fields);
  static const char* const kKeys[] = {"edit-profile-first-name", "edit-profile-last-name",
                                      "edit-profile-email", "edit-profile-phone",
                                      "edit-profile-university-id"};
  widget->setObjectName(QString::fromLatin1(kKeys[which]));
  fields_[which] = FormField{widget, validation, false};
  return widget;
}

QWidget* EditProfile::_section(const QString& titleKey, const std::vector<QWidget*>& children) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  for (QWidget* child : children) column->addWidget(child);
  TalvoSettingsGroup::Fields group;
  group.title = talvoUiText(titleKey);
  group.children = {content};
  return new TalvoSettingsGroup(group);
}

void EditProfile::_notice(const QString& key) {
  vexa::ui::SnackBarOptions bar;
  bar.message = talvoUiText(key);
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// Validates one field and shows the outcome by writing a changed copy of its settings back. For
// valid text the error is empty, which also clears an earlier message.
bool EditProfile::validateField(Field which) {
  FormField& field = fields_[which];
  TalvoTextField::Fields shown = field.widget->fields();
  shown.error = UtilValidator::validate(this, field.widget->controller()->text(), field.validation);
  const bool valid = !shown.error.has_value();
  field.widget->setFields(std::move(shown));
  return valid;
}

bool EditProfile::validateAll() {
  bool valid = true;
  for (int i = 0; i < fieldCount; ++i) {
    fields_[i].edited = true;
    // The call stands to the left of && so that it runs for each field; with valid first, one bad
    // field would keep the later ones from showing their errors.
    valid = validateField(Field(i)) && valid;
  }
  return valid;
}

// Locks or unlocks the page for a save: the registered fields, the button and, through saving_,
// the year row, whose tap handler checks the flag. _save() must reach setSaving(false) on each
// path that leaves the page alive, or the form stays locked.
void EditProfile::setSaving(bool saving) {
  saving_ = saving;
  for (FormField& field : fields_) {
    TalvoTextField::Fields shown = field.widget->fields();
    shown.enabled = !saving;
    field.widget->setFields(std::move(shown));
  }
  TalvoButton::Fields save = save_->fields();
  save.busy = saving;
  save_->setFields(std::move(save));
  rebuildStudy();
}

void EditProfile::onUser() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  // The photo and the year row follow the stored user; the typed values stay as typed.
  if (_sameAccount() && user) {
    std::optional<ImageModel> image;
    if (user->avatar && !user->avatar->isEmpty())
      image = ImageModel{0, *user->avatar, *user->avatar};
    // A picked picture or a running upload takes precedence over the stored avatar.
    if (!upload_->busy() && !upload_->pickedFile()) upload_->setImage(std::move(image));
  }
  rebuildStudy();
}

// Replaces the widgets under the faculty to match the current state. While loading there is only
// the bar. Afterwards the retry button and the year row are decided separately, so both appear
// when an exception comes after the years were stored.
void EditProfile::rebuildStudy() {
  auto* extras = static_cast<QVBoxLayout*>(studyExtras_->layout());
  for (QWidget* old : {loadingBar_, retry_, static_cast<QWidget*>(yearRow_)}) {
    if (!old) continue;
    // A press on the retry button comes back here through _loadStudyDetails(), so the button must
    // not be deleted on the spot; deleteLater() waits until its handler has returned.
    old->hide();
    old->deleteLater();
  }
  loadingBar_ = retry_ = nullptr;
  yearRow_ = nullptr;
  QPointer<EditProfile> self(this);
  if (loading_) {
    loadingBar_ = new StudyLoadingBar(studyExtras_);
    extras->addWidget(loadingBar_);
  } else if (yearsUnavailable_) {
    auto* button =
        new TalvoButton(talvoRetryFields(talvoUiText(QStringLiteral("profile_load_failed")),
                                         [self] {
                                           if (self) (void)self->_loadStudyDetails();
                                         }),
                        studyExtras_);
    button->setObjectName(QStringLiteral("edit-profile-retry"));
    retry_ = button;
    extras->addWidget(retry_, 0, Qt::AlignLeading);
  }
  if (!loading_ && !yearOptions_.empty()) {
    const std::optional<UserModel>& user = AppBloc::userCubit().state();
    QString value;
    // The name comes from the loaded years, else from the stored user, else it is a prompt. With
    // years 1 and 2 loaded and 2 selected the row shows the name of year 2; with 5 selected it
    // falls back to the user's stored year name.
    if (selectedYearId_ && yearOptions_.count(*selectedYearId_)) {
      value = yearOptions_.at(*selectedYearId_);
    } else if (user && user->academicYear && !user->academicYear->isEmpty()) {
      value = *user->academicYear;
    } else {
      value = talvoUiText(QStringLiteral("Select Academic Year"));
    }
    TalvoSettingsRow::Fields row;
    row.title = talvoUiText(QStringLiteral("Academic year"));
    row.icon = vexa::ui::findIcon(u"idCard");
    row.value = value;
    row.onTap = [self] {
      if (self && !self->saving_) (void)self->_chooseYear();
    };
    yearRow_ = new TalvoSettingsRow(row, studyExtras_);
    yearRow_->setObjectName(QStringLiteral("edit-profile-year"));
    extras->addWidget(yearRow_);
  }
  // A hidden widget takes no room in a layout, so the section leaves no gap when there is nothing
  // to show.
  studyExtras_->setVisible(loadingBar_ || retry_ || yearRow_);
}

// Loads the faculties and then the years of the user's own faculty. The constructor and the retry
// button both run it, so it resets the flags of an earlier attempt first.
QCoro::Task<void> EditProfile::_loadStudyDetails() {
  if (!_sameAccount()) co_return;
  QPointer<EditProfile> self(this);
  loading_ = true;
  yearsUnavailable_ = false;
  rebuildStudy();
  try {
    SignupCubit& signup = AppBloc::signupCubit();
    auto facilities = signup.loadFacilites();
    co_await std::move(facilities);
    // During the wait the page may have gone or the account may have changed. If only the account
    // changed, the bar is taken down and none of the loaded data is used.
    if (!self || !_sameAccount()) {
      if (self) {
        loading_ = false;
        rebuildStudy();
      }
      co_return;
    }
    // _sameAccount() has just shown that a user is stored, so state() can be dereferenced.
    const std::optional<qint64> facilityId = AppBloc::userCubit().state()->facilityId;
    for (const FacilityModel& facility : signup.facilities()) {
      if (facilityId && facility.id == *facilityId) {
        faculty_->controller()->setValue(facility.name);
        break;
      }
    }
    // Without a faculty id no years are requested, and a first load then ends with neither a retry
    // button nor a year row.
    if (facilityId) {
      auto years = signup.loadAcademicYears(*facilityId);
      co_await std::move(years);
      if (self && _sameAccount()) {
        yearOptions_.clear();
        for (const AcademicYearModel& year : signup.academic()) yearOptions_[year.id] = year.name;
        // An empty list is treated like a failed load and brings up the retry button.
        yearsUnavailable_ = yearOptions_.empty();
        const std::optional<UserModel>& user = AppBloc::userCubit().state();
        if (user->academicYearId && yearOptions_.count(*user->academicYearId)) {
          auto syncing = AppBloc::userCubit().syncAcademicYear(
              *user->academicYearId, yearOptions_.at(*user->academicYearId));
          co_await std::move(syncing);
        }
      }
    }
  } catch (...) {
    if (self) yearsUnavailable_ = true;
  }
  if (!self) co_return;
  loading_ = false;
  rebuildStudy();
}

// Changes only the page's own selection; the year is sent with the other values in _save().
QCoro::Task<void> EditProfile::_chooseYear() {
  QPointer<EditProfile> self(this);
  // Copies, so the dialog's builder depends neither on this widget nor on a later change to
  // yearOptions_.
  const std::map<qint64, QString> options = yearOptions_;
  const std::optional<qint64> selected = selectedYearId_;
  AppDialogChild child = [options, selected](QWidget* parent) -> QWidget* {
    return new AcademicYearPicker(options, selected, parent);
  };
  auto dialog = AppDialogs::showContentDialog(this, std::move(child), vexa::ui::findIcon(u"idCard"),
                                              talvoUiText(QStringLiteral("Academic year")), 0.65);
  const QVariant chosen = co_await std::move(dialog);
  // An invalid QVariant means no year was chosen, and the earlier selection stays.
  if (!self || !chosen.isValid()) co_return;
  selectedYearId_ = chosen.toLongLong();
  rebuildStudy();
}

// Sends the form, syncs the year name, reloads the home data if the year changed, and closes the
// page. After each wait it checks that the page still exists and belongs to the signed-in account;
// if not, it unlocks a page that is still there and stops.
QCoro::Task<void> EditProfile::_save() {
  if (saving_ || !_sameAccount()) co_return;
  if (!validateAll()) co_return;
  Utils::hiddenKeyboard(this);
  QPointer<EditProfile> self(this);
  setSaving(true);
  // Compares optionals, so going from no year to year 2 counts as a change, while choosing another
  // year and then the first one again does not.
  const bool yearChanged = selectedYearId_ != initialYearId_;
  auto shownWithAccount = [self] { return self && self->_sameAccount(); };
  try {
    UserModel edited;
    edited.firstName = fields_[firstName].widget->controller()->text();
    edited.lastName = fields_[lastName].widget->controller()->text();
    edited.email = fields_[email].widget->controller()->text();
    edited.phone = fields_[phone].widget->controller()->text();
    edited.universityId = fields_[universityId].widget->controller()->text();
    edited.academicYearId = selectedYearId_;
    edited.profileCompleted = false;
    // The id and its name are taken before the first wait, so what is synced later matches what
    // was sent. A year missing from the loaded options has no name, and the sync is skipped.
    const std::optional<qint64> year = selectedYearId_;
    const std::optional<QString> yearName =
        year && yearOptions_.count(*year) ? std::optional<QString>(yearOptions_.at(*year))
                                          : std::nullopt;
    auto updating = AppBloc::userCubit().onUpdateUser(std::move(edited));
    const bool saved = co_await std::move(updating);
    if (!shownWithAccount()) {
      if (self) self->setSaving(false);
      co_return;
    }
    // A refused save keeps the page open with the typed values and unlocks it for another try.
    if (!saved) {
      _notice(QStringLiteral("profile_save_failed"));
      setSaving(false);
      co_return;
    }
    if (yearName) {
      auto syncing = AppBloc::userCubit().syncAcademicYear(*year, *yearName);
      co_await std::move(syncing);
      if (!shownWithAccount()) {
        if (self) self->setSaving(false);
        co_return;
      }
    }
    if (yearChanged) {
      bool refreshed = true;
      // Has its own handler because the profile is already saved by now; the outer one would
      // report a failed reload as a failed save.
      try {
        auto reloading = AppBloc::homeCubit().reinitialize();
        co_await std::move(reloading);
        // The home reports a refused reload in its state rather than by throwing.
        refreshed = !std::holds_alternative<HomeError>(AppBloc::homeCubit().state());
      } catch (...) {
        refreshed = false;
      }
      if (!shownWithAccount()) {
        if (self) self->setSaving(false);
        co_return;
      }
      // This is only a notice: the save itself went through, so the page still closes.
      if (!refreshed) _notice(QStringLiteral("profile_study_refresh_failed"));
    }
    setSaving(false);
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) (void)navigator->maybePop();
    co_return;
  } catch (...) {
    // The notice needs a living page that belongs to the signed-in account; unlocking below needs
    // only the page.
    if (shownWithAccount()) _notice(QStringLiteral("profile_save_failed"));
  }
  if (self) setSaving(false);
}

}  // namespace talvo
