/*
 * Decodes text boxes from an encoded scene, lays out their rich text and paints it at its place on
 * the page. decode checks placement, stacking and list labels, so later code can rely on a usable
 * parallelogram and one label per paragraph. prepare then builds a paragraph layout, with a marker
 * where there is a label, in box coordinates whose lengths equal page lengths; the corners give
 * the transform to the page. Painting uses those layouts until release or dispose drops them, and
 * without them paint draws nothing. Scroll position and opacity are worked into the layouts when
 * they are built.
 */
#include "windows/scene_text.h"

#include "utils/exceptions.h"
#include "windows/scene_values.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

namespace {

using scene_values::field;
using scene_values::fieldAs;
using scene_values::formatError;

double textCross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double textLength(QPointF a) { return std::hypot(a.x(), a.y()); }

// The limit counts UTF-8 bytes, not characters: 22 three-byte characters make 66 and fail. Control
// characters and the Unicode line and paragraph separators are refused, which keeps a label to a
// single line. An empty label passes and means that the paragraph has no marker.
bool validLabel(const std::string& label) {
  if (label.size() > 64) return false;
  for (char32_t point : QString::fromStdString(label).toUcs4()) {
    if (point < 32 || (point >= 127 && point <= 159) || point == 0x2028 || point == 0x2029) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Offsets count UTF-16 units, and one between the two halves of a surrogate pair is no boundary.
// For "a" followed by an emoji the size is 3; offsets 0, 1 and 3 are boundaries and 2 is not. The
// ends return early, so the last line indexes only inside the text.
bool windowsTextScalarBoundary(const QString& text, int offset) {
  if (offset < 0 || offset > text.size()) return false;
  if (offset == 0 || offset == text.size()) return true;
  return !(text[offset - 1].isHighSurrogate() && text[offset].isLowSurrogate());
}

// Members initialize in the order of their declaration, so plainText_ has to be declared before
// archive_; otherwise it would be read from an archive already moved away.
WindowsSceneText::WindowsSceneText(WindowsRichText archive, std::array<QPointF, 4> corners,
                                   double opacity, int pathSlot, int imageSlot,
                                   int64_t footprint, std::optional<QString> id,
                                   WindowsResolvedFontsPtr fonts, std::vector<QString> markers)
    : plainText_(archive.plainText()),
      archive_(std::move(archive)),
      corners_(corners),
      opacity_(opacity),
      pathSlot_(pathSlot),
      imageSlot_(imageSlot),
      footprint_(footprint),
      id_(std::move(id)),
      fonts_(std::move(fonts)),
      markers_(std::move(markers)) {}

WindowsSceneText::~WindowsSceneText() = default;

// Checks one entry and builds its box. The code after each formatError call relies on that call
// not returning, since it goes on to use the values just tested. `previous` moves forward only
// once the whole entry has passed.
std::unique_ptr<WindowsSceneText> WindowsSceneText::decodeBox(
    const EncodableValue& entry, std::pair<int, int>& previous, int pathCount,
    const std::vector<WindowsSceneImage>& images, QSizeF page,
    const WindowsResolvedFontsPtr& fonts) {
  const auto* box = std::get_if<EncodableMap>(&entry);
  const auto* archive = box ? fieldAs<std::vector<uint8_t>>(*box, "archive") : nullptr;
  const auto* placement = box ? fieldAs<std::vector<double>>(*box, "placement") : nullptr;
  const auto* slot = box ? fieldAs<std::vector<int32_t>>(*box, "slot") : nullptr;
  // The nine placement numbers are four x, y corner pairs followed by the opacity; the two slot
  // numbers are the path slot and the image slot.
  if (!archive || !placement || !slot || placement->size() != 9 || slot->size() != 2) {
    formatError("Invalid desktop text descriptor");
  }
  std::optional<QString> id;
  // A box may have no id, but an id that is present with the wrong type or form is an error, not
  // treated as absent.
  if (const EncodableValue* idValue = field(*box, "id")) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    const auto* text = std::get_if<std::string>(idValue);
    if (!text || !hex.match(QString::fromStdString(*text)).hasMatch()) {
      formatError("Invalid desktop text identity");
    }
    id = QString::fromStdString(*text);
  }
  const int p = (*slot)[0];
  const int i = (*slot)[1];
  const int imageCount = int(images.size());
  // Both slots may only stay or grow from box to box, and they must agree with the images' own
  // slots. With images at path slots 0 and 2, a text at path slot 1 must have image slot 1. Given
  // 0 instead, WindowsPagePainter::paintScene would already have passed that image count on
  // reaching path slot 1, and neither this text nor any after it would be drawn. The range tests
  // come first so that the image lookups stay in bounds.
  if (p < previous.first || p > pathCount || i < previous.second || i > imageCount ||
      (i > 0 && images[i - 1].slot > p) || (i < imageCount && images[i].slot < p)) {
    formatError("Invalid desktop text stacking");
  }
  std::array<QPointF, 4> corners;
  for (int k = 0; k < 4; ++k) {
    const double x = (*placement)[2 * k];
    const double y = (*placement)[2 * k + 1];
    // NaN makes each of the range comparisons false, so it has to be caught by the finite test.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > page.width() || y < 0 ||
        y > page.height()) {
      formatError("Invalid desktop scene number");
    }
    corners[k] = QPointF(x, y);
  }
  // The corners must form a parallelogram with real area: corner 2 has to equal corner 0 + u + v
  // within a tolerance scaled to the page. For (0,0), (10,0), (10,5), (0,5), `off` is zero and the
  // cross product is 50. Nearly parallel sides are refused because localPoint divides by a
  // determinant that would approach zero. The absolute value lets mirrored boxes through.
  const QPointF u = corners[1] - corners[0];
  const QPointF v = corners[3] - corners[0];
  const QPointF off = corners[2] - corners[0] - u - v;
  if (textLength(u) < 1e-8 || textLength(v) < 1e-8 ||
      std::abs(textCross(u, v)) < textLength(u) * textLength(v) * 1e-6 ||
      textLength(off) > std::max(page.width(), page.height()) * 1e-8) {
    formatError("Invalid desktop text affine placement");
  }
  WindowsRichText text = WindowsRichText::decode(
      QByteArrayView(reinterpret_cast<const char*>(archive->data()), qsizetype(archive->size())));
  const auto* labels = fieldAs<EncodableList>(*box, "markers");
  // layOut indexes the labels by paragraph number, so the counts must match exactly, with an empty
  // label for a paragraph without a marker.
  if (!labels || labels->size() != text.paragraphs().size()) {
    formatError("Invalid desktop text list labels");
  }
  std::vector<QString> markers;
  // A 1000-byte archive with two labels of 2 bytes each gives 1000 + 336 + 2 * (2 + 64) = 1468.
  int64_t footprint = int64_t(archive->size()) + 336;
  for (const EncodableValue& value : *labels) {
    const auto* label = std::get_if<std::string>(&value);
    if (!label || !validLabel(*label)) formatError("Invalid desktop text list labels");
    markers.push_back(QString::fromStdString(*label));
    footprint += int64_t(label->size()) + 64;
  }
  const double opacity = (*placement)[8];
  if (!std::isfinite(opacity) || opacity < 0.05 || opacity > 1) {
    formatError("Invalid desktop scene number");
  }
  previous = {p, i};
  return std::unique_ptr<WindowsSceneText>(new WindowsSceneText(std::move(text), corners, opacity,
                                                                p, i, footprint, std::move(id),
                                                                fonts, std::move(markers)));
}

// A scene without a textBoxes field yields no boxes, while a field of the wrong type or with too
// many entries is an error. The entries are decoded in list order because each one is checked
// against the slots of the one before.
std::vector<std::unique_ptr<WindowsSceneText>> WindowsSceneText::decode(
    const EncodableValue& scene, int pathCount, const std::vector<WindowsSceneImage>& images,
    QSizeF pageSize, WindowsResolvedFontsPtr fonts) {
  std::vector<std::unique_ptr<WindowsSceneText>> boxes;
  const auto* map = std::get_if<EncodableMap>(&scene);
  const EncodableValue* entries = map ? field(*map, "textBoxes") : nullptr;
  if (!entries) return boxes;
  const auto* list = std::get_if<EncodableList>(entries);
  if (!list || list->size() > std::size_t(kMaxBoxes)) formatError("Invalid desktop text scene");
  std::pair<int, int> previous{0, 0};  // path slot, image slot
  for (const EncodableValue& entry : *list) {
    boxes.push_back(decodeBox(entry, previous, pathCount, images, pageSize, fonts));
  }
  return boxes;
}

// Side lengths, not extents along the page axes: an upper side running from (0, 0) to (3, 4) gives
// a width of 5.
double WindowsSceneText::width() const { return textLength(corners_[1] - corners_[0]); }
double WindowsSceneText::height() const { return textLength(corners_[3] - corners_[0]); }
QRectF WindowsSceneText::bounds() const { return QRectF(0, 0, width(), height()); }

// The axes are unit vectors, so the transform can turn, skew or mirror but does not scale along a
// side, and font sizes stay in page units. With the upper side pointing straight down the page, a
// is (0, 1) and local (10, 0) lies 10 below corner 0.
QTransform WindowsSceneText::transform() const {
  const QPointF a = (corners_[1] - corners_[0]) / width();
  const QPointF b = (corners_[3] - corners_[0]) / height();
  return QTransform(a.x(), a.y(), b.x(), b.y(), corners_[0].x(), corners_[0].y());
}

// Gives the same result as mapping through transform(): the local point is taken as a fraction of
// each side.
QPointF WindowsSceneText::physicalPoint(QPointF local) const {
  return corners_[0] + (corners_[1] - corners_[0]) * (local.x() / width()) +
         (corners_[3] - corners_[0]) * (local.y() / height());
}

// Inverse of physicalPoint, solving the two axis equations by determinants. With a = (0, 1) and b
// = (-1, 0), d is 1 and a page point 10 below corner 0 comes back as (10, 0). d is the sine of the
// angle between the sides, which decodeBox keeps away from zero.
QPointF WindowsSceneText::localPoint(QPointF page) const {
  const QPointF a = (corners_[1] - corners_[0]) / width();
  const QPointF b = (corners_[3] - corners_[0]) / height();
  const QPointF p = page - corners_[0];
  const double d = a.x() * b.y() - a.y() * b.x();
  return QPointF((b.y() * p.x() - b.x() * p.y()) / d, (a.x() * p.y() - a.y() * p.x()) / d);
}

// --- layout

QString WindowsSceneText::fontFamily(const WindowsTextRun& run) const {
  // Without a font set the run's own family name is used. With one, a face missing from it is an
  // error, so no other font is quietly substituted.
  if (!fonts_) return run.fontFamily;
  auto found = fonts_->find(WindowsFaceKey::of(run));
  if (found == fonts_->end()) formatError("Desktop display font was not prepared");
  return found->second.family;
}

// Measures ascent plus descent by laying out a single space in the run's face. Results are cached
// by face and size, and the cache outlives release(), so laying out again does not repeat the
// probe. If no line comes back the result is 0, which lineHeight rejects.
double WindowsSceneText::unresolvedNaturalHeight(const WindowsTextRun& run) {
  const auto key = std::make_pair(WindowsFaceKey::of(run), run.size);
  if (auto found = naturalHeights_.find(key); found != naturalHeights_.end()) return found->second;
  WindowsParagraphStyle style;
  style.family = run.fontFamily;
  style.size = run.size;
  WindowsParagraphBuilder builder(style);
  WindowsRunStyle probeStyle;
  probeStyle.family = run.fontFamily;
  probeStyle.size = run.size;
  probeStyle.weight = run.bold ? 700 : 400;
  probeStyle.italic = run.italic;
  builder.addText(QStringLiteral(" "), probeStyle);
  std::unique_ptr<WindowsParagraph> probe = builder.build();
  probe->layout(65536);
  const std::vector<WindowsLineMetrics> lines = probe->lineMetrics();
  const double natural = lines.empty() ? 0 : lines.front().ascent + lines.front().descent;
  probe->dispose();
  naturalHeights_.emplace(key, natural);
  return natural;
}

// Returns a factor of the run's size, or nothing when the paragraph has default spacing, which
// leaves the line height to the font. For size 10, ascent 1900, descent 500, no gap and 2000 units
// per em, the natural height is 12; a multiple of 1.5 and a spacing of 2 then give (18 + 2) / 10 =
// 2.
std::optional<double> WindowsSceneText::lineHeight(const WindowsTextParagraph& paragraph,
                                                   const WindowsTextRun& run) {
  if (paragraph.lineHeightMultiple == 1 && paragraph.lineSpacing == 0) return std::nullopt;
  double natural;
  const WindowsResolvedTextFont* font = nullptr;
  if (fonts_) {
    auto found = fonts_->find(WindowsFaceKey::of(run));
    if (found != fonts_->end()) font = &found->second;
  }
  if (font) {
    natural = run.size * double(font->ascent + font->descent + font->lineGap) / font->unitsPerEm;
  } else {
    natural = unresolvedNaturalHeight(run);
  }
  if (!std::isfinite(natural) || natural <= 0) formatError("Invalid desktop natural line height");
  return (natural * paragraph.lineHeightMultiple + paragraph.lineSpacing) / run.size;
}

WindowsRunStyle WindowsSceneText::runStyle(const WindowsTextParagraph* paragraph,
                                           const WindowsTextRun& run) {
  WindowsRunStyle style;
  style.family = fontFamily(run);
  style.size = run.size;
  if (fonts_) {
    if (auto found = fonts_->find(WindowsFaceKey::of(run)); found != fonts_->end()) {
      style.variations = found->second.variations;
    }
  }
  style.weight = run.bold ? 700 : 400;
  style.italic = run.italic;
  // The box opacity is folded into the color's alpha: a run alpha of 0.5 in a box of opacity 0.5
  // paints at 0.25. Changing opacity_ therefore needs new layouts.
  style.color = QColor::fromRgbF(float(run.color[0]), float(run.color[1]), float(run.color[2]),
                                 float(run.color[3] * opacity_));
  // Markers pass no paragraph, so they take the run's face and color but not its underline,
  // strikethrough or line height.
  if (paragraph) {
    style.underline = run.underline;
    style.lineThrough = run.strikethrough;
    style.heightFactor = lineHeight(*paragraph, run);
  }
  return style;
}

std::unique_ptr<WindowsParagraph> WindowsSceneText::buildMarker(
    const WindowsTextParagraph& paragraph, const QString& label) {
  // The marker copies the style of the first run, so the paragraph must have at least one. The
  // caller owns the result and has to dispose of it.
  const WindowsTextRun& first = paragraph.runs.front();
  WindowsParagraphStyle style;
  // Alignment stays left even for right-to-left labels, because layOut works out the marker's x
  // itself.
  style.alignment = WindowsTextAlign::left;
  style.direction = windowsParagraphDirection(0, {label});
  style.family = fontFamily(first);
  style.size = first.size;
  style.weight = first.bold ? 700 : 400;
  style.italic = first.italic;
  WindowsParagraphBuilder builder(style);
  builder.addText(label, runStyle(nullptr, first));
  std::unique_ptr<WindowsParagraph> marker = builder.build();
  // A width far larger than a label needs, so that it stays on one line.
  marker->layout(65536);
  return marker;
}

// Also clears up after a layOut that stopped halfway. The box can be prepared again afterwards,
// unlike after dispose().
void WindowsSceneText::release() {
  for (WindowsTextParagraphLayout& layout : layouts_) {
    if (layout.paragraph) layout.paragraph->dispose();
    if (layout.marker) layout.marker->dispose();
  }
  layouts_.clear();
  prepared_ = false;
}

// Repeated calls keep the existing layouts, so a changed scrollTop_ or everyParagraph_ is not
// picked up here until release() has run. On failure the partial layouts are dropped, because
// layOut appends to layouts_ and a retry would otherwise duplicate paragraphs.
void WindowsSceneText::prepare() {
  if (disposed_) throw talvo::StateError(QStringLiteral("Desktop text display was disposed"));
  if (prepared_) return;
  try {
    layOut();
  } catch (...) {
    release();
    throw;
  }
  prepared_ = true;
}

// Works in two passes. The first covers every paragraph, measuring markers and checking indents,
// so these errors do not depend on the scroll position. The second builds the layouts from top to
// bottom and may stop early.
void WindowsSceneText::layOut() {
  const double boxWidth = width();
  const double boxHeight = height();
  const std::vector<WindowsTextParagraph>& paragraphs = archive_.paragraphs();
  std::vector<double> markerWidths(paragraphs.size(), 0);
  std::vector<double> reserves(paragraphs.size(), 0);
  double largest = 0;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const WindowsTextParagraph& paragraph = paragraphs[k];
    // Past this check firstLineIndent is at least startIndent, so `hanging` in the second pass
    // cannot be negative.
    if (paragraph.firstLineIndent < paragraph.startIndent) {
      throw talvo::UnsupportedError(QStringLiteral("Desktop hanging text layout is pending"));
    }
    if (!markers_[k].isEmpty()) {
      std::unique_ptr<WindowsParagraph> marker = buildMarker(paragraph, markers_[k]);
      markerWidths[k] = marker->maxIntrinsicWidth();
      marker->dispose();
      // The marker column is at least 24 wide, plus 24 per level. A marker 10 wide at level 1
      // reserves 24 + 24 = 48; one 30 wide at level 0 reserves 36.
      reserves[k] = std::max(markerWidths[k] + 6, 24.0) + paragraph.level * 24;
    }
    if (paragraph.startIndent + reserves[k] >= boxWidth) {
      formatError("Desktop paragraph has no layout width");
    }
    for (const WindowsTextRun& run : paragraph.runs) largest = std::max(largest, run.size);
  }
  double bottom = 0;
  int offset = 0;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const WindowsTextParagraph& paragraph = paragraphs[k];
    // `bottom` is measured in unscrolled content and `top` in the visible box. With bottom 100,
    // spaceBefore 10 and scrollTop_ 40, top is 70; a height of 20 and spaceAfter 5 then give a new
    // bottom of 70 + 40 + 20 + 5 = 135.
    const double top = bottom + paragraph.spaceBefore - scrollTop_;
    // Paragraphs above the visible part are still laid out, as their heights position the rest.
    // Those starting well below it are skipped unless everyParagraph_ is set, so layouts_ can be
    // shorter than the paragraph list. With a box 100 high and a largest size of 12, building
    // stops at a top of 124.
    if (!everyParagraph_ && top >= boxHeight + 2 * largest) break;
    std::vector<QString> texts;
    for (const WindowsTextRun& run : paragraph.runs) texts.push_back(run.text);
    const WindowsTextDirection direction = windowsParagraphDirection(paragraph.direction, texts);
    const bool rtl = direction == WindowsTextDirection::rightToLeft;
    const WindowsTextRun& first = paragraph.runs.front();
    WindowsParagraphStyle style;
    style.alignment = paragraph.alignment == 1   ? WindowsTextAlign::left
                      : paragraph.alignment == 2 ? WindowsTextAlign::center
                      : paragraph.alignment == 3 ? WindowsTextAlign::right
                      : paragraph.alignment == 4 ? WindowsTextAlign::justify
                                                 : WindowsTextAlign::start;
    style.direction = direction;
    style.family = fontFamily(first);
    style.size = first.size;
    style.heightFactor = lineHeight(paragraph, first);
    style.weight = first.bold ? 700 : 400;
    style.italic = first.italic;
    WindowsParagraphBuilder builder(style);
    // An extra first-line indent becomes a placeholder at the front of the text: startIndent 10
    // and firstLineIndent 30 give one 20 wide. Its count is kept because it has no counterpart in
    // layout.text.
    const double hanging = paragraph.firstLineIndent - paragraph.startIndent;
    const int placeholders = hanging > 0 ? 1 : 0;
    if (placeholders) builder.addPlaceholder(hanging);
    for (const WindowsTextRun& run : paragraph.runs) {
      // An empty run is given a zero-width space so that it still contributes text in its own
      // style. The character goes only to the builder; layout.text and the offsets come from
      // paragraph.text().
      builder.addText(run.text.isEmpty() ? QString(QChar(0x200B)) : run.text,
                      runStyle(&paragraph, run));
    }
    WindowsTextParagraphLayout layout;
    layout.paragraph = builder.build();
    // The reserve and indent narrow the text in both directions, but right-to-left text starts at
    // 0 so that the free space falls on its right. In a box 200 wide with reserve 24 and indent
    // 10, the text is 166 wide and starts at 34 or at 0.
    layout.paragraph->layout(boxWidth - (reserves[k] + paragraph.startIndent));
    layout.offset = QPointF(rtl ? 0 : reserves[k] + paragraph.startIndent, top);
    layout.start = offset;
    layout.placeholderCount = placeholders;
    layout.text = paragraph.text();
    layout.firstRunSize = first.size;
    layout.rightToLeft = rtl;
    if (!markers_[k].isEmpty()) {
      layout.marker = buildMarker(paragraph, markers_[k]);
      // Lines up the baselines: with 12 for the paragraph and 9 for the marker, the marker sits 3
      // below top.
      const double y =
          top + layout.paragraph->alphabeticBaseline() - layout.marker->alphabeticBaseline();
      // Right-to-left markers are mirrored from the right edge: box width 200, indent 10, level 1
      // and marker width 8 give 200 - 10 - 24 - 8 = 158, against 34 for left-to-right.
      const double x = rtl ? boxWidth - std::max(paragraph.startIndent, paragraph.firstLineIndent) -
                                 paragraph.level * 24 - markerWidths[k]
                           : paragraph.firstLineIndent + paragraph.level * 24;
      const QPointF at(x, y);
      QRectF markerBounds;
      for (const WindowsTextBox& box :
           layout.marker->boxesForRange(0, int(markers_[k].size()), WindowsBoxHeight::tight)) {
        markerBounds = markerBounds.isNull() ? box.rect : markerBounds.united(box.rect);
      }
      if (paragraph.list.kind == 3 && !markerBounds.isNull()) {
        // The click area is the marker's tight bounds in box coordinates, widened by 3 on each
        // side and cut to the box, so a scrolled-out part cannot be hit.
        const QRectF hit = markerBounds.translated(at).adjusted(-3, -3, 3, 3) & bounds();
        layout.checklist = WindowsChecklistTarget{offset, int(layout.text.size()),
                                                  paragraph.list.checked, hit};
      }
      layout.markerAt = at;
    }
    bottom = top + scrollTop_ + layout.paragraph->height() + paragraph.spaceAfter;
    // One extra position is counted between paragraphs: "ab" and "cde" start at 0 and 3.
    offset += int(layout.text.size()) + 1;
    layouts_.push_back(std::move(layout));
  }
}

