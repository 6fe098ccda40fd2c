/*
 * Builds the popup menus that change one style property of the selected drawings, and turns the
 * pressed choice into a patch. The button calls open(), which shows a popup whose content
 * popupContent() makes from quillarySelectionStyleChoices(). Pressing a choice closes the popup's
 * route with the patch as its result; open(), suspended until then, reads that result back and
 * hands it to onChanged. The selection token is taken before the wait, so the change stays tied to
 * the selection the menu was opened for.
 */
#include "chrome/selection_style.h"

#include "chrome/chrome_style.h"
#include "chrome/color_math.h"
#include "chrome/color_picker.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

#include <cmath>

// Lets a patch travel through QVariant as a route's result: closeWith() puts it in and open()
// takes it out. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(quillary_vexa::QuillarySelectionStylePatch)

namespace quillary_vexa {
namespace {

// popupContent() works out its number of columns from these four sizes, so changing one of them
// can change how many choices stand in a row.
constexpr int kChoiceSize = 40;
constexpr int kChoiceSpacing = 4;
constexpr int kPopupWidth = 272;
constexpr int kPopupInset = 6;

// Both ends count as inside. NaN and the infinities do not, so such a preset never becomes a
// choice.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

QColor foregroundFor(const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  return quillaryForeground(configuration, view);
}

// Ends the menu that holds `inside` with the patch as its result, which lets open() go on. Outside
// a route nothing happens and the patch is dropped.
void closeWith(QWidget* inside, const QuillarySelectionStylePatch& patch) {
  if (vexa::ui::Route* route = vexa::ui::Route::of(inside)) route->close(QVariant::fromValue(patch));
}

// A choice's button: its face, a 1-wide accent border when marked, the tooltip as its name.
QPushButton* choiceButton(const QuillarySelectionStyleChoice& choice, const QuillaryChromeConfiguration& configuration,
                          QWidget* parent) {
  QPushButton* button = quillaryFlatButton(parent, QSize(kChoiceSize, kChoiceSize));
  button->setObjectName(choice.key);
  quillaryMark(button, choice.tooltip, choice.marked);
  const QString border = choice.marked ? QStringLiteral("1px solid %1").arg(quillaryAccent(configuration).name())
                                       : QStringLiteral("none");
  // The radius is half of kChoiceSize, which makes the border a circle; change the two together.
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: %1; border-radius: 20px;"
                                       " color: %2; font-size: 12px; }")
                            .arg(border, foregroundFor(configuration, parent).name()));
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  // Stays null for a number choice, which shows its text on the button itself.
  QWidget* face = nullptr;
  if (choice.noFill) {
    face = configuration.symbolIcon(QuillaryIconSymbol::noFill, foregroundFor(configuration, parent), 22, button);
  } else if (choice.color) {
    face = new QuillaryColorSwatch(*choice.color, false, 24, button);
  } else {
    button->setText(choice.text);
  }
  if (face) {
    // The face would otherwise take the press itself and the button would not be clicked.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(face, 0, Qt::AlignCenter);
  }
  return button;
}

}  // namespace

QuillaryIconSymbol quillarySelectionStyleSymbol(QuillarySelectionStyleProperty property) {
  switch (property) {
    case QuillarySelectionStyleProperty::color: return QuillaryIconSymbol::palette;
    case QuillarySelectionStyleProperty::width: return QuillaryIconSymbol::line;
    case QuillarySelectionStyleProperty::opacity: return QuillaryIconSymbol::opacity;
    case QuillarySelectionStyleProperty::fill: return QuillaryIconSymbol::fill;
  }
  // Reached only by a value outside the enumeration.
  return QuillaryIconSymbol::palette;
}

