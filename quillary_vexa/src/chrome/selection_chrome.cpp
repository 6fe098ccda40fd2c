/*
 * Turns the facts about a selection into a floating panel of buttons near it. Free functions
 * decide which actions and style properties are offered, where the panel goes and which entries
 * fit its row; the others go to a More menu. The overlay calls them in rebuild(), which replaces
 * the whole panel on new inputs or a new size, while place() only moves, scales and fades the
 * panel that exists. The placement width feeds the row layout, so the two must agree on cell and
 * inset sizes. Presses leave through the callbacks in the inputs.
 */
#include "chrome/selection_chrome.h"

#include "chrome/chrome_style.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

// Cell side in pixels. The row layout divides by it and the placement multiplies by it, so the
// panel width and the number of cells change together.
constexpr double kCell = 48;
constexpr double kMoreWidth = 64;
constexpr int kInset = 6;
// Room around the card for the shadow. The surface widget is larger than the card by this much on
// each side: rebuild() adds it to the layout margins and place() adds it to the geometry.
constexpr int kShadowMargin = 10;
constexpr int kRadius = 16;
constexpr quint32 kDeleteColor = 0xFFD32F2F;

// These actions compete for a cell in the row. When three or more actions are offered, the others
// go straight to the More menu.
bool isPrimary(QuillarySelectionAction action) {
  return action == QuillarySelectionAction::editText || action == QuillarySelectionAction::crop ||
         action == QuillarySelectionAction::delete_ || action == QuillarySelectionAction::deselect;
}

// A locked selection keeps only edit text, crop, copy, unlock and deselect, and the first four
// still need their own fact. Duplicate and delete depend on the lock alone.
bool offered(QuillarySelectionAction action, const QuillarySelectionFacts& facts) {
  const bool unlocked = !facts.selectionLocked;
  switch (action) {
    case QuillarySelectionAction::editText: return facts.canEditSelectedText;
    case QuillarySelectionAction::crop: return facts.canEditSelectedImage;
    case QuillarySelectionAction::flipHorizontal:
    case QuillarySelectionAction::flipVertical: return facts.canFlipSelectedImage && unlocked;
    case QuillarySelectionAction::lock: return facts.canLockSelectedImage && unlocked;
    case QuillarySelectionAction::unlock: return facts.canLockSelectedImage && facts.selectionLocked;
    case QuillarySelectionAction::bringToFront:
    case QuillarySelectionAction::sendToBack: return facts.canReorderSelection && unlocked;
    case QuillarySelectionAction::moveForward:
    case QuillarySelectionAction::moveBackward: return facts.canStepReorderSelection && unlocked;
    case QuillarySelectionAction::group: return facts.canGroupSelection && unlocked;
    case QuillarySelectionAction::ungroup: return facts.canUngroupSelection && unlocked;
    case QuillarySelectionAction::copy: return facts.canCopySelection;
    case QuillarySelectionAction::cut: return facts.canCutSelection && unlocked;
    case QuillarySelectionAction::duplicate:
    case QuillarySelectionAction::delete_: return unlocked;
    case QuillarySelectionAction::deselect: return true;
  }
  // Reached only by a value outside the listed enumerators, which is then not offered.
  return false;
}

// Bring to front and move forward share a symbol, as do send to back and move backward, so the
// label has to tell them apart.
QuillaryIconSymbol actionSymbol(QuillarySelectionAction action) {
  switch (action) {
    case QuillarySelectionAction::editText: return QuillaryIconSymbol::text;
    case QuillarySelectionAction::crop: return QuillaryIconSymbol::crop;
    case QuillarySelectionAction::flipHorizontal: return QuillaryIconSymbol::flipHorizontal;
    case QuillarySelectionAction::flipVertical: return QuillaryIconSymbol::flipVertical;
    case QuillarySelectionAction::lock: return QuillaryIconSymbol::lock;
    case QuillarySelectionAction::unlock: return QuillaryIconSymbol::unlock;
    case QuillarySelectionAction::bringToFront:
    case QuillarySelectionAction::moveForward: return QuillaryIconSymbol::bringToFront;
    case QuillarySelectionAction::sendToBack:
    case QuillarySelectionAction::moveBackward: return QuillaryIconSymbol::sendToBack;
    case QuillarySelectionAction::group: return QuillaryIconSymbol::group;
    case QuillarySelectionAction::ungroup: return QuillaryIconSymbol::ungroup;
    case QuillarySelectionAction::copy: return QuillaryIconSymbol::copy;
    case QuillarySelectionAction::cut: return QuillaryIconSymbol::cut;
    case QuillarySelectionAction::duplicate: return QuillaryIconSymbol::duplicate;
    case QuillarySelectionAction::delete_: return QuillaryIconSymbol::delete_;
    case QuillarySelectionAction::deselect: return QuillaryIconSymbol::check;
  }
  return QuillaryIconSymbol::check;
}

