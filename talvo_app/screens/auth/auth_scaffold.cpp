/*
 * Puts a form column and a companion panel side by side and keeps both fitted to the window. The
 * constructor creates all the widgets once; relayout() then only shows, hides, resizes or moves
 * them, judging by width, height and text scale. It runs at the end of construction and again on
 * resize, on show and when the text scale changes. wide_, compact_ and placed_ hold the last
 * arrangement, so a call that changes nothing returns early. The main button lives in one of two
 * layouts, the pinned strip or the scrolled column, and that placement is itself the record of
 * where it is.
 */
#include "screens/auth/auth_scaffold.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_fade_rise.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_text.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/talvo_auth_logo.h"
#include "theme/talvo_colors.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/icons.h>
#include <vexa/ui/navigator.h>
#include <vexa/ui/toasts.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {
namespace {

// The panel beside the form on wide windows: the logo, what the product is for and three
// feature lines.
class TalvoAuthCompanion final : public QWidget {
 public:
  // Styles and colours are looked up through the context widget, because this panel has no parent
  // yet while it is being built. They are read once here.
  explicit TalvoAuthCompanion(const QWidget* context) {
    setObjectName(QStringLiteral("auth-companion"));
    // An upper limit only. In a window 1024 wide the form takes 560 and the panel's margins 96, so
    // at most 368 is left and the texts wrap earlier.
    setMaximumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TalvoAuthLogo(164, this), 0, Qt::AlignLeading);
    column->addSpacing(28);
    column->addWidget(new TalvoText(authText(QStringLiteral("auth_companion_title")),
                                    authTitleStyle(context), this));
    column->addSpacing(10);
    column->addWidget(new TalvoText(authText(QStringLiteral("auth_companion_subtitle")),
                                    authBodyStyle(context), this));
    column->addSpacing(28);
    const QColor brand = talvoBrandText(context);
    const QColor ink = talvoByBrightness(context, TalvoColors::ink, TalvoColors::brandDarkText);
    // Pairs of icon name and text key; their order here is the order of the rows on screen.
    const std::pair<const char*, const char*> features[] = {
        {"book", "auth_feature_books"},
        {"notebooks", "auth_feature_notes"},
        {"practice", "auth_feature_practice"}};
    for (const auto& [icon, key] : features) {
      auto* row = new QWidget(this);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(14);
      // Aligned to the top so the icon stays beside the first line when the feature text wraps.
      line->addWidget(new vexa::ui::IconView(QString::fromLatin1(icon), 24, brand, row), 0,
                      Qt::AlignTop);
      line->addWidget(new TalvoText(authText(QString::fromLatin1(key)), talvoStyle(16, 500, ink),
                                    row),
                      1);
      column->addWidget(row);
      column->addSpacing(16);
    }
  }
};

// The companion's side: the page colour, the panel centred and scrollable.
class CompanionPanel final : public QWidget {
 public:
  explicit CompanionPanel(const QWidget* context) {
    setObjectName(QStringLiteral("auth-companion-panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(48, 48, 48, 48);
    // This stretch and its twin at the end share the spare height equally, which centres the
    // companion vertically; when the content is taller than the view they shrink to nothing.
    column->addStretch();
    // Centred by a row, not by an alignment: the column then asks for the companion's height at
    // the width it gets, where the subtitle takes its second line.
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(new TalvoAuthCompanion(context));
    centred->addStretch();
    column->addLayout(centred);
    column->addStretch();
    authTransparentScroll(scroll, content);
    layout->addWidget(scroll);
  }

 protected:
  // The brightness is looked up at each paint, so the background follows a theme change with the
  // next repaint.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), talvoByBrightness(this, TalvoColors::page, TalvoColors::pageDark));
  }
};

// Only the exact language code "ar" gets the Arabic word; other codes get the English one.
QString backTooltip(const QWidget* context) {
  return vexa::ui::Environment::of(context).languageCode() == QLatin1String("ar")
             ? QString::fromUtf8("رجوع")
             : QStringLiteral("Back");
}

}  // namespace

