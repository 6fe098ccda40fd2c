/*
 * Holds the shared pieces of the study browsing pages: text and colour helpers, a search field, a
 * tappable surface, covers, emblems and subject rows. A subject's or module's name is matched
 * against a list of patterns to choose its icon, which the emblem, the row and the cover fallbacks
 * share. StudySurface is the base for tappable content: it adds a long press to the taps of
 * TalvoSurface and lets single controls inside keep their own. Content for a surface is built
 * first and then passed to its constructor, which is why rows collect their parts before the
 * widget exists.
 */
#include "screens/main_screen/widgets/study_browse_kit.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/text_field.h"
#include "widgets/app_network_image.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace talvo {
namespace {

constexpr QRgb kWarmFill = 0xFFFFF4F0;
constexpr QRgb kCoolFill = 0xFFF7F3FA;
constexpr QRgb kWarmIcon = 0xFFC2421F;
constexpr QRgb kCoolIcon = 0xFF6B3E8E;
constexpr QRgb kCoverIcon = 0xFF8B5EA9;
constexpr QRgb kRowIcon = 0xFF291338;
constexpr QRgb kFocusOutline = 0xFFB08FC9;
constexpr char32_t kBookIcon = 15460;
constexpr int kLongPressMs = 500;

// The order decides, since the first rule that matches wins and a pattern may match anywhere in
// the name. "Pathophysiology" contains both "physio" and "patho" and gets the icon of the earlier
// "physio" rule. Keep the Latin patterns in lower case, because the name is lowered before
// matching.
const std::array<std::pair<const char*, char32_t>, 9>& subjectRules() {
  static const std::array<std::pair<const char*, char32_t>, 9> rules{{
      {"cardio|heart|قلب", 16370},
      {"physio|فسيول|فيسيول", 15706},
      {"pharma|فارما|أدوي|ادوي", 17229},
      {"patho|باثو|أمراض|امراض", 15727},
      {"hist|هست|انسج|أنسج", 15727},
      {"chem|كيم", 15795},
      {"neuro|cns|عصب", 15511},
      {"resp|رئ|تنفس", 17126},
      {"blood|دم", 15431},
  }};
  return rules;
}

// A centred icon on a rounded fill; the tiles of rows, emblems and covers.
class IconTile final : public QWidget {
 public:
  IconTile(char32_t icon, int iconSize, QColor iconColor, QColor fill, qreal radius, QSize size,
           QWidget* parent)
      : QWidget(parent), fill_(fill), radius_(radius) {
    setFixedSize(size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new vexa::ui::IconView(icon, iconSize, iconColor, this), 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // An invalid colour means a tile without a background.
    if (!fill_.isValid()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius::circular(radius_), fill_);
  }

 private:
  QColor fill_;
  qreal radius_;
};

// A network picture clipped to a radius inside a fixed box.
QWidget* roundedCover(const QString& url, QSize size, qreal radius, TalvoBoxFit fit,
                      std::function<QWidget*(QWidget*)> error, std::optional<QString> label,
                      QWidget* parent) {
  // The box, the request and the mask all use the same size. The mask is made only once, so the
  // fixed size must not be changed later.
  AppNetworkImage::Fields fields;
  fields.url = url;
  fields.width = size.width();
  fields.height = size.height();
  fields.fit = fit;
  fields.errorWidget = std::move(error);
  fields.semanticLabel = std::move(label);
  auto* image = new AppNetworkImage(std::move(fields), parent);
  image->setFixedSize(size);
  const QPainterPath path = roundedPath(QRectF(QPointF(0, 0), QSizeF(size)),
                                        TalvoBorderRadius::circular(radius));
  image->setMask(QRegion(path.toFillPolygon().toPolygon()));
  return image;
}

}  // namespace

// Returns the icon of the first matching rule, or the book icon when none matches, as for an empty
// name.
char32_t studySubjectIcon(const QString& name) {
  const QString lower = name.toLower();
  for (const auto& [pattern, icon] : subjectRules()) {
    // Each pattern is compiled once per thread and then reused. The key is the pointer, not the
    // text, which works because the rules are static and their pointers never change.
    static thread_local std::map<const char*, QRegularExpression> compiled;
    auto found = compiled.find(pattern);
    if (found == compiled.end())
      found = compiled.emplace(pattern, QRegularExpression(QString::fromUtf8(pattern))).first;
    if (found->second.match(lower).hasMatch()) return icon;
  }
  return kBookIcon;
}

QString studyBookCount(int count) {
  return study::count(QStringLiteral("study_book_count"), count);
}

// Takes the larger of the two: a count of 5 with 3 listed books gives 5, and a missing count with
// 3 listed books gives 3.
int studySubjectBookTotal(const Subjects& subject) {
  // The server's count and the listed books are two views of the same books, not two sets.
  return std::max(int(subject.booksCount.value_or(0)), int(subject.books.size()));
}

namespace study {

QString text(const QString& key) { return talvoUiText(key); }
QString count(const QString& key, qint64 n) { return talvoUiCount(key, n); }

QColor mutedColor(const QWidget* widget) { return talvoMutedText(widget); }

// Detaching takes the widget out of its parent at once, while the deletion waits for the event
// loop, so this may be called from one of the widget's own handlers. Null is ignored.
void discard(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

QColor strongColor(const QWidget* widget) {
  return talvoByBrightness(widget, TalvoColors::ink, TalvoColors::brandDarkText);
}

QWidget* chevron(QWidget* parent, char32_t codePoint, int size) {
  auto* icon = new vexa::ui::IconView(codePoint, size, mutedColor(parent), parent);
  icon->setObjectName(QStringLiteral("study-chevron"));
  return icon;
}

// A limit of zero or less sets none and leaves the text's own default.
QWidget* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent,
               int maxLines) {
  auto* label = new TalvoText(text, talvoStyle(size, weight, color), parent);
  if (maxLines > 0) label->setMaxLines(maxLines);
  return label;
}

}  // namespace study

// --- StudySearchField -------------------------------------------------------------------------

StudySearchField::StudySearchField(QString hint, std::function<void(const QString&)> onChanged,
                                   QWidget* parent)
    : QWidget(parent), field_(new vexa::ui::TextField(this)) {
  setObjectName(QStringLiteral("study-search"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 13, 16, 13);
  row->setSpacing(10);
  row->addWidget(new vexa::ui::IconView(char32_t(18069), 21, study::mutedColor(this), this));
  field_->setFrame(false);
  // The hint is a text key, not the words to show.
  field_->setPlaceholderText(study::text(hint));
  field_->setFont(talvoStyle(13, 400, study::strongColor(this)).font());
  QPalette palette = field_->palette();
  palette.setColor(QPalette::PlaceholderText, study::mutedColor(this));
  // The field's own background is cleared so that the rounded box painted behind it shows through.
  palette.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(palette);
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // The focus goes to the inner field but the outline is painted here, so its focus events have to
  // be watched.
  field_->installEventFilter(this);
  row->addWidget(field_, 1);
  // This signal also fires when the text is set by code, so onChanged hears of those changes too.
  connect(field_, &QLineEdit::textChanged, this,
          [onChanged = std::move(onChanged)](const QString& text) {
            if (onChanged) onChanged(text);
          });
}

QString StudySearchField::text() const { return field_->text(); }

bool StudySearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focused_ = event->type() == QEvent::FocusIn;
    update();
  }
  // The event is only observed, not swallowed, so the field still handles its own focus.
  return QWidget::eventFilter(watched, event);
}

void StudySearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset is half of the 1.2 wide focus outline, which leaves room for it at the widget's
  // edge.
  const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
  const auto radius = TalvoBorderRadius::circular(16);
  fillRounded(painter, box,
              radius, talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
  if (focused_) {
    // Focus replaces the thin border rather than adding to it, and a disabled field without focus
    // gets neither.
    strokeRounded(painter, box, radius, 1.2, QColor::fromRgba(kFocusOutline));
  } else if (isEnabled()) {
    strokeRounded(painter, box, radius, 0.5,
                  talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark));
  }
}

// --- StudySurface ----------------------------------------------------------------------------

namespace {
TalvoSurface::Fields surfaceFields(QMargins padding, std::function<void()> onTap) {
  TalvoSurface::Fields fields;
  fields.onTap = std::move(onTap);
  fields.padding = padding;
  fields.radius = TalvoBorderRadius::circular(18);
  fields.border = TalvoBorder{0.5, QColor::fromRgba(TalvoColors::line)};
  return fields;
}
}  // namespace

// The tap action is moved into the base's fields, so the body has to ask fields() for it; the
// parameter is already empty by then.
StudySurface::StudySurface(QWidget* child, QMargins padding, std::function<void()> onTap,
                           std::function<void()> onLongPress, QWidget* parent)
    : TalvoSurface(child, surfaceFields(padding, std::move(onTap)), parent),
      onLongPress_(std::move(onLongPress)) {
  // An inert surface leaves its children's own buttons working.
  if (fields().onTap || onLongPress_) passTapsThrough(this);
}