// The wrapper may hand back another widget than the content, so the parent is set on what it
// returns. Without a wrapper the content itself is parented.
QWidget* wrapped(const QuillaryTransientWrapper& track, QWidget* content, QWidget* parent) {
  QWidget* shown = track ? track(content, false) : content;
  shown->setParent(parent);
  return shown;
}

// A menu row: the symbol, 12 pixels, the label.
QWidget* menuRow(QWidget* icon, const QString& text, QColor foreground, QMargins margins) {
  auto* row = new QWidget();
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(margins);
  line->setSpacing(12);
  icon->setParent(row);
  // The icon and the label let presses through, so the whole row acts as one target for the
  // control that holds it.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(icon);
  auto* label = new QLabel(text, row);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The menu's item style would otherwise pad the label too.
  label->setStyleSheet(QStringLiteral("color: %1; padding: 0; background: transparent;").arg(foreground.name()));
  line->addWidget(label, 1);
  return row;
}

// The raised surface: a soft shadow around a rounded card of the surface colour.
class SelectionSurface : public QWidget {
 public:
  SelectionSurface(QColor surface, QWidget* parent) : QWidget(parent), surface_(surface) {
    setObjectName(QStringLiteral("selection-actions"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is the widget less the shadow margin; place() has already enlarged the widget by
    // the same amount.
    const QRectF card = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    // Elevation 8: black at 26 % spread over the margin, stronger near the card.
    painter.setPen(Qt::NoPen);
    for (int step = kShadowMargin; step > 0; --step) {
      // Ten translucent layers are painted from the outside in and add up towards the card. Step
      // 10 gives 66.3 * (1/11) / 10 * 2.2 = 1.3, so alpha 1; step 1 gives 66.3 * (10/11) / 10 *
      // 2.2 = 13.3, so alpha 13.
      const double alpha = 0.26 * 255 * (1.0 - static_cast<double>(step) / (kShadowMargin + 1)) / kShadowMargin * 2.2;
      painter.setBrush(QColor(0, 0, 0, std::clamp(static_cast<int>(alpha), 0, 255)));
      // Each layer is shifted 3 pixels down, so the shadow falls below the card. The radius grows
      // with the step to keep the corners parallel to those of the card.
      painter.drawRoundedRect(card.adjusted(-step, -step + 3, step, step + 3), kRadius + step, kRadius + step);
    }
    painter.setBrush(surface_);
    painter.drawRoundedRect(card, kRadius, kRadius);
  }

 private:
  QColor surface_;
};

}  // namespace

// Filters the configured list and keeps its order, which then carries through to the row and the
// More menu.
std::vector<QuillarySelectionAction> quillaryOfferedSelectionActions(const QuillarySelectionFacts& facts) {
  std::vector<QuillarySelectionAction> actions;
  for (QuillarySelectionAction action : QuillaryChromeConfiguration::selectionActions()) {
    if (offered(action, facts)) actions.push_back(action);
  }
  return actions;
}

// Without a style nothing is offered. Width and opacity also need at least one finite preset
// inside their range, 0.25 to 40 and 0.05 to 1, so that their menus are not offered with no usable
// preset. The order here does not set the order in the row, which quillaryContextLayout() chooses
// itself.
std::vector<QuillarySelectionStyleProperty> quillaryOfferedSelectionProperties(
    const std::optional<QuillarySelectionStyleState>& style) {
  std::vector<QuillarySelectionStyleProperty> properties;
  if (!style) return properties;
  const auto anyWithin = [](std::span<const double> presets, double low, double high) {
    return std::any_of(presets.begin(), presets.end(),
                       [low, high](double value) { return std::isfinite(value) && value >= low && value <= high; });
  };
  if (style->canColor) properties.push_back(QuillarySelectionStyleProperty::color);
  if (style->canWidth && anyWithin(QuillaryChromeConfiguration::selectionWidths(), 0.25, 40)) {
    properties.push_back(QuillarySelectionStyleProperty::width);
  }
  if (style->canOpacity && anyWithin(QuillaryChromeConfiguration::selectionOpacities(), 0.05, 1)) {
    properties.push_back(QuillarySelectionStyleProperty::opacity);
  }
  if (style->canFill) properties.push_back(QuillarySelectionStyleProperty::fill);
  return properties;
}

// A missing rectangle, an empty selection, a busy selection or a running crop each hide the panel.
bool quillarySelectionPanelVisible(const QuillarySelectionFacts& facts) {
  // Deselect is always offered, so a selection always has something to show.
  return facts.selectionRect.has_value() && facts.selectionCount >= 1 && !facts.selectionBusy && !facts.imageCropping;
}

// Prefers a place above the selection and falls back to one below it. In a 400 x 800 view with top
// 60, six entries and a selection centred at x 200 from y 300, the width is 4 * 48 + 84 = 276, the
// left edge 62 and the top 300 - 104 = 196. A selection from y 120 to 220 would give 16, which is
// above 60, so the panel goes to 220 + 12 = 232.
QuillarySelectionPanelPlacement quillarySelectionPanelPlacement(const std::optional<QRectF>& selection, int entries,
                                                                QSizeF size, double top) {
  const double w = size.width();
  const double h = size.height();
  // The 84 covers the 64 of the More button and the 12 of insets with 8 to spare, so up to four
  // entries get their cells. In a narrow view the width shrinks to leave 8 pixels on each side,
  // and it never goes below zero.
  const double width = std::min(std::min(entries, 4) * kCell + 84, std::max(w - 16, 0.0));
  const double centre = selection ? selection->center().x() : 0;
  // The inner max keeps the upper bound at 8 or more, as std::clamp needs bounds in order. In a
  // view too narrow for the panel, the left edge stays at 8.
  const double left = std::clamp(centre - width / 2, 8.0, std::max(w - width - 8, 8.0));
  const double upper = std::min(top, std::max(h - 68, 0.0));
  // Never below `upper`, even when the view is shorter than 68, so the clamp at the end gets
  // ordered bounds.
  const double lower = std::max(h - 68, upper);
  double preferred = selection ? selection->top() - 104 : -104;
  // Too little room above, so the panel goes 12 below the selection. The final clamp may still
  // push it up over a selection that reaches the bottom of the view.
  if (preferred < upper) preferred = selection ? selection->bottom() + 12 : 12;
  return {left, std::clamp(preferred, upper, lower), width};
}

// Queues the entries as paper, colour, fill, primary actions, width, opacity, then cuts the queue
// at the number of cells. With colour, width, copy, cut, duplicate, delete and deselect in an
// inner width of 264, the row gets colour, delete, deselect and width, and the More menu gets
// copy, cut and duplicate.
QuillaryContextLayout quillaryContextLayout(const std::vector<QuillarySelectionAction>& actions,
                                            const std::vector<QuillarySelectionStyleProperty>& properties,
                                            bool hasStickyPaper, double innerWidth) {
  // With one or two actions a menu would hide more than it saves: a selection that offers only
  // unlock and deselect queues both for the row.
  const bool allPrimary = actions.size() < 3;
  const auto has = [&properties](QuillarySelectionStyleProperty property) {
    return std::find(properties.begin(), properties.end(), property) != properties.end();
  };
  std::vector<QuillaryContextEntry> entries;
  if (hasStickyPaper) entries.push_back({QuillaryContextEntry::Kind::paper});
  for (auto property : {QuillarySelectionStyleProperty::color, QuillarySelectionStyleProperty::fill}) {
    if (has(property)) entries.push_back({QuillaryContextEntry::Kind::style, property});
  }
  std::vector<QuillarySelectionAction> secondary;
  for (QuillarySelectionAction action : actions) {
    if (allPrimary || isPrimary(action)) {
      entries.push_back({QuillaryContextEntry::Kind::action, {}, action});
    } else {
      secondary.push_back(action);
    }
  }
  for (auto property : {QuillarySelectionStyleProperty::width, QuillarySelectionStyleProperty::opacity}) {
    if (has(property)) entries.push_back({QuillaryContextEntry::Kind::style, property});
  }
  // The room for the More button is taken off first, whether or not the menu ends up with entries.
  // An inner width of 264 gives floor(200 / 48) = 4 cells, and one below 112 gives none, so
  // everything goes to the menu.
  const int cells = std::clamp(static_cast<int>(std::floor((innerWidth - kMoreWidth) / kCell)), 0, 4);
  QuillaryContextLayout layout;
  const std::size_t shown = std::min(entries.size(), static_cast<std::size_t>(cells));
  layout.row.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(shown));
  // Entries that were queued for the row but did not fit come first in the menu, ahead of the
  // secondary actions.
  layout.more.assign(entries.begin() + static_cast<std::ptrdiff_t>(shown), entries.end());
  for (QuillarySelectionAction action : secondary) layout.more.push_back({QuillaryContextEntry::Kind::action, {}, action});
  return layout;
}