// A choice is marked when its preset equals the style's value exactly, so a value between two
// presets, or one the style leaves unset, marks no preset.
std::vector<QuillarySelectionStyleChoice> quillarySelectionStyleChoices(QuillarySelectionStyleProperty property,
                                                                        const QuillarySelectionStyleState& style,
                                                                        const QuillaryChromeConfiguration& configuration) {
  std::vector<QuillarySelectionStyleChoice> choices;
  switch (property) {
    case QuillarySelectionStyleProperty::width:
      for (double width : QuillaryChromeConfiguration::selectionWidths()) {
        if (!within(width, 0.25, 40)) continue;
        // One decimal: a width of 2 gives the key selection-width-2.0, the face 2.0 and the
        // tooltip 2.0 pt.
        const QString text = QString::number(width, 'f', 1);
        choices.push_back({QStringLiteral("selection-width-") + text, text, text + QStringLiteral(" pt"),
                           QuillarySelectionStylePatch{.width = width}, style.width && *style.width == width});
      }
      break;
    case QuillarySelectionStyleProperty::opacity:
      for (double opacity : QuillaryChromeConfiguration::selectionOpacities()) {
        if (!within(opacity, 0.05, 1)) continue;
        // Rounded rather than cut off, since the product can land just below the whole number:
        // 0.29 × 100 is 28.999… in floating point and has to read 29%.
        const QString text = QString::number(std::lround(opacity * 100)) + QLatin1Char('%');
        choices.push_back({QStringLiteral("selection-opacity-") + QString::number(std::lround(opacity * 100)), text,
                           text, QuillarySelectionStylePatch{.opacity = opacity},
                           style.opacity && *style.opacity == opacity});
      }
      break;
    case QuillarySelectionStyleProperty::fill:
      // mixedFill is checked as well, so that a mixed selection without a single fill value does
      // not pass for an unfilled one.
      choices.push_back({QStringLiteral("selection-fill-none"), {}, configuration.noFillLabel(),
                         QuillarySelectionStylePatch::noFill(), !style.fill && !style.mixedFill, std::nullopt, true});
      // Fill goes on with the same pen colours; `fill` below decides which field the patch sets
      // and which current value marks a choice.
      [[fallthrough]];
    case QuillarySelectionStyleProperty::color: {
      const bool fill = property == QuillarySelectionStyleProperty::fill;
      const std::optional<quint32>& current = fill ? style.fill : style.color;
      for (quint32 color : QuillaryChromeConfiguration::penColors()) {
        QuillarySelectionStylePatch patch;
        (fill ? patch.fill : patch.color) = color;
        choices.push_back({QStringLiteral("selection-%1-%2").arg(fill ? QStringLiteral("fill") : QStringLiteral("color"),
                                                                 quillaryHexText(color)),
                           {}, configuration.colorLabel(color), patch, current && *current == color, color});
      }
      break;
    }
  }
  return choices;
}

// Without a `child` face the button is 48 by 48 with the property's symbol; with one, its minimum
// size is the face's size hint.
QuillarySelectionStyleMenu::QuillarySelectionStyleMenu(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("selection-style-") + quillaryName(inputs_.property));
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
  const QString label = configuration.selectionStyleLabel(inputs_.property);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  QPushButton* button = quillaryFlatButton(this, inputs_.child ? QSize() : QSize(48, 48));
  button->setObjectName(QStringLiteral("selection-style-button"));
  quillaryMark(button, label, false);
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* face = inputs_.child ? inputs_.child(button)
                                : configuration.symbolIcon(quillarySelectionStyleSymbol(inputs_.property),
                                                           foregroundFor(configuration, this), 24, button);
  face->setParent(button);
  face->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(face, 0, inputs_.child ? Qt::Alignment() : Qt::AlignCenter);
  if (inputs_.child) button->setMinimumSize(face->sizeHint());
  row->addWidget(button);
  QPointer<QuillarySelectionStyleMenu> self(this);
  connect(button, &QPushButton::clicked, this, [self] {
    // The Task object goes at the end of this scope, but a QCoro coroutine starts at once and runs
    // on without it, so the click handler need not wait.
    if (self) QCoro::Task<void> shown = self->open();
  });
}

QSize QuillarySelectionStyleMenu::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(48, 48); }

