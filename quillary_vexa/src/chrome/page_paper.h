#pragma once

#include "chrome/editor_chrome.h"
#include "model/page_paper.h"
#include "utils/listener_list.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QVBoxLayout;

namespace quillary_vexa {

class QuillaryUxPreferences;

// Draws a page paper in paper points stretched over the area it is given: the background, then
// rows (and for grid columns) from the top-left margin corner, clipped to the margins. A paper
// without its own size is drawn at `pageSize`. No image is cached.
class QuillaryPagePaperPainter {
 public:
  QuillaryPagePaperPainter(QuillaryPagePaper paper, QuillaryPaperSize pageSize)
      : paper_(std::move(paper)), pageSize_(pageSize) {}

  void paint(QPainter& painter, QSizeF area) const;
  // Another paper, or a page size with another width or height.
  bool shouldRepaint(const QuillaryPagePaperPainter& old) const;

  const QuillaryPagePaper& paper() const { return paper_; }
  QuillaryPaperSize logicalSize() const { return paper_.size.value_or(pageSize_); }
  // The spacing, or the longer side / 256 when that is larger: at most 257 rows on any page.
  double step() const;

 private:
  QuillaryPagePaper paper_;
  QuillaryPaperSize pageSize_;
};

// A box painted by a page paper painter; repaints only when the painter asks for it.
class QuillaryPagePaperView : public QWidget {
  Q_OBJECT

 public:
  explicit QuillaryPagePaperView(QuillaryPagePaperPainter painter, QWidget* parent = nullptr);
  void setPainter(QuillaryPagePaperPainter painter);
  const QuillaryPagePaperPainter& painter() const { return painter_; }
  // A 1-pixel edge drawn over the paper, so white paper shows on a white surface.
  void setOutline(QColor outline);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QuillaryPagePaperPainter painter_;
  QColor outline_;
};

// The "Add page" sheet: the student designs a paper from the kinds, colours, a named size and
// orientation and the spacing, margin and width sliders, or takes a favourite or recent one.
// It never validates; the paper is checked when it is sent.
class QuillaryPagePaperPicker : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryChromeConfiguration configuration{};
    QuillaryPaperSize pageSize{595.28, 841.89};  // the page the new one follows
    QuillaryUxPreferences* uxPreferences = nullptr;  // must outlive the sheet
    std::function<void(QuillaryPagePaper)> onSelected{};
    std::function<void()> onCancel{};
    QuillaryTransientWrapper trackTransient{};  // wraps the colour sheet's content
  };

  static constexpr const char* kSameSize = "Same size";
  static constexpr const char* kPortrait = "Portrait";
  static constexpr const char* kLandscape = "Landscape";

  explicit QuillaryPagePaperPicker(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryPagePaperPicker() override;

  // The paper the sheet describes now.
  QuillaryPagePaper _paper() const;
  // Takes over a favourite or recent paper.
  void _restore(const QuillaryPagePaper& paper);
  void _setKind(QuillaryPaperKind kind);
  void _setSizeName(const QString& name);
  void _setOrientation(const QString& orientation);

  const QString& sizeName() const { return sizeName_; }
  const QString& orientation() const { return orientation_; }
  const std::optional<QuillaryPaperSize>& exactSize() const { return exactSize_; }

 protected:
  // Built before it was placed, it may have read another locale; the view's holds.
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QWidget* strip(const std::vector<QuillaryPagePaper>& papers, const QString& key, QWidget* parent);
  QWidget* kindRow(QWidget* parent);
  QWidget* colorButtons(QWidget* parent);
  QWidget* sizeChoice(QWidget* parent);
  QWidget* slider(const QString& label, const QString& key, double minimum, double maximum, double value,
                  std::function<void(double)> onChanged, QWidget* parent);

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QuillaryPagePaperView> preview_;
  talvo::Subscription listener_;

  QuillaryPaperKind kind_ = QuillaryPaperKind::ruled;
  quint32 background_ = 0xFFFFFFFF;
  quint32 line_ = 0xFFBFCDE5;
  double spacing_ = 24;
  double margin_ = 24;
  double lineWidth_ = 0.5;
  std::optional<QuillaryPaperSize> exactSize_;
  QString sizeName_ = QString::fromLatin1(kSameSize);
  QString orientation_ = QString::fromLatin1(kPortrait);
};

// "Plain", "Lined", "Grid" or "Dots": the English key of a paper kind's name.
QString quillaryPaperKindKey(QuillaryPaperKind kind);

}  // namespace quillary_vexa
