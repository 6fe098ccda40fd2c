// Draws every sticker picture of the reader's catalog into the bundle at build time:
//   sticker_art OUT_DIR FONT_REGULAR FONT_BOLD [EMOJI_PACKAGE_DIR]
// OUT_DIR is the reader package's asset folder; each sticker lands at its asset path, 256 x 256
// with transparency. Own artwork is drawn here; emoji stickers are the flat emoji set's SVG
// icons (the name in lower case, spaces turned into "-"), rendered at the same size, with a
// credits file beside them. The same inputs always give the same files.

#include "model/stickers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QtMath>

#include <cstdio>
#include <functional>

using quillary_vexa::QuillarySticker;
using quillary_vexa::QuillaryStickerPack;

namespace {

// Side of the square canvas in pixels. Emoji icons scale to it, but the drawing functions below
// use literal coordinates around a centre of 128, so changing this value alone would leave the own
// artwork at its old size.
constexpr int kSize = 256;

// pastel() and strong() wrap their index at a literal 12, so this table and the next must keep
// exactly twelve colours each. Reordering entries recolours the stickers that index them.
const QColor kPastels[] = {QColor(0xF7, 0xB2, 0xC1), QColor(0xFF, 0xD3, 0xA5), QColor(0xFA, 0xE8, 0x8C),
                           QColor(0xB9, 0xE8, 0xB0), QColor(0x9A, 0xDF, 0xE8), QColor(0xA9, 0xC4, 0xF5),
                           QColor(0xC3, 0xB5, 0xF2), QColor(0xF2, 0xB8, 0xE6), QColor(0xB5, 0xEA, 0xD7),
                           QColor(0xFF, 0xC4, 0xB0), QColor(0xC7, 0xCE, 0xEA), QColor(0xE8, 0xD5, 0xB5)};
const QColor kStrong[] = {QColor(0xE4, 0x5D, 0x60), QColor(0x29, 0x5C, 0xDB), QColor(0x23, 0x8B, 0x72),
                          QColor(0x94, 0x5B, 0xD7), QColor(0xE0, 0xA8, 0x1E), QColor(0xF0, 0x7A, 0x3B),
                          QColor(0x1F, 0x9A, 0xAE), QColor(0xD6, 0x45, 0x7A), QColor(0x4E, 0x8A, 0x3A),
                          QColor(0x6A, 0x5A, 0xCD), QColor(0xC0, 0x5C, 0x2E), QColor(0x3B, 0x6E, 0x8F)};
const QColor kInk(0x20, 0x26, 0x34);

// The double modulo maps any int onto 0 to 11, since % keeps the sign of a negative operand: 14
// gives 2, and -1 gives -1 + 12 = 11. Callers can therefore pass unbounded sums such as k * 7 + k
// / 8.
QColor pastel(int i) { return kPastels[((i % 12) + 12) % 12]; }
QColor strong(int i) { return kStrong[((i % 12) + 12) % 12]; }

// Holds font family names as reported by the font database, not file paths, because QFont is built
// from a family name. main fills both before any sticker is drawn.
struct Fonts {
  QString regular;
  QString bold;
};

// Walks around the centre in steps of pi / points, alternating between the outer and the inner
// radius, so 5 points give 10 corners 36 degrees apart. The y axis points down, so the default
// turn of -pi/2 puts the first tip straight up. A turn of 0 puts it to the right, which gives a
// four-pointed star tips on both axes.
QPainterPath starPath(QPointF centre, double outer, double inner, int points, double turn = -M_PI / 2) {
  QPainterPath path;
  for (int k = 0; k < points * 2; ++k) {
    const double r = k % 2 ? inner : outer;
    const double a = turn + k * M_PI / points;
    const QPointF p(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    // The first corner has to open the subpath with moveTo; a lineTo there would draw an extra
    // edge from the origin.
    k ? path.lineTo(p) : path.moveTo(p);
  }
  path.closeSubpath();
  return path;
}

// Samples the well-known parametric heart curve at 65 points. The curve reaches 16 units to each
// side and 17 units down to its lower tip, so dividing by 17 puts that tip exactly `size` below
// the centre. With size 100 the heart reaches about 94 to the left and right.
QPainterPath heartPath(QPointF centre, double size) {
  QPainterPath path;
  const double s = size / 17.0;
  for (int k = 0; k <= 64; ++k) {
    const double t = 2 * M_PI * k / 64;
    const double x = 16 * std::pow(std::sin(t), 3);
    const double y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
    // The formula has y growing upwards while the canvas has it growing downwards, so y is
    // subtracted; adding it would turn the heart upside down.
    const QPointF p(centre.x() + x * s, centre.y() - y * s);
    k ? path.lineTo(p) : path.moveTo(p);
  }
  path.closeSubpath();
  return path;
}

// Draws one closed outline whose radius swings with the cosine between radius * (1 - 2 * depth)
// and radius. A radius of 100 with depth 0.3 runs from 40 in the notches to 100 at the petal tips.
// A depth above 0.5 would make the inner radius negative and fold the outline through the centre.
// The first petal points right.
QPainterPath flowerPath(QPointF centre, double radius, int petals, double depth = 0.3) {
  QPainterPath path;
  for (int k = 0; k <= 180; ++k) {
    const double t = 2 * M_PI * k / 180;
    const double r = radius * ((1 - depth) + depth * std::cos(petals * t));
    const QPointF p(centre.x() + r * std::cos(t), centre.y() + r * std::sin(t));
    k ? path.lineTo(p) : path.moveTo(p);
  }
  path.closeSubpath();
  return path;
}

QPainterPath cloudPath(QRectF box) {
  QPainterPath path;
  // The four parts overlap, and the default odd-even rule would leave holes where two of them
  // meet. Winding fill keeps them solid, and simplified() then merges them into one outer outline
  // without inner edges.
  path.setFillRule(Qt::WindingFill);
  const double w = box.width(), h = box.height();
  path.addEllipse(QRectF(box.left(), box.top() + h * 0.35, w * 0.45, h * 0.6));
  path.addEllipse(QRectF(box.left() + w * 0.22, box.top(), w * 0.5, h * 0.75));
  path.addEllipse(QRectF(box.left() + w * 0.5, box.top() + h * 0.2, w * 0.5, h * 0.7));
  path.addRoundedRect(QRectF(box.left() + w * 0.15, box.top() + h * 0.5, w * 0.72, h * 0.5), h * 0.2, h * 0.2);
  return path.simplified();
}

// A die-cut paper sticker: a white border and a soft shadow around the shape.
void paperSticker(QPainter& p, const QPainterPath& shape, const QColor& fill) {
  // The shift belongs to the shadow alone; without the save and restore pair the border, the fill
  // and whatever the caller draws next would also sit 5 pixels lower.
  p.save();
  p.translate(0, 5);
  // Half of a pen's width lies outside the shape, so the shadow reaches 10 pixels beyond the
  // outline, or 15 below it with the shift. Shapes need that much room to the canvas edge, or the
  // shadow is cut off.
  p.setPen(QPen(QColor(0, 0, 0, 40), 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawPath(shape);
  p.restore();
  // The 16 pixel pen leaves 8 pixels of white outside the shape. The inner half disappears under
  // the coloured fill, so the fill has to come last.
  p.setPen(QPen(Qt::white, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  p.drawPath(shape);
  // The painter is left with no pen and with `fill` as its brush. Callers such as abstractShape
  // rely on this when they set only a new brush and draw an outline-free detail on top.
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(shape);
}

// Text fitted into `box` at the largest size up to `maxPoint`.
void fittedText(QPainter& p, const QRectF& box, const QString& text, const QString& family, int maxPoint,
                const QColor& color) {
  // Tries sizes downwards in steps of 2 until the wrapped text fits the box in both directions.
  // `maxPoint` is in pixels, since it goes to setPixelSize. From 54 the sizes tested are 54, 52
  // and so on to 12; if none fits, the loop ends at 10, which is used without a test.
  QFont font(family);
  font.setStyleStrategy(QFont::PreferAntialias);
  int size = maxPoint;
  for (; size > 10; size -= 2) {
    font.setPixelSize(size);
    // Measuring uses the same alignment and wrap flags as the drawText call below, so the layout
    // that was tested is the one drawn. If the flags differed, a size could pass here and still
    // not fit.
    const QRectF need = QFontMetricsF(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    if (need.width() <= box.width() && need.height() <= box.height()) break;
  }
  // Needed after the loop as well: when no size fitted, the font still carries the last size
  // tested, not the final value of `size`.
  font.setPixelSize(size);
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// Draws eyes, mouth and cheeks from offsets multiplied by `scale`, so the face spans 35 * scale to
// each side of the centre. It replaces the painter's pen and brush and does not put them back, so
// callers set their own before drawing more.
void smile(QPainter& p, QPointF centre, double scale, bool closedEyes) {
  p.setPen(QPen(kInk, 5 * scale, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const double ex = 16 * scale, ey = -6 * scale;
  if (closedEyes) {
    // Arc angles count in sixteenths of a degree, anticlockwise from the right. A span of 180 * 16
    // from 0 is the upper half of the ellipse, which reads as a closed, smiling eye.
    p.drawArc(QRectF(centre.x() - ex - 7 * scale, centre.y() + ey - 4 * scale, 14 * scale, 10 * scale), 0, 180 * 16);
    p.drawArc(QRectF(centre.x() + ex - 7 * scale, centre.y() + ey - 4 * scale, 14 * scale, 10 * scale), 0, 180 * 16);
  } else {
    // Open eyes are filled dots, so the pen is dropped for them and set again afterwards, because
    // the mouth below is stroked in both cases.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(centre.x() - ex, centre.y() + ey), 5 * scale, 6.5 * scale);
    p.drawEllipse(QPointF(centre.x() + ex, centre.y() + ey), 5 * scale, 6.5 * scale);
    p.setPen(QPen(kInk, 5 * scale, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
  }
  // Runs from 200 to 340 degrees, through the lowest point at 270, so the arc curves like a smile.
  p.drawArc(QRectF(centre.x() - 13 * scale, centre.y() - 6 * scale, 26 * scale, 22 * scale), 200 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  // The translucent pink lets the colour beneath show through, so the same cheeks suit each body
  // colour.
  p.setBrush(QColor(255, 120, 140, 140));
  p.drawEllipse(QPointF(centre.x() - 28 * scale, centre.y() + 6 * scale), 7 * scale, 4.5 * scale);
  p.drawEllipse(QPointF(centre.x() + 28 * scale, centre.y() + 6 * scale), 7 * scale, 4.5 * scale);
}

// Builds a triangle from the tip and two back corners, each `size` away and 0.5 radians to either
// side of the reverse direction. The angle is in radians, 0 points right and positive values turn
// downwards. With tip (222, 128), angle 0 and size 56 the back corners are about (173, 101) and
// (173, 155). The round 8 pixel pen softens the corners and adds 4 pixels all round.
void arrowHead(QPainter& p, QPointF tip, double angle, double size, const QColor& color) {
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(tip.x() - size * std::cos(angle - 0.5), tip.y() - size * std::sin(angle - 0.5));
  head.lineTo(tip.x() - size * std::cos(angle + 0.5), tip.y() - size * std::sin(angle + 0.5));
  head.closeSubpath();
  p.setPen(QPen(color, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(color);
  p.drawPath(head);
}

// Pack "Abstract Shapes".
void abstractShape(QPainter& p, int j) {
  // Both colours follow from the position in the pack, so j = 0 takes pastel 0 with strong 3 and j
  // = 5 takes pastel 10 with strong 8. Moving a sticker within the pack changes its shape and its
  // colours.
  const QColor a = pastel(j * 2), b = strong(j + 3);
  p.setPen(Qt::NoPen);
  switch (j) {
    case 0: {
      QPainterPath blob;
      blob.moveTo(128, 30);
      blob.cubicTo(200, 20, 240, 90, 220, 150);
      blob.cubicTo(200, 215, 120, 240, 70, 205);
      blob.cubicTo(20, 170, 30, 90, 70, 60);
      blob.cubicTo(90, 45, 105, 33, 128, 30);
      paperSticker(p, blob, a);
      p.setBrush(b);
      p.drawEllipse(QPointF(150, 110), 26, 26);
      break;
    }
    case 1: {
      QPainterPath tri;
      tri.moveTo(128, 30);
      tri.lineTo(226, 205);
      tri.lineTo(30, 205);
      tri.closeSubpath();
      paperSticker(p, tri, a);
      p.setBrush(b);
      p.drawEllipse(QPointF(128, 150), 34, 34);
      break;
    }
    case 2: {
      QPainterPath wave;
      wave.moveTo(30, 150);
      // Adds four arcs, each 50 pixels wide, from x = 30 to x = 230, bending up and down in turn.
      // A quadratic curve reaches only halfway to its control point, so controls at 90 and 210
      // give crests at 120 and 180.
      for (int k = 0; k < 4; ++k) wave.quadTo(55 + k * 50, k % 2 ? 210 : 90, 80 + k * 50, 150);
      p.setPen(QPen(Qt::white, 52, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // No brush has been set at this point, so only the stroke is painted. With a brush, drawPath
      // would also fill the areas between the wave and its baseline. The wider white stroke goes
      // first and leaves a 9 pixel border around the coloured one.
      p.drawPath(wave);
      p.setPen(QPen(b, 34, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(wave);
      p.setPen(Qt::NoPen);
      p.setBrush(a);
      p.drawEllipse(QPointF(70, 70), 28, 28);
      break;
    }
    case 3: {
      QPainterPath disc;
      disc.addEllipse(QPointF(128, 128), 100, 100);
      paperSticker(p, disc, a);
      // Three rings with radii 78, 54 and 30, in accent, white and accent.
      for (int k = 0; k < 3; ++k) {
        p.setPen(QPen(k % 2 ? Qt::white : b, 14));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(128, 128), 78 - k * 24, 78 - k * 24);
      }
      break;
    }
    case 4: {
      // Each arch sits 50 pixels lower and covers part of the one before it, so the order of the
      // loop decides which arch is in front.
      for (int k = 0; k < 3; ++k) {
        QPainterPath half;
        half.moveTo(38, 100 + k * 50);
        // The arc starts at the left middle of its rectangle, which is the point given to moveTo,
        // so no connecting line appears. The negative sweep runs clockwise over the top; a
        // positive one would draw the lower half.
        half.arcTo(QRectF(38, 40 + k * 50, 180, 120), 180, -180);
        half.closeSubpath();
        p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(k == 1 ? b : pastel(j + k * 3));
        p.drawPath(half);
      }
      break;
    }
    default: {
      paperSticker(p, starPath(QPointF(128, 128), 110, 48, 8, 0), a);
      p.setBrush(b);
      p.drawPath(starPath(QPointF(128, 128), 50, 24, 4, 0));
      break;
    }
  }
}

// Pack "Happy Stars".
void happyStar(QPainter& p, int j) {
  // Positions 0 and 3 are gold and the rest take a pastel, for example j = 1 gives pastel 3. Odd
  // positions get closed eyes, and positions from 3 on get a small sparkle at the top right.
  const QColor fill = j % 3 == 0 ? QColor(0xFF, 0xD2, 0x4A) : pastel(j * 2 + 1);
  // The centre lies below the middle because a five-pointed star reaches further up than down: 112
  // above the centre but only about 91 below. At y = 136 that leaves 24 pixels free above and
  // about 29 below, before the border.
  QPainterPath star = starPath(QPointF(128, 136), 112, 50, 5);
  p.setPen(QPen(Qt::white, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  p.drawPath(star);
  // This outline reaches 3 pixels outside the star and the white one beneath it 9, so a 6 pixel
  // white rim stays visible.
  p.setPen(QPen(fill.darker(115), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(fill);
  p.drawPath(star);
  smile(p, QPointF(128, 140), 1.0, j % 2 == 1);
  if (j >= 3) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(starPath(QPointF(210, 40), 20, 7, 4, 0));
  }
}

// Pack "Study Essentials": pencil, book, ruler, light bulb, notebook, eraser.
void studyItem(QPainter& p, int j) {
  p.setRenderHint(QPainter::Antialiasing);
  QPen outline(kInk, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (j) {
    case 0: {
      // Moving the origin to the middle first makes the rotation turn the pencil about the canvas
      // centre, and the parts can be laid out along a plain horizontal axis. Rotating by -45
      // degrees points the tip, at positive x, to the upper right.
      p.translate(128, 128);
      p.rotate(-45);
      p.setPen(outline);
      p.setBrush(QColor(0xFF, 0xC8, 0x3D));
      p.drawRect(QRectF(-80, -22, 130, 44));
      p.setBrush(QColor(0xF7, 0xB2, 0xC1));
      p.drawRoundedRect(QRectF(-105, -22, 30, 44), 8, 8);
      QPainterPath tip;
      tip.moveTo(50, -22);
      tip.lineTo(100, 0);
      tip.lineTo(50, 22);
      tip.closeSubpath();
      p.setBrush(QColor(0xF3, 0xD9, 0xB1));
      p.drawPath(tip);
      p.setBrush(kInk);
      p.drawEllipse(QPointF(92, 0), 5, 5);
      // Returns to the identity transform, which is the state a new painter starts with. An outer
      // transform set by a caller would be lost here too.
      p.resetTransform();
      break;
    }
    case 1: {
      p.setPen(outline);
      p.setBrush(QColor(0x29, 0x5C, 0xDB));
      p.drawRoundedRect(QRectF(50, 40, 150, 180), 12, 12);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(70, 200, 130, 20));
      p.setBrush(QColor(0xFF, 0xD2, 0x4A));
      p.drawRoundedRect(QRectF(90, 80, 80, 30), 6, 6);
      break;
    }
    case 2: {
      p.translate(128, 128);
      p.rotate(-30);
      p.setPen(outline);
      p.setBrush(QColor(0xB9, 0xE8, 0xB0));
      p.drawRoundedRect(QRectF(-110, -30, 220, 60), 8, 8);
      // Eleven marks 19 pixels apart run from x = -95 to 95. Even marks are 26 pixels long and odd
      // ones 16, so both ends carry a long mark.
      for (int k = 0; k < 11; ++k) {
        const double x = -95 + k * 19;
        p.drawLine(QPointF(x, -30), QPointF(x, k % 2 ? -14 : -4));
      }
      p.resetTransform();
      break;
    }
    case 3: {
      p.setPen(outline);
      p.setBrush(QColor(0xFF, 0xE0, 0x66));
      QPainterPath bulb;
      // Here the outline pen makes the merge necessary: without simplified() the top edge of the
      // neck would be drawn as a line across the inside of the glass.
      bulb.setFillRule(Qt::WindingFill);
      bulb.addEllipse(QPointF(128, 105), 70, 70);
      bulb.addRect(QRectF(98, 150, 60, 40));
      p.drawPath(bulb.simplified());
      p.setBrush(QColor(0xA0, 0xA8, 0xB8));
      p.drawRoundedRect(QRectF(96, 188, 64, 34), 8, 8);
      p.drawLine(QPointF(100, 205), QPointF(156, 205));
      p.setPen(QPen(QColor(0xFF, 0xA5, 0x00), 7, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(128, 110), QPointF(128, 150));
      // The negative span goes clockwise from the right through the bottom, so this is the lower
      // half of the ellipse, from (148, 105) to (108, 105).
      p.drawArc(QRectF(108, 90, 40, 30), 0, -180 * 16);
      break;
    }
    case 4: {
      p.setPen(outline);
      p.setBrush(QColor(0xF7, 0xB2, 0xC1));
      p.drawRoundedRect(QRectF(60, 36, 150, 190), 14, 14);
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(85, 60, 105, 40), 6, 6);
      for (int k = 0; k < 6; ++k) {
        p.setBrush(Qt::NoBrush);
        // Starting at the top and spanning 180 degrees anticlockwise gives the left half of each
        // ellipse. The ellipses are centred on x = 60, the left edge of the cover, so the half
        // rings stick out from it.
        p.drawArc(QRectF(44, 50 + k * 28, 32, 16), 90 * 16, 180 * 16);
      }
      p.setPen(QPen(kInk, 4));
      p.drawLine(QPointF(95, 130), QPointF(185, 130));
      p.drawLine(QPointF(95, 155), QPointF(185, 155));
      p.drawLine(QPointF(95, 180), QPointF(160, 180));
      break;
    }
    default: {
      p.translate(128, 128);
      p.rotate(-20);
      p.setPen(outline);
      p.setBrush(QColor(0xF7, 0x9A, 0xB0));
      p.drawRoundedRect(QRectF(-95, -45, 110, 90), 16, 16);
      p.setBrush(QColor(0x9A, 0xDF, 0xE8));
      p.drawRoundedRect(QRectF(5, -45, 90, 90), 16, 16);
      p.resetTransform();
      break;
    }
  }
}

// Pack "Arrows & Directions".
void arrowSticker(QPainter& p, int j) {
  const QColor color = strong(j * 2);
  // Paints a shaft twice, white at 40 pixels and then coloured at 22, which leaves a 9 pixel
  // border on each side. The brush is cleared because these paths are open and a bent one would
  // otherwise be filled.
  auto stroke = [&](const QPainterPath& path) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 40, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(color, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  };
  // Both triangles share tip and angle, so the larger white one shows only behind the back edge of
  // the coloured one, about 61 against 49 pixels from the tip. The white one must come first or it
  // would hide the other. Heads are drawn after the shaft so that they cover its round end.
  auto head = [&](QPointF tip, double angle) {
    arrowHead(p, tip, angle, 70, Qt::white);
    arrowHead(p, tip, angle, 56, color);
  };
  QPainterPath path;
  switch (j) {
    case 0:
      path.moveTo(36, 128);
      path.lineTo(190, 128);
      stroke(path);
      head(QPointF(222, 128), 0);
      break;
    case 1:
      path.moveTo(40, 200);
      path.cubicTo(60, 70, 150, 50, 190, 90);
      stroke(path);
      // The angle follows the line from the end of the shaft to the tip: 22 across and 28 down
      // gives about 0.9 radians. Moving either point means working the angle out again.
      head(QPointF(212, 118), 0.9);
      break;
    case 2:
      path.moveTo(70, 128);
      path.lineTo(186, 128);
      stroke(path);
      head(QPointF(222, 128), 0);
      head(QPointF(34, 128), M_PI);
      break;
    case 3: {
      QPainterPath disc;
      disc.addEllipse(QPointF(128, 128), 104, 104);
      paperSticker(p, disc, pastel(j));
      path.moveTo(128, 200);
      path.lineTo(128, 100);
      // The paper disc already supplies the contrast, so this arrow has no white border. The brush
      // left by paperSticker does no harm, as a straight line encloses no area.
      p.setPen(QPen(color, 22, Qt::SolidLine, Qt::RoundCap));
      p.drawPath(path);
      arrowHead(p, QPointF(128, 58), -M_PI / 2, 56, color);
      break;
    }
    case 4:
      path.moveTo(70, 220);
      path.lineTo(70, 110);
      // The arc begins at (70, 95), the left middle of its rectangle, so arcTo first joins it to
      // the current point (70, 110) with a straight line. It then runs clockwise over the top to
      // (180, 95).
      path.arcTo(QRectF(70, 40, 110, 110), 180, -180);
      path.lineTo(180, 140);
      stroke(path);
      head(QPointF(180, 184), M_PI / 2);
      break;
    default:
      path.moveTo(30, 190);
      path.lineTo(90, 110);
      path.lineTo(140, 170);
      path.lineTo(190, 90);
      stroke(path);
      // The tip lies 24 to the right of and 32 above the end of the zigzag, which gives the angle
      // of about -0.93; negative values point upwards.
      head(QPointF(214, 58), -0.93);
      break;
  }
}

// A label with its text: filled (style 0) or white with a coloured ribbon (style 1).
void textLabel(QPainter& p, const QString& text, int index, int style, const Fonts& fonts) {
  // `index` chooses the colour and `style` the layout; any style other than 0 takes the ribbon
  // branch.
  const QRectF card(16, 72, 224, 112);
  if (style == 0) {
    QPainterPath shape;
    shape.addRoundedRect(card, 30, 30);
    paperSticker(p, shape, pastel(index));
    // The inset leaves a text area of 188 by 92 pixels inside the card and keeps letters off the
    // rounded corners.
    fittedText(p, card.adjusted(18, 10, -18, -10), text, fonts.bold, 54, kInk);
  } else {
    const QColor ribbon = strong(index);
    // The tails are two open subpaths mirrored about x = 128, each with its notch 16 pixels in
    // from the end. Filling closes them implicitly. They are painted before the band, which starts
    // at x = 22 and so hides their inner ends at x = 30.
    QPainterPath tails;
    tails.moveTo(30, 110);
    tails.lineTo(2, 110);
    tails.lineTo(18, 140);
    tails.lineTo(2, 170);
    tails.lineTo(30, 170);
    tails.moveTo(226, 110);
    tails.lineTo(254, 110);
    tails.lineTo(238, 140);
    tails.lineTo(254, 170);
    tails.lineTo(226, 170);
    p.setPen(Qt::NoPen);
    p.setBrush(ribbon.darker(125));
    p.drawPath(tails);
    QPainterPath band;
    band.addRoundedRect(QRectF(22, 88, 212, 80), 10, 10);
    p.setPen(QPen(Qt::white, 8));
    p.setBrush(ribbon);
    p.drawPath(band);
    fittedText(p, QRectF(36, 94, 184, 68), text, fonts.bold, 48, Qt::white);
  }
}

// A month tab of a calendar page, with its name.
void monthLabel(QPainter& p, const QString& text, int month, const Fonts& fonts) {
  QPainterPath page;
  page.addRoundedRect(QRectF(28, 40, 200, 180), 22, 22);
  paperSticker(p, page, Qt::white);
  p.setPen(Qt::NoPen);
  p.setBrush(strong(month));
  // The header must be round at the top, to match the page corners, but straight at the bottom.
  // The extra rectangle covers the lower 30 pixels, where the 22 pixel corner radius would
  // otherwise show, and simplified() makes one shape of the two.
  QPainterPath band;
  band.setFillRule(Qt::WindingFill);
  band.addRoundedRect(QRectF(28, 40, 200, 90), 22, 22);
  band.addRect(QRectF(28, 100, 200, 30));
  p.drawPath(band.simplified());
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(78, 52), 8, 8);
  p.drawEllipse(QPointF(178, 52), 8, 8);
  // The text box starts at y = 62, just below the two punched holes, which end at y = 60.
  fittedText(p, QRectF(38, 62, 180, 64), text, fonts.bold, 40, Qt::white);
  // The pen is still white from fittedText, so the thin outline of the day cells blends into the
  // white page.
  p.setBrush(pastel(month));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) p.drawRoundedRect(QRectF(46 + c * 34, 142 + r * 24, 26, 16), 4, 4);
  }
}

// Pack "Pastel Washi": strips of eight patterns in three colours.
void washi(QPainter& p, int k) {
  // Position modulo 8 selects the pattern, and this index gives its repeats different colours.
  // Going 8 positions further adds 41, which is 5 modulo 12, so patterns 0, 8 and 16 use pastels
  // 0, 5 and 10.
  const QColor base = pastel(k * 5 + k / 8);
  const QColor mark = base.darker(130);
  p.translate(128, 128);
  p.rotate(-22);
  QPainterPath strip;
  const double w = 124, h = 40;
  strip.moveTo(-w, -h);
  // The path goes down the left edge and then back up the right one, in eight steps of 10 pixels
  // each. The x value alternates by 7 pixels, which gives the short ends a torn look. The long
  // sides are the lines joining these two runs.
  for (int s = 0; s < 8; ++s) strip.lineTo(-w + (s % 2 ? 0 : 7), -h + (s + 1) * 2 * h / 8);
  for (int s = 0; s < 8; ++s) strip.lineTo(w - (s % 2 ? 0 : 7), h - (s + 1) * 2 * h / 8);
  strip.closeSubpath();
  p.setPen(Qt::NoPen);
  // An alpha of 225 keeps the tape slightly see-through.
  p.setBrush(QColor(base.red(), base.green(), base.blue(), 225));
  p.drawPath(strip);
  // The patterns below run past the ends of the strip on purpose of a simple loop, for instance
  // bars from x = -140, and this clip cuts them to the torn outline. It is set after the rotation,
  // so it turns with the strip.
  p.setClipPath(strip);
  p.setBrush(QColor(mark.red(), mark.green(), mark.blue(), 190));
  p.setPen(Qt::NoPen);
  switch (k % 8) {
    case 0:
      for (int x = -140; x < 140; x += 24) p.drawRect(QRectF(x, -h, 10, 2 * h));
      break;
    case 1:
      for (int x = -120; x < 130; x += 22)
        for (int y = -30; y <= 30; y += 20) p.drawEllipse(QPointF(x + (y / 20 % 2 ? 11 : 0), y), 4, 4);
      break;
    case 2:
      p.setPen(QPen(QColor(255, 255, 255, 200), 3));
      for (int x = -130; x < 130; x += 16) p.drawLine(QPointF(x, -h), QPointF(x, h));
      for (int y = -40; y <= 40; y += 16) p.drawLine(QPointF(-w, y), QPointF(w, y));
      break;
    case 3:
      // Draws every second square of a 20 pixel grid. Adding 130 and 40 turns the coordinates into
      // column and row numbers from 0, so the parity test does not meet negative values.
      for (int x = -130; x < 130; x += 20)
        for (int y = -40; y < 40; y += 20)
          if (((x + 130) / 20 + (y + 40) / 20) % 2 == 0) p.drawRect(QRectF(x, y, 20, 20));
      break;
    case 4:
      for (int x = -110; x < 130; x += 36) p.drawPath(heartPath(QPointF(x, 0), 13));
      break;
    case 5:
      p.setBrush(QColor(255, 255, 255, 220));
      for (int x = -110; x < 130; x += 34) p.drawPath(starPath(QPointF(x, x % 68 ? -10 : 12), 12, 5, 5));
      break;
    case 6: {
      p.setPen(QPen(QColor(255, 255, 255, 220), 5, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      for (int y = -24; y <= 24; y += 24) {
        QPainterPath wave;
        wave.moveTo(-w, y);
        // Each pass adds one full ripple of 24 pixels, first up and then down. The last one starts
        // at x = 116 and ends at 140, beyond the strip, where the clip cuts it.
        for (double x = -w; x < w; x += 24) wave.quadTo(x + 6, y - 8, x + 12, y), wave.quadTo(x + 18, y + 8, x + 24, y);
        p.drawPath(wave);
      }
      break;
    }
    default:
      for (int x = -120; x < 130; x += 30) p.drawPath(flowerPath(QPointF(x, 0), 13, 5, 0.35));
      break;
  }
  // The clip and the transform are painter state, so both are undone before returning.
  p.setClipping(false);
  p.resetTransform();
}

// Pack "Planner Cards": six layouts in four colours.
void plannerCard(QPainter& p, int k) {
  // The integer division comes first, so the six layouts of one group share a colour: positions 0
  // to 5 use strong 1, 6 to 11 strong 4, 12 to 17 strong 7 and 18 to 23 strong 10.
  const QColor accent = strong(k / 6 * 3 + 1);
  QPainterPath card;
  card.addRoundedRect(QRectF(36, 24, 184, 208), 18, 18);
  paperSticker(p, card, QColor(0xFF, 0xFD, 0xF7));
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  // Same construction as the month header: a rounded box for the top corners, plus a rectangle
  // from y = 48 that squares off the bottom ones.
  QPainterPath head;
  head.setFillRule(Qt::WindingFill);
  head.addRoundedRect(QRectF(36, 24, 184, 44), 18, 18);
  head.addRect(QRectF(36, 48, 184, 20));
  p.drawPath(head.simplified());
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(56, 38, 80, 14), 7, 7);
  const QColor line = accent.lighter(150);
  // The pen and the empty brush are the starting state for all layouts; a case that needs filled
  // marks, such as the dot grid, changes them itself.
  p.setPen(QPen(line, 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  switch (k % 6) {
    case 0:
      for (int y = 96; y < 220; y += 24) p.drawLine(QPointF(56, y), QPointF(200, y));
      break;
    case 1:
      for (int r = 0; r < 5; ++r) {
        p.drawRoundedRect(QRectF(56, 86 + r * 27, 16, 16), 4, 4);
        p.drawLine(QPointF(84, 94 + r * 27), QPointF(196, 94 + r * 27));
      }
      p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // The tick lies inside the first box, which spans 56 to 72 across and 86 to 102 down, so it
      // has to move along with that box.
      p.drawPolyline(QPolygonF({QPointF(59, 94), QPointF(64, 99), QPointF(71, 88)}));
      break;
    case 2:
      for (int x = 56; x <= 200; x += 18) p.drawLine(QPointF(x, 84), QPointF(x, 216));
      for (int y = 84; y <= 216; y += 18) p.drawLine(QPointF(56, y), QPointF(200, y));
      break;
    case 3:
      p.setPen(Qt::NoPen);
      p.setBrush(line);
      for (int x = 60; x <= 200; x += 16)
        for (int y = 88; y <= 214; y += 16) p.drawEllipse(QPointF(x, y), 2.2, 2.2);
      break;
    case 4:
      // Seven columns, 22 pixels apart and 18 wide, run from x = 52 to 202 and stay within the
      // card.
      for (int c = 0; c < 7; ++c) p.drawRoundedRect(QRectF(52 + c * 22, 90, 18, 120), 5, 5);
      break;
    default:
      p.drawEllipse(QPointF(128, 150), 56, 56);
      p.drawLine(QPointF(128, 150), QPointF(128, 112));
      p.drawLine(QPointF(128, 150), QPointF(156, 162));
      break;
  }
}

// Pack "Pastel Paper Stickers": eight shapes in three colours, with a little shine.
void pastelPaper(QPainter& p, int k) {
  QPainterPath shape;
  switch (k % 8) {
    case 0: shape.addEllipse(QPointF(128, 128), 100, 100); break;
    case 1: shape = heartPath(QPointF(128, 134), 100); break;
    case 2: shape = cloudPath(QRectF(24, 56, 208, 140)); break;
    case 3: shape = starPath(QPointF(128, 136), 112, 52, 5); break;
    case 4: shape = flowerPath(QPointF(128, 128), 106, 6, 0.28); break;
    case 5: {
      shape.addRoundedRect(QRectF(28, 40, 200, 140), 40, 40);
      QPainterPath tail;
      tail.moveTo(70, 170);
      tail.lineTo(56, 228);
      tail.lineTo(120, 176);
      tail.closeSubpath();
      // The tail overlaps the bubble between y = 170 and 180. A true union gives one outline
      // there, whereas adding the tail as a second subpath would leave an odd-even hole.
      shape = shape.united(tail);
      break;
    }
    case 6: shape.addRoundedRect(QRectF(32, 32, 192, 192), 44, 44); break;
    default: {
      QPolygonF hexagon;
      // Corners lie 60 degrees apart, starting at the right at (232, 128), so the hexagon has flat
      // edges at the top and bottom.
      for (int s = 0; s < 6; ++s) hexagon << QPointF(128 + 104 * std::cos(s * M_PI / 3), 128 + 104 * std::sin(s * M_PI / 3));
      shape.addPolygon(hexagon);
      // addPolygon leaves the outline open. Without this call the white border and the shadow
      // would miss the edge between the last corner and the first.
      shape.closeSubpath();
      break;
    }
  }
  // Eight positions further adds 57 to the index, which is 9 modulo 12, so the circles at 0, 8 and
  // 16 get pastels 0, 9 and 6.
  paperSticker(p, shape, pastel(k * 7 + k / 8));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 120));
  p.drawEllipse(QPointF(88, 84), 18, 10);
}

// Pack "Flowers & Wreaths": six flowers, then six wreaths.
void flowerOrWreath(QPainter& p, int k) {
  if (k < 6) {
    const QColor petals = pastel(k * 2);
    p.setPen(QPen(QColor(0x4E, 0x8A, 0x3A), 10, Qt::SolidLine, Qt::RoundCap));
    // The stem goes under the bloom. A six-petal flower has a notch pointing straight down that
    // ends near y = 145, so a stem starting much lower than 150 would leave a visible gap.
    p.drawLine(QPointF(128, 150), QPointF(128, 240));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6C, 0xB0, 0x4E));
    p.drawEllipse(QRectF(128, 190, 50, 22));
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(petals);
    // Petal counts for the six flowers are 5, 6, 7, 8, 5 and 6. The smaller inner bloom uses the
    // same count, so its lobes line up with the outer petals.
    p.drawPath(flowerPath(QPointF(128, 110), 96, 5 + k % 4, 0.32));
    p.setPen(Qt::NoPen);
    p.setBrush(petals.darker(120));
    p.drawPath(flowerPath(QPointF(128, 110), 54, 5 + k % 4, 0.3));
    p.setBrush(QColor(0xFF, 0xC8, 0x3D));
    p.drawEllipse(QPointF(128, 110), 22, 22);
    return;
  }
  const int w = k - 6;
  const QColor leaf = w % 2 ? QColor(0x4E, 0x8A, 0x3A) : QColor(0x6C, 0xB0, 0x4E);
  // Places 18 leaves, 20 degrees apart, on a ring of radius 86. Each leaf is long along its local
  // y axis, which the angle alone would lay along the ring; the added 60 degrees make it slant.
  for (int s = 0; s < 18; ++s) {
    const double a = s * 2 * M_PI / 18;
    // Translation and rotation accumulate on the painter, so each leaf needs its own save and
    // restore, or the next one would be placed relative to it.
    p.save();
    p.translate(128 + 86 * std::cos(a), 128 + 86 * std::sin(a));
    p.rotate(qRadiansToDegrees(a) + 60);
    p.setPen(Qt::NoPen);
    p.setBrush(leaf);
    p.drawEllipse(QRectF(-12, -26, 24, 52));
    p.restore();
  }
  for (int s = 0; s < 6; ++s) {
    // Blossoms are 60 degrees apart. Adding w as radians turns the whole set, so the wreaths
    // differ in arrangement as well as in colour.
    const double a = s * 2 * M_PI / 6 + w;
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(pastel(w * 3 + s));
    p.drawPath(flowerPath(QPointF(128 + 86 * std::cos(a), 128 + 86 * std::sin(a)), 22, 5, 0.3));
    p.setPen(Qt::NoPen);
    p.setBrush(strong(w + s));
    // The berry sits 0.5 radians, about 29 degrees, past its blossom, which is roughly halfway to
    // the next one.
    p.drawEllipse(QPointF(128 + 86 * std::cos(a + 0.5), 128 + 86 * std::sin(a + 0.5)), 6, 6);
  }
  // The last three wreaths carry a sparkle at the bottom; y = 214 is 128 + 86, so it lies on the
  // ring.
  if (w >= 3) {
    p.setPen(Qt::NoPen);
    p.setBrush(strong(w * 2));
    p.drawPath(starPath(QPointF(128, 214), 20, 8, 4, 0));
  }
}

// Pack "Seasonal Decorations".
void seasonal(QPainter& p, int k) {
  QPen outline(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (k) {
    case 0: {
      p.setPen(QPen(QColor(0x6F, 0xB7, 0xE8), 12, Qt::SolidLine, Qt::RoundCap));
      for (int s = 0; s < 6; ++s) {
        const double a = s * M_PI / 3;
        const QPointF end(128 + 100 * std::cos(a), 128 + 100 * std::sin(a));
        p.drawLine(QPointF(128, 128), end);
        // Each arm gets two pairs of twigs, at 55 and 80 percent of its length, leaning outwards
        // about 46 degrees to either side.
        for (double t : {0.55, 0.8}) {
          const QPointF mid(128 + 100 * t * std::cos(a), 128 + 100 * t * std::sin(a));
          p.drawLine(mid, QPointF(mid.x() + 24 * std::cos(a + 0.8), mid.y() + 24 * std::sin(a + 0.8)));
          p.drawLine(mid, QPointF(mid.x() + 24 * std::cos(a - 0.8), mid.y() + 24 * std::sin(a - 0.8)));
        }
      }
      break;
    }
    case 1: {
      p.setPen(outline);
      p.setBrush(QColor(0xF0, 0x7A, 0x3B));
      p.drawEllipse(QRectF(28, 70, 200, 160));
      p.setPen(QPen(QColor(0xC0, 0x5C, 0x2E), 6));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(84, 70, 88, 160));
      p.setPen(QPen(QColor(0x4E, 0x8A, 0x3A), 16, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(128, 76), QPointF(140, 36));
      break;
    }
    case 2: {
      p.setPen(outline);
      p.setBrush(QColor(0xE4, 0x5D, 0x3B));
      p.drawPath(starPath(QPointF(128, 118), 104, 52, 5));
      p.setPen(QPen(QColor(0x9A, 0x3A, 0x20), 8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(128, 118), QPointF(128, 236));
      break;
    }
    case 3: {
      p.setPen(QPen(QColor(0xFF, 0xB3, 0x00), 12, Qt::SolidLine, Qt::RoundCap));
      for (int s = 0; s < 12; ++s) {
        const double a = s * M_PI / 6;
        // Rays start 78 pixels from the centre. The round cap reaches back to 72 and the outlined
        // disc extends to 69, so a narrow gap remains between them.
        p.drawLine(QPointF(128 + 78 * std::cos(a), 128 + 78 * std::sin(a)),
                   QPointF(128 + 112 * std::cos(a), 128 + 112 * std::sin(a)));
      }
      p.setPen(outline);
      p.setBrush(QColor(0xFF, 0xD2, 0x4A));
      p.drawEllipse(QPointF(128, 128), 64, 64);
      smile(p, QPointF(128, 132), 1.1, true);
      break;
    }
    case 4: {
      p.setPen(outline);
      p.setBrush(QColor(0x7E, 0xA6, 0xF0));
      QPainterPath canopy;
      canopy.moveTo(24, 130);
      canopy.arcTo(QRectF(24, 30, 208, 200), 180, -180);
      // Four scallops of 52 pixels lead back from the right end of the dome at x = 232 to its
      // start at x = 24, which closes the canopy without an extra line.
      for (int s = 0; s < 4; ++s) canopy.quadTo(206 - s * 52, 106, 180 - s * 52, 130);
      p.drawPath(canopy);
      p.setPen(QPen(kInk, 9, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(128, 130), QPointF(128, 210));
      // The lower half of this ellipse ends on the right at x = 128, where the handle comes down,
      // so the two join into a hook.
      p.drawArc(QRectF(98, 190, 30, 36), 180 * 16, 180 * 16);
      break;
    }
    case 5: {
      p.setPen(outline);
      p.setBrush(QColor(0xE4, 0x5D, 0x60));
      p.drawRoundedRect(QRectF(40, 100, 176, 130), 10, 10);
      p.setBrush(QColor(0xD6, 0x45, 0x50));
      p.drawRoundedRect(QRectF(30, 76, 196, 40), 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xFF, 0xD2, 0x4A));
      // Drawn after the lid so that one ribbon crosses both lid and box, from y = 76 down to the
      // lower edge at 230.
      p.drawRect(QRectF(116, 76, 24, 154));
      p.setPen(QPen(QColor(0xFF, 0xD2, 0x4A), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(80, 40, 48, 36));
      p.drawEllipse(QRectF(128, 40, 48, 36));
      break;
    }
    case 6: {
      p.setPen(QPen(QColor(0xA0, 0xA8, 0xB8), 6));
      p.drawLine(QPointF(128, 10), QPointF(128, 50));
      p.setPen(outline);
      p.setBrush(QColor(0xC9, 0xA2, 0x27));
      p.drawRoundedRect(QRectF(106, 40, 44, 28), 6, 6);
      p.setBrush(QColor(0x94, 0x5B, 0xD7));
      p.drawEllipse(QPointF(128, 150), 86, 86);
      p.setPen(QPen(QColor(255, 255, 255, 200), 10));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(42, 110, 172, 60), 180 * 16, 180 * 16);
      p.drawArc(QRectF(42, 140, 172, 60), 180 * 16, 180 * 16);
      break;
    }
    case 7: {
      p.setPen(outline);
      p.setBrush(QColor(0xE4, 0x5D, 0x60));
      p.drawEllipse(QRectF(56, 50, 144, 170));
      p.setPen(QPen(QColor(0xFF, 0xD2, 0x4A), 10));
      p.setBrush(Qt::NoBrush);
      // The ribs narrow from 88 to 44 and would reach 0 at the third, so that one gets a fixed
      // width of 4 to remain visible as a line.
      for (int s = 0; s < 3; ++s) p.drawEllipse(QRectF(84 + s * 22, 50, 88 - s * 44 > 0 ? 88 - s * 44 : 4, 170));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xC9, 0xA2, 0x27));
      p.drawRect(QRectF(96, 30, 64, 24));
      p.drawRect(QRectF(96, 216, 64, 18));
      break;
    }
    case 8: {
      QPolygonF kite({QPointF(128, 20), QPointF(210, 110), QPointF(128, 210), QPointF(46, 110)});
      p.setPen(outline);
      p.setBrush(QColor(0x1F, 0x9A, 0xAE));
      p.drawPolygon(kite);
      p.setPen(QPen(Qt::white, 5));
      p.drawLine(QPointF(128, 20), QPointF(128, 210));
      p.drawLine(QPointF(46, 110), QPointF(210, 110));
      p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      QPainterPath tail;
      tail.moveTo(128, 210);
      tail.cubicTo(100, 230, 160, 240, 140, 252);
      p.drawPath(tail);
      break;
    }
    case 9: {
      p.setPen(outline);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(128, 128), 100, 100);
      for (int s = 0; s < 3; ++s) {
        p.setPen(Qt::NoPen);
        p.setBrush(strong(s * 4));
        // The wedges start at 90, 210 and 330 degrees and span 60 each, so coloured and white
        // sections of equal size alternate. The rectangle matches the circle drawn above.
        p.drawPie(QRectF(28, 28, 200, 200), (s * 120 + 90) * 16, 60 * 16);
      }
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(128, 128), 18, 18);
      break;
    }
    case 10: {
      p.setPen(QPen(QColor(0x4E, 0x8A, 0x3A), 10, Qt::SolidLine, Qt::RoundCap));
      // The stem is painted first so that the blossom covers its upper end.
      p.drawLine(QPointF(128, 140), QPointF(128, 236));
      p.setPen(outline);
      p.setBrush(QColor(0xF7, 0x8F, 0xB3));
      QPainterPath tulip;
      tulip.moveTo(64, 70);
      tulip.lineTo(96, 100);
      tulip.lineTo(128, 50);
      tulip.lineTo(160, 100);
      tulip.lineTo(192, 70);
      tulip.cubicTo(196, 130, 170, 160, 128, 160);
      tulip.cubicTo(86, 160, 60, 130, 64, 70);
      p.drawPath(tulip);
      break;
    }
    default: {
      p.setPen(QPen(kInk, 4));
      QPainterPath cord;
      cord.moveTo(10, 60);
      cord.quadTo(128, 130, 246, 60);
      p.setBrush(Qt::NoBrush);
      p.drawPath(cord);
      for (int s = 0; s < 5; ++s) {
        const double t = (s + 0.5) / 5;
        const double x = 10 + 236 * t;
        // Follows the cord exactly: the factors reduce to 60 + 140 * t * (1 - t), the y value of
        // the quadratic curve above, and x is linear because the control point lies midway. At t =
        // 0.5 both give (128, 95). Changing the cord means changing these two lines as well.
        const double y = 60 + 70 * 4 * t * (1 - t) * 0.5 * 2 / 2;
        QPolygonF flag({QPointF(x - 22, y - 4), QPointF(x + 22, y - 4), QPointF(x, y + 70)});
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(strong(s * 2 + 1));
        p.drawPolygon(flag);
      }
      break;
    }
  }
}

// The original "Study Labels" pack: tags with short words.
void tagLabel(QPainter& p, int j, const Fonts& fonts) {
  // The words come from this table by position, not from the sticker's catalog name, so a renamed
  // sticker keeps its picture until this list changes.
  static const char* const words[] = {"NOTE", "TIP", "IDEA", "GOAL", "TEST", "READ"};
  QPainterPath tag;
  tag.moveTo(60, 60);
  tag.lineTo(220, 60);
  tag.quadTo(236, 60, 236, 76);
  tag.lineTo(236, 180);
  tag.quadTo(236, 196, 220, 196);
  tag.lineTo(60, 196);
  tag.lineTo(20, 128);
  tag.closeSubpath();
  paperSticker(p, tag, pastel(j * 2 + 5));
  p.setPen(QPen(Qt::white, 5));
  p.setBrush(QColor(255, 255, 255, 0));
  p.drawEllipse(QPointF(62, 128), 12, 12);
  fittedText(p, QRectF(84, 80, 140, 96), QString::fromLatin1(words[j % 6]), fonts.bold, 50, kInk);
}

// Creates the target folder if needed, then replaces any file already there. The result of mkpath
// is not tested by itself; a folder that could not be made shows up when the file fails to open.
// The format is named because a device, unlike a file name, has no suffix to derive it from.
bool writeImage(const QImage& image, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return image.save(&file, "PNG");
}

QImage canvas() {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so it must be cleared before painting or random data
  // would show around the artwork.
  image.fill(Qt::transparent);
  return image;
}

// Chooses the drawing function by pack id and passes the sticker's zero-based position. An unknown
// id gives a null image, which main reports as an error. Each call has its own image and painter,
// which is why the drawing functions may leave pens and brushes changed.
QImage drawOwn(const QString& packId, int position, const QString& name, const Fonts& fonts) {
  QImage image = canvas();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // New packs need a branch in this chain. The study label branch matches a prefix, so several
  // packs can share it, and it splits the position into colour and style: position 15 becomes
  // index 3 in style 1.
  if (packId == QLatin1String("original-0")) abstractShape(p, position);
  else if (packId == QLatin1String("original-1")) happyStar(p, position);
  else if (packId == QLatin1String("original-2")) studyItem(p, position);
  else if (packId == QLatin1String("original-3")) arrowSticker(p, position);
  else if (packId == QLatin1String("original-4")) tagLabel(p, position, fonts);
  else if (packId.startsWith(QLatin1String("original-library-study-labels")))
    textLabel(p, name, position % 12, position / 12, fonts);
  else if (packId == QLatin1String("original-library-month-labels")) monthLabel(p, name, position % 12, fonts);
  else if (packId == QLatin1String("original-library-pastel-washi")) washi(p, position);
  else if (packId == QLatin1String("original-library-planner-cards")) plannerCard(p, position);
  else if (packId == QLatin1String("original-library-pastel-paper-stickers")) pastelPaper(p, position);
  else if (packId == QLatin1String("original-library-flowers-&-wreaths")) flowerOrWreath(p, position);
  else if (packId == QLatin1String("original-library-seasonal-decorations")) seasonal(p, position);
  else return {};
  return image;
}

// The emoji set's icon, wrapped in an SVG element with the set's view box.
QImage drawEmoji(const QJsonObject& icon, int setWidth, int setHeight) {
  // An icon's own size wins over the set's size, which only serves as the default when the icon
  // names none.
  const int width = icon.value(QStringLiteral("width")).toInt(setWidth);
  const int height = icon.value(QStringLiteral("height")).toInt(setHeight);
  // arg() replaces all occurrences of the lowest marker, so one call fills both the size attribute
  // and the view box. The body goes in last because a later arg() would also replace any
  // marker-like text inside it.
  const QByteArray svg = QStringLiteral(
                             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">%3</svg>")
                             .arg(width)
                             .arg(height)
                             .arg(icon.value(QStringLiteral("body")).toString())
                             .toUtf8();
  QSvgRenderer renderer(svg);
  // Markup that cannot be parsed gives a null image, so main stops with an error instead of saving
  // an empty picture.
  if (!renderer.isValid()) return {};
  // Keeps an icon that is not square in proportion; without it the icon would be stretched to fill
  // the canvas.
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  QImage image = canvas();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p, QRectF(0, 0, kSize, kSize));
  return image;
}

const char* const kMitLicence =
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "of this software and associated documentation files (the \"Software\"), to deal\n"
    "in the Software without restriction, including without limitation the rights\n"
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
    "copies of the Software, and to permit persons to whom the Software is\n"
    "furnished to do so, subject to the following conditions:\n"
    "\n"
    "The above copyright notice and this permission notice shall be included in all\n"
    "copies or substantial portions of the Software.\n"
    "\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n"
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\n"
    "SOFTWARE.\n";

// A missing file, malformed JSON and a top level that is not an object all come back as an empty
// object. Callers therefore check for the values they need instead of a separate error.
QJsonObject readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns the exit code so that main can report and leave in one statement. Pictures written
// before the failure stay on disk.
int fail(const QString& message) {
  std::fprintf(stderr, "sticker_art: %s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before fonts are loaded or text is drawn. It also comes before the argument check
  // because Qt removes its own options from argc and argv here.
  QGuiApplication app(argc, argv);
  if (argc < 4) return fail(QStringLiteral("usage: sticker_art OUT_DIR FONT_REGULAR FONT_BOLD [EMOJI_PACKAGE_DIR]"));
  const QString out = QString::fromLocal8Bit(argv[1]);
  Fonts fonts;
  for (int k : {2, 3}) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[k]));
    // A font that fails to load has the id -1, for which the family list is empty, so the one
    // check below covers both a bad file and a font without families.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return fail(QStringLiteral("cannot load the font %1").arg(QString::fromLocal8Bit(argv[k])));
    (k == 2 ? fonts.regular : fonts.bold) = families.first();
  }

  QJsonObject icons;
  int setWidth = 32, setHeight = 32;
  QString emojiDir;
  if (argc > 4) {
    emojiDir = QString::fromLocal8Bit(argv[4]);
    const QJsonObject set = readJson(emojiDir + QStringLiteral("/icons.json"));
    icons = set.value(QStringLiteral("icons")).toObject();
    // A package folder that yields no icons is an error. An empty `icons` in the loop below can
    // therefore only mean that no folder was given.
    if (icons.isEmpty()) return fail(QStringLiteral("no icons in %1/icons.json").arg(emojiDir));
    setWidth = set.value(QStringLiteral("width")).toInt(32);
    setHeight = set.value(QStringLiteral("height")).toInt(32);
  }

  int written = 0;
  QString emojiFolder;
  for (const QuillaryStickerPack& pack : quillary_vexa::quillaryBuiltInStickerPacks()) {
    // Counts the stickers of one pack from 0, and drawOwn uses it to choose the picture. Each path
    // that goes on to the next sticker has to advance it.
    int position = 0;
    for (const QuillarySticker& sticker : pack.stickers()) {
      const QString path = out + QLatin1Char('/') + sticker.assetPath();
      QImage image;
      // The licence decides the source: stickers marked MIT come from the emoji set, and the
      // others are drawn here.
      if (sticker.license() == QLatin1String("MIT")) {
        if (icons.isEmpty()) {
          // A skipped emoji still takes up its position, so own stickers after it in the same pack
          // get the same picture with or without the emoji package.
          ++position;
          continue;
        }
        QString name = sticker.name().toLower();
        // The set's keys use this form, so a sticker named "Red Heart" is looked up as
        // "red-heart". A name without an icon ends the run, so the mismatch cannot go unnoticed.
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        const QJsonObject icon = icons.value(name).toObject();
        if (icon.isEmpty()) return fail(QStringLiteral("the emoji set has no icon \"%1\"").arg(name));
        image = drawEmoji(icon, setWidth, setHeight);
        // Holds the folder of the last emoji handled. The credits are written once, to this
        // folder, which relies on the emoji stickers sharing it.
        emojiFolder = QFileInfo(path).absolutePath();
      } else {
        image = drawOwn(pack.id(), position, sticker.name(), fonts);
      }
      if (image.isNull()) return fail(QStringLiteral("nothing drawn for %1").arg(sticker.id()));
      if (!writeImage(image, path)) return fail(QStringLiteral("cannot write %1").arg(path));
      ++written;
      ++position;
    }
  }

  // Stays empty when no emoji was drawn, and then no credits are needed.
  if (!emojiFolder.isEmpty()) {
    const QJsonObject info = readJson(emojiDir + QStringLiteral("/info.json"));
    const QJsonObject package = readJson(emojiDir + QStringLiteral("/package.json"));
    const QString author = info.value(QStringLiteral("author")).toObject().value(QStringLiteral("name")).toString();
    if (author.isEmpty()) return fail(QStringLiteral("the emoji set's info.json names no author"));
    // The fluent-*.png pattern is fixed text and is not derived from the asset paths, so it has to
    // be updated by hand if those file names change. Passing all three values to one arg() call
    // keeps a percent sign in one value from being taken for a marker.
    QString credits = QStringLiteral("The emoji stickers in this folder (the files named fluent-*.png) are drawn from\n"
                                     "the npm package %1 %2, licensed under the %3 licence:\n\n")
                          .arg(package.value(QStringLiteral("name")).toString(),
                               package.value(QStringLiteral("version")).toString(),
                               info.value(QStringLiteral("license")).toObject().value(QStringLiteral("title")).toString());
    credits += QStringLiteral("MIT License\n\nCopyright (c) %1\n\n").arg(author);
    credits += QString::fromLatin1(kMitLicence);
    QFile file(emojiFolder + QStringLiteral("/EMOJI-CREDITS.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(credits.toUtf8()) < 0)
      return fail(QStringLiteral("cannot write the credits file"));
  }
  // Counts only the pictures written in this run; skipped emoji and the credits file are not
  // included.
  std::printf("sticker_art: %d pictures\n", written);
  return 0;
}