// Installs a layout on the page, so the page must not have one yet: Qt refuses a second. The page
// becomes the scaffold's parent and deletes it.
AuthScaffold* AuthScaffold::fill(QWidget* page, Fields fields) {
  auto* scaffold = new AuthScaffold(std::move(fields), page);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold);
  return scaffold;
}

AuthScaffold::AuthScaffold(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  // The parent is preferred for lookups; the scaffold itself serves only when it is created
  // without one.
  const QWidget* context = parent ? parent : this;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  companionPanel_ = new CompanionPanel(context);
  // Hidden before it joins the row, so a narrow window starts without it. Both columns have
  // stretch 1, but in wide mode the form's fixed width wins: at 1280 the form takes 560 and the
  // panel the remaining 720.
  companionPanel_->hide();
  row->addWidget(companionPanel_, 1);

  form_ = new QWidget(this);
  form_->setObjectName(QStringLiteral("auth-form"));
  formLayout_ = new QVBoxLayout(form_);
  formLayout_->setContentsMargins(24, 0, 24, 0);
  formLayout_->setSpacing(0);
  row->addWidget(form_, 1);

  // The top bar keeps its 44 x 44 place with or without the back button, so nothing jumps.
  auto* top = new QWidget(form_);
  // 44 for the button and 16 for the margin above it, 60 in all.
  top->setFixedHeight(44 + 16);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 16, 0, 0);
  back_ = new TalvoIconButton({vexa::ui::findIcon(u"back"), [this] { goBack(); },
                               TalvoIconButtonVariant::soft, false, 44, backTooltip(context)},
                              top);
  back_->setObjectName(QStringLiteral("auth-back"));
  topLayout->addWidget(back_, 0, Qt::AlignLeading | Qt::AlignVCenter);
  backSpace_ = new QWidget(top);
  backSpace_->setObjectName(QStringLiteral("auth-back-space"));
  backSpace_->setFixedSize(44, 44);
  topLayout->addWidget(backSpace_, 0, Qt::AlignLeading | Qt::AlignVCenter);
  // Exactly one of the button and its placeholder is visible; setBack() keeps the pair in step.
  back_->setVisible(fields_.showBack);
  backSpace_->setVisible(!fields_.showBack);
  topLayout->addStretch();
  formLayout_->addWidget(top);

  scroll_ = new QScrollArea(form_);
  scroll_->setObjectName(QStringLiteral("auth-scroll"));
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("auth-content"));
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 24, 0, 24);
  // Together with the stretch after the column this centres a short form; a long one uses up both
  // and scrolls.
  outer->addStretch();
  auto* column = new QWidget;
  contentColumn_ = new QVBoxLayout(column);
  contentColumn_->setContentsMargins(0, 0, 0, 0);
  contentColumn_->setSpacing(0);
  // Without a body an empty widget stands in, so the fade wrapper still has a child to hold.
  QWidget* body = fields_.body ? fields_.body : new QWidget;
  contentColumn_->addWidget(new TalvoFadeRise(body, TalvoFadeRise::Fields{}));
  // Space above the main button while it scrolls with the content. Its parent is the scrolled
  // column's widget, which relayout() uses as the button's new parent.
  gap_ = new QWidget(column);
  gap_->setFixedHeight(28);
  gap_->hide();
  contentColumn_->addWidget(gap_);
  outer->addWidget(new TalvoPageWidth(column, kContentWidth));
  outer->addStretch();
  authTransparentScroll(scroll_, content);
  formLayout_->addWidget(scroll_, 1);

  pinned_ = new QWidget(form_);
  pinned_->setObjectName(QStringLiteral("auth-pinned"));
  auto* pinnedRow = new QWidget;
  pinnedColumn_ = new QVBoxLayout(pinnedRow);
  pinnedColumn_->setContentsMargins(0, 0, 0, 0);
  auto* pinnedLayout = new QVBoxLayout(pinned_);
  pinnedLayout->setContentsMargins(0, 12, 0, 24);
  pinnedLayout->addWidget(new TalvoPageWidth(pinnedRow, kContentWidth));
  formLayout_->addWidget(pinned_);
  pinned_->hide();
  // The button starts out pinned, and relayout() moves it if the window is compact. Without a
  // button the strip stays hidden, since relayout() leaves it alone then.
  if (fields_.mainButton) {
    fields_.mainButton->setParent(pinnedRow);
    pinnedColumn_->addWidget(fields_.mainButton);
  }

  auto& environment = vexa::ui::Environment::of(context);
  // Passing this as the receiver ends the connection when the scaffold is destroyed, so the lambda
  // can't run on a dead object.
  connect(&environment, &vexa::ui::Environment::textScaleFactorChanged, this,
          [this] { relayout(); });
  relayout();
}