// Call this after construction with a control inside this surface. The walk includes the control
// itself and stops before the surface.
void StudySurface::keepOwnTaps(QWidget* control) {
  // The hit test skips a transparent widget with everything inside it, so the control's
  // ancestors up to this surface take mouse events again; an ancestor that does not handle
  // them passes them on to the surface.
  for (QWidget* widget = control; widget && widget != this; widget = widget->parentWidget()) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
}

// Notes the time for the release to compare with. Accepting comes after the base handler, so a
// surface with only a long press still claims the press and receives its release.
void StudySurface::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = QDateTime::currentMSecsSinceEpoch();
  TalvoSurface::mousePressEvent(event);
  if (onLongPress_) event->accept();
}

// A long press is decided on release, not while the finger is still down. Released after 499 ms it
// goes to the base as an ordinary release; from 500 ms on, and still inside the surface, it runs
// the long-press action and returns, so the base does not see a tap as well. Without such an
// action a hold is treated like any other release.
void StudySurface::mouseReleaseEvent(QMouseEvent* event) {
  const bool held = pressedAt_ >= 0 && QDateTime::currentMSecsSinceEpoch() - pressedAt_ >= kLongPressMs;
  // A value of -1 means no press is pending, so a release without a press never counts as held.
  pressedAt_ = -1;
  if (held && onLongPress_ && rect().contains(event->position().toPoint())) {
    // The action may delete this surface, so a copy is called and no member is touched after it.
    auto action = onLongPress_;
    event->accept();
    action();
    return;
  }
  TalvoSurface::mouseReleaseEvent(event);
}

// --- StudyBookCover --------------------------------------------------------------------------

StudyBookCover::StudyBookCover(const Books& book, int width, int height, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("study-book-cover"));
  setFixedSize(width, height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The picture's failure view fills the whole box, so the icon sits centred inside it.
  auto bookIcon = [](QWidget* parent) -> QWidget* {
    auto* box = new QWidget(parent);
    auto* centred = new QVBoxLayout(box);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(new vexa::ui::IconView(kBookIcon, 24, QColor::fromRgba(kCoverIcon), box), 0,
                       Qt::AlignCenter);
    return box;
  };
  if (!book.coverImage.isEmpty()) {
    showsImage_ = true;
    // size() is already the final box here, because setFixedSize above resizes the widget at once.
    layout->addWidget(roundedCover(book.coverImage, size(), 8, TalvoBoxFit::contain, bookIcon,
                                   book.name, this));
  } else {
    layout->addWidget(bookIcon(this), 0, Qt::AlignCenter);
  }
}

void StudyBookCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, rect(), TalvoBorderRadius::circular(8), QColor::fromRgba(kCoolFill));
}

// --- StudyModuleEmblem -----------------------------------------------------------------------