// Context actions.

QuillaryContextActions::QuillaryContextActions(Inputs inputs, double width, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("selection-context-actions"));
  // `width` is the space inside the insets, not the card width. The split is kept in layout_
  // because openMore() later lists its second half.
  layout_ = quillaryContextLayout(inputs_.actions, inputs_.properties, inputs_.hasStickyPaper, width);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (const QuillaryContextEntry& entry : layout_.row) row->addWidget(cell(entry));
  if (!layout_.more.empty()) {
    const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
    const QString label = configuration.strings().text(QStringLiteral("More"));
    QPushButton* more = quillaryFlatButton(this, QSize(static_cast<int>(kMoreWidth), static_cast<int>(kCell)));
    // openMore() looks the button up by this name to anchor the menu, so the two strings must
    // match.
    more->setObjectName(QStringLiteral("selection-more"));
    quillaryMark(more, label, false);
    const QColor foreground = quillaryForeground(configuration, parent ? parent : this);
    auto* column = new QVBoxLayout(more);
    column->setContentsMargins(0, 3, 0, 2);
    column->setSpacing(0);
    QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::more, foreground, 23, more);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new QLabel(more);
    text->setObjectName(QStringLiteral("selection-more-label"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setAlignment(Qt::AlignCenter);
    QFont font = text->font();
    font.setPointSizeF(10);
    text->setFont(font);
    // Cut to 60 pixels, measured with the font set above. The full label still goes to
    // quillaryMark().
    text->setText(QFontMetrics(font).elidedText(label, Qt::ElideRight, static_cast<int>(kMoreWidth) - 4));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
    column->addWidget(text);
    QPointer<QuillaryContextActions> self(this);
    connect(more, &QPushButton::clicked, this, [self] {
      // The task object is dropped when the handler returns, and the coroutine goes on by itself
      // until the menu closes.
      if (self) QCoro::Task<void> shown = self->openMore();
    });
    row->addWidget(more);
  }
  // Takes up the spare width, so the cells stay packed at the left.
  row->addStretch(1);
}

