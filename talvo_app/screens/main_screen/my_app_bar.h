#pragma once

#include "design_system/talvo_tap_area.h"
#include "utils/listener_list.h"

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace talvo {

// An icon button of the shell's bars: the icon, an optional count badge and a tooltip.
class ShellIconButton : public TalvoTapArea {
  Q_OBJECT

 public:
  ShellIconButton(char32_t icon, int iconSize, const QString& tooltip, std::function<void()> onTap,
                  QWidget* parent = nullptr);
  void setBadge(int count);
  // The badge's text; empty while hidden.
  QString badgeText() const { return badge_ > 0 ? QString::number(badge_) : QString(); }
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char32_t icon_;
  int iconSize_;
  int badge_ = 0;
};

// The bar above the shell's pages: the logo, then redeem (while a module or subject is open),
// cart, inbox and the student's avatar.
class MyAppBar : public QWidget {
  Q_OBJECT

 public:
  explicit MyAppBar(QWidget* parent = nullptr);
  ~MyAppBar() override;

  // Null while nothing is open.
  QWidget* redeemButton() const { return redeem_; }
  ShellIconButton* cartButton() const { return cart_; }
  ShellIconButton* inboxButton() const { return inbox_; }
  QWidget* profileButton() const { return profile_; }

  static void onPressCodeBtn();
  static void onPressNotification();
  static void _select(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildRedeem();
  void rebuildCart();
  void rebuildProfile();

  QHBoxLayout* row_ = nullptr;
  QWidget* redeemSlot_ = nullptr;
  QWidget* redeem_ = nullptr;
  ShellIconButton* cart_ = nullptr;
  ShellIconButton* inbox_ = nullptr;
  QWidget* profileSlot_ = nullptr;
  QWidget* profile_ = nullptr;
  Subscription appbar_, cartSub_, user_;
};

}  // namespace talvo
