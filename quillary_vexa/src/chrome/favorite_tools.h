#pragma once

#include "chrome/editor_chrome.h"
#include "model/tool_types.h"
#include "utils/listener_list.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quillary_vexa {

class QuillaryToolPreferences;
class QuillaryUxPreferences;

// "2.0": a width with at least one fractional digit.
QString quillaryFavoriteWidthText(double width);
// The pair of the active tool and its current style.
QuillaryToolFavorite quillaryCurrentFavorite(const QuillaryToolPreferences& preferences);
// Pen, marker, tape, eraser and shapes.
bool quillaryCanSaveFavorite(QuillaryTool tool);

// The favourites above the dock: a tap recalls one, a long press opens the sheet.
class QuillaryFavoriteTools : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryToolPreferences* preferences = nullptr;  // both must outlive the bar
    QuillaryUxPreferences* ux = nullptr;
    std::function<void(QuillaryToolFavorite)> onRecall{};
    std::function<void()> onManage{};
    bool enabled = true;
    std::optional<QList<QuillaryTool>> tools{};
    QuillaryChromeConfiguration configuration{};
  };

  static constexpr int kLongPressMs = 500;

  explicit QuillaryFavoriteTools(Inputs inputs, QWidget* parent = nullptr);
  // The stored favourites the bar shows, in order.
  std::vector<QuillaryToolFavorite> shown() const;

 private:
  QWidget* tile(const QuillaryToolFavorite& favorite, int number, bool active, QWidget* parent);

  Inputs inputs_;
};

// The favourites sheet: save the current tool, retry a failed write, reorder and remove.
// Rebuilt whenever the UX preferences notify.
class QuillaryFavoriteToolsManager : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryToolPreferences* preferences = nullptr;  // both must outlive the sheet
    QuillaryUxPreferences* ux = nullptr;
    QuillaryChromeConfiguration configuration{};
    std::function<void()> onClose{};
  };

  explicit QuillaryFavoriteToolsManager(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryFavoriteToolsManager() override;
  // Whether "Save current tool" is offered now.
  bool canSave() const;

 protected:
  // Built before it was placed, it may have read another locale; the view's holds.
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  QWidget* body_ = nullptr;
  talvo::Subscription listener_;
};

}  // namespace quillary_vexa
