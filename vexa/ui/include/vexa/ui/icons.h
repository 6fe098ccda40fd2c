#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <span>

namespace vexa {
class AssetBundle;
}

namespace vexa::ui {

// One icon of the app's set: the code point the screens name it by (0 for the few that the
// screens name only by their role, such as "back"), a role name, the SVG file of the icon set,
// and whether it points along the reading direction (mirrored in right-to-left layouts).
struct IconEntry {
  char32_t codePoint;
  const char* name;
  const char* file;
  bool mirrorInRtl;
};

// The one table of icons.
std::span<const IconEntry> iconTable();
const IconEntry* findIcon(char32_t codePoint);
const IconEntry* findIcon(QStringView name);

// Draws icons from their SVG, read by asset key (`keyPrefix` + file) through an asset bundle,
// tinted to one colour. The code points fall in a CJK block, so a system font would draw
// ideographs for them: they are never drawn as text.
class IconRegistry {
 public:
  explicit IconRegistry(const AssetBundle* bundle, QString keyPrefix = QStringLiteral("icons/"));

  // The registry IconView uses; null until the app sets one (from the engine's assets).
  static IconRegistry* instance();
  static void setInstance(IconRegistry* registry);

  // The SVG bytes of an entry; empty when the bundle lacks the file.
  QByteArray svg(const IconEntry& entry) const;
  // The icon at `logicalSize` x `logicalSize` in `color`, mirrored when the entry says so and
  // the direction is right to left. A null image when the SVG is missing or unreadable.
  QImage render(const IconEntry& entry, int logicalSize, const QColor& color,
                Qt::LayoutDirection direction = Qt::LeftToRight,
                qreal devicePixelRatio = 1.0) const;

 private:
  const AssetBundle* bundle_;
  QString keyPrefix_;
  mutable QHash<QString, QByteArray> cache_;
};

// An icon widget by code point or role name. A code point missing from the table draws a
// crossed box and warns, so a gap shows instead of a blank.
class IconView : public QWidget {
  Q_OBJECT

 public:
  IconView(char32_t codePoint, int size, const QColor& color, QWidget* parent = nullptr);
  IconView(QStringView name, int size, const QColor& color, QWidget* parent = nullptr);

  const IconEntry* entry() const { return entry_; }
  void setIcon(char32_t codePoint);
  void setColor(const QColor& color);
  void setIconSize(int size);
  bool isMirrored() const;
  void setRegistry(const IconRegistry* registry);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  const IconRegistry* registry() const;

  const IconEntry* entry_ = nullptr;
  char32_t requested_ = 0;
  int size_;
  QColor color_;
  const IconRegistry* registry_ = nullptr;
};

}  // namespace vexa::ui
