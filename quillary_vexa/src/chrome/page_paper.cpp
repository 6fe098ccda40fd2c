/*
 * Draws page papers (plain, lined, grid or dotted) and offers a picker in which a user composes
 * one. The painter works in the paper's own points and scales to the area it is given, so the
 * preview and the small thumbnails share one drawing routine. The picker keeps the choice as
 * separate fields: _paper() joins them into a value and _restore() takes a stored value apart
 * again. Most changes write a field and call rebuild(), which makes the body anew from the fields;
 * a slider being dragged updates just the field, its own text and the preview until it is
 * released. The result leaves through the onSelected callback.
 */
#include "chrome/page_paper.h"

#include "chrome/chrome_style.h"
#include "chrome/color_picker.h"
#include "chrome/paper_chrome.h"
#include "model/localization.h"
#include "model/ux_preferences.h"
#include "utils/json.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

// The page size given to the thumbnails of stored papers and of the paper kinds, so these look
// alike whatever page the picker was opened for.
constexpr QuillaryPaperSize kA4{595.28, 841.89};
// QSlider holds whole numbers only, so 0.25 points is position 25 and 72 points is position 7200.
constexpr double kSliderScale = 100;  // slider positions are hundredths of a point

// The #AARRGGBB form keeps the alpha, which the faint outlines and tinted backgrounds in the style
// sheets below depend on.
QString paperArgb(const QColor& color) { return color.name(QColor::HexArgb); }

// fromRgba() takes the alpha from the number, where the plain QColor constructor would drop it.
// Callers that need an opaque colour set the top byte themselves.
QColor paperColor(quint32 value) { return QColor::fromRgba(value); }

// One decimal below 2, none from 2.
QString pointText(double value, Qt::LayoutDirection direction) {
  // 1.5 is written "1.5" and 12.4 is written "12", so thin line widths stay distinguishable while
  // spacings and margins read as whole points.
  return quillaryPointText(QString::number(value, 'f', value < 2 ? 1 : 0), direction);
}

// Gives the size as the table lists it, without any turning for landscape. A name that isn't in
// the table gives no size, which _paper() passes on as a paper without a size of its own.
std::optional<QuillaryPaperSize> namedSize(const QString& name) {
  for (const QuillaryNamedPaperSize& named : quillaryPaperSizes()) {
    if (name == QLatin1String(named.name)) return named.size;
  }
  return std::nullopt;
}

// A thumbnail of `paper` inside a flat button; the painter sees the button's whole face.
QPushButton* paperButton(const QuillaryPagePaperPainter& painter, QSize size, QColor outline, QWidget* parent) {
  // The view is a child of the button, so the button owns it. It has no layout: its geometry is
  // set once, which suits a button made with the same size.
  QPushButton* button = quillaryFlatButton(parent, size);
  auto* view = new QuillaryPagePaperView(painter, button);
  view->setOutline(outline);
  // Lets mouse events through to the button, which handles the click.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setGeometry(0, 0, size.width(), size.height());
  return button;
}

}  // namespace

// The words returned are keys for the localized strings, not text to show directly; callers pass
// them through strings.text().
QString quillaryPaperKindKey(QuillaryPaperKind kind) {
  switch (kind) {
    case QuillaryPaperKind::blank:
      return QStringLiteral("Plain");
    case QuillaryPaperKind::ruled:
      return QStringLiteral("Lined");
    case QuillaryPaperKind::grid:
      return QStringLiteral("Grid");
    case QuillaryPaperKind::dots:
      return QStringLiteral("Dots");
  }
  // Reached only by a value outside the enumeration, which is then named as plain paper.
  return QStringLiteral("Plain");
}

// Painter.

double QuillaryPagePaperPainter::step() const {
  // Puts a floor under the spacing so that a tiny or zero value can't lead to endless rows or a
  // division by zero in paint(). For a page of 595.28 by 841.89 the floor is 841.89 / 256, about
  // 3.29 points: a spacing of 1 is drawn at 3.29, one of 24 stays 24. Without a margin that limits
  // the page to 257 rows.
  const QuillaryPaperSize size = logicalSize();
  return std::max(paper_.spacing, std::max(size.width, size.height) / 256);
}

// The size is compared as well as the paper, because the same paper on another page size can give
// other proportions and another number of rows.
bool QuillaryPagePaperPainter::shouldRepaint(const QuillaryPagePaperPainter& old) const {
  return !(paper_ == old.paper_) || pageSize_.width != old.pageSize_.width ||
         pageSize_.height != old.pageSize_.height;
}