// Delete keeps its own red whatever the configuration says. Without a view, the configured
// foreground is used, or black when none is set.
QColor QuillaryContextActions::actionColor(QuillarySelectionAction action,
                                           const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  if (action == QuillarySelectionAction::delete_) return QColor::fromRgba(kDeleteColor);
  if (!view) return configuration.foregroundColor() ? QColor::fromRgba(*configuration.foregroundColor()) : QColor(Qt::black);
  return quillaryForeground(configuration, view);
}

QWidget* QuillaryContextActions::actionIcon(QuillarySelectionAction action,
                                            const QuillaryChromeConfiguration& configuration, QWidget* parent) {
  return configuration.symbolIcon(actionSymbol(action), actionColor(action, configuration, parent), 24, parent);
}

// Shared by the row cells and the rows of the More menu; `inMore` sets closeParent for a style
// menu that sits inside another menu. A missing style is replaced by a default one.
QuillarySelectionStyleMenu::Inputs QuillaryContextActions::styleInputs(QuillarySelectionStyleProperty property,
                                                                       bool inMore) const {
  QuillarySelectionStyleMenu::Inputs menu;
  menu.closeParent = inMore;
  menu.property = property;
  menu.selectionStyle = inputs_.style.value_or(QuillarySelectionStyleState{});
  menu.configuration = inputs_.configuration;
  menu.onChanged = inputs_.onStyleChanged;
  menu.trackTransient = inputs_.trackTransient;
  return menu;
}

