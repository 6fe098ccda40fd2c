// The editor's insertions: the "Add content" menu, an image from the engine's picker or the
// sticker sheet, and a sticky note on a paper of the student's choice. An insertion goes to the
// page that was current when it began, and waits while the host blocks the editor or the
// engine has suspended access, so nothing is written behind a blocking overlay.

#include "editor/insert_actions.h"

#include "chrome/chrome_style.h"
#include "chrome/sticker_picker.h"
#include "chrome/sticky_paper.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "model/localization.h"
#include "model/stickers.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "utils/json.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillary_vexa {
namespace {

// The sticker sheet's route: the chrome's sheet animation, or none.
class StickerSheetRoute : public vexa::ui::ModalBottomSheetRoute {
 public:
  StickerSheetRoute(ContentBuilder builder, int durationMs)
      : ModalBottomSheetRoute(std::move(builder), vexa::ui::BarrierOptions{}, vexa::ui::SheetLayout{640, 0.95}),
        durationMs_(durationMs) {}
  int transitionDurationMs() const override { return durationMs_; }

 private:
  int durationMs_;
};

// The sticker sheet's surface, its top corners rounded.
QWidget* stickerSheet(QColor background, QWidget* parent) {
  auto* sheet = new QWidget(parent);
  sheet->setObjectName(QStringLiteral("quillary-sticker-sheet"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#quillary-sticker-sheet { background: %1; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(background.name(QColor::HexArgb)));
  return sheet;
}

// The route is looked up at the moment of the click. If the widget has gone or sits in no route,
// nothing happens.
void closeRouteOf(const QPointer<QWidget>& where) {
  if (!where) return;
  if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close();
}

// An entry of the insert menu: its action inside a faintly tinted rounded box, 8 below it.
QWidget* entryBox(QWidget* action, const QuillaryChromeConfiguration& configuration, int number) {
  auto* outer = new QWidget();
  outer->setObjectName(QStringLiteral("quillary-insert-%1").arg(number));
  auto* column = new QVBoxLayout(outer);
  column->setContentsMargins(0, 0, 0, 8);
  auto* box = new QWidget(outer);
  box->setObjectName(QStringLiteral("quillary-insert-box"));
  box->setAttribute(Qt::WA_StyledBackground);
  // HexArgb keeps the alpha in the colour's name; the short form would drop it and turn the faint
  // tint opaque. The selector names the box, so the action inside does not inherit the background.
  box->setStyleSheet(QStringLiteral("#quillary-insert-box { background: %1; border-radius: 14px; }")
                         .arg(quillaryAccent(configuration, 0.04).name(QColor::HexArgb)));
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(0, 0, 0, 0);
  action->setParent(box);
  inner->addWidget(action);
  column->addWidget(box);
  return outer;
}

// Uses the given source, or the engine's picker when there is none. The source is taken by value
// so that it lives in this coroutine's frame until the bytes arrive. An empty result means that
// nothing was chosen.
QCoro::Task<std::optional<QByteArray>> chosenBytes(QuillaryController* controller, QuillaryEditor::ImageSource source) {
  if (source) {
    QCoro::Task<std::optional<QByteArray>> picked = source();
    co_return co_await std::move(picked);
  }
  QCoro::Task<std::optional<QByteArray>> picked = controller->chooseImage();
  co_return co_await std::move(picked);
}

// The paper goes to the engine, then among the recent papers.
QCoro::Task<void> insertStickyNote(QuillaryController& controller, QuillaryStickyPaper paper,
                                   QPointer<QuillaryEditor> editor) {
  QCoro::Task<void> send = controller.insertStickyNote(paper);
  co_await std::move(send);
  // Reached only when the engine took the note; a failed send throws past it and leaves the recent
  // papers alone. The editor is guarded because it may have gone during the send.
  if (editor) editor->uxPreferences().rememberPaper(paper.toPreference());
}

// The token is the one the selection had before the paper was chosen, and it travels with the
// paper to the engine.
QCoro::Task<void> changeStickyPaper(QuillaryController& controller, QuillaryStickyPaper paper, QString token,
                                    QPointer<QuillaryEditor> editor) {
  QCoro::Task<void> send = controller.changeSelectedStickyPaper(paper, token);
  co_await std::move(send);
  if (editor) editor->uxPreferences().rememberPaper(paper.toPreference());
}

// The sticker road of an insertion: the sheet and confirmation as the image source, then the
// inserted sticker remembered among the recent ones.
std::pair<std::function<void()>, QuillaryEditor::ImageSource> stickerInsertion(QPointer<QuillaryEditor> editor) {
  // One slot shared by both closures: the source writes the sticker's id once it is confirmed, and
  // the other reads it after the insertion. It stays empty if the sheet or the confirmation is
  // cancelled.
  auto inserted = std::make_shared<std::optional<QString>>();
  std::function<void()> remember = [editor, inserted] {
    if (editor && *inserted) editor->uxPreferences().useSticker(**inserted);
  };
  QuillaryEditor::ImageSource source = [editor, inserted]() -> QCoro::Task<std::optional<QByteArray>> {
    // With the editor gone, the source answers at once with an empty choice, just as if the user
    // had cancelled.
    if (!editor) return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    return editor->_stickerSource(inserted);
  };
  return {std::move(remember), std::move(source)};
}

}  // namespace

// The numbers are fixed and are not positions: without photo import the menu holds 1 and 2, and 2
// still means the sticky note. _insertMedia branches on them and the object names carry them, so
// an entry must keep its number.
std::vector<QuillaryInsertEntry> quillaryInsertEntries(const QuillaryChromeConfiguration& configuration,
                                                       bool canPickPhoto, bool hasStickers) {
  std::vector<QuillaryInsertEntry> entries;
  if (canPickPhoto) entries.push_back({0, configuration.insertImageLabel(), QuillaryIconSymbol::image});
  if (hasStickers) entries.push_back({1, configuration.stickersLabel(), QuillaryIconSymbol::sticker});
  entries.push_back({2, configuration.stickyNoteLabel(), QuillaryIconSymbol::note});
  return entries;
}

bool QuillaryEditor::_canPickPhoto() const { return !_state.readOnlyPreview && _state.supportsPhotoImport; }

// Shows the menu, waits until it closes and then carries out the choice. The flag set here keeps a
// second menu from starting until the whole insertion is over; _insertImage does not test it,
// which is why it can be called from here.
QCoro::Task<void> QuillaryEditor::_insertMedia() {
  if (_state.readOnlyPreview || _insertingMedia || _insertingImage || _blocked() || !_ready || _busy ||
      _preferences->toggling() || _state.textEditing || _state.imageCropping) {
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  _insertingMedia = true;
  const bool canPickPhoto = _canPickPhoto();
  // Shared with the click handlers, which live in the panel's widgets and not in this coroutine.
  auto chosen = std::make_shared<std::optional<int>>();
  QPointer<QuillaryEditor> self(this);
  // The panel may be built more than once, so configuration and labels are read on each build,
  // while the photo entry follows the value taken when the menu was opened.
  PanelBuilder builder = [self, chosen, canPickPhoto](QWidget* context) -> QWidget* {
    if (!self) return nullptr;
    const QuillaryChromeConfiguration configuration = self->_configuration();
    std::vector<QWidget*> rows;
    QPointer<QWidget> where(context);
    for (const QuillaryInsertEntry& entry : quillaryInsertEntries(configuration, canPickPhoto, self->_hasStickers())) {
      const int number = entry.number;
      // The choice is stored before the route closes, because closing is what lets the waiting
      // coroutine go on and read it.
      QWidget* action = self->_panelAction(entry.label, entry.symbol, [chosen, where, number] {
        *chosen = number;
        closeRouteOf(where);
      });
      rows.push_back(entryBox(action, configuration, number));
    }
    QWidget* body = self->_panelList(configuration.insertMediaLabel(), context, rows);
    body->setObjectName(QStringLiteral("quillary-insert-media"));
    return body;
  };
  std::exception_ptr failure;
  try {
    QCoro::Task<void> shown = _presentChrome(std::move(builder));
    co_await std::move(shown);
    // Everything is checked again after the wait. A menu dismissed without a click leaves the
    // choice empty, and nothing is inserted.
    if (alive && !_blocked() && !_closed && *chosen) {
      if (**chosen == 0) {
        QCoro::Task<void> insert = _insertImage();
        co_await std::move(insert);
      } else if (**chosen == 1) {
        // The first closure runs after a successful insertion, the second supplies the bytes by
        // way of the sticker sheet.
        auto [remember, source] = stickerInsertion(self);
        QCoro::Task<void> insert = _insertImage(std::move(remember), std::move(source));
        co_await std::move(insert);
      } else {
        QCoro::Task<std::optional<QuillaryStickyPaper>> choose = _chooseStickyPaper();
        const std::optional<QuillaryStickyPaper> paper = co_await std::move(choose);
        // Choosing a paper is a second wait, during which the host may have blocked or closed the
        // editor, so the conditions are tested once more.
        if (alive && paper && !_blocked() && !_closed) {
          const QuillaryStickyPaper picked = *paper;
          Command command = [picked, self](QuillaryController& controller) {
            return insertStickyNote(controller, picked, self);
          };
          QCoro::Task<void> run = _run(std::move(command));
          co_await std::move(run);
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // With the editor gone, its members must not be touched, not even to reset the flag or to report
  // the failure.
  if (!alive) co_return;
  _insertingMedia = false;
  if (failure) {
    _error = failure;
    _rebuild();
  }
}

// Picks the bytes, waits for access, inserts, and then selects a tool. Without a source the
// engine's picker is used. An empty pick skips the insertion and only resets the flags; a failure
// is kept in the editor's error.
QCoro::Task<void> QuillaryEditor::_insertImage(std::function<void()> onInserted, ImageSource source) {
  if (!_controller || _blocked() || !_ready || _busy || _insertingImage || _preferences->toggling() ||
      _state.textEditing) {
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  // Kept to compare against later: if the editor has another controller once the image is chosen,
  // the insertion is dropped, since the page belongs to this one.
  QuillaryController* controller = _controller;
  _insertingImage = true;
  _rebuild();
  // The page is taken now: the image lands here even when the student moves on while choosing.
  const int64_t page = controller->value().page;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<QByteArray>> picking = chosenBytes(controller, std::move(source));
    const std::optional<QByteArray> bytes = co_await std::move(picking);
    bool mayInsert = alive && bytes.has_value();
    // Access may be withdrawn again between the wake-up and this coroutine resuming, so a granted
    // wait is checked once more. Nothing suspends between the break and the call to the engine.
    while (mayInsert) {
      QCoro::Task<bool> waiting = _waitForImageAccess(*controller);
      const bool access = co_await std::move(waiting);
      if (!access || !alive || _leaving || _closed || _controller != controller) {
        mayInsert = false;
      } else if (!_blocked() && !_state.accessSuspended) {
        break;
      }
    }
    if (mayInsert) {
      QCoro::Task<void> insert = controller->insertImage(*bytes, page);
      co_await std::move(insert);
      // Only now, after the engine has taken the image, is a sticker remembered; a cancelled or
      // failed insertion leaves no trace among the recent ones.
      if (onInserted) onInserted();
      if (alive && !_blocked() && !_closed) {
        const std::optional<std::vector<QuillaryTool>>& supported = _state.supportedTools;
        // The select tool must be offered by the configuration and, if the engine lists its tools,
        // by that list too; an absent list rules nothing out. Otherwise the current tool is
        // selected again.
        const bool selectOffered =
            _configuration().tools().contains(QuillaryTool::select) &&
            (!supported || std::find(supported->begin(), supported->end(), QuillaryTool::select) != supported->end());
        const QuillaryTool tool = selectOffered ? QuillaryTool::select : _preferences->tool();
        talvo::SharedTask<void> select = _preferences->select(tool);
        co_await select;
        if (alive) {
          // A failed save that still stands stays shown: the insertion did not mend it.
          const std::exception_ptr native = _nativeError();
          // An error of the engine takes precedence over a failed save. If there is neither, this
          // clears the error shown.
          _error = native ? native : _persistenceError;
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) _error = failure;
  _insertingImage = false;
  // Set in _stickerSource and cleared here, so that it ends on success, cancellation and failure
  // alike.
  _choosingSticker = false;
  _rebuild();
}

// Returns true without suspending when access is open. Each wake-up leads back to the conditions,
// because a notification may also mean that the editor is leaving or closed; the answer is then
// false.
QCoro::Task<bool> QuillaryEditor::_waitForImageAccess(QuillaryController& controller) {
  const talvo::MountedToken alive = mounted_.token();
  while (alive && !_leaving && !_closed && _controller == &controller) {
    if (!_blocked() && !_state.accessSuspended) co_return true;
    talvo::SharedTask<void> wake = _imageAccess();
    co_await wake;
  }
  co_return false;
}

// Shows the paper picker and returns the chosen paper, or nothing if it was closed without a
// choice. The caller must check the editor again afterwards, as this may take any length of time.
QCoro::Task<std::optional<QuillaryStickyPaper>> QuillaryEditor::_chooseStickyPaper(
    std::optional<QuillaryStickyPaper> initial) {
  auto chosen = std::make_shared<std::optional<QuillaryStickyPaper>>();
  // The choice outlives a chrome refresh, which builds the panel again.
  auto kept = std::make_shared<std::optional<QuillaryStickyPaper>>();
  QPointer<QuillaryEditor> self(this);
  PanelBuilder builder = [self, chosen, kept, initial](QWidget* context) -> QWidget* {
    if (!self) return nullptr;
    QPointer<QWidget> where(context);
    QuillaryStickyPaperPicker::Inputs inputs;
    inputs.initial = initial;
    inputs.uxPreferences = self->_ux.get();
    inputs.configuration = self->_configuration();
    // The same order as in the insert menu: the paper is stored first, then the route closes and
    // wakes the coroutine.
    inputs.onSelected = [chosen, where](QuillaryStickyPaper paper) {
      *chosen = paper;
      closeRouteOf(where);
    };
    inputs.onClose = [where] { closeRouteOf(where); };
    inputs.trackTransient = [self](QWidget* content, bool dismissOnLocaleChange) -> QWidget* {
      // Lets the picker register the transients it opens itself. Without an editor the content is
      // passed through untracked.
      return self ? self->_trackTransient(content, dismissOnLocaleChange) : content;
    };
    inputs.kept = kept;
    return new QuillaryStickyPaperPicker(std::move(inputs), context);
  };
  QCoro::Task<void> shown = _presentChrome(std::move(builder), _dockRect(), false);
  co_await std::move(shown);
  co_return std::optional<QuillaryStickyPaper>(*chosen);
}

QCoro::Task<void> QuillaryEditor::_changeStickyPaper() {
  // Paper and token are both taken before the picker opens, so the change is aimed at the
  // selection the user started from, even if the state moves on meanwhile.
  const std::optional<QuillaryStickyPaper> selected = _state.selectedStickyPaper;
  const std::optional<QString> token =
      _state.selectionStyle ? std::optional<QString>(_state.selectionStyle->token) : std::nullopt;
  // Without a selected paper or a selection token there is nothing to change, and no picker is
  // shown.
  if (_blocked() || _busy || !selected || !token) co_return;
  const talvo::MountedToken alive = mounted_.token();
  QCoro::Task<std::optional<QuillaryStickyPaper>> choose = _chooseStickyPaper(selected);
  const std::optional<QuillaryStickyPaper> paper = co_await std::move(choose);
  if (!alive || !paper || _blocked() || _closed) co_return;
  const QuillaryStickyPaper picked = *paper;
  const QString selection = *token;
  QPointer<QuillaryEditor> self(this);
  Command command = [picked, selection, self](QuillaryController& controller) {
    return changeStickyPaper(controller, picked, selection, self);
  };
  QCoro::Task<void> run = _run(std::move(command));
  co_await std::move(run);
}

// Stickers.

bool QuillaryEditor::_hasStickers() const {
  const std::vector<QuillaryStickerPack>& packs = quillaryBuiltInStickerPacks();
  return std::any_of(packs.begin(), packs.end(), [](const QuillaryStickerPack& pack) { return !pack.stickers().empty(); });
}

// The image source for stickers: sheet, confirmation, then the bytes. Leaving at either step
// returns nothing, which _insertImage treats as a cancelled pick.
QCoro::Task<std::optional<QByteArray>> QuillaryEditor::_stickerSource(std::shared_ptr<std::optional<QString>> inserted) {
  const talvo::MountedToken alive = mounted_.token();
  _choosingSticker = true;
  _rebuild();
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
  // Thrown inside the coroutine, so it surfaces at the await in _insertImage, which shows it and
  // resets the flags.
  if (!navigator) throw talvo::StateError(QStringLiteral("No navigator holds the editor"));
  auto chosen = std::make_shared<std::optional<QuillarySticker>>();
  QPointer<QuillaryEditor> self(this);
  const QuillaryChromeConfiguration configuration = _configuration();
  const double keyboard = vexa::ui::Environment::of(this).viewInsets().bottom();
  // The keyboard is taken off the height here and added back as the bottom margin of the sheet.
  // For a navigator 1000 high and a keyboard of 300, the content gets 840 - 300 = 540 and the
  // sheet is 840 high, its lower 300 left empty. A keyboard taller than the share gives 0, not a
  // negative height.
  const int height = static_cast<int>(std::max(0.0, 0.84 * navigator->height() - keyboard));
  QuillaryUxPreferences* ux = _ux.get();
  // Configuration and sizes are copied into the builder, so the sheet keeps the look and height it
  // had when it was opened.
  auto builder = [self, chosen, configuration, ux, height, keyboard](QWidget* parent) -> QWidget* {
    QWidget* sheet = stickerSheet(quillarySurface(configuration, parent), parent);
    sheet->setFixedHeight(height + static_cast<int>(keyboard));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 8, 0, static_cast<int>(keyboard));
    QuillaryStickerPicker::Inputs inputs;
    inputs.configuration = configuration;
    inputs.uxPreferences = ux;
    QPointer<QWidget> where(sheet);
    inputs.onSelected = [chosen, where](const QuillarySticker& sticker) {
      *chosen = sticker;
      closeRouteOf(where);
    };
    inputs.onClose = [where] { closeRouteOf(where); };
    QWidget* picker = new QuillaryStickerPicker(inputs, sheet);
    column->addWidget(self ? self->_trackTransient(picker) : picker);
    return sheet;
  };
  const int duration = static_cast<int>(configuration.animationStyle(this).duration.count());
  QCoro::Task<QVariant> sheet = navigator->push(std::make_unique<StickerSheetRoute>(std::move(builder), duration));
  co_await std::move(sheet);
  // Covers a sheet closed without a choice as well as an editor that was blocked, closed or
  // destroyed while the sheet was open.
  if (!alive || !*chosen || _blocked() || _closed) co_return std::nullopt;

  const QuillarySticker sticker = **chosen;
  QCoro::Task<bool> confirming = _confirmSticker(sticker);
  const bool confirmed = co_await std::move(confirming);
  if (!alive || _blocked() || !confirmed) co_return std::nullopt;
  *inserted = sticker.id();
  // The id is stored before the bytes are loaded. That does no harm if loading fails, because the
  // id is read only after an insertion.
  QCoro::Task<QByteArray> loading = sticker.loadBytes();
  QByteArray bytes = co_await std::move(loading);
  co_return std::optional<QByteArray>(std::move(bytes));
}

// Asks before inserting and returns true only for the Insert button. Name and preview are worked
// out before the dialog opens, and the builder holds copies of them.
QCoro::Task<bool> QuillaryEditor::_confirmSticker(QuillarySticker sticker) {
  const QuillaryChromeConfiguration configuration = _configuration();
  const QuillaryStrings strings = configuration.strings();
  const QString title = strings.text(sticker.name());
  // Requested at 440, twice the 220 of the label, and scaled down when the dialog is built.
  const QImage picture = sticker.preview(440);
  QPointer<QuillaryEditor> self(this);
  auto builder = [self, configuration, strings, title, picture](QWidget* parent) -> QWidget* {
    auto* dialog = new QWidget(parent);
    dialog->setObjectName(QStringLiteral("quillary-sticker-confirm"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("#quillary-sticker-confirm { background: %1; border-radius: 20px; }")
                              .arg(quillarySurface(configuration, parent).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("quillary-sticker-confirm-title"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;")
                               .arg(quillaryForeground(configuration, parent).name()));
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* shown = new QLabel(dialog);
    shown->setObjectName(QStringLiteral("quillary-sticker-confirm-preview"));
    shown->setFixedSize(220, 220);
    shown->setAlignment(Qt::AlignCenter);
    if (!picture.isNull()) {
      // The aspect ratio is kept: a picture of 440 by 220 becomes 220 by 110 and is centred in the
      // square label. A null picture leaves the label empty, still at its full size.
      shown->setPixmap(QPixmap::fromImage(picture.scaled(220, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    column->addWidget(shown, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPointer<QWidget> where(dialog);
    // The configuration is captured by reference, which holds because the helper is used only
    // while the builder runs. The click handler outlives it and therefore copies the guarded
    // dialog pointer and the answer.
    const auto button = [dialog, where, &configuration](const QString& text, const char* key, bool answer) {
      auto* made = new QPushButton(text, dialog);
      made->setObjectName(QString::fromLatin1(key));
      made->setFocusPolicy(Qt::NoFocus);
      made->setMinimumHeight(40);
      made->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 12px;"
                                         " font-weight: 600; }")
                              .arg(quillaryAccent(configuration).name()));
      QObject::connect(made, &QPushButton::clicked, made, [where, answer] {
        if (!where) return;
        // The answer travels as the route's result to the coroutine waiting for the dialog.
        if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close(QVariant(answer));
      });
      return made;
    };
    buttons->addWidget(button(strings.text(QStringLiteral("Cancel")), "quillary-sticker-cancel", false));
    buttons->addWidget(button(strings.text(QStringLiteral("Insert")), "quillary-sticker-insert", true));
    column->addLayout(buttons);
    return self ? self->_trackTransient(dialog) : dialog;
  };
  QCoro::Task<QVariant> asked = vexa::ui::showDialog(this, std::move(builder));
  const QVariant answer = co_await std::move(asked);
  // An empty QVariant converts to false, so a result without an answer counts as a refusal.
  co_return answer.toBool();
}

}  // namespace quillary_vexa