// Final, unlike release(): a later prepare() throws. Calling it again does nothing.
void WindowsSceneText::dispose() {
  if (disposed_) return;
  disposed_ = true;
  release();
  naturalHeights_.clear();
}

// Throws where paint() would silently draw nothing, for callers that cannot give an answer without
// layouts.
void WindowsSceneText::requireLayout() const {
  if (disposed_ || !prepared_) {
    throw talvo::StateError(QStringLiteral("Desktop text display has no active layout"));
  }
}

void WindowsSceneText::paint(QPainter& painter) const {
  // A box whose layouts were released draws nothing: a paint must never fail, and the owner of
  // the scene rebuilds with a live one.
  if (!prepared_) return;
  // The layouts draw themselves each time: a recorded picture would keep each text item as its
  // characters and lay them out again left to right on replay, which moves the spaces at the
  // edge of a right-to-left run (the gap where two directions meet disappears).
  painter.save();
  // The transform comes before the clip so that the clip follows a turned or skewed box.
  // Intersecting keeps the page's own clip in force.
  painter.setTransform(transform(), true);
  painter.setClipRect(bounds(), Qt::IntersectClip);
  for (const WindowsTextParagraphLayout& layout : layouts_) {
    if (layout.marker) layout.marker->paint(painter, layout.markerAt);
    layout.paragraph->paint(painter, layout.offset);
  }
  painter.restore();
}

