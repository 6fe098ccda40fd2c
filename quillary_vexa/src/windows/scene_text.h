#pragma once

#include "windows/paragraph_layout.h"
#include "windows/rich_text.h"
#include "windows/scene_image.h"
#include "windows/text_fonts.h"

#include "vexa/encodable_value.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace quillary_vexa {

// Whether `offset` lies in 0..length and not between the two halves of a surrogate pair.
bool windowsTextScalarBoundary(const QString& text, int offset);

struct WindowsChecklistTarget {
  int start = 0;   // paragraph start in the plain text
  int length = 0;  // paragraph text length
  bool checked = false;
  QRectF rect;     // box-local hit rectangle
};

// A range of the plain text as the editor holds it: base and extent, the caret at the extent.
struct WindowsTextSelection {
  int base = -1;
  int extent = -1;
  bool upstream = false;
};

// One laid-out paragraph of a box. Glyph indices of `paragraph` are text offsets plus
// `placeholderCount`.
struct WindowsTextParagraphLayout {
  std::unique_ptr<WindowsParagraph> paragraph;
  QPointF offset;  // box-local top-left of the paragraph's layout box
  int start = 0;
  int placeholderCount = 0;
  QString text;
  double firstRunSize = 0;
  bool rightToLeft = false;
  std::unique_ptr<WindowsParagraph> marker;
  QPointF markerAt;  // box-local top-left of the marker's layout box
  std::optional<WindowsChecklistTarget> checklist;
};

// A text box of a vector scene: its descriptor decoded, its rich text laid out once, and the
// geometry editing asks of it. Offsets are UTF-16 offsets of the plain text.
class WindowsSceneText {
 public:
  static constexpr int kMaxBoxes = 2000;

  // The boxes of the scene's "textBoxes" entry, in stacking order among the scene's decoded
  // `images`. Throws talvo::FormatException.
  static std::vector<std::unique_ptr<WindowsSceneText>> decode(
      const vexa::EncodableValue& scene, int pathCount,
      const std::vector<WindowsSceneImage>& images, QSizeF pageSize,
      WindowsResolvedFontsPtr fonts);

  ~WindowsSceneText();
  WindowsSceneText(const WindowsSceneText&) = delete;
  WindowsSceneText& operator=(const WindowsSceneText&) = delete;

  // Lays the box out; nothing when it is laid out already.
  void prepare();
  void dispose();
  // Moves the box behind paths and images collected before its batch.
  void shiftSlots(int paths, int images) {
    pathSlot_ += paths;
    imageSlot_ += images;
  }

  double width() const;
  double height() const;
  const QString& plainText() const { return plainText_; }
  const WindowsRichText& archive() const { return archive_; }
  const std::array<QPointF, 4>& corners() const { return corners_; }
  double opacity() const { return opacity_; }
  int pathSlot() const { return pathSlot_; }
  int imageSlot() const { return imageSlot_; }
  int64_t footprint() const { return footprint_; }
  const std::optional<QString>& id() const { return id_; }
  const std::vector<QString>& markers() const { return markers_; }
  bool prepared() const { return prepared_; }
  bool disposed() const { return disposed_; }
  const std::vector<WindowsTextParagraphLayout>& layouts() const { return layouts_; }

  // Draws nothing once disposed.
  void paint(QPainter& painter) const;
  void paintEditingChrome(QPainter& painter, const WindowsTextSelection& selection,
                          std::pair<int, int> composing) const;

  std::optional<QRectF> caretRect(WindowsTextPosition position) const;
  // Scrolls the text up just far enough that the caret at `position` shows inside the box
  // (a box being typed into shows where the typing goes, however long its text grows); back
  // to the top when the caret shows there. Lays the box out again when the scroll changes.
  void scrollToCaret(WindowsTextPosition position);
  double scrollTop() const { return scrollTop_; }
  std::vector<QRectF> selectionRects(int start, int end) const;
  std::optional<WindowsTextPosition> horizontalPosition(WindowsTextPosition position,
                                                        int direction) const;
  std::optional<WindowsTextPosition> positionAt(QPointF point) const;
  std::optional<WindowsChecklistTarget> checklistAt(QPointF point) const;
  std::vector<WindowsChecklistTarget> checklistTargets() const;

  QPointF localPoint(QPointF page) const;
  QPointF physicalPoint(QPointF local) const;

 private:
  WindowsSceneText(WindowsRichText archive, std::array<QPointF, 4> corners, double opacity,
                   int pathSlot, int imageSlot, int64_t footprint, std::optional<QString> id,
                   WindowsResolvedFontsPtr fonts, std::vector<QString> markers);

  // One descriptor; `previous` holds the slots of the box before it and moves on to its own.
  static std::unique_ptr<WindowsSceneText> decodeBox(const vexa::EncodableValue& entry,
                                                     std::pair<int, int>& previous, int pathCount,
                                                     const std::vector<WindowsSceneImage>& images,
                                                     QSizeF page,
                                                     const WindowsResolvedFontsPtr& fonts);
  void requireLayout() const;
  // The caret in box coordinates, not yet clipped to the box.
  std::optional<QRectF> unclippedCaret(WindowsTextPosition position) const;
  QTransform transform() const;
  QRectF bounds() const;
  QString fontFamily(const WindowsTextRun& run) const;
  std::optional<double> lineHeight(const WindowsTextParagraph& paragraph,
                                   const WindowsTextRun& run);
  double unresolvedNaturalHeight(const WindowsTextRun& run);
  // Without a paragraph: the marker's style (no decorations, the toolkit's line height).
  WindowsRunStyle runStyle(const WindowsTextParagraph* paragraph, const WindowsTextRun& run);
  std::unique_ptr<WindowsParagraph> buildMarker(const WindowsTextParagraph& paragraph,
                                                const QString& label);
  void layOut();
  void release();
  const WindowsTextParagraphLayout* layoutContaining(int offset) const;

  QString plainText_;
  WindowsRichText archive_;
  std::array<QPointF, 4> corners_;
  double opacity_;
  int pathSlot_;
  int imageSlot_;
  int64_t footprint_;
  std::optional<QString> id_;
  WindowsResolvedFontsPtr fonts_;
  std::map<std::pair<WindowsFaceKey, double>, double> naturalHeights_;
  std::vector<QString> markers_;
  double scrollTop_ = 0;         // box units the laid-out text is moved up by
  bool everyParagraph_ = false;  // lays out past the box's bottom too
  bool prepared_ = false;
  std::vector<WindowsTextParagraphLayout> layouts_;
  bool disposed_ = false;
};

}  // namespace quillary_vexa