// Fills the whole of `area` with the paper. The painter's state is saved and restored on both ways
// out after the first check, so a caller can go on drawing in its own coordinates, as the view
// does for its outline.
void QuillaryPagePaperPainter::paint(QPainter& painter, QSizeF area) const {
  const QuillaryPaperSize size = logicalSize();
  const double w = size.width;
  const double h = size.height;
  // Written as !(w > 0) so that a NaN size is turned away too, before it can reach the divisions
  // below.
  if (!(w > 0) || !(h > 0) || area.isEmpty()) return;
  painter.save();
  // From here on one unit is one point of the paper, and line widths shrink along with the page.
  // The axes scale separately: a page of 595.28 by 841.89 on a 54 by 72 button gets about 0.091
  // across and 0.086 down.
  painter.scale(area.width() / w, area.height() / h);
  // The top byte is forced to full alpha, so a colour stored without alpha still covers what lies
  // behind the page. The fill comes before the clip because the margin is paper too.
  painter.fillRect(QRectF(0, 0, w, h), paperColor(paper_.background | 0xFF000000));
  if (paper_.kind == QuillaryPaperKind::blank) {
    painter.restore();
    return;
  }
  const double m = paper_.margin;
  // Intersecting keeps a clip the caller may have set. The margin cuts off whatever sticks out of
  // it, such as the outer half of a line or dot that lies right on its edge.
  painter.setClipRect(QRectF(QPointF(m, m), QPointF(w - m, h - m)), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = paperColor(paper_.line | 0xFF000000);
  const double stride = step();
  // For dots lineWidth is the diameter, so 1.5 gives a radius of 0.75.
  const double radius = paper_.lineWidth / 2;
  if (paper_.kind == QuillaryPaperKind::dots) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
  } else {
    painter.setPen(QPen(ink, paper_.lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
  }
  // Counted steps, so rounding never adds or drops a row.
  const auto count = [stride, m](double extent) {
    // Returns the index of the last row or column, not their number. A height of 841.89 with
    // margin and stride 24 gives 793.89 / 24 = 33.08, so rows 0 to 33, which is 34 lines. The 1e-9
    // keeps the last row when an exact fit comes out a hair under a whole number. Margins that
    // overlap give -1, and the loops below then don't run.
    return extent - m < m ? -1 : static_cast<int>(std::floor((extent - 2 * m) / stride + 1e-9));
  };
  const int rows = count(h);
  const int columns = count(w);
  for (int row = 0; row <= rows; ++row) {
    const double y = m + row * stride;
    if (paper_.kind == QuillaryPaperKind::dots) {
      // Dots need a column loop within the row loop; the floor in step() keeps their product
      // bounded.
      for (int column = 0; column <= columns; ++column) {
        painter.drawEllipse(QPointF(m + column * stride, y), radius, radius);
      }
    } else {
      painter.drawLine(QPointF(m, y), QPointF(w - m, y));
    }
  }
  // A grid is lined paper with upright lines added, so its horizontal lines were already drawn
  // above.
  if (paper_.kind == QuillaryPaperKind::grid) {
    for (int column = 0; column <= columns; ++column) {
      const double x = m + column * stride;
      painter.drawLine(QPointF(x, m), QPointF(x, h - m));
    }
  }
  painter.restore();
}

QuillaryPagePaperView::QuillaryPagePaperView(QuillaryPagePaperPainter painter, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)) {}

// The comparison has to come before the move, since afterwards the old painter is gone and the new
// one has been moved from. An equal painter causes no repaint.
void QuillaryPagePaperView::setPainter(QuillaryPagePaperPainter painter) {
  const bool repaint = painter.shouldRepaint(painter_);
  painter_ = std::move(painter);
  if (repaint) update();
}

void QuillaryPagePaperView::setOutline(QColor outline) {
  outline_ = outline;
  update();
}

void QuillaryPagePaperView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The widget's full size is the area, so a view whose shape differs from the paper's shows it
  // stretched. Callers that care about proportions size the view to match, as the preview does.
  painter_.paint(painter, QSizeF(size()));
  if (outline_.isValid()) {
    painter.setPen(QPen(outline_, 1));
    painter.setBrush(Qt::NoBrush);
    // Moving the edges in by half a pixel centres the one-pixel pen on whole pixels: in a 40-wide
    // view the line runs at 0.5 and 39.5, crisp and inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

// Picker.

QuillaryPagePaperPicker::QuillaryPagePaperPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), configuration_(inputs_.configuration.resolve(parent ? parent : this)) {
  setObjectName(QStringLiteral("quillary-page-paper-picker"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 12, 20, 16);
  column_->setSpacing(12);
  // Redraws the picker when the stored preferences change, which is how the favourite mark and the
  // strips follow a toggle. column_ must exist before rebuild() can run.
  if (inputs_.uxPreferences) listener_ = inputs_.uxPreferences->addListener([this] { rebuild(); });
  rebuild();
}

QuillaryPagePaperPicker::~QuillaryPagePaperPicker() = default;

// The widgets around the picker can change between its construction and its showing, so the
// configuration is resolved again here. Rebuilding only for a different object spares the work on
// an ordinary show.
void QuillaryPagePaperPicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const QuillaryChromeConfiguration resolved = inputs_.configuration.resolve(this);
  if (!resolved.isSameObject(configuration_)) {
    configuration_ = resolved;
    rebuild();
  }
}

// An exact size wins over the name and is returned unturned. Otherwise the named size is looked up
// and its sides are swapped for landscape, so 595.28 by 841.89 becomes 841.89 by 595.28. With
// neither, the paper carries no size and the preview falls back to inputs_.pageSize.
QuillaryPagePaper QuillaryPagePaperPicker::_paper() const {
  std::optional<QuillaryPaperSize> size = exactSize_;
  if (!size) {
    size = namedSize(sizeName_);
    if (size && orientation_ == QLatin1String(kLandscape)) size = QuillaryPaperSize{size->height, size->width};
  }
  return QuillaryPagePaper{kind_, background_, line_, spacing_, margin_, lineWidth_, size};
}

// The reverse of _paper(): splits a stored paper into the picker's fields. A new property of the
// paper has to be added in both, or restoring a favourite would leave the previous value in place.
void QuillaryPagePaperPicker::_restore(const QuillaryPagePaper& paper) {
  kind_ = paper.kind;
  background_ = paper.background;
  line_ = paper.line;
  spacing_ = paper.spacing;
  margin_ = paper.margin;
  lineWidth_ = paper.lineWidth;
  // Cleared first, because a size left over from an earlier restore would take precedence in
  // _paper().
  exactSize_.reset();
  sizeName_ = QString::fromLatin1(kSameSize);
  if (paper.size) {
    const QuillaryPaperSize size = *paper.size;
    for (const QuillaryNamedPaperSize& named : quillaryPaperSizes()) {
      const QuillaryPaperSize turned{named.size.height, named.size.width};
      // The table is compared both ways round, so a landscape sheet is still found under its name;
      // the turn itself is recorded in orientation_ below.
      if (named.size == size || turned == size) {
        sizeName_ = QString::fromLatin1(named.name);
        break;
      }
    }
    // A size that the table doesn't list is kept as it is, so adding the restored paper gives back
    // the very same numbers.
    if (sizeName_ == QLatin1String(kSameSize)) exactSize_ = size;
  }
  // A paper without a size, or a square one, counts as portrait.
  orientation_ = QString::fromLatin1(paper.size && paper.size->width > paper.size->height ? kLandscape : kPortrait);
  rebuild();
}

// Also resets the stroke, since the same field is a line's width or a dot's diameter: 0.5 suits a
// line but makes a barely visible dot. A width set with the slider is lost, even when the current
// kind is chosen again.
void QuillaryPagePaperPicker::_setKind(QuillaryPaperKind kind) {
  kind_ = kind;
  lineWidth_ = kind == QuillaryPaperKind::dots ? 1.5 : 0.5;
  rebuild();
}

void QuillaryPagePaperPicker::_setSizeName(const QString& name) {
  // Without this an exact size from a restored paper would go on overriding the name just chosen.
  exactSize_.reset();
  sizeName_ = name;
  rebuild();
}

void QuillaryPagePaperPicker::_setOrientation(const QString& orientation) {
  // Takes effect through _paper() for a named size only; otherwise the value just waits in the
  // field.
  orientation_ = orientation;
  rebuild();
}

// Makes the whole body anew from the fields. Anything worth keeping must live in a field: a widget
// made here is replaced on the next call, so don't hold on to one without a guard. Slider
// callbacks must not call this during a drag, as it would replace the slider under the pointer.
void QuillaryPagePaperPicker::rebuild() {
  QVBoxLayout* layout = quillaryRenewPaperBody(this, column_, body_);
  const QuillaryStrings strings = configuration_.strings();
  const QColor foreground = quillaryForeground(configuration_, this);
  const QColor accent = quillaryAccent(configuration_);
  // A snapshot shared by the favourite mark, its click handler and the preview, so all three
  // describe the same paper.
  const QuillaryPagePaper paper = _paper();

  // Header.
  auto* header = new QHBoxLayout();
  auto* title = new QLabel(strings.text(QStringLiteral("Add page")), body_);
  title->setObjectName(QStringLiteral("quillary-page-paper-title"));
  title->setStyleSheet(
      QStringLiteral("color: %1; font-size: 20px; font-weight: bold;").arg(paperArgb(foreground)));
  header->addWidget(title, 1);
  QPushButton* close = quillaryFlatButton(body_, QSize(40, 40));
  close->setObjectName(QStringLiteral("quillary-page-paper-cancel"));
  quillaryMark(close, strings.text(QStringLiteral("Cancel")), false);
  auto* closeRow = new QHBoxLayout(close);
  closeRow->setContentsMargins(0, 0, 0, 0);
  QWidget* closeIcon = configuration_.symbolIcon(QuillaryIconSymbol::close, foreground, 22, close);
  // Mouse events pass through the icon to the button beneath it.
  closeIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  closeRow->addWidget(closeIcon, 0, Qt::AlignCenter);
  connect(close, &QPushButton::clicked, this, [this] {
    if (inputs_.onCancel) inputs_.onCancel();
  });
  header->addWidget(close);
  layout->addLayout(header);

  QScrollArea* scroll = quillaryPaperScroll(body_, false);
  auto* content = new QWidget(scroll);
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(12);

  // Favourite.
  const talvo::Json preference = paper.toPreference();
  // The mark is looked up by the paper's stored form, so changing a colour or a margin makes it a
  // different paper, with its own favourite state.
  const bool favorite = inputs_.uxPreferences && inputs_.uxPreferences->isFavoritePaper(preference);
  QPushButton* save = quillaryFlatButton(content, QSize());
  save->setObjectName(QStringLiteral("quillary-page-paper-favorite"));
  const QString saveText = strings.text(favorite ? QStringLiteral("Remove favorite") : QStringLiteral("Save paper preset"));
  quillaryMark(save, saveText, favorite);
  save->setMinimumHeight(40);
  auto* saveRow = new QHBoxLayout(save);
  saveRow->setContentsMargins(8, 0, 12, 0);
  QWidget* mark = configuration_.symbolIcon(favorite ? QuillaryIconSymbol::bookmark : QuillaryIconSymbol::bookmarkOutline,
                                            accent, 22, save);
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  saveRow->addWidget(mark);
  auto* saveLabel = new QLabel(saveText, save);
  saveLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  saveLabel->setStyleSheet(QStringLiteral("color: %1;").arg(paperArgb(accent)));
  saveRow->addWidget(saveLabel, 1);
  // The button's own text and icon are empty, so its size hint knows nothing of the row inside it.
  // Without a minimum taken from the row the label could be cut off.
  save->setMinimumSize(saveRow->sizeHint());
  // Captures the snapshot's stored form, so the click toggles exactly the paper the mark was drawn
  // for. The redraw is left to the listener registered in the constructor.
  connect(save, &QPushButton::clicked, this, [this, preference] {
    if (inputs_.uxPreferences) inputs_.uxPreferences->togglePaperFavorite(preference);
  });
  rows->addWidget(save, 0, Qt::AlignLeading);

  // Favourite and recent papers.
  if (inputs_.uxPreferences) {
    const auto read = [](const std::vector<talvo::Json>& stored) {
      std::vector<QuillaryPagePaper> papers;
      for (const talvo::Json& entry : stored) {
        // Entries that can't be read as a paper are skipped. The checks for empty strips below
        // look at the papers that were read, so a list of unreadable entries doesn't leave an
        // empty strip.
        if (std::optional<QuillaryPagePaper> page = QuillaryPagePaper::fromPreference(entry)) papers.push_back(*page);
      }
      return papers;
    };
    const std::vector<QuillaryPagePaper> favorites = read(inputs_.uxPreferences->favoritePapers());
    const std::vector<QuillaryPagePaper> recents = read(inputs_.uxPreferences->recentPapers());
    if (!favorites.empty()) rows->addWidget(strip(favorites, QStringLiteral("quillary-page-paper-favorites"), content));
    if (!recents.empty()) rows->addWidget(strip(recents, QStringLiteral("quillary-page-paper-recents"), content));
  }

  rows->addWidget(kindRow(content));

  // Preview: 160 high in the proportions of the paper.
  const QuillaryPaperSize shape = paper.size.value_or(inputs_.pageSize);
  const int previewHeight = 160;
  // A sheet of 595.28 by 841.89 gives 160 * 595.28 / 841.89, so 113 pixels; turned to landscape it
  // gives 226. A very narrow sheet keeps at least one pixel, and a height of zero gives a square
  // instead of a division by zero.
  const int previewWidth = shape.height > 0 ? std::max(1, qRound(previewHeight * shape.width / shape.height)) : previewHeight;
  auto* frame = new QWidget(content);
  frame->setObjectName(QStringLiteral("quillary-page-paper-preview-frame"));
  QColor outline = foreground;
  outline.setAlphaF(0.2);
  // The selector names the frame, which keeps the border from spreading to the view inside it.
  frame->setStyleSheet(
      QStringLiteral("#quillary-page-paper-preview-frame { border: 1px solid %1; }")
          .arg(paperArgb(outline)));
  // Two extra pixels each way hold the one-pixel border, and the view is placed at 1, 1 so that it
  // doesn't cover it.
  frame->setFixedSize(previewWidth + 2, previewHeight + 2);
  auto* preview = new QuillaryPagePaperView(QuillaryPagePaperPainter(paper, inputs_.pageSize), frame);
  preview->setObjectName(QStringLiteral("quillary-page-paper-preview"));
  preview->setGeometry(1, 1, previewWidth, previewHeight);
  // Remembered so that a slider can repaint the preview without a rebuild; each rebuild points it
  // at the new view.
  preview_ = preview;
  rows->addWidget(frame, 0, Qt::AlignHCenter);

  rows->addWidget(colorButtons(content));
  rows->addWidget(sizeChoice(content));

  // Plain paper has no lines, so spacing and width would change nothing visible. The spacing stays
  // in its field and returns with the next lined kind.
  if (kind_ != QuillaryPaperKind::blank) {
    rows->addWidget(slider(strings.text(QStringLiteral("Line spacing")), QStringLiteral("quillary-page-paper-spacing"),
                           8, 72, spacing_, [this](double value) { spacing_ = value; }, content));
  }
  // The callbacks of the sliders store the value and nothing more; slider() itself takes care of
  // the preview and of the later rebuild.
  rows->addWidget(slider(strings.text(QStringLiteral("Paper margin")), QStringLiteral("quillary-page-paper-margin"), 0,
                         72, margin_, [this](double value) { margin_ = value; }, content));
  if (kind_ != QuillaryPaperKind::blank) {
    const QString widthLabel = strings.text(kind_ == QuillaryPaperKind::dots ? QStringLiteral("Dot size")
                                                                             : QStringLiteral("Line width"));
    rows->addWidget(slider(widthLabel, QStringLiteral("quillary-page-paper-width"), 0.25, 4, lineWidth_,
                           [this](double value) { lineWidth_ = value; }, content));
  }
  rows->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  // Add page.
  auto* add = new QPushButton(strings.text(QStringLiteral("Add page")), body_);
  add->setObjectName(QStringLiteral("quillary-page-paper-add"));
  add->setFocusPolicy(Qt::NoFocus);
  add->setFixedHeight(48);
  add->setStyleSheet(
      QStringLiteral(
          "QPushButton { background: %1; color: white; border: none; border-radius: 24px;"
          " font-size: 15px; font-weight: 600; }")
          .arg(paperArgb(accent)));
  connect(add, &QPushButton::clicked, this, [this] {
    // Reads the fields at the moment of the click instead of using the snapshot above, so a slider
    // change that hasn't been followed by a rebuild is included.
    if (inputs_.onSelected) inputs_.onSelected(_paper());
  });
  layout->addWidget(add);
}

// Makes a sideways scrolling row of stored papers. Clicking one loads it into the picker through
// _restore() and doesn't add a page yet.
QWidget* QuillaryPagePaperPicker::strip(const std::vector<QuillaryPagePaper>& papers, const QString& key,
                                        QWidget* parent) {
  QScrollArea* scroll = quillaryPaperScroll(parent, true);
  scroll->setObjectName(key);
  // The 72-pixel buttons plus the row's margins of 6 above and below.
  scroll->setFixedHeight(84);
  auto* row = new QWidget(scroll);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(8);
  const QuillaryStrings strings = configuration_.strings();
  QColor outline = quillaryForeground(configuration_, this);
  outline.setAlphaF(0.2);
  for (const QuillaryPagePaper& paper : papers) {
    QPushButton* button = paperButton(QuillaryPagePaperPainter(paper, kA4), QSize(54, 72), outline, row);
    button->setObjectName(QStringLiteral("quillary-page-paper-stored"));
    quillaryMark(button, strings.text(quillaryPaperKindKey(paper.kind)), false);
    // The paper is copied into the handler, because the vector it comes from lives only until
    // rebuild() returns.
    connect(button, &QPushButton::clicked, this, [this, paper] { _restore(paper); });
    line->addWidget(button);
  }
  line->addStretch(1);
  scroll->setWidget(row);
  return scroll;
}

QWidget* QuillaryPagePaperPicker::kindRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  const QuillaryStrings strings = configuration_.strings();
  const QColor foreground = quillaryForeground(configuration_, this);
  QColor faint = foreground;
  faint.setAlphaF(0.15);
  for (QuillaryPaperKind kind : quillaryValues<QuillaryPaperKind>()) {
    const bool current = kind == kind_;
    // Samples use the chosen colours but a fixed spacing and margin of 24, so the tiles stay
    // comparable whatever the sliders say. At 52 pixels high, 24 points come to about 1.5 pixels.
    // The widths repeat those of _setKind(), so a tile shows the stroke that choosing it would
    // set.
    const QuillaryPagePaper sample{kind, background_, line_, 24, 24, kind == QuillaryPaperKind::dots ? 1.5 : 0.5, {}};
    QPushButton* tile = quillaryFlatButton(row, QSize());
    tile->setObjectName(QStringLiteral("quillary-paper-kind-%1").arg(QString::fromLatin1(quillaryName(kind))));
    const QString name = strings.text(quillaryPaperKindKey(kind));
    quillaryMark(tile, name, current);
    tile->setMinimumHeight(84);
    // Together with the equal stretch given when the tile is added, this shares the row's width
    // among the kinds.
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(paperArgb(current ? quillaryAccent(configuration_, 0.1)
                                   : quillarySurface(configuration_, this)),
                 paperArgb(current ? quillaryAccent(configuration_) : faint)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(4, 6, 4, 4);
    column->setSpacing(4);
    auto* thumbnail = new QuillaryPagePaperView(QuillaryPagePaperPainter(sample, kA4), tile);
    thumbnail->setFixedSize(40, 52);
    thumbnail->setOutline(faint);
    thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(thumbnail, 0, Qt::AlignHCenter);
    auto* caption = new QLabel(name, tile);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;")
            .arg(paperArgb(foreground)));
    column->addWidget(caption);
    connect(tile, &QPushButton::clicked, this, [this, kind] { _setKind(kind); });
    line->addWidget(tile, 1);
  }
  return row;
}

