/*
 * Draws a notebook's cover and the card around it, as a list row or a grid tile. A card builds its
 * content once from its fields, with a NotebookPreview inside that goes on updating itself. The
 * preview first shows the server's image or blank paper, then replaces it if the cover store
 * returns a picture. It loads again when the user changes, when the store reports a change to this
 * cover, or when it is given another notebook, and a generation number drops answers that have
 * been overtaken.
 */
#include "screens/main_screen/my_note_screen/notebook_cards.h"

#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_skeleton.h"
#include "platform/quillary/talvo_note_cover_store.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "widgets/app_network_image.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <QVBoxLayout>

namespace talvo {
namespace {

// The same radius serves the preview's white page, the clip of its picture and its border, which
// keeps the three in line.
constexpr char32_t kNotebookIcon = 15458;
constexpr qreal kCornerRadius = 7;

// Function-local storage for the replaceable source. While it is empty, currentCoverStore() uses
// the platform's store; either may yield null, which load() takes as having no stored covers.
NotebookPreview::CoverStoreSource& coverStoreSource() {
  static NotebookPreview::CoverStoreSource source;
  return source;
}

std::shared_ptr<TalvoNoteCoverCache> currentCoverStore() {
  if (coverStoreSource()) return coverStoreSource()();
  return TalvoNoteCoverStore::current();
}

// A white page with a notebook icon in the middle.
class PaperPlaceholder final : public QWidget {
 public:
  explicit PaperPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notebook-paper"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A third of the parent's shorter side, held between 14 and 40: a 46 by 64 preview gives 15.
    // The parent's size is read once, so the parent must have its size before this widget is made.
    const int side = std::clamp(std::min(parent->width(), parent->height()) / 3, 14, 40);
    column->addWidget(new vexa::ui::IconView(kNotebookIcon, side, QColor::fromRgba(TalvoColors::accent), this), 0,
                      Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

}  // namespace

// --- NotebookPreview ---------------------------------------------------------------------------

void NotebookPreview::setCoverStoreSource(CoverStoreSource source) { coverStoreSource() = std::move(source); }

NotebookPreview::NotebookPreview(NoteModel note, QSize size, QWidget* parent)
    : QWidget(parent), note_(std::move(note)) {
  setObjectName(QStringLiteral("notebook-preview"));
  // The size and the layout must be in place before load() below, because display() works out the
  // image size from width() and height() and adds its child to the layout.
  setFixedSize(size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);  // the border stays visible around the picture
  users_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { load(); });
  // The store's changes cover other notebooks and members too, so only a match on both ids
  // reloads. With no store there is no member to compare, and the change is ignored.
  covers_ = TalvoNoteCoverStore::changes([this](const TalvoNoteCoverChange& change) {
    if (store_ && change.memberId == store_->memberId() && change.noteId == note_.id) load();
  });
  load();
}

NotebookPreview::~NotebookPreview() {
  // A cover read may still be waiting. Unmounting makes its token false, so it returns before
  // using the deleted preview.
  mounted_.unmount();
  users_.cancel();
  covers_.cancel();
}

// Reloads only for a different id. A new value of the same notebook is kept in note_ but leaves
// the picture showing until the next load.
void NotebookPreview::setNote(NoteModel note) {
  const bool other = note.id != note_.id;
  note_ = std::move(note);
  if (other) load();
}

void NotebookPreview::load() {
  // Each load takes a new number. If load 1 is still reading when load 2 starts, generation_ is 2
  // by the time the first answer arrives, and that answer is dropped.
  const int generation = ++generation_;
  store_ = currentCoverStore();
  // Until a stored picture arrives (or when none will), the server's image or the paper.
  display(note_.coverImage.isEmpty() ? Shows::paper : Shows::network);
  if (!store_) return;
  std::shared_ptr<TalvoNoteCoverCache> store = store_;
  MountedToken mounted = mounted_.token();
  const int noteId = int(note_.id);
  // The lambda captures nothing and gets everything as parameters, which are copied into the
  // coroutine and so outlast the lambda itself. The shared pointer keeps the store alive during
  // the read, even if store_ moves on to another.
  detach([](NotebookPreview* self, MountedToken mounted, std::shared_ptr<TalvoNoteCoverCache> store, int noteId,
            int generation) -> QCoro::Task<void> {
    std::optional<QByteArray> bytes;
    try {
      QCoro::Task<std::optional<QByteArray>> read = store->read(noteId);
      bytes = co_await std::move(read);
    } catch (...) {
      bytes.reset();  // an unreadable cover is no cover
    }
    // The token comes first, since self may be gone. With no stored bytes the network image or
    // paper already showing simply stays.
    if (!mounted || self->generation_ != generation || self->store_ != store) co_return;
    // A cover never shows under another account.
    if (!bytes || !store->isCurrent()) co_return;
    QImage image;
    // Bytes that do not decode switch to the paper, also where the server's image was showing.
    if (!image.loadFromData(*bytes)) {
      self->display(Shows::paper);
      co_return;
    }
    self->display(Shows::stored, std::move(image));
  }(this, mounted, std::move(store), noteId, generation), QStringLiteral("notebook cover"));
}

// Switches to one of three looks. Paper and network are child widgets, while a stored picture has
// no child and is drawn by paintEvent(). Leaving out the second argument clears the previous
// stored picture.
void NotebookPreview::display(Shows shows, QImage stored) {
  shows_ = shows;
  stored_ = std::move(stored);
  if (child_) study::discard(child_);
  child_ = nullptr;
  if (shows == Shows::network) {
    AppNetworkImage::Fields fields;
    fields.url = note_.coverImage;
    // The layout's margins take 1 pixel on each side, so a 46 by 64 preview asks for 44 by 62.
    fields.width = width() - 2;
    fields.height = height() - 2;
    fields.fit = TalvoBoxFit::contain;
    fields.errorWidget = [](QWidget* parent) -> QWidget* { return new PaperPlaceholder(parent); };
    child_ = new AppNetworkImage(std::move(fields), this);
  } else if (shows == Shows::paper) {
    child_ = new PaperPlaceholder(this);
  }
  if (child_) {
    layout()->addWidget(child_);
    // The child may be made while the preview is already on screen, where Qt does not show new
    // children by themselves.
    child_->show();
  }
  update();
}

void NotebookPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset centres the 1 pixel border on whole pixels: at width 46 the frame runs
  // from 0.5 to 45.5 and the line fills 0 to 46.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(frame, kCornerRadius, kCornerRadius);
  painter.fillPath(clip, Qt::white);
  if (shows_ == Shows::stored && !stored_.isNull()) {
    painter.save();
    painter.setClipPath(clip);
    // Fits the whole picture without cropping. A 300 by 400 image in a 45 by 63 frame becomes 45
    // by 60, with 1.5 of white above and below.
    const QSizeF fitted = QSizeF(stored_.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, stored_);
    painter.restore();
  }
  // Drawn last and after the clip is lifted, so the picture cannot cover the border and the clip
  // cannot cut its outer half.
  painter.setPen(QPen(QColor::fromRgba(TalvoColors::line), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(clip);
}

// --- NoteCardWidget ----------------------------------------------------------------------------

NoteCardWidget::NoteCardWidget(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("notes-card"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a notebook the card is a loading placeholder, and surface_, preview_, options_ and
  // progress_ stay unset.
  if (!fields_.notebook) {
    setObjectName(QStringLiteral("notes-card-placeholder"));
    layout->addWidget(new TalvoSkeleton({std::nullopt, 102, TalvoBorderRadius::circular(18)}, this));
    return;
  }
  setProperty("noteId", fields_.notebook->id);
  // A busy card gets empty handlers, so neither opening nor the options can start on it.
  std::function<void()> onOpen = fields_.busy ? std::function<void()>() : fields_.onOpen;
  std::function<void()> onOptions = fields_.busy ? std::function<void()>() : fields_.onOptions;
  // buildContent() runs as part of this call and sets options_, which the next check reads; on a
  // busy card it is null. The content is made without a parent and handed to the surface.
  surface_ = new StudySurface(buildContent(), {12, 12, 12, 12}, std::move(onOpen), std::move(onOptions), this);
  // The options button opens the notebook's sheet, not the notebook.
  if (options_) surface_->keepOwnTaps(options_);
  layout->addWidget(surface_);
}

QWidget* NoteCardWidget::buildContent() {
  const NoteModel& note = *fields_.notebook;
  auto* content = new QWidget;

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  auto* title = study::label(fields_.title, 15, 600, study::strongColor(content), content, 2);
  title->setObjectName(QStringLiteral("notes-card-title"));
  titleRow->addWidget(title, 1);
  if (note.isPinned) {
    auto* pin = new vexa::ui::IconView(u"notes.pin", 14, QColor::fromRgba(TalvoColors::accent), content);
    pin->setObjectName(QStringLiteral("notes-card-pin"));
    pin->setAccessibleName(study::text(QStringLiteral("notes_pinned")));
    titleRow->addWidget(pin, 0, Qt::AlignTop);
  }
  auto* label = study::label(fields_.editedLabel, 12, 500, study::mutedColor(content), content, 2);
  label->setObjectName(QStringLiteral("notes-card-label"));

  // The trailing place holds either the progress ring or the options button, so just one of
  // progress_ and options_ is set. Both card layouts below put it in through this pointer.
  QWidget* end = nullptr;
  if (fields_.busy) {
    progress_ = new TalvoProgressIndicator(18, QColor::fromRgba(TalvoColors::accent), content);
    progress_->setObjectName(QStringLiteral("notes-card-progress"));
    end = progress_;
  } else {
    TalvoIconButton::Fields options;
    options.icon = vexa::ui::findIcon(u"more");
    options.variant = TalvoIconButtonVariant::plain;
    options.size = 40;
    options.tooltip = study::text(QStringLiteral("notes_options"));
    options.onPressed = fields_.onOptions;
    options_ = new TalvoIconButton(options, content);
    options_->setObjectName(QStringLiteral("notes-card-options"));
    end = options_;
  }

  if (fields_.grid) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The tile's height less the padding and the two text blocks.
    const int previewHeight = std::max(80, fields_.tileHeight - 24 - 96);
    preview_ = new NotebookPreview(note, QSize(int(previewHeight * 0.72), previewHeight), content);
    auto* top = new QGridLayout;
    top->setContentsMargins(0, 0, 0, 0);
    // The preview and the end widget share one grid cell, so the button lies over the tile's top
    // trailing corner without pushing the cover off centre. The trailing side follows the layout
    // direction.
    top->addWidget(preview_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    top->addWidget(end, 0, 0, Qt::AlignTrailing | Qt::AlignTop);
    column->addLayout(top);
    column->addLayout(titleRow);
    column->addWidget(label);
    column->addStretch(1);
  } else {
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    preview_ = new NotebookPreview(note, QSize(46, 64), content);
    row->addWidget(preview_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addLayout(titleRow);
    texts->addWidget(label);
    // The stretch of 1 gives the texts all the spare width, while the cover keeps its fixed size
    // and the end widget its own.
    row->addLayout(texts, 1);
    row->addWidget(end, 0, Qt::AlignVCenter);
  }
  return content;
}

}  // namespace talvo
