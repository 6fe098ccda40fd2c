#pragma once

#include "model/icons.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

namespace vexa {
class AssetBundle;
}

namespace quillary_vexa {

// One chrome symbol drawn from the reader package's SVG file, `size` by `size`, tinted with the
// colour (the palette's on-surface text colour when none is given). The back symbol is mirrored
// in right-to-left layouts.
class QuillarySymbolIcon : public QWidget {
  Q_OBJECT

 public:
  explicit QuillarySymbolIcon(QuillaryIconSymbol symbol, std::optional<QColor> color = {},
                              double size = 24, QWidget* parent = nullptr);

  // Where every symbol icon reads its files ("packages/quillary_vexa/" + assetPath): app's
  // asset bundle, set once at start; null draws the missing-icon box.
  static void setAssets(const vexa::AssetBundle* bundle);

  QuillaryIconSymbol symbol() const { return symbol_; }
  const std::optional<QColor>& color() const { return color_; }
  double iconSize() const { return size_; }
  bool isMirrored() const;
  // The tinted drawing at the widget's direction and pixel ratio; null when the file is missing.
  QImage image() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QuillaryIconSymbol symbol_;
  std::optional<QColor> color_;
  double size_;
};

}  // namespace quillary_vexa
