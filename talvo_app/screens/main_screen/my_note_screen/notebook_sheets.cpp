/*
 * Builds the two popups that act on one notebook: a sheet of choices that answers through its
 * route's result, and a rename dialog that stays open until its save succeeds or the user cancels.
 * The dialog keeps its state in error_, saving_ and failed_, and apply() carries that state to the
 * field, the buttons and the route, so a change to them has to be followed by apply(). A save runs
 * from save() through the coroutine runSave() to the caller's action, then either closes the route
 * with true or returns to an editable dialog. DialogPanel draws the surface around it and follows
 * its height.
 */
#include "screens/main_screen/my_note_screen/notebook_sheets.h"

#include "design_system/app_dialog_routes.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_text_field.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/my_note_screen/notebook_cards.h"
#include "screens/main_screen/my_note_screen/notebook_rules.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/result_completer.h"
#include "vexa/ui/route.h"
#include "vexa/ui/text_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvo {

// --- NotebookOptionsSheet ----------------------------------------------------------------------

NotebookOptionsSheet::NotebookOptionsSheet(const NoteModel& notebook, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("NotebookOptionsSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 16);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(new NotebookPreview(notebook, QSize(42, 58), this));
  auto* texts = new QVBoxLayout;
  auto* title = study::label(notebookTitle(notebook), 16, 600, study::strongColor(this), this, 2);
  title->setObjectName(QStringLiteral("notes-options-title"));
  texts->addWidget(title);
  texts->addWidget(study::label(study::text(QStringLiteral("notes_options")), 13, 400, study::mutedColor(this), this));
  top->addLayout(texts, 1);
  column->addLayout(top);

  struct Row {
    NotebookAction action;
    QString key;
    QString icon;
    const char* objectName;
  };
  // The pin row answers with the same action whether it reads pin or unpin, so the one who opened
  // the sheet must take the direction from the notebook's isPinned.
  const Row rows[] = {
      {NotebookAction::open, QStringLiteral("notes_open"), QStringLiteral("notebooks"), "notes-option-open"},
      {NotebookAction::rename, QStringLiteral("notes_rename"), QStringLiteral("edit"), "notes-option-rename"},
      {NotebookAction::pin, notebook.isPinned ? QStringLiteral("notes_unpin") : QStringLiteral("notes_pin"),
       notebook.isPinned ? QStringLiteral("notes.unpin") : QStringLiteral("notes.pin"), "notes-option-pin"},
  };
  for (const Row& row : rows) {
    QWidget* option = studySheetOption(row.icon, study::text(row.key), study::strongColor(this), int(row.action), this);
    option->setObjectName(QString::fromLatin1(row.objectName));
    column->addWidget(option);
  }
  TalvoButton::Fields cancel;
  cancel.label = study::text(QStringLiteral("notes_cancel"));
  cancel.variant = TalvoButtonVariant::ghost;
  cancel.expand = true;
  cancel.onPressed = [this] {
    // The empty result must be told apart by validity and not by its number: an empty QVariant
    // converts to 0, which is also NotebookAction::open.
    if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close(QVariant());
  };
  auto* button = new TalvoButton(cancel, this);
  button->setMinimumHeight(48);
  button->setObjectName(QStringLiteral("notes-option-cancel"));
  column->addWidget(button);
}

// --- NotebookNameDialog ------------------------------------------------------------------------

namespace {

constexpr int kFieldWidth = 380;
constexpr int kPadding = 24;

// The dialog's panel: a rounded surface holding the dialog.
class DialogPanel final : public QWidget {
 public:
  DialogPanel(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding - 8);
    // The dialog is created without a parent; from here the panel owns it.
    child->setParent(this);
    layout->addWidget(child);
    // The route focuses the panel it shows; the dialog inside says which of its fields takes it.
    setFocusProxy(child);
  }

 protected:
  // The route places the panel once; a message shown later (a refusal, a field's error) grows
  // it about its centre.
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    // Qt sends LayoutRequest when a child's size needs change, for example when the failure text
    // appears.
    if (event->type() == QEvent::LayoutRequest && layout()) {
      const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                       : layout()->totalSizeHint().height();
      if (wanted > 0 && wanted != height()) {
        // With top 200 and height 200 the centre is at 299; a wanted height of 240 moves the top
        // to 179, so the panel grows about equally up and down.
        QRect placed = geometry();
        const int middle = placed.center().y();
        placed.setHeight(wanted);
        placed.moveTop(middle - wanted / 2);
        setGeometry(placed);
      }
    }
    return handled;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 24, 24);
    painter.fillPath(shape, QColor::fromRgba(Theme::isDark(this) ? TalvoColors::surfaceDark : TalvoColors::surface));
  }
};

}  // namespace