QWidget* QuillaryPagePaperPicker::colorButtons(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  const QuillaryStrings strings = configuration_.strings();
  // Builds one colour button. `strings` is held by reference, which is fine because the lambda is
  // used only within this function; what outlives it, such as the colour in the icon factory, is
  // captured by value.
  const auto button = [this, row, &strings](const char* label, const char* key, quint32 color,
                                           std::function<void(quint32)> onSelected) {
    QuillaryColorPickerLabels labels = configuration_.colorPickerLabels();
    // The button's visible label comes from the custom-colour label, so that one is replaced while
    // the picker's other labels stay as configured.
    labels.customColor = strings.text(QString::fromLatin1(label));
    QuillaryCustomColorButton::Inputs inputs;
    inputs.color = color;
    inputs.onSelected = std::move(onSelected);
    inputs.showLabel = true;
    inputs.icon = [color](QWidget* parent) -> QWidget* { return new QuillaryColorSwatch(color, false, 25, parent); };
    inputs.labels = labels;
    inputs.accentColor = configuration_.accentColor();
    inputs.foregroundColor = configuration_.foregroundColor();
    inputs.sheetColor = quillarySurface(configuration_, this).rgba();
    inputs.duration = configuration_.animationDuration(this);
    inputs.trackTransient = inputs_.trackTransient;
    auto* made = new QuillaryCustomColorButton(std::move(inputs), row);
    made->setObjectName(QString::fromLatin1(key));
    // The face is a swatch and a label laid out inside the button, which does not size itself.
    if (auto* face = made->findChild<QPushButton*>()) {
      if (face->layout()) face->setMinimumSize(face->layout()->sizeHint());
    }
    return made;
  };
  line->addWidget(button("Paper color", "quillary-page-paper-background", background_, [this](quint32 color) {
    // Stored opaque, matching how the paper is painted: two picks that differ only in alpha then
    // don't count as different papers.
    background_ = color | 0xFF000000;
    rebuild();
  }));
  line->addWidget(button("Line color", "quillary-page-paper-line", line_, [this](quint32 color) {
    line_ = color | 0xFF000000;
    rebuild();
  }));
  line->addStretch(1);
  return row;
}