StudyModuleEmblem::StudyModuleEmblem(const QString& name, bool warm, int size, QWidget* parent)
    : QWidget(parent), warm_(warm), icon_(studySubjectIcon(name)) {
  setObjectName(QStringLiteral("study-module-emblem"));
  setFixedSize(size, size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The icon takes 62 percent of the emblem: a size of 36 gives 22.32, rounded to 22.
  layout->addWidget(new vexa::ui::IconView(icon_, qRound(size * 0.62),
                                           QColor::fromRgba(warm ? kWarmIcon : kCoolIcon), this),
                    0, Qt::AlignCenter);
}

QColor StudyModuleEmblem::fillColor() const { return QColor::fromRgba(warm_ ? kWarmFill : kCoolFill); }

void StudyModuleEmblem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, rect(), TalvoBorderRadius::circular(11), fillColor());
}

// --- StudySubjectRow -------------------------------------------------------------------------

StudySubjectRow::Parts StudySubjectRow::build(const Subjects& subject, bool coverSuppressed) {
  Parts parts;
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  parts.fill = QColor::fromRgba(subject.isLocal ? kWarmFill : kCoolFill);
  const QColor iconColor = QColor::fromRgba(kRowIcon);
  const char32_t nameIcon = studySubjectIcon(subject.name);
  // A local subject gets the warm fill and one fixed icon; any other gets the cool fill and the
  // icon chosen by its name.
  auto* tile = new IconTile(subject.isLocal ? char32_t(16481) : nameIcon, 24, iconColor, parts.fill,
                            14, {48, 48}, content);
  if (!subject.coverImage.isEmpty() && !coverSuppressed) {
    parts.cover = true;
    // The plain tile is not in the row yet, so it can be deleted directly before the box with the
    // cover takes its place.
    delete tile;
    auto* box = new IconTile(nameIcon, 0, iconColor, parts.fill, 14, {48, 48}, content);
    // The tile's own icon stays hidden under the cover; the cover's error view is the name's.
    box->findChild<vexa::ui::IconView*>()->hide();
    auto* boxLayout = static_cast<QVBoxLayout*>(box->layout());
    boxLayout->addWidget(roundedCover(
        subject.coverImage, {48, 48}, 14, TalvoBoxFit::contain,
        [nameIcon, iconColor](QWidget* parent) {
          return new vexa::ui::IconView(nameIcon, 24, iconColor, parent);
        },
        std::nullopt, box));
    tile = box;
  }
  tile->setObjectName(QStringLiteral("subject-tile"));
  row->addWidget(tile);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(study::label(subject.name, 15, 600, study::strongColor(content), content, 2));
  // Kept as text in the parts so the row can report exactly what its label shows.
  parts.count = studyBookCount(studySubjectBookTotal(subject));
  texts->addWidget(study::label(parts.count, 13, 400, study::mutedColor(content), content));
  row->addLayout(texts, 1);

  // The row ends in either the folder icon or the chevron, not both. The folder icon starts
  // disabled.
  if (subject.isLocal) {
    auto* button = new vexa::ui::IconView(char32_t(17407), 22, study::mutedColor(content), content);
    button->setObjectName(QStringLiteral("folder-settings"));
    button->setToolTip(study::text(QStringLiteral("manage_folders")));
    button->setEnabled(false);
    parts.folderButton = button;
    row->addWidget(button);
  } else {
    parts.chevron = study::chevron(content);
    row->addWidget(parts.chevron);
  }
  parts.content = content;
  return parts;
}

// Delegates so that build runs just once and its result is a named parameter, from which the other
// constructor can fill both the base class and the members.
StudySubjectRow::StudySubjectRow(const Subjects& subject, std::function<void()> onTap,
                                 bool coverSuppressed, QWidget* parent)
    : StudySubjectRow(build(subject, coverSuppressed), std::move(onTap), parent) {}

StudySubjectRow::StudySubjectRow(Parts parts, std::function<void()> onTap, QWidget* parent)
    : StudySurface(parts.content, {14, 14, 14, 14}, std::move(onTap), {}, parent),
      tileFill_(parts.fill),
      showsCover_(parts.cover),
      countText_(parts.count),
      folderButton_(parts.folderButton),
      chevron_(parts.chevron) {
  setObjectName(QStringLiteral("study-subject-row"));
}

}  // namespace talvo