// A style entry becomes a style menu with its own button, while paper and action entries become
// flat buttons that call straight back. All are 48 x 48, the size the row layout counted with.
QWidget* QuillaryContextActions::cell(const QuillaryContextEntry& entry) {
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parentWidget() ? parentWidget() : this);
  const QSize size(static_cast<int>(kCell), static_cast<int>(kCell));
  if (entry.kind == QuillaryContextEntry::Kind::style) {
    auto* menu = new QuillarySelectionStyleMenu(styleInputs(entry.property, false), this);
    menu->setFixedSize(size);
    return menu;
  }
  QPushButton* button = quillaryFlatButton(this, size);
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = nullptr;
  if (entry.kind == QuillaryContextEntry::Kind::paper) {
    button->setObjectName(QStringLiteral("selection-paper"));
    quillaryMark(button, configuration.stickyPaperLabel(), false);
    icon = configuration.symbolIcon(QuillaryIconSymbol::note, quillaryForeground(configuration, this), 24, button);
    // The handler keeps its own copy of the callback, so it reads nothing from this widget when it
    // runs. An unset callback makes the press do nothing.
    const std::function<void()> onPaper = inputs_.onChangeStickyPaper;
    connect(button, &QPushButton::clicked, button, [onPaper] {
      if (onPaper) onPaper();
    });
  } else {
    const QuillarySelectionAction action = entry.action;
    button->setObjectName(QStringLiteral("selection-action-") + quillaryName(action));
    quillaryMark(button, configuration.selectionLabel(action), false);
    icon = actionIcon(action, configuration, button);
    const std::function<void(QuillarySelectionAction)> onAction = inputs_.onAction;
    connect(button, &QPushButton::clicked, button, [onAction, action] {
      if (onAction) onAction(action);
    });
  }
  // Presses on the icon have to reach the button beneath it.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  return button;
}