// A button that opens the menu of sizes and, for a named size, a pair of orientation buttons. The
// names are both the stored values and the keys for their translated text.
QWidget* QuillaryPagePaperPicker::sizeChoice(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const QuillaryStrings strings = configuration_.strings();
  const QColor foreground = quillaryForeground(configuration_, this);
  QColor faint = foreground;
  faint.setAlphaF(0.2);
  auto* caption = new QLabel(strings.text(QStringLiteral("Paper size")), box);
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(paperArgb(foreground)));
  column->addWidget(caption);
  auto* dropDown = new QPushButton(strings.text(sizeName_), box);
  dropDown->setObjectName(QStringLiteral("quillary-page-paper-size"));
  dropDown->setFocusPolicy(Qt::NoFocus);
  dropDown->setMinimumHeight(44);
  dropDown->setAccessibleName(strings.text(QStringLiteral("Paper size")));
  // The text is aligned by the direction of the strings' language, since a style sheet takes a
  // fixed left or right here.
  dropDown->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                     " border-radius: 8px; padding: 0 12px; text-align: %3; }")
          .arg(paperArgb(foreground), paperArgb(faint),
               strings.locale().textDirection() == Qt::RightToLeft ? QStringLiteral("right")
                                                                   : QStringLiteral("left")));
  // The menu stays open across a suspended coroutine, during which the picker may be destroyed;
  // the guarded pointer turns null in that case.
  QPointer<QuillaryPagePaperPicker> self(this);
  const QColor surface = quillarySurface(configuration_, this);
  connect(dropDown, &QPushButton::clicked, this, [self, dropDown, strings, surface] {
    if (!self) return;
    std::vector<vexa::ui::PopupMenuEntry> entries;
    const auto entry = [&strings](const QString& name) {
      vexa::ui::PopupMenuEntry item;
      item.key = QStringLiteral("quillary-paper-size-") + name;
      item.text = strings.text(name);
      item.value = name;
      return item;
    };
    entries.push_back(entry(QString::fromLatin1(kSameSize)));
    for (const QuillaryNamedPaperSize& named : quillaryPaperSizes()) entries.push_back(entry(QString::fromLatin1(named.name)));
    vexa::ui::PopupMenuOptions options;
    options.background = surface;
    options.initialValue = self->sizeName_;
    options.maxWidth = 320;
    // The picker and the menu are parameters rather than captures on purpose. Parameters are moved
    // into the coroutine's own frame, while captures belong to the lambda object, a temporary that
    // is gone once the coroutine first suspends.
    [](QPointer<QuillaryPagePaperPicker> picker, QCoro::Task<QVariant> menu) -> QCoro::Task<void> {
      const QVariant chosen = co_await std::move(menu);
      // A menu that ends without a valid value leaves the size as it was.
      if (picker && chosen.isValid()) picker->_setSizeName(chosen.toString());
    }(self, vexa::ui::showMenu(dropDown, std::move(entries), options));
  });
  column->addWidget(dropDown);

  // A paper without a named size has nothing for _paper() to turn, so the orientation buttons are
  // left out.
  if (sizeName_ != QLatin1String(kSameSize)) {
    auto* segments = new QWidget(box);
    segments->setObjectName(QStringLiteral("quillary-page-paper-orientation"));
    auto* line = new QHBoxLayout(segments);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    for (const char* name : {kPortrait, kLandscape}) {
      const QString value = QString::fromLatin1(name);
      const bool current = orientation_ == value;
      auto* segment = new QPushButton(strings.text(value), segments);
      segment->setObjectName(QStringLiteral("quillary-page-paper-") + value.toLower());
      segment->setFocusPolicy(Qt::NoFocus);
      segment->setMinimumHeight(40);
      segment->setProperty("selected", current);
      segment->setAccessibleDescription(current ? QStringLiteral("selected") : QString());
      segment->setStyleSheet(
          QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; }")
              .arg(paperArgb(foreground),
                   paperArgb(current ? quillaryAccent(configuration_, 0.1)
                                     : QColor(Qt::transparent)),
                   paperArgb(faint)));
      connect(segment, &QPushButton::clicked, this, [this, value] { _setOrientation(value); });
      line->addWidget(segment, 1);
    }
    column->addWidget(segments);
  }
  return box;
}