// Replaces the callback as well: leaving onBack out drops the earlier one, and goBack() then pops
// the page through the navigator.
void AuthScaffold::setBack(bool show, std::function<void()> onBack) {
  fields_.showBack = show;
  fields_.onBack = std::move(onBack);
  back_->setVisible(show);
  backSpace_->setVisible(!show);
}

// Asks the layout instead of a flag: indexOf() gives -1 while the button is pinned.
bool AuthScaffold::mainButtonScrolls() const {
  return fields_.mainButton && contentColumn_->indexOf(fields_.mainButton) >= 0;
}

void AuthScaffold::relayout() {
  const bool wide = width() >= kWideFrom;
  const qreal scale = vexa::ui::Environment::of(this).textScaleFactor();
  // Compact means too little height for a pinned button: 459 is compact and 460 is not, unless the
  // text scale is above 1.6. A scale of exactly 1.6 does not count.
  const bool compact = height() < kCompactBelow || scale > 1.6;
  // placed_ lets the first call through even when both answers equal the initial false values;
  // without it a narrow, tall window would never get its button strip shown.
  if (placed_ && wide == wide_ && compact == compact_) return;
  placed_ = true;
  wide_ = wide;
  compact_ = compact;
  companionPanel_->setVisible(wide_);
  if (wide_) {
    // Less the two margins of 44 this leaves 472, enough for the content width of 460.
    form_->setFixedWidth(kFormColumn);
    formLayout_->setContentsMargins(44, 0, 44, 0);
  } else {
    // setFixedWidth() set both the minimum and the maximum, so both must be released or the form
    // would stay 560 wide.
    form_->setMinimumWidth(0);
    form_->setMaximumWidth(QWIDGETSIZE_MAX);
    formLayout_->setContentsMargins(24, 0, 24, 0);
  }
  if (TalvoButton* button = fields_.mainButton) {
    if (compact_) {
      if (!mainButtonScrolls()) {
        // Taken out of the old layout before the parent changes. Appending to the column puts the
        // button below gap_, and show() is needed because setParent() hides a widget.
        pinnedColumn_->removeWidget(button);
        button->setParent(gap_->parentWidget());
        contentColumn_->addWidget(button);
        button->show();
      }
    } else if (mainButtonScrolls()) {
      // The same move in reverse, made only if the button is in the scrolled column.
      contentColumn_->removeWidget(button);
      button->setParent(pinnedColumn_->parentWidget());
      pinnedColumn_->addWidget(button);
      button->show();
    }
    gap_->setVisible(compact_);
    pinned_->setVisible(!compact_);
  }
}

void AuthScaffold::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void AuthScaffold::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Catches size or scale values that differ from those seen during construction.
  relayout();
  // A message about the form shows over the form, not across the panel beside it.
  vexa::ui::ToastHost::of(this).setContentArea(form_);
}

void AuthScaffold::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
}

void AuthScaffold::goBack() {
  if (fields_.onBack) {
    // Called through a copy, because the callback may call setBack(), which would replace the
    // function while it runs. Nothing of the scaffold is touched afterwards, so the callback may
    // also close the page.
    auto call = fields_.onBack;
    call();
    return;
  }
  // On the first page of a navigator there is nothing to pop, and the press has no effect.
  if (auto* navigator = vexa::ui::Navigator::of(this); navigator && navigator->canPop())
    navigator->pop();
}

}  // namespace talvo