NotebookNameDialog::NotebookNameDialog(NoteModel notebook, SaveAction save, QWidget* parent)
    : QWidget(parent), notebook_(std::move(notebook)), saveAction_(std::move(save)) {
  setObjectName(QStringLiteral("NotebookNameDialog"));
  setFixedWidth(kFieldWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(study::label(study::text(QStringLiteral("notes_rename")), 18, 700, study::strongColor(this), this));

  TalvoTextField::Fields fields;
  fields.label = study::text(QStringLiteral("notes_name"));
  fields.hint = notebookTitle(notebook_);
  fields.action = TalvoTextAction::done;
  // The constructor's parameter is also called `save` and hides the method, hence the explicit
  // `this->`.
  fields.onSubmitted = [this](const QString&) { this->save(); };
  field_ = new TalvoTextField(fields, this);
  field_->setObjectName(QStringLiteral("notes-name-field"));
  // The stored title as it is, even when longer than typing may make it; the cut applies to
  // edits (the check on save counts the same code points).
  field_->controller()->setMaxCodePoints(kNotebookTitleLimit);
  // The qualified call picks QLineEdit's own setText over one the controller's class may declare.
  field_->controller()->QLineEdit::setText(notebook_.title);
  column->addWidget(field_);
  // The dialog's route focuses the dialog once it is shown; the name field is what takes it.
  setFocusProxy(field_->controller());

  // Built once and kept hidden; apply() only switches its visibility, and while hidden it takes no
  // room in the column.
  failure_ = study::label(study::text(QStringLiteral("notes_save_failed")), 13, 500, Theme::of(this).colorScheme.error, this);
  failure_->setObjectName(QStringLiteral("notes-name-failed"));
  failure_->hide();
  column->addWidget(failure_);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(10);
  actions->addStretch(1);
  // Both buttons start blank; the apply() that ends the constructor gives them their labels and
  // callbacks.
  cancelButton_ = new TalvoButton({}, this);
  cancelButton_->setObjectName(QStringLiteral("notes-name-cancel"));
  saveButton_ = new TalvoButton({}, this);
  saveButton_->setObjectName(QStringLiteral("notes-name-save"));
  actions->addWidget(cancelButton_);
  actions->addWidget(saveButton_);
  column->addLayout(actions);
  apply();
}

// Makes the token held by a running runSave() read as unmounted, so that a save finishing later
// leaves the destroyed dialog alone.
NotebookNameDialog::~NotebookNameDialog() { mounted_.unmount(); }

QString NotebookNameDialog::text() const { return field_->controller()->text(); }

// This is the language key, such as "notes_name_required"; apply() translates it for the field.
QString NotebookNameDialog::errorText() const { return error_.value_or(QString()); }

void NotebookNameDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  field_->controller()->setFocus(Qt::OtherFocusReason);
}

void NotebookNameDialog::apply() {
  // Starting from the field's present settings keeps the label, hint and submit callback the
  // constructor gave it.
  TalvoTextField::Fields fields = field_->fields();
  fields.error = error_ ? std::optional<QString>(study::text(*error_)) : std::nullopt;
  fields.enabled = !saving_;
  field_->setFields(std::move(fields));
  failure_->setVisible(failed_);

  TalvoButton::Fields cancel;
  cancel.label = study::text(QStringLiteral("notes_cancel"));
  cancel.variant = TalvoButtonVariant::ghost;
  cancel.size = TalvoButtonSize::medium;
  // Without a callback the cancel button does nothing, so the dialog cannot be dismissed under a
  // running save.
  if (!saving_)
    cancel.onPressed = [this] {
      if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close(QVariant());
    };
  cancelButton_->setFields(std::move(cancel));
  TalvoButton::Fields confirm;
  confirm.label = study::text(QStringLiteral("notes_save"));
  confirm.size = TalvoButtonSize::medium;
  confirm.busy = saving_;
  confirm.onPressed = [this] { save(); };
  saveButton_->setFields(std::move(confirm));
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->setCanPop(!saving_);
}

void NotebookNameDialog::save() {
  // The Enter key reaches this method as well as the button, so the guard has to be here and not
  // only in the button's busy state.
  if (saving_) return;
  const QString typed = text();
  // Assigned on success too, which clears the message of an earlier attempt.
  error_ = notebookNameError(typed);
  if (error_) {
    apply();
    return;
  }
  // The state is set before runSave() is called because a QCoro task runs at once up to its first
  // suspension. An action that finishes immediately would otherwise have its outcome overwritten
  // by these lines.
  saving_ = true;
  failed_ = false;
  apply();
  detach(runSave(typed.trimmed()), QStringLiteral("notebook rename"));
}

// The title is taken by value so that it lives in the coroutine's frame; a reference to the
// caller's temporary would dangle after the first suspension.
QCoro::Task<void> NotebookNameDialog::runSave(QString title) {
  MountedToken mounted = mounted_.token();
  bool saved = false;
  try {
    // The call itself is inside the try as well as the wait, since an action may throw before it
    // returns a task.
    QCoro::Task<bool> saving = saveAction_(std::move(title));
    saved = co_await std::move(saving);
  } catch (...) {
    saved = false;  // a thrown error is a refusal the user may retry
  }
  // The dialog may have been destroyed during the wait, so no member may be used before this
  // check.
  if (!mounted) co_return;
  if (saved) {
    if (vexa::ui::Route* route = vexa::ui::Route::of(this)) {
      // apply() blocked popping when the save began, and that is lifted before closing. saving_
      // stays true, so a second save cannot start while the route goes away.
      route->setCanPop(true);
      route->close(true);
    }
    co_return;
  }
  saving_ = false;
  failed_ = true;
  apply();
}

QCoro::Task<QVariant> showNotebookNameDialog(QWidget* context, NoteModel notebook, NotebookNameDialog::SaveAction save) {
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(context);
  // With no navigator to show on, the caller still gets a task it can await, already completed
  // with the null that means not saved.
  if (!navigator) {
    auto none = vexa::ui::ResultCompleter::create();
    none->complete(QVariant());
    return vexa::ui::ResultCompleter::wait(none);
  }
  auto route = std::make_unique<AppDialogRoute>(
      [notebook = std::move(notebook), save = std::move(save)](QWidget* parent) -> QWidget* {
        // The captures are const inside this lambda, so the dialog receives copies and the builder
        // could run again.
        return new DialogPanel(new NotebookNameDialog(notebook, save), parent);
      });
  route->setBarrierDismissible(false);
  return navigator->push(std::move(route));
}

}  // namespace talvo
