#pragma once

// The bar that follows a selection of printed PDF text (copy, highlight, search the phrase,
// comment on it, done), where it is placed, and the dialog that writes a comment on the
// selected text.

#include "chrome/editor_chrome.h"
#include "controller/pdf_text_selection.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vexa::ui {
class TextArea;
}

namespace quillary_vexa {

// Where the selection bar goes in an area of W by H: above the selection rectangle, below it
// when there is no room above, at the bottom without a rectangle; never above `top` nor into
// the reserved `bottom`, at most 560 and W - 24 wide, `margin` from the sides when there is room.
struct QuillarySourceSelectionLayout {
  static constexpr double kMaxWidth = 560;
  static constexpr double kGap = 8;
  static constexpr double kMinHeight = 44;

  std::optional<QRectF> rect;
  double top = 0;
  double bottom = 0;
  double margin = 12;

  double topFor(double height) const;
  double bottomFor(double height) const;
  // The largest bar the area allows (its smallest is 0 by 0).
  QSizeF maxSize(QSizeF area) const;
  QPointF position(QSizeF area, QSizeF bar) const;
  bool needsRelayout(const QuillarySourceSelectionLayout& previous) const;
};

struct QuillaryTextSelectionCallbacks {
  std::function<void(QuillaryTextSelectionAction, const QString& token)> onAction{};
  std::function<void()> onDone{};
  std::function<void(const QString& token)> onSearch{};
  std::function<void(const QString& token)> onComment{};
};

// The status of the selection and its four actions; it keeps nothing and is rebuilt from the
// engine's selection state.
class QuillaryTextSelectionBar : public QWidget {
  Q_OBJECT

 public:
  QuillaryTextSelectionBar(QuillaryTextSelectionState state, QuillaryTextSelectionCallbacks callbacks,
                           bool enabled, QuillaryChromeConfiguration configuration, QWidget* parent = nullptr);

  // The status line for the state, in the configuration's locale.
  static QString statusText(const QuillaryTextSelectionState& state, const QuillaryChromeConfiguration& configuration,
                            bool touchPlatform);
  // Lays the items out in rows no wider than `maxWidth`.
  void arrange(int maxWidth);

 private:
  QVBoxLayout* column_;
  std::vector<QWidget*> items_;
};

// The bar over the page area, placed by QuillarySourceSelectionLayout.
class QuillaryTextSelectionOverlay : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryTextSelectionState state{};
    QuillaryTextSelectionCallbacks callbacks{};
    bool enabled = true;
    QuillaryChromeConfiguration configuration{};
    double top = 0;
    double bottom = 0;
  };

  explicit QuillaryTextSelectionOverlay(Inputs inputs, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  QuillaryTextSelectionBar* bar() const { return bar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  Inputs inputs_;
  QuillaryTextSelectionBar* bar_ = nullptr;
  std::optional<QuillarySourceSelectionLayout> laidOut_;
  QSize laidOutIn_;
};

// "Add comment" on the selected text: a draft of at most 4096 characters that a failed save
// keeps. The dialog answers the saved text, or nothing when cancelled.
class QuillarySourceCommentDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr qsizetype kMaxComment = 4096;

  struct Inputs {
    QuillaryChromeConfiguration configuration{};
    std::function<QCoro::Task<void>()> onFocus{};
    std::function<QCoro::Task<void>(QString text)> onSave{};
  };

  explicit QuillarySourceCommentDialog(Inputs inputs, QWidget* parent = nullptr);
  ~QuillarySourceCommentDialog() override;

  // Shows the dialog on the root navigator of `context`, the content wrapped by `wrap` when
  // given, and answers as the dialog does.
  static QCoro::Task<std::optional<QString>> show(QWidget* context, Inputs inputs,
                                                  std::function<QWidget*(QWidget*)> wrap = {});

  bool _validDraft() const;
  QCoro::Task<void> _save();
  bool saving() const { return _saving; }
  vexa::ui::TextArea* field() const { return field_; }
  QString errorText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> _handoff();
  void _refresh();

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  talvo::Mounted mounted_;
  vexa::ui::TextArea* field_;
  QLabel* counter_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* save_;
  int64_t _focusGeneration = 0;
  bool _focusFailed = false;
  bool _saving = false;
  bool _saveFailed = false;
};

}  // namespace quillary_vexa