// A labelled slider in points. `onChanged` should just store the value: it runs for every step of
// a drag, and this method does the rest.
QWidget* QuillaryPagePaperPicker::slider(const QString& label, const QString& key, double minimum, double maximum,
                                         double value, std::function<void(double)> onChanged, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  const QColor foreground = quillaryForeground(configuration_, this);
  auto* heading = new QLabel(box);
  heading->setObjectName(key + QStringLiteral("-label"));
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(paperArgb(foreground)));
  column->addWidget(heading);
  auto* control = new QSlider(Qt::Horizontal, box);
  control->setObjectName(key);
  control->setFocusPolicy(Qt::NoFocus);
  control->setRange(qRound(minimum * kSliderScale), qRound(maximum * kSliderScale));
  // Only the handle is clamped. A restored margin of 90 puts it at the end, 72, while the text and
  // the field keep 90 until the slider is moved. Setting the position before the signals are
  // connected keeps the clamped number from being written back.
  control->setValue(qRound(std::clamp(value, minimum, maximum) * kSliderScale));
  // The style sheet's sub-page is always the part left of the handle; a right-to-left slider
  // runs from its right end, so there the part right of the handle is the filled one.
  const Qt::LayoutDirection direction = box->layoutDirection();
  const QLatin1String filled(direction == Qt::RightToLeft ? "add-page" : "sub-page");
  // The handle's negative margins reach 7 pixels above and below the 4-pixel groove: 4 + 14 = 18
  // high, equal to its width, so a radius of 9 makes it round.
  control->setStyleSheet(
      QStringLiteral(
          "QSlider::%3:horizontal { background: %1; border-radius: 2px; }"
          "QSlider::handle:horizontal { background: %1; width: 18px; margin: -7px 0;"
          " border-radius: 9px; }"
          "QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }")
          .arg(paperArgb(quillaryAccent(configuration_)),
               paperArgb(quillaryAccent(configuration_, 0.24)), filled));
  // The round handle stands out of the groove; a slider sized for the groove alone clips it.
  control->setMinimumHeight(20);
  const auto show = [heading, control, label, direction](double shown) {
    heading->setText(label + QStringLiteral(" · ") + pointText(shown, direction));
    control->setAccessibleDescription(QString::number(std::lround(shown)) + QStringLiteral(" pt"));
  };
  show(value);
  // Dragging changes the paper in place; the preview and the favourite mark follow on release.
  connect(control, &QSlider::valueChanged, box, [this, show, onChanged](int position) {
    const double shown = position / kSliderScale;
    // Must come before the preview is updated, because _paper() reads the field that this call
    // writes. Position 1250 arrives here as 12.5 points.
    onChanged(shown);
    show(shown);
    if (preview_) preview_->setPainter(QuillaryPagePaperPainter(_paper(), inputs_.pageSize));
  });
  connect(control, &QSlider::sliderReleased, this, [this] { rebuild(); });
  // Steps that don't come from dragging, such as a click on the groove, have no release to trigger
  // the rebuild, so they are caught here; moves and a held handle are left to the connection
  // above.
  connect(control, &QSlider::actionTriggered, this, [this, control](int action) {
    if (action != QAbstractSlider::SliderMove && !control->isSliderDown()) {
      // Queued because the action is announced before the slider's value changes. By the time the
      // rebuild runs the new value is in its field, and the slider isn't replaced from within its
      // own signal.
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
  });
  column->addWidget(control);
  return box;
}

}  // namespace quillary_vexa