// Builds the grid from inputs_ for the menu entry: the presets first, then for colour and fill the
// custom colour button. Both kinds of button end in closeWith().
QWidget* QuillarySelectionStyleMenu::popupContent(QWidget* parent) {
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  // Made without a parent because trackTransient may wrap it; whichever widget ends up outermost
  // gets `parent` at the end.
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("selection-style-popup"));
  box->setFixedWidth(kPopupWidth);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(kPopupInset, kPopupInset, kPopupInset, kPopupInset);
  grid->setSpacing(kChoiceSpacing);
  // n choices need n × 40 + (n − 1) × 4 pixels, so one spacing is added before dividing: (272 − 12
  // + 4) / 44 = 6 columns.
  const int columns = (kPopupWidth - 2 * kPopupInset + kChoiceSpacing) / (kChoiceSize + kChoiceSpacing);
  int index = 0;
  const auto place = [&](QWidget* widget) {
    grid->addWidget(widget, index / columns, index % columns, Qt::AlignLeft | Qt::AlignTop);
    ++index;
  };
  for (const QuillarySelectionStyleChoice& choice :
       quillarySelectionStyleChoices(inputs_.property, inputs_.selectionStyle, configuration)) {
    QPushButton* button = choiceButton(choice, configuration, box);
    const QuillarySelectionStylePatch patch = choice.patch;
    connect(button, &QPushButton::clicked, button, [button, patch] { closeWith(button, patch); });
    place(button);
  }
  const bool fill = inputs_.property == QuillarySelectionStyleProperty::fill;
  if (fill || inputs_.property == QuillarySelectionStyleProperty::color) {
    // When the style has no single colour, the custom picker starts from the accent colour
    // instead.
    const std::optional<quint32>& shown = fill ? inputs_.selectionStyle.fill : inputs_.selectionStyle.color;
    const QString key = QStringLiteral("selection-custom-%1-%2")
                            .arg(inputs_.selectionStyle.token, fill ? QStringLiteral("true") : QStringLiteral("false"));
    // Guards against a colour reported after the popup has been deleted, which is then dropped.
    QPointer<QWidget> where(box);
    QuillaryCustomColorButton* custom = configuration.customColorButton(
        shown.value_or(configuration.accentColor()),
        [where, fill](quint32 color) {
          if (!where) return;
          QuillarySelectionStylePatch patch;
          (fill ? patch.fill : patch.color) = color;
          closeWith(where, patch);
        },
        inputs_.trackTransient, QuillaryCustomColorOptions{true, key, false, std::nullopt}, box);
    place(custom);
  }
  // The column after the last choice takes the spare width, so a short row stays packed at the
  // left.
  grid->setColumnStretch(columns, 1);
  QWidget* shown = inputs_.trackTransient ? inputs_.trackTransient(box, false) : box;
  shown->setParent(parent);
  return shown;
}

// Runs from opening the popup to the end of onChanged, so an awaiting caller waits for the change
// too. A call while the popup is open returns at once.
QCoro::Task<void> QuillarySelectionStyleMenu::open() {
  if (open_) co_return;
  // This widget may be deleted while the popup is open. What is needed after the wait is therefore
  // copied into locals, and the widget itself is reached through `self` only.
  QPointer<QuillarySelectionStyleMenu> self(this);
  _token = inputs_.selectionStyle.token;
  const QString token = _token;
  const bool closeParent = inputs_.closeParent;
  const Change onChanged = inputs_.onChanged;
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  vexa::ui::PopupMenuEntry entry;
  entry.key = QStringLiteral("selection-style-entry");
  entry.height = 0;
  entry.control = [self](QWidget* parent) -> QWidget* { return self ? self->popupContent(parent) : new QWidget(parent); };
  std::vector<vexa::ui::PopupMenuEntry> entries;
  entries.push_back(std::move(entry));
  vexa::ui::PopupMenuOptions options;
  options.background = quillarySurface(configuration, this);
  options.radius = 20;
  options.minWidth = kPopupWidth;
  options.maxWidth = kPopupWidth;
  options.openDurationMs = static_cast<int>(configuration.animationStyle(this).duration.count());
  open_ = true;
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(this, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  if (self) self->open_ = false;
  // A menu dismissed without a choice gives a result that holds no patch, and nothing is sent.
  if (!chosen.canConvert<QuillarySelectionStylePatch>()) co_return;
  const QuillarySelectionStylePatch patch = chosen.value<QuillarySelectionStylePatch>();
  // The menu holding this one goes first, so the change is sent with no menu left open.
  if (closeParent && self && self->isVisible()) {
    if (vexa::ui::Route* parent = vexa::ui::Route::of(self); parent && parent->isActive()) parent->close();
  }
  // Closing the parent menu may have deleted this widget, so only locals are used from here.
  // Without a token or a handler the choice is dropped.
  if (token.isEmpty() || !onChanged) co_return;
  QCoro::Task<void> change = onChanged(token, patch);
  co_await std::move(change);
}

}  // namespace quillary_vexa