// Builds the menu entries, waits for the choice and reports it. What is needed after the wait is
// copied into locals first, since a rebuild may delete this widget while the menu is open; nothing
// after co_await may touch a member.
QCoro::Task<void> QuillaryContextActions::openMore() {
  if (layout_.more.empty()) co_return;
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  const QColor foreground = quillaryForeground(configuration, this);
  const QuillaryTransientWrapper track = inputs_.trackTransient;
  std::vector<vexa::ui::PopupMenuEntry> entries;
  for (const QuillaryContextEntry& entry : layout_.more) {
    vexa::ui::PopupMenuEntry item;
    if (entry.kind == QuillaryContextEntry::Kind::action) {
      const QuillarySelectionAction action = entry.action;
      const QString label = configuration.selectionLabel(action);
      item.key = QStringLiteral("selection-more-") + quillaryName(action);
      item.text = label;
      // The action travels through the menu as an int and is cast back at the end. Style and paper
      // entries set no value, because they act through their own controls.
      item.value = static_cast<int>(action);
      item.height = 48;
      // Captures copies and no pointer to this widget, so the row can be built whenever the menu
      // asks for it.
      item.content = [action, label, configuration, foreground, track](QWidget* parent) -> QWidget* {
        // Only the icon turns red for delete; the label keeps the normal foreground.
        const QColor color = action == QuillarySelectionAction::delete_ ? QColor::fromRgba(kDeleteColor) : foreground;
        QWidget* icon = configuration.symbolIcon(actionSymbol(action), color, 24, nullptr);
        return wrapped(track, menuRow(icon, label, foreground, QMargins(4, 0, 4, 0)), parent);
      };
    } else if (entry.kind == QuillaryContextEntry::Kind::style) {
      const QuillarySelectionStyleProperty property = entry.property;
      const QString label = configuration.selectionStyleLabel(property);
      QuillarySelectionStyleMenu::Inputs menu = styleInputs(property, true);
      // Gives the style menu the look of a labelled menu row in place of the square cell it has in
      // the panel.
      menu.child = [configuration, property, label, foreground](QWidget*) -> QWidget* {
        QWidget* icon = configuration.symbolIcon(quillarySelectionStyleSymbol(property), foreground, 24, nullptr);
        return menuRow(icon, label, foreground, QMargins(16, 12, 16, 12));
      };
      item.key = QStringLiteral("selection-more-style-") + quillaryName(property);
      item.height = 0;
      item.control = [menu, track](QWidget* parent) -> QWidget* {
        return wrapped(track, new QuillarySelectionStyleMenu(menu), parent);
      };
    } else {
      const QString label = configuration.stickyPaperLabel();
      const std::function<void()> onPaper = inputs_.onChangeStickyPaper;
      item.key = QStringLiteral("selection-more-paper");
      item.height = 0;
      item.control = [configuration, label, foreground, onPaper, track](QWidget* parent) -> QWidget* {
        auto* holder = new QWidget();
        auto* holding = new QVBoxLayout(holder);
        holding->setContentsMargins(0, 0, 0, 0);
        QPushButton* button = quillaryFlatButton(holder, QSize());
        holding->addWidget(button);
        button->setObjectName(QStringLiteral("selection-more-paper-row"));
        button->setMinimumHeight(48);
        quillaryMark(button, label, false);
        auto* inner = new QHBoxLayout(button);
        inner->setContentsMargins(0, 0, 0, 0);
        QWidget* row = menuRow(configuration.symbolIcon(QuillaryIconSymbol::note, foreground, 24, nullptr), label,
                               foreground, QMargins(16, 0, 16, 0));
        row->setParent(button);
        // The row lies over the whole button, so it must let presses through to it.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(row);
        QObject::connect(button, &QPushButton::clicked, button, [button, onPaper] {
          // The menu goes first, then the paper chooser opens.
          if (vexa::ui::Route* route = vexa::ui::Route::of(button)) route->close();
          if (onPaper) onPaper();
        });
        return wrapped(track, holder, parent);
      };
    }
    entries.push_back(std::move(item));
  }
  vexa::ui::PopupMenuOptions options;
  options.background = quillarySurface(configuration, this);
  options.openDurationMs = static_cast<int>(configuration.animationStyle(this).duration.count());
  const std::function<void(QuillarySelectionAction)> onAction = inputs_.onAction;
  // Found by name, with the whole widget as the fallback anchor.
  QWidget* anchor = findChild<QWidget*>(QStringLiteral("selection-more"));
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor ? anchor : this, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  // Only action entries carry an int, so any other result ends here without a callback.
  if (chosen.typeId() != QMetaType::Int || !onAction) co_return;
  onAction(static_cast<QuillarySelectionAction>(chosen.toInt()));
}

// Overlay.

QuillarySelectionOverlay::QuillarySelectionOverlay(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("selection"));
  switcher_ = new QVariantAnimation(this);
  switcher_->setStartValue(0.0);
  switcher_->setEndValue(1.0);
  switcher_->setEasingCurve(QEasingCurve::OutCubic);
  connect(switcher_, &QVariantAnimation::valueChanged, this, [this] { place(); });
  // The last valueChanged arrives while the animation still counts as running. This extra call
  // sees it stopped, and so sets the full size and drops the fade effect.
  connect(switcher_, &QVariantAnimation::finished, this, [this] { place(); });
  rebuild();
}

// Stops the ticks while holder_ and inputs_ still exist, because place() reads both.
QuillarySelectionOverlay::~QuillarySelectionOverlay() { switcher_->stop(); }

// Rebuilds on each call without comparing old and new inputs.
void QuillarySelectionOverlay::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

// Counts each offered entry, including those that will land in the More menu, because the panel
// width depends on the count only up to four. place() calls this on each tick, so the position
// always follows the current inputs and size.
QuillarySelectionPanelPlacement QuillarySelectionOverlay::placement() const {
  const QuillarySelectionFacts& facts = inputs_.state;
  const int entries = static_cast<int>(quillaryOfferedSelectionActions(facts).size() +
                                       quillaryOfferedSelectionProperties(facts.selectionStyle).size() +
                                       (facts.selectedStickyPaper ? 1 : 0));
  return quillarySelectionPanelPlacement(facts.selectionRect, entries, QSizeF(size()), inputs_.top);
}

