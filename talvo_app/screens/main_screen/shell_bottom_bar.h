#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace talvo {

// The shell's bottom bar: the four destinations with badges and the highlighted one
// ("mobile-nav"), or on the cart page the plain utility row ("cart-utility-nav") that
// highlights nothing and shows no badges.
class ShellBottomBar : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { navigation, cartUtility };

  ShellBottomBar(Kind kind, std::array<int, 4> badges, std::optional<int> selected,
                 std::function<void(int destination)> onSelected, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  std::optional<int> selected() const { return selected_; }
  QString badgeText(int destination) const;
  QRect destinationRect(int destination) const;
  QString label(int destination) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Kind kind_;
  std::array<int, 4> badges_;
  std::optional<int> selected_;
  std::function<void(int)> onSelected_;
};

// The four destinations' label keys and icon code points.
QString shellDestinationLabelKey(int destination);
char32_t shellDestinationIcon(int destination);

}  // namespace talvo
