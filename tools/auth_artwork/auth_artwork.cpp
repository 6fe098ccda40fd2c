// Draws Talvo's own artwork: the two logos (light and dark backgrounds), the three intro
// pictures with their simpler fallbacks, the empty inbox and cart, and the course code ticket.
// Usage: talvo_auth_artwork <assets folder> [font file]. Every picture is drawn from shapes, so the output is the same on every build.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <tuple>

namespace {

// Colours are 0xAARRGGBB. QColor built from a QRgb ignores the alpha byte and is opaque, so
// translucent shadows and labels below use the four-number QColor constructor instead.
constexpr QRgb kBrand = 0xFF291338;
constexpr QRgb kBrandFill = 0xFF4E2A6A;
constexpr QRgb kAccent = 0xFFE75936;
constexpr QRgb kTint = 0xFFF7F3FA;
constexpr QRgb kContainer = 0xFFECE3F3;
constexpr QRgb kWarm = 0xFFFFE9E1;
constexpr QRgb kLine = 0xFFD5D2DE;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kGreen = 0xFF23734F;
constexpr QRgb kBlue = 0xFF3B82C4;

// main sets this before the first logo is drawn. While it is empty, logo() asks for "Sans Serif",
// and the lettering then depends on the machine's fonts.
QString family;  // the bundled UI font when it could be read

bool save(const QImage& image, const QString& path, const char* format) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Quality 92 applies to JPEG; -1 leaves the format's default. A folder that mkpath could not
  // create shows up here as a failed write.
  if (!image.save(path, format, format == QByteArrayLiteral("JPEG") ? 92 : -1)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// The fill is required, not just a default colour: a new QImage holds uninitialised memory, and
// the scenes leave much of the canvas unpainted.
QImage canvas(int w, int h, QColor fill = Qt::transparent) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

QPainterPath rounded(const QRectF& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

// The mark: an open book whose right page folds into a "T", on a rounded tile.
void drawMark(QPainter& p, const QRectF& box, bool dark) {
  // Leaves the painter without a pen and with a white brush, so a caller has to set its own
  // colours afterwards.
  p.setPen(Qt::NoPen);
  QLinearGradient tile(box.topLeft(), box.bottomRight());
  tile.setColorAt(0, QColor(dark ? kBrandFill : kBrand));
  tile.setColorAt(1, QColor(dark ? 0xFF6B3F8C : kBrandFill));
  p.setBrush(tile);
  p.drawPath(rounded(box, box.width() * 0.24));
  // One unit is a hundredth of the tile's width, so the page coordinates below run from 0 to 100.
  // Both axes use it, which means the box must be square. In the logo the box is 180 wide and
  // starts at 10, so u is 1.8 and x = 20 lands at 10 + 36 = 46 pixels.
  const qreal u = box.width() / 100.0;
  const QPointF o = box.topLeft();
  QPainterPath left;
  left.moveTo(o + QPointF(20 * u, 30 * u));
  left.cubicTo(o + QPointF(32 * u, 26 * u), o + QPointF(42 * u, 28 * u), o + QPointF(48 * u, 34 * u));
  left.lineTo(o + QPointF(48 * u, 78 * u));
  left.cubicTo(o + QPointF(42 * u, 72 * u), o + QPointF(32 * u, 70 * u), o + QPointF(20 * u, 74 * u));
  left.closeSubpath();
  p.setBrush(QColor(kWhite));
  p.drawPath(left);
  // The left page mirrored about x = 50: 20 becomes 80 and 48 becomes 52, which leaves a gap of 4
  // units for the spine. A change to one page needs the same change in the other.
  QPainterPath right;
  right.moveTo(o + QPointF(52 * u, 34 * u));
  right.cubicTo(o + QPointF(58 * u, 28 * u), o + QPointF(68 * u, 26 * u), o + QPointF(80 * u, 30 * u));
  right.lineTo(o + QPointF(80 * u, 74 * u));
  right.cubicTo(o + QPointF(68 * u, 70 * u), o + QPointF(58 * u, 72 * u), o + QPointF(52 * u, 78 * u));
  right.closeSubpath();
  p.setBrush(QColor(kAccent));
  p.drawPath(right);
  // The "T" stroke on the accent page.
  p.setBrush(QColor(kWhite));
  // The bar spans 58 to 74 and the stem 63.5 to 68.5, so both are centred on 66, the middle of the
  // right page.
  p.drawRoundedRect(QRectF(o + QPointF(58 * u, 40 * u), QSizeF(16 * u, 5 * u)), 2 * u, 2 * u);
  p.drawRoundedRect(QRectF(o + QPointF(63.5 * u, 40 * u), QSizeF(5 * u, 24 * u)), 2 * u, 2 * u);
}

QImage logo(bool dark) {
  const int w = 720, h = 200;
  QImage image = canvas(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  drawMark(p, QRectF(10, 10, 180, 180), dark);
  QFont font(family.isEmpty() ? QStringLiteral("Sans Serif") : family);
  font.setPixelSize(132);
  font.setWeight(QFont::DemiBold);
  // The word becomes an outline rather than drawn text, so it can be measured by its real shape
  // and scaled to fit whatever font was found. Its baseline starts at y = 0.
  QPainterPath word;
  word.addText(0, 0, font, QStringLiteral("Talvo"));
  const QRectF bounds = word.boundingRect();
  // Fitted into the space beside the mark, baseline-centred on the tile.
  const qreal room = w - 230.0;
  // The word is shrunk when too wide but never enlarged. There are 720 - 230 = 490 pixels of room,
  // so a word 980 wide gets scale 0.5.
  const qreal scale = std::min(1.0, room / bounds.width());
  // The translation comes before the scale, so it is in image pixels and the bounds must be
  // multiplied by the scale here. The outline's left edge lands on x = 226, 36 pixels after the
  // tile, and the middle of its height on y = 100. At full room it ends at 226 + 490 = 716, inside
  // the 720 canvas.
  p.translate(226 - bounds.left() * scale, h / 2.0 - bounds.center().y() * scale);
  p.scale(scale, scale);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(dark ? 0xFFEDEAF2 : kBrand));
  p.drawPath(word);
  return image;
}

// Scenes call this first, since it paints below everything else. It also switches the pen off,
// which the filled shapes that follow rely on. The large ellipse grows with the canvas, while the
// two small dots keep their pixel size.
void backdrop(QPainter& p, const QSizeF& s, QRgb blob) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(blob));
  p.drawEllipse(QPointF(s.width() * 0.5, s.height() * 0.54), s.width() * 0.36, s.height() * 0.40);
  p.setBrush(QColor(kContainer));
  p.drawEllipse(QPointF(s.width() * 0.18, s.height() * 0.2), 26, 26);
  p.setBrush(QColor(kWarm));
  p.drawEllipse(QPointF(s.width() * 0.84, s.height() * 0.78), 34, 34);
}

// Expects the pen to be off already; otherwise the spine and both label bars would get outlines.
// The bars sit at fixed distances from the top and bottom, so the height has to leave room for
// both.
void shelfBook(QPainter& p, const QRectF& r, QRgb color) {
  p.setBrush(QColor(color));
  p.drawPath(rounded(r, 8));
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawRoundedRect(QRectF(r.left() + r.width() * 0.25, r.top() + 18, r.width() * 0.5, 8), 3, 3);
  p.drawRoundedRect(QRectF(r.left() + r.width() * 0.25, r.bottom() - 30, r.width() * 0.5, 6), 3, 3);
}

// Books on a shelf beside an open book.
void drawBooks(QPainter& p, const QSizeF& s, bool simple) {
  backdrop(p, s, kTint);
  // The top edge of the shelf. Books are placed upwards from it, at base minus their height,
  // because y grows downwards.
  const qreal base = s.height() * 0.80;
  p.setBrush(QColor(kLine));
  p.drawRoundedRect(QRectF(s.width() * 0.16, base, s.width() * 0.68, 14), 7, 7);
  const QRgb colors[] = {kBrand, kAccent, kBrandFill, kBlue, kGreen};
  // Paired with colors by index, so both arrays need the same length. The simple picture takes the
  // first three pairs.
  const qreal heights[] = {0.44, 0.52, 0.40, 0.48, 0.36};
  qreal x = s.width() * 0.20;
  for (int i = 0; i < (simple ? 3 : 5); ++i) {
    const qreal bw = s.width() * 0.065, bh = s.height() * heights[i];
    shelfBook(p, QRectF(x, base - bh, bw, bh), colors[i]);
    x += bw + 10;
  }
  if (simple) return;
  // The open book leaning on the shelf.
  const QRectF open(s.width() * 0.55, base - s.height() * 0.38, s.width() * 0.28, s.height() * 0.34);
  // On the 900-wide picture the fifth shelf book ends at 180 + 4 * 68.5 + 58.5 = 512.5, while this
  // one starts at 495. It must be drawn later to stand in front.
  p.setBrush(QColor(kWhite));
  p.setPen(QPen(QColor(kBrand), 4));
  QPainterPath pages;
  // One outline runs up the left side, over both page tops, down the right side and back along the
  // bottom. The top control points lie above the curve ends, so each page bulges upwards; the
  // bottom ones lie 20 pixels above the lower edge, so that edge curves up too. Ending at the
  // starting corner closes the stroke.
  pages.moveTo(open.bottomLeft());
  pages.lineTo(open.topLeft() + QPointF(0, 20));
  pages.quadTo(open.center().x() - open.width() * 0.25, open.top(), open.center().x(), open.top() + 24);
  pages.quadTo(open.center().x() + open.width() * 0.25, open.top(), open.right(), open.top() + 20);
  pages.lineTo(open.bottomRight());
  pages.quadTo(open.center().x() + open.width() * 0.25, open.bottom() - 20, open.center().x(), open.bottom());
  pages.quadTo(open.center().x() - open.width() * 0.25, open.bottom() - 20, open.left(), open.bottom());
  p.drawPath(pages);
  p.drawLine(QPointF(open.center().x(), open.top() + 24), QPointF(open.center().x(), open.bottom()));
  p.setPen(QPen(QColor(kLine), 5, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 4; ++i) {
    const qreal y = open.top() + 60 + i * 28;
    p.drawLine(QPointF(open.left() + 22, y), QPointF(open.center().x() - 18, y));
    p.drawLine(QPointF(open.center().x() + 18, y), QPointF(open.right() - 22, y));
  }
  p.setPen(Qt::NoPen);
}

// A notebook page with handwriting, a highlight and a pen.
void drawNotes(QPainter& p, const QSizeF& s, bool simple) {
  backdrop(p, s, kWarm);
  const QRectF sheet(s.width() * 0.30, s.height() * 0.16, s.width() * 0.40, s.height() * 0.70);
  // The shadow is the sheet's own shape moved by 8 and 10 in faint black. It has to come before
  // the white sheet, which covers all but its rim.
  p.setBrush(QColor(0, 0, 0, 18));
  p.drawPath(rounded(sheet.translated(8, 10), 18));
  p.setBrush(QColor(kWhite));
  p.drawPath(rounded(sheet, 18));
  p.setBrush(QColor(kBrand));
  for (int i = 0; i < 6; ++i)
    p.drawEllipse(QPointF(sheet.left() + 18, sheet.top() + 40 + i * sheet.height() / 6.5), 7, 7);
  p.setPen(QPen(QColor(kLine), 3));
  for (int i = 0; i < 7; ++i) {
    const qreal y = sheet.top() + 60 + i * 50;
    // Keeps rules off the bottom margin of the smaller sheet. The full sheet is 472.5 high, so all
    // seven fit, the last at 360. The simple one is 315 high with a limit of 295, so the sixth
    // rule at 310 stops the loop after five.
    if (y > sheet.bottom() - 20) break;
    p.drawLine(QPointF(sheet.left() + 40, y), QPointF(sheet.right() - 24, y));
  }
  p.setPen(Qt::NoPen);
  // A pale tint of the accent colour. The bar covers 88 to 110 below the sheet's top, behind the
  // second written line at 100, so it must be painted before the ink.
  p.setBrush(QColor(0xFFE75936).lighter(165));
  p.drawRoundedRect(QRectF(sheet.left() + 46, sheet.top() + 88, sheet.width() * 0.55, 22), 6, 6);
  QPen ink(QColor(kBrandFill), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(ink);
  p.setBrush(Qt::NoBrush);
  for (int line = 0; line < (simple ? 2 : 4); ++line) {
    QPainterPath wave;
    // Each written line runs 10 pixels above its rule: 50 against 60 for the first, 100 against
    // 110 for the second. Both loops step by 50 and have to stay in step.
    const qreal y = sheet.top() + 50 + line * 50;
    wave.moveTo(sheet.left() + 50, y);
    for (int k = 0; k < 6; ++k) {
      const qreal x = sheet.left() + 50 + k * sheet.width() * 0.1;
      // Six strokes, each a tenth of the sheet wide, return to the same y. Their control points
      // alternate between 14 and 6 pixels above it, which gives tall and low humps.
      wave.quadTo(x + 10, y - 14 + (k % 2) * 8, x + sheet.width() * 0.1, y);
    }
    p.drawPath(wave);
  }
  p.setPen(Qt::NoPen);
  if (simple) return;
  // The pen across the corner.
  p.save();
  // Moves the origin near the sheet's lower right corner, so the pen can be drawn lying flat along
  // the x axis. The rotation of -38 degrees is counterclockwise on screen and turns the tip, at x
  // = -118, down and to the left. The restore below undoes both for later drawing.
  p.translate(sheet.right() - 20, sheet.bottom() - 70);
  p.rotate(-38);
  p.setBrush(QColor(kAccent));
  p.drawRoundedRect(QRectF(-90, -12, 160, 24), 10, 10);
  p.setBrush(QColor(kBrand));
  p.drawRoundedRect(QRectF(40, -12, 30, 24), 6, 6);
  QPainterPath tip;
  tip.moveTo(-90, -12);
  tip.lineTo(-118, 0);
  tip.lineTo(-90, 12);
  tip.closeSubpath();
  p.setBrush(QColor(0xFFF2C9B8));
  p.drawPath(tip);
  p.restore();
}

// A quiz card with answers, one ticked, and a score ring.
void drawPractice(QPainter& p, const QSizeF& s, bool simple) {
  backdrop(p, s, kContainer);
  const QRectF card(s.width() * 0.24, s.height() * 0.18, s.width() * 0.46, s.height() * 0.64);
  p.setBrush(QColor(0, 0, 0, 18));
  p.drawPath(rounded(card.translated(8, 10), 22));
  p.setBrush(QColor(kWhite));
  p.drawPath(rounded(card, 22));
  p.setBrush(QColor(kBrand));
  p.drawRoundedRect(QRectF(card.left() + 28, card.top() + 30, card.width() * 0.6, 16), 8, 8);
  p.setBrush(QColor(kLine));
  p.drawRoundedRect(QRectF(card.left() + 28, card.top() + 58, card.width() * 0.4, 12), 6, 6);
  for (int i = 0; i < 4; ++i) {
    const QRectF row(card.left() + 24, card.top() + 96 + i * 72, card.width() - 48, 50);
    // The second row is the ticked answer; this flag switches its background, circle, tick and bar
    // together.
    const bool right = i == 1;
    p.setBrush(QColor(right ? 0xFFE3F1EA : kTint));
    p.drawPath(rounded(row, 14));
    p.setBrush(QColor(right ? kGreen : kLine));
    p.drawEllipse(QPointF(row.left() + 26, row.center().y()), 11, 11);
    if (right) {
      p.setPen(QPen(QColor(kWhite), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // The brush is still the circle's green, so the area Qt fills inside the open tick blends
      // into the circle and just the white stroke shows.
      QPainterPath tick;
      tick.moveTo(row.left() + 20, row.center().y());
      tick.lineTo(row.left() + 25, row.center().y() + 5);
      tick.lineTo(row.left() + 33, row.center().y() - 5);
      p.drawPath(tick);
      // Without this reset the answer bar and the rows after it would be outlined in white.
      p.setPen(Qt::NoPen);
    }
    p.setBrush(QColor(right ? kGreen : kLine));
    p.drawRoundedRect(QRectF(row.left() + 50, row.center().y() - 5, row.width() * 0.5, 10), 5, 5);
  }
  if (simple) return;
  const QPointF c(card.right() + 20, card.top() + 40);
  p.setBrush(QColor(kWhite));
  // A white disc under the ring separates it from the card's corner. The ring's outer edge is at
  // 40 + 6 = 46, which leaves a 12 pixel margin.
  p.drawEllipse(c, 58, 58);
  p.setPen(QPen(QColor(kLine), 12));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 40, 40);
  p.setPen(QPen(QColor(kAccent), 12, Qt::SolidLine, Qt::RoundCap));
  // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. This one
  // starts at twelve o'clock and runs 270 degrees clockwise, so three quarters of the ring are
  // filled. The 80 by 80 box matches the radius of 40 used for the grey ring.
  p.drawArc(QRectF(c - QPointF(40, 40), QSizeF(80, 80)), 90 * 16, -270 * 16);
  p.setPen(Qt::NoPen);
}

// The empty inbox: an open tray under a quiet bell, nothing waiting in it.
void drawEmptyInbox(QPainter& p, const QSizeF& s, bool) {
  backdrop(p, s, kTint);
  const qreal cx = s.width() * 0.5;
  // The tray.
  const QRectF tray(cx - 170, s.height() * 0.56, 340, 150);
  p.setBrush(QColor(0, 0, 0, 16));
  p.drawPath(rounded(tray.translated(6, 10), 26));
  p.setBrush(QColor(kWhite));
  p.drawPath(rounded(tray, 26));
  QPainterPath well;
  // The tray's opening: a flat lip on each side and a dip between. With ends at 26 and both
  // control points at 70, the curve's lowest point is 26 + 0.75 * 44 = 59 below the tray's top.
  well.moveTo(tray.left() + 26, tray.top() + 26);
  well.lineTo(tray.left() + 110, tray.top() + 26);
  well.cubicTo(tray.left() + 120, tray.top() + 70, tray.right() - 120, tray.top() + 70,
               tray.right() - 110, tray.top() + 26);
  well.lineTo(tray.right() - 26, tray.top() + 26);
  p.setPen(QPen(QColor(kLine), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(well);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(kContainer));
  p.drawRoundedRect(QRectF(tray.left() + 60, tray.bottom() - 46, tray.width() - 120, 14), 7, 7);
  // The bell above it.
  const QPointF top(cx, s.height() * 0.16);
  QPainterPath bell;
  // Offsets are from the point named top, with the right half mirroring the left. Closing the path
  // gives a flat base at 150, which the rim hides by covering 146 to 166. The clapper, centred at
  // 182 with radius 16, then just touches the rim's lower edge.
  bell.moveTo(top + QPointF(-78, 150));
  bell.cubicTo(top + QPointF(-70, 120), top + QPointF(-66, 60), top + QPointF(-58, 44));
  bell.cubicTo(top + QPointF(-44, 10), top + QPointF(44, 10), top + QPointF(58, 44));
  bell.cubicTo(top + QPointF(66, 60), top + QPointF(70, 120), top + QPointF(78, 150));
  bell.closeSubpath();
  p.setBrush(QColor(kBrand));
  p.drawPath(bell);
  p.setBrush(QColor(kBrandFill));
  p.drawRoundedRect(QRectF(top.x() - 92, top.y() + 146, 184, 20), 10, 10);
  p.setBrush(QColor(kAccent));
  p.drawEllipse(top + QPointF(0, 182), 16, 16);
  p.drawEllipse(top + QPointF(0, 4), 10, 10);
  // Two soft "z" marks: nothing new.
  p.setPen(QPen(QColor(kBlue), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Each tuple holds an offset from the bell's top and a size used for both width and height. The
  // second mark is smaller and further up and right, as if drifting away.
  for (const auto& [x, y, z] : {std::tuple{118.0, 30.0, 26.0}, std::tuple{160.0, -10.0, 18.0}}) {
    QPainterPath mark;
    mark.moveTo(top + QPointF(x, y));
    mark.lineTo(top + QPointF(x + z, y));
    mark.lineTo(top + QPointF(x, y + z));
    mark.lineTo(top + QPointF(x + z, y + z));
    p.drawPath(mark);
  }
  p.setPen(Qt::NoPen);
}

// The unnamed flag is there to fit the Scene signature; this drawing has a single form. Its shapes
// use fixed pixel offsets from the centre line, so it suits the 900 by 675 canvas that main's call
// gives it.
void drawEmptyCart(QPainter& p, const QSizeF& s, bool) {
  backdrop(p, s, kWarm);
  const qreal cx = s.width() * 0.5;
  const qreal top = s.height() * 0.30;
  // The basket: a handle bar, then a body narrowing to its base.
  p.setPen(QPen(QColor(kBrand), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath handle;
  handle.moveTo(cx - 260, top - 40);
  handle.lineTo(cx - 200, top - 40);
  handle.lineTo(cx - 170, top);
  p.drawPath(handle);
  p.setPen(Qt::NoPen);
  QPainterPath body;
  // The rim is 380 wide and the base 300, and both are centred on cx + 10, not on cx. The handle's
  // end at cx - 170 meets the rim just inside its left corner.
  body.moveTo(cx - 180, top);
  body.lineTo(cx + 200, top);
  body.lineTo(cx + 160, top + 190);
  body.lineTo(cx - 140, top + 190);
  body.closeSubpath();
  p.setBrush(QColor(0, 0, 0, 16));
  p.drawPath(body.translated(6, 10));
  p.setBrush(QColor(kWhite));
  p.drawPath(body);
  p.setPen(QPen(QColor(kLine), 8, Qt::SolidLine, Qt::RoundCap));
  for (int i = 1; i < 4; ++i) {
    // The three ribs start at cx - 75, cx + 10 and cx + 95, so the middle one begins on the
    // basket's own centre line.
    const qreal x = cx - 160 + i * 85;
    p.drawLine(QPointF(x, top + 30), QPointF(x - 6 + i * 2, top + 160));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(kBrandFill));
  p.drawEllipse(QPointF(cx - 100, top + 240), 26, 26);
  p.drawEllipse(QPointF(cx + 120, top + 240), 26, 26);
  p.setBrush(QColor(kAccent));
  p.drawEllipse(QPointF(cx - 100, top + 240), 9, 9);
  p.drawEllipse(QPointF(cx + 120, top + 240), 9, 9);
}

// A course code ticket: a notched card with its code dots and a check badge.
void drawCouponCode(QPainter& p, const QSizeF& s, bool) {
  backdrop(p, s, kContainer);
  const QRectF card(s.width() * 0.5 - 250, s.height() * 0.5 - 120, 500, 240);
  QPainterPath ticket;
  ticket.addRoundedRect(card, 28, 28);
  QPainterPath notches;
  notches.addEllipse(QPointF(card.left(), card.center().y()), 34, 34);
  notches.addEllipse(QPointF(card.right(), card.center().y()), 34, 34);
  // The notches are cut out of the shape instead of painted over it, so the backdrop shows through
  // them. The shadow uses the same path and gets matching notches.
  ticket = ticket.subtracted(notches);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 18));
  p.drawPath(ticket.translated(8, 12));
  p.setBrush(QColor(kWhite));
  p.drawPath(ticket);
  // The tear line between the stub and the code.
  const qreal stub = card.left() + 150;
  // Qt measures dashes in pen widths, so changing the width also changes the length of the dashes
  // and gaps.
  p.setPen(QPen(QColor(kLine), 6, Qt::DashLine, Qt::RoundCap));
  p.drawLine(QPointF(stub, card.top() + 26), QPointF(stub, card.bottom() - 26));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(kBrandFill));
  p.drawEllipse(QPointF(card.left() + 75, card.center().y()), 38, 38);
  p.setBrush(QColor(kAccent));
  // The last square ends at 40 + 5 * 48 + 32 = 312 past the tear line, or 462 across the 500-wide
  // card. That stays clear of the right notch, which reaches in to 466 at its deepest.
  for (int i = 0; i < 6; ++i)
    p.drawRoundedRect(QRectF(stub + 40 + i * 48, card.center().y() - 46, 32, 32), 8, 8);
  p.setBrush(QColor(kLine));
  p.drawRoundedRect(QRectF(stub + 40, card.center().y() + 22, 280, 18), 9, 9);
  // The check badge over the card's corner.
  const QPointF badge(card.right() - 30, card.top() + 10);
  p.setBrush(QColor(kGreen));
  p.drawEllipse(badge, 44, 44);
  p.setPen(QPen(QColor(kWhite), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(badge + QPointF(-20, 0));
  tick.lineTo(badge + QPointF(-6, 15));
  tick.lineTo(badge + QPointF(22, -14));
  // Qt fills an open path as if its ends were joined, so the brush is cleared to leave just the
  // stroke.
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  p.setPen(Qt::NoPen);
}

// A shelf with three leaning books and an open space beside them.
void drawEmptyLibrary(QPainter& p, const QSizeF& s, bool) {
  backdrop(p, s, kWarm);
  const qreal cx = s.width() * 0.5;
  const qreal shelf = s.height() * 0.68;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 18));
  p.drawRoundedRect(QRectF(cx - 250, shelf + 6, 500, 22), 11, 11);
  p.setBrush(QColor(kBrand));
  p.drawRoundedRect(QRectF(cx - 250, shelf, 500, 20), 10, 10);
  // Each row gives the offset from the centre, width, height, tilt in degrees and colour. Order
  // matters: tilting the last book moves its upper left corner about 39 pixels to the left, over
  // the second book, so it must be painted after it.
  const struct {
    qreal x, width, height, angle;
    QRgb color;
  } books[] = {{-200, 56, 230, 0, kBrandFill}, {-138, 48, 200, 0, kAccent}, {-84, 60, 250, -9, kWhite}};
  for (const auto& b : books) {
    p.save();
    // The origin becomes the book's lower left corner on the shelf, which is also the pivot for
    // the tilt. The book therefore extends into negative y, and save and restore keep one book's
    // turn from reaching the next.
    p.translate(cx + b.x, shelf);
    p.rotate(b.angle);
    p.setBrush(QColor(b.color));
    p.drawRoundedRect(QRectF(0, -b.height, b.width, b.height), 8, 8);
    p.setBrush(QColor(kLine));
    p.drawRoundedRect(QRectF(10, -b.height + 26, b.width - 20, 8), 4, 4);
    p.drawRoundedRect(QRectF(10, -46, b.width - 20, 8), 4, 4);
    p.restore();
  }
  // The empty place: a dashed outline of a book still to come.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(kBrand), 6, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawRoundedRect(QRectF(cx + 40, shelf - 220, 70, 210), 10, 10);
  p.setPen(QPen(QColor(kAccent), 10, Qt::SolidLine, Qt::RoundCap));
  // A plus sign with two strokes of 60 pixels, crossing at 190 right of centre and 120 above the
  // shelf.
  p.drawLine(QPointF(cx + 190, shelf - 150), QPointF(cx + 190, shelf - 90));
  p.drawLine(QPointF(cx + 160, shelf - 120), QPointF(cx + 220, shelf - 120));
  p.setPen(Qt::NoPen);
}

using Scene = std::function<void(QPainter&, const QSizeF&, bool)>;

// Both sizes are 4:3, but the simple picture is not a scaled copy: scenes mix fractions of the
// canvas with fixed pixel distances, so details take up more of the smaller one.
QImage picture(const Scene& scene, bool simple, QColor fill) {
  const QSize size = simple ? QSize(600, 450) : QSize(900, 675);
  QImage image = canvas(size.width(), size.height(), fill);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  scene(p, QSizeF(size), simple);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before fonts are loaded or measured. It also removes Qt's own options from argc and
  // argv, so the count is checked afterwards: with "-platform offscreen out", argv[1] ends up as
  // "out".
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: talvo_auth_artwork <assets folder> [font file]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (argc > 2) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    // A font that can't be loaded gives -1 and is no error: family stays empty and the logos use
    // the fallback.
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
      family = QFontDatabase::applicationFontFamilies(id).first();
  }
  bool ok = save(logo(false), out + "/logo/logo-light.png", "PNG");
  // save() stands before "&& ok" so that it runs even after an earlier failure. One run then
  // reports each file it could not write, and the exit code is still 1.
  ok = save(logo(true), out + "/logo/logo-dark.png", "PNG") && ok;
  // The order fixes the file names: drawBooks becomes onboarding_1 and welcome1, drawNotes the
  // second pair and drawPractice the third.
  const Scene scenes[] = {drawBooks, drawNotes, drawPractice};
  for (int i = 0; i < 3; ++i) {
    const QString n = QString::number(i + 1);
    ok = save(picture(scenes[i], false, Qt::transparent),
              out + "/images/illustrations/onboarding_" + n + ".png", "PNG") && ok;
  }
  // The fallbacks: a JPEG has no alpha, so the first one is drawn on the page's white.
  ok = save(picture(scenes[0], true, Qt::white), out + "/images/welcome1.jpeg", "JPEG") && ok;
  ok = save(picture(scenes[1], true, Qt::transparent), out + "/images/welcome2.png", "PNG") && ok;
  ok = save(picture(scenes[2], true, Qt::transparent), out + "/images/welcome3.png", "PNG") && ok;
  ok = save(picture(drawEmptyInbox, false, Qt::transparent),
            out + "/images/illustrations/empty/empty_notifications.png", "PNG") && ok;
  ok = save(picture(drawEmptyCart, false, Qt::transparent),
            out + "/images/illustrations/empty/empty_cart.png", "PNG") && ok;
  ok = save(picture(drawCouponCode, false, Qt::transparent),
            out + "/images/illustrations/coupon_code.png", "PNG") && ok;
  ok = save(picture(drawEmptyLibrary, false, Qt::transparent),
            out + "/images/illustrations/empty/empty_library.png", "PNG") && ok;
  return ok ? 0 : 1;
}