// Replaces the panel instead of updating it. The order matters: the old panel is detached and the
// pointers are cleared first, so the early return for a hidden panel leaves no stale holder_
// behind.
void QuillarySelectionOverlay::rebuild() {
  const bool wasVisible = visible_;
  visible_ = quillarySelectionPanelVisible(inputs_.state);
  // The old panel leaves the tree at once: the press that caused this may still run in it.
  if (holder_) {
    QWidget* old = holder_;
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  holder_ = nullptr;
  panel_ = nullptr;
  // With no panel on show, the overlay covers the page without taking its input.
  setAttribute(Qt::WA_TransparentForMouseEvents, !visible_);
  if (!visible_) {
    switcher_->stop();
    // The mask was cut to the old panel, which is gone.
    clearMask();
    return;
  }
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  const QuillarySelectionFacts& facts = inputs_.state;
  const QuillarySelectionPanelPlacement at = placement();
  auto* surface = new SelectionSurface(quillarySurface(configuration, this), this);
  auto* column = new QVBoxLayout(surface);
  // The surface includes the shadow margin, so the content is inset by 10 + 6 = 16 from the widget
  // edge, which is 6 from the card edge.
  column->setContentsMargins(kShadowMargin + kInset, kShadowMargin + kInset, kShadowMargin + kInset,
                             kShadowMargin + kInset);
  QuillaryContextActions::Inputs actions;
  actions.actions = quillaryOfferedSelectionActions(facts);
  actions.properties = quillaryOfferedSelectionProperties(facts.selectionStyle);
  actions.style = facts.selectionStyle;
  actions.hasStickyPaper = facts.selectedStickyPaper.has_value();
  actions.onChangeStickyPaper = inputs_.onChangeStickyPaper;
  actions.onStyleChanged = inputs_.onStyleChanged;
  actions.onAction = inputs_.onAction;
  actions.configuration = inputs_.configuration;
  actions.trackTransient = inputs_.trackTransient;
  // The placement width is that of the card without its shadow, so only the two insets come off:
  // 276 leaves 264 for the row.
  column->addWidget(new QuillaryContextActions(std::move(actions), std::max(at.width - 2 * kInset, 0.0), surface));
  // Set before the animation starts, because its first value can already call place(), which needs
  // holder_.
  holder_ = surface;
  panel_ = surface;
  // A child added to a parent that is already visible stays hidden until it is shown.
  surface->show();
  // Only a panel that was not there before fades in. A refresh or a resize swaps the panel without
  // starting a new animation.
  if (!wasVisible) {
    const int duration = static_cast<int>(configuration.animationDuration(this).count());
    switcher_->stop();
    switcher_->setDuration(std::max(duration, 1));
    // A duration of zero skips both the effect and the animation, so place() below puts the panel
    // at full size at once.
    if (duration > 0) {
      auto* fade = new QGraphicsOpacityEffect(surface);
      fade->setOpacity(0);
      surface->setGraphicsEffect(fade);
      switcher_->start();
    }
  }
  place();
}

// Sets the geometry, opacity and mask from the animation value, or from the end state when nothing
// runs. It is cheap enough for each tick because it builds no widgets.
void QuillarySelectionOverlay::place() {
  if (!holder_) return;
  const QuillarySelectionPanelPlacement at = placement();
  const double height = kCell + 2 * kInset;
  const bool running = switcher_->state() == QAbstractAnimation::Running;
  const double t = running ? switcher_->currentValue().toDouble() : 1.0;
  // Grows about the centre of the card from 96 % to 100 %: a 276 x 60 card starts at about 265 x
  // 57.6.
  const double scale = 0.96 + 0.04 * t;
  const QRectF card(at.left, at.top, at.width, height);
  const QRectF scaled(card.center().x() - card.width() * scale / 2, card.center().y() - card.height() * scale / 2,
                      card.width() * scale, card.height() * scale);
  // The shadow margin is added after scaling and so keeps its 10 pixels. Rounding goes outwards,
  // so no fraction of the edge is cut off.
  const QRect frame = scaled.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin).toAlignedRect();
  holder_->setGeometry(frame);
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(holder_->graphicsEffect())) {
    if (running) {
      fade->setOpacity(t);
    } else {
      // Removing the effect also deletes it, and the panel is then painted directly again.
      holder_->setGraphicsEffect(nullptr);
    }
  }
  // Outside the panel, pointer input reaches the page underneath.
  setMask(QRegion(frame));
}

void QuillarySelectionOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The panel's width decides which entries get cells.
  if (visible_) rebuild();
}

}  // namespace quillary_vexa
