#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class TalvoButton;

// What a list or page shows when it has nothing: an illustration (or an icon in a tinted box),
// a title, a message and an action. Inside a scrolling parent the height is unbounded and the
// illustration takes `illustrationHeight`; in a bounded box it shrinks with the box (never
// below 48) and the content keeps at least the box's height less 48, centred.
class TalvoEmptyState : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString illustrationAsset;  // empty: none
    QString message;            // empty: none
    QString actionLabel;        // empty: none
    const vexa::ui::IconEntry* icon = nullptr;
    QString title;
    std::function<void()> onAction;
    qreal illustrationHeight = 240;
  };

  struct Metrics {
    qreal illustrationHeight;
    qreal minContentHeight;
  };
  // The sizes for an available height H (none: unbounded).
  static Metrics metricsFor(std::optional<qreal> availableHeight, qreal illustrationHeight);

  explicit TalvoEmptyState(Fields fields, QWidget* parent = nullptr);

  TalvoButton* actionButton() const { return action_; }
  // The illustration picture, or null when the icon shows instead.
  QWidget* illustration() const { return illustration_; }
  QWidget* iconBox() const { return iconBox_; }
  // The sizes in use now.
  Metrics currentMetrics() const;
  bool isUnbounded() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyMetrics();

  Fields fields_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* column_ = nullptr;
  QWidget* illustration_ = nullptr;
  QWidget* iconBox_ = nullptr;
  TalvoButton* action_ = nullptr;
};

// A failed load: the error icon, the title and message, and a retry button only when both
// `retryLabel` and `onRetry` are given.
class TalvoErrorState : public TalvoEmptyState {
  Q_OBJECT

 public:
  struct Fields {
    QString message;
    QString title;
    QString retryLabel;
    std::function<void()> onRetry;
    qreal illustrationHeight = 240;
  };

  explicit TalvoErrorState(Fields fields, QWidget* parent = nullptr);

  static TalvoEmptyState::Fields emptyStateFields(const Fields& fields);
};

}  // namespace talvo
