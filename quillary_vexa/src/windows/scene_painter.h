#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <map>

class QPainter;

namespace quillary_vexa {

class WindowsScene;
class WindowsSceneText;
struct WindowsSceneImage;

// Decoded annotation image pixels by image key.
using WindowsImagePixels = std::map<QString, QImage>;

// Draws one page: a white sheet, the engine's raster and the page's scene with its images and
// text boxes, mapped onto the target rectangle with the page's quarter turns. Built for one
// paint; everything it is given must outlive the call.
class WindowsPagePainter {
 public:
  WindowsPagePainter(const WindowsSceneText* editedText, const WindowsScene* scene,
                     const QImage* raster, const WindowsImagePixels* pixels)
      : editedText_(editedText), scene_(scene), raster_(raster), pixels_(pixels) {}

  // The whole page into (0, 0, size).
  void paint(QPainter& painter, QSizeF size) const;
  // The scene alone, over a page already painted. Throws talvo::StateError for missing pixels;
  // a disposed text box draws nothing.
  void paintAnnotations(QPainter& painter, QSizeF size) const;
  // The scene's paths from `first` on, over a page that already shows the scene's earlier
  // paths and nothing else of it (a scene without images or text boxes).
  void paintPathsFrom(QPainter& painter, QSizeF size, std::size_t first) const;

 private:
  void paintScene(QPainter& painter, QSizeF size) const;
  // Into the scene's own units and turns over (0, 0, size).
  void mapToScene(QPainter& painter, QSizeF size) const;
  void paintImage(QPainter& painter, const WindowsSceneImage& image) const;
  void paintText(QPainter& painter, const WindowsSceneText& text) const;

  const WindowsSceneText* editedText_;
  const WindowsScene* scene_;
  const QImage* raster_;
  const WindowsImagePixels* pixels_;
};

}  // namespace quillary_vexa
