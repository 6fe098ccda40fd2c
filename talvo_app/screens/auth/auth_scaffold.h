#pragma once

#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace talvo {

class TalvoButton;
class TalvoIconButton;
class TalvoFadeRise;

// The frame of the sign-in pages: a centred form column with an optional back button and an
// optional main button; from 1024 pixels wide the product's companion panel stands beside it.
class AuthScaffold : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideFrom = 1024;
  static constexpr int kFormColumn = 560;
  static constexpr int kContentWidth = 460;
  static constexpr int kCompactBelow = 460;

  struct Fields {
    QWidget* body = nullptr;               // taken over
    TalvoButton* mainButton = nullptr;     // taken over; null: none
    bool showBack = false;
    std::function<void()> onBack;          // none: pop the page when the navigator can
  };
  explicit AuthScaffold(Fields fields, QWidget* parent = nullptr);
  // A scaffold that fills `page` edge to edge.
  static AuthScaffold* fill(QWidget* page, Fields fields);

  // Shows or hides the back button in place (the profile steps switch it).
  void setBack(bool show, std::function<void()> onBack = {});

  bool isWide() const { return wide_; }
  bool isCompact() const { return compact_; }
  // The companion panel (hidden below the breakpoint) and the form column.
  QWidget* companion() const { return companionPanel_; }
  QWidget* formColumn() const { return form_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The back button while shown, else null; the empty 44 x 44 place while it is not.
  TalvoIconButton* backButton() const { return fields_.showBack ? back_ : nullptr; }
  QWidget* backSpace() const { return fields_.showBack ? nullptr : backSpace_; }
  TalvoButton* mainButton() const { return fields_.mainButton; }
  // Whether the main button sits inside the scrolled content (compact) or is pinned below.
  bool mainButtonScrolls() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void relayout();
  void goBack();

  Fields fields_;
  bool wide_ = false;
  bool compact_ = false;
  bool placed_ = false;
  QWidget* companionPanel_ = nullptr;
  QWidget* form_ = nullptr;
  QVBoxLayout* formLayout_ = nullptr;
  TalvoIconButton* back_ = nullptr;
  QWidget* backSpace_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* contentColumn_ = nullptr;
  QWidget* pinned_ = nullptr;
  QVBoxLayout* pinnedColumn_ = nullptr;
  QWidget* gap_ = nullptr;
};

}  // namespace talvo