// Draws in the box's coordinates, with the selection first, then the composing underline, and the
// caret last so that it stays on top. Negative positions mean that the part is absent.
void WindowsSceneText::paintEditingChrome(QPainter& painter, const WindowsTextSelection& selection,
                                          std::pair<int, int> composing) const {
  painter.save();
  painter.setTransform(transform(), true);
  painter.setClipRect(bounds());
  const QColor accent = QColor::fromRgba(0xFF3267E8);
  if (selection.base >= 0 && selection.extent >= 0) {
    // The extent may lie before the base when selecting backwards: base 7 and extent 3 highlight 3
    // to 7, while the caret below is drawn at 3.
    const int from = std::min(selection.base, selection.extent);
    const int to = std::max(selection.base, selection.extent);
    for (const QRectF& rect : selectionRects(from, to)) {
      painter.fillRect(rect, QColor::fromRgba(0x403267E8));
    }
  }
  if (composing.first >= 0 && composing.second >= 0 && composing.second > composing.first) {
    painter.setPen(QPen(accent, 1));
    for (const QRectF& rect : selectionRects(composing.first, composing.second)) {
      painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }
  }
  if (selection.extent >= 0) {
    if (auto caret = caretRect({selection.extent, selection.upstream})) {
      painter.fillRect(*caret, accent);
    }
  }
  painter.restore();
}

}  // namespace quillary_vexa
