/*
 * Turns the current text style into a toolbar, its pop-up menus and a picker for the text input
 * mode. Bold, italic and underline send a patch as soon as they are pressed, while the other
 * controls open a menu in a coroutine that waits for a choice and then sends it. Both widgets draw
 * their state once, at construction, from the inputs they are given. A press changes nothing on
 * screen by itself but goes out through the callbacks, and a new look needs a widget built from
 * new inputs.
 */
#include "chrome/text_chrome.h"

#include "chrome/chrome_style.h"
#include "chrome/color_math.h"
#include "chrome/color_picker.h"
#include "chrome/tool_dock.h"
#include "model/localization.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

namespace quillary_vexa {
namespace {

// A menu face: leading widget (or none), text, and the check mark when ticked.
QWidget* menuFace(const QuillaryChromeConfiguration& configuration, std::optional<quint32> swatch,
                  const QString& text, bool ticked, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  // Only colour entries pass a swatch; sizes and fonts start with their text.
  if (swatch) line->addWidget(new QuillaryColorSwatch(*swatch, ticked, 20, row));
  // The stretch gives the label the spare width, which pushes the check mark to the far edge.
  line->addWidget(new QLabel(text, row), 1);
  if (ticked) {
    QWidget* check = configuration.symbolIcon(QuillaryIconSymbol::check, quillaryAccent(configuration), 18, row);
    check->setObjectName(QStringLiteral("menu-check"));
    line->addWidget(check);
  }
  return row;
}

// Gathers what the toolbar's menus share. The initial value is the current setting, or an invalid
// variant when the style has no single one.
vexa::ui::PopupMenuOptions menuOptions(const QuillaryChromeConfiguration& configuration, const QWidget* view,
                                       QVariant initial) {
  vexa::ui::PopupMenuOptions options;
  options.openDurationMs = static_cast<int>(configuration.animationStyle(view).duration.count());
  options.initialValue = std::move(initial);
  // The toolbar and its buttons refuse focus too, so the keyboard stays with the text while a menu
  // is open.
  options.takeFocus = false;
  options.background = quillarySurface(configuration, view);
  options.radius = 16;
  options.elevation = 6;
  return options;
}

}  // namespace

// Filters sizes down to what a menu may offer: finite, from 4 to 300 with both ends allowed, and
// without repeats. The first of equal values keeps its place, so 12, 2, 18, 12 becomes 12, 18. The
// result may be empty, and the toolbar then disables its size button.
std::vector<double> quillaryTextFontSizes(std::span<const double> sizes) {
  std::vector<double> out;
  for (double size : sizes) {
    // The finite check has to be there for NaN, which compares false with both limits and would
    // pass them.
    if (!std::isfinite(size) || size < 4 || size > 300) continue;
    if (std::find(out.begin(), out.end(), size) == out.end()) out.push_back(size);
  }
  return out;
}

// Filters font names in the same way, keeping the first of equal names and their order. The limit
// of 128 counts UTF-16 units after decoding, not bytes.
QStringList quillaryTextFontFamilies(std::span<const char* const> families) {
  QStringList out;
  for (const char* family : families) {
    const QString name = QString::fromUtf8(family);
    // A null pointer decodes to an empty string in Qt, so it is skipped along with empty names.
    if (name.isEmpty() || name.size() > 128 || name.contains(QChar(0)) || out.contains(name)) continue;
    out.push_back(name);
  }
  return out;
}

// Whole sizes lose the decimal and others keep one: 12 gives "12 pt" and 10.5 gives "10.5 pt".
QString quillaryFontSizeText(double size) {
  const bool whole = std::floor(size) == size;
  return QString::number(size, 'f', whole ? 0 : 1) + QStringLiteral(" pt");
}

// Toolbar.

QuillaryTextToolbar::QuillaryTextToolbar(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-text-toolbar"));
  setFocusPolicy(Qt::NoFocus);
  // Resolved before the controls are made, since _control reads its colours, labels and icons from
  // configuration_.
  configuration_ = inputs_.configuration.resolve(parent ? parent : this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  // Hidden bars leave the row its full height; a row too wide for the toolbar can still be
  // scrolled.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(48);
  auto* row = new QWidget(scroll);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 2, 4, 2);
  line->setSpacing(2);
  for (QuillaryTextAction action : QuillaryChromeConfiguration::textActions()) line->addWidget(_control(action, row));
  scroll->setWidget(row);
  // Asks for the row's own width but never more than 520: a row of 300 asks for 300, and one of
  // 700 asks for 520 and scrolls the rest.
  setMinimumWidth(std::min(row->sizeHint().width(), 520));
  layout->addWidget(scroll);
}

// Lets the host wrap what goes into a menu, so the menu must use the returned widget and not the
// one passed in. Without a wrapper the content goes in as it is.
QWidget* QuillaryTextToolbar::_popupContent(QWidget* content) const {
  return inputs_.trackTransient ? inputs_.trackTransient(content, false) : content;
}

// Natural and left alignment share one symbol, so only their labels and their selection tell them
// apart.
QuillaryIconSymbol QuillaryTextToolbar::paragraphSymbol(QuillaryParagraphAction action) {
  switch (action) {
    case QuillaryParagraphAction::alignNatural:
    case QuillaryParagraphAction::alignLeft: return QuillaryIconSymbol::alignLeft;
    case QuillaryParagraphAction::alignCenter: return QuillaryIconSymbol::alignCenter;
    case QuillaryParagraphAction::alignRight: return QuillaryIconSymbol::alignRight;
    case QuillaryParagraphAction::alignJustified: return QuillaryIconSymbol::alignJustified;
    case QuillaryParagraphAction::listNone: return QuillaryIconSymbol::noFill;
    case QuillaryParagraphAction::listBullet: return QuillaryIconSymbol::bulletList;
    case QuillaryParagraphAction::listNumbered: return QuillaryIconSymbol::numberedList;
    case QuillaryParagraphAction::listChecklist: return QuillaryIconSymbol::checklist;
    case QuillaryParagraphAction::indent: return QuillaryIconSymbol::indent;
    case QuillaryParagraphAction::outdent: return QuillaryIconSymbol::outdent;
  }
  // The switch names the actions without a default; this return serves a value outside them, such
  // as one cast from a bad number.
  return QuillaryIconSymbol::alignLeft;
}

// Compares the style's alignment and list names with the one each action stands for. Without a
// style, or where the field has no value, nothing is selected. Alignment and list are separate
// fields, so one action of each kind can be marked at once.
bool QuillaryTextToolbar::paragraphSelected(QuillaryParagraphAction action,
                                            const std::optional<QuillaryTextStyleState>& style) {
  if (!style) return false;
  const auto is = [](const std::optional<QString>& value, const char* text) {
    return value && *value == QLatin1String(text);
  };
  switch (action) {
    case QuillaryParagraphAction::alignNatural: return is(style->alignment, "natural");
    case QuillaryParagraphAction::alignLeft: return is(style->alignment, "left");
    case QuillaryParagraphAction::alignCenter: return is(style->alignment, "center");
    case QuillaryParagraphAction::alignRight: return is(style->alignment, "right");
    case QuillaryParagraphAction::alignJustified: return is(style->alignment, "justified");
    case QuillaryParagraphAction::listNone: return is(style->list, "none");
    case QuillaryParagraphAction::listBullet: return is(style->list, "bullet");
    case QuillaryParagraphAction::listNumbered: return is(style->list, "numbered");
    case QuillaryParagraphAction::listChecklist: return is(style->list, "checklist");
    // Indenting is a step and not a state, so these two are never marked.
    case QuillaryParagraphAction::indent:
    case QuillaryParagraphAction::outdent: return false;
  }
  return false;
}

// Builds one toolbar button: the switch settles symbol, tint, selection and whether it is enabled,
// and the common part below applies them and routes the click to press(). Font size is the one
// control that shows text in place of a symbol.
QWidget* QuillaryTextToolbar::_control(QuillaryTextAction action, QWidget* parent) {
  const QColor foreground = quillaryForeground(configuration_, parent);
  const QColor accent = quillaryAccent(configuration_);
  const std::optional<QuillaryTextStyleState>& style = inputs_.style;
  QPushButton* button = quillaryFlatButton(parent, QSize());
  button->setMinimumSize(44, 44);
  // openMenu finds its anchor by this name, so the two must be built alike.
  button->setObjectName(QStringLiteral("quillary-text-") + quillaryName(action));
  const QString label = configuration_.textLabel(action);
  bool enabled = active();
  std::optional<QuillaryIconSymbol> symbol;
  QColor tint = foreground;
  bool selected = false;
  switch (action) {
    case QuillaryTextAction::bold:
    case QuillaryTextAction::italic:
    case QuillaryTextAction::underline: {
      // No value can mean that there is no style at all or that the selection has no single
      // answer; both leave the button unmarked, and only the second is described as mixed.
      const std::optional<bool> flag = action == QuillaryTextAction::bold     ? (style ? style->bold : std::nullopt)
                                       : action == QuillaryTextAction::italic ? (style ? style->italic : std::nullopt)
                                                                              : (style ? style->underline : std::nullopt);
      selected = flag.value_or(false);
      symbol = action == QuillaryTextAction::bold     ? QuillaryIconSymbol::bold
               : action == QuillaryTextAction::italic ? QuillaryIconSymbol::italic
                                                      : QuillaryIconSymbol::underline;
      tint = selected ? accent : foreground;
      // Qt widgets carry no accessible value; the description is what screen readers add.
      if (style && !flag) button->setAccessibleDescription(configuration_.strings().text(QStringLiteral("Mixed")));
      break;
    }
    case QuillaryTextAction::fontSize: {
      // The same filter fills the menu, so the button is off exactly when its list would be empty.
      enabled = enabled && !quillaryTextFontSizes(QuillaryChromeConfiguration::fontSizes()).empty();
      const std::optional<double> size = style ? style->fontSize : std::nullopt;
      // Without one common size the button shows a neutral text.
      button->setText(size ? QString::number(*size, 'f', 0) : QStringLiteral("Aa"));
      button->setStyleSheet(
          QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                         " font-size: 14px; padding: 0 8px; }")
              .arg(quillaryArgb(foreground)));
      break;
    }
    case QuillaryTextAction::color:
      symbol = QuillaryIconSymbol::palette;
      // The palette icon takes on the text's colour; without one it stays in the foreground
      // colour.
      if (style && style->color) tint = QColor::fromRgba(*style->color);
      break;
    case QuillaryTextAction::fontFamily:
      enabled = enabled && !quillaryTextFontFamilies(QuillaryChromeConfiguration::fontFamilies()).empty();
      symbol = QuillaryIconSymbol::font;
      break;
    case QuillaryTextAction::paragraph:
      symbol = QuillaryIconSymbol::alignLeft;
      break;
  }
  quillaryMark(button, label, selected);
  button->setEnabled(enabled);
  if (symbol) {
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = configuration_.symbolIcon(*symbol, tint, 22, button);
    // The icon covers part of the button, so it lets clicks through to it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon, 0, Qt::AlignCenter);
  }
  connect(button, &QPushButton::clicked, this, [this, action] { press(action); });
  return button;
}

// Sends a toggle straight away and leaves the other actions to openMenu. The dereference below
// relies on active() being true only when a style is present.
void QuillaryTextToolbar::press(QuillaryTextAction action) {
  if (!active()) return;
  const QuillaryTextStyleState& style = *inputs_.style;
  QuillaryTextStylePatch patch;
  switch (action) {
    // An unset flag differs from true, so a mixed selection becomes bold throughout: true gives
    // false, while false and unset both give true. The patch carries this one field and leaves the
    // others unset.
    case QuillaryTextAction::bold: patch.bold = style.bold != true; break;
    case QuillaryTextAction::italic: patch.italic = style.italic != true; break;
    case QuillaryTextAction::underline: patch.underline = style.underline != true; break;
    default: {
      // The task is not awaited. A QCoro coroutine keeps running after its task object is dropped,
      // so the menu goes on after this returns.
      QCoro::Task<void> menu = openMenu(action);
      return;
    }
  }
  if (inputs_.onStyle) inputs_.onStyle(patch);
}

// Builds the grid of alignment, list and indent buttons that openMenu puts into its menu as a
// single entry. A button does not act on the text itself; it closes the menu with its action as
// the result.
QWidget* QuillaryTextToolbar::paragraphPalette(QWidget* parent) const {
  auto* palette = new QWidget(parent);
  palette->setObjectName(QStringLiteral("quillary-paragraph-palette"));
  // Less the margins of 16 and three gaps of 4, this leaves 188 for four columns, or 47 each,
  // which is enough for the minimum of 44.
  palette->setFixedWidth(216);
  auto* grid = new QGridLayout(palette);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(4);
  const std::span<const QuillaryParagraphAction> actions = QuillaryChromeConfiguration::paragraphActions();
  const int columns = 4;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const QuillaryParagraphAction action = actions[i];
    QuillaryModeButton::Inputs mode;
    mode.label = configuration_.paragraphLabel(action);
    mode.symbol = paragraphSymbol(action);
    mode.iconSize = 20;
    mode.selected = paragraphSelected(action, inputs_.style);
    mode.configuration = configuration_;
    // Left empty because the click is connected below, where the button itself is known.
    mode.onPressed = [] {};
    auto* made = new QuillaryModeButton(mode, palette);
    made->setObjectName(QStringLiteral("quillary-paragraph-") + quillaryName(action));
    made->setMinimumWidth(44);
    // Set after construction: the button closes the menu it sits in with its action.
    QObject::connect(made, &QPushButton::clicked, made, [made, action] {
      // The action travels as an int, and openMenu casts it back after the wait.
      if (vexa::ui::Route* route = vexa::ui::Route::of(made)) route->close(QVariant::fromValue(static_cast<int>(action)));
    });
    // Fills row by row: index 5 lands in row 1, column 1.
    grid->addWidget(made, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  return palette;
}

// Builds the entries for one action, shows the menu, waits, and sends the choice as a patch with
// one field or as a paragraph action. The code after the wait may run much later, when the toolbar
// has been closed or made inactive, so it checks again before it touches anything.
QCoro::Task<void> QuillaryTextToolbar::openMenu(QuillaryTextAction action) {
  if (!active()) co_return;
  // Style and configuration are copied, so the entries and their callbacks work with the values
  // from the time of opening.
  const QuillaryTextStyleState style = *inputs_.style;
  const QuillaryChromeConfiguration configuration = configuration_;
  const auto wrap = [this](QWidget* content) { return _popupContent(content); };
  std::vector<vexa::ui::PopupMenuEntry> entries;
  QVariant initial;
  switch (action) {
    case QuillaryTextAction::fontSize:
      for (double size : quillaryTextFontSizes(QuillaryChromeConfiguration::fontSizes())) {
        // An exact match is needed: a current size that is not in the list ticks no entry.
        const bool ticked = style.fontSize && *style.fontSize == size;
        vexa::ui::PopupMenuEntry entry;
        entry.key = QStringLiteral("text-size-") + QString::number(size);
        entry.text = quillaryFontSizeText(size);
        entry.value = size;
        entry.content = [configuration, size, ticked, wrap](QWidget* parent) {
          return wrap(menuFace(configuration, std::nullopt, quillaryFontSizeText(size), ticked, parent));
        };
        entries.push_back(std::move(entry));
      }
      if (style.fontSize) initial = *style.fontSize;
      break;
    case QuillaryTextAction::color: {
      for (quint32 color : QuillaryChromeConfiguration::penColors()) {
        const bool ticked = style.color && *style.color == color;
        vexa::ui::PopupMenuEntry entry;
        entry.key = QStringLiteral("text-color-") + quillaryHexText(color);
        entry.text = configuration.colorLabel(color);
        entry.value = color;
        entry.content = [configuration, color, ticked, wrap](QWidget* parent) {
          return wrap(menuFace(configuration, color, configuration.colorLabel(color), ticked, parent));
        };
        entries.push_back(std::move(entry));
      }
      vexa::ui::PopupMenuEntry custom;
      custom.key = QStringLiteral("text-color-custom");
      // The picker starts from the text's colour, or from the accent when there is no single one.
      const quint32 start = style.color.value_or(configuration.accentColor());
      const QuillaryTransientWrapper track = inputs_.trackTransient;
      const bool enabled = active();
      custom.control = [configuration, start, track, enabled, wrap](QWidget* parent) {
        auto* holder = new QWidget(parent);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(12, 0, 12, 0);
        // The picker can report after the menu has gone, so the menu is held by a pointer that
        // turns null with it.
        QPointer<QWidget> menu(parent);
        QuillaryCustomColorButton* button = configuration.customColorButton(
            start,
            [menu](quint32 chosen) {
              if (!menu) return;
              // Closing with the colour makes a custom one arrive as the menu's result, just like
              // a listed one, so a single path below handles both.
              if (vexa::ui::Route* route = vexa::ui::Route::of(menu)) route->close(QVariant::fromValue(chosen));
            },
            track, QuillaryCustomColorOptions{enabled, QStringLiteral("text-custom-color"), true, QuillaryTool::pen},
            holder);
        line->addWidget(button);
        line->addStretch(1);
        // The holder is what gets wrapped, so the wrapper covers the margins as well as the
        // button.
        return wrap(holder);
      };
      entries.push_back(std::move(custom));
      if (style.color) initial = *style.color;
      break;
    }
    case QuillaryTextAction::fontFamily:
      for (const QString& family : quillaryTextFontFamilies(QuillaryChromeConfiguration::fontFamilies())) {
        const bool ticked = style.fontFamily && *style.fontFamily == family;
        vexa::ui::PopupMenuEntry entry;
        entry.key = QStringLiteral("text-font-") + family;
        entry.text = family;
        entry.value = family;
        entry.content = [configuration, family, ticked, wrap](QWidget* parent) {
          return wrap(menuFace(configuration, std::nullopt, family, ticked, parent));
        };
        entries.push_back(std::move(entry));
      }
      if (style.fontFamily) initial = *style.fontFamily;
      break;
    case QuillaryTextAction::paragraph: {
      vexa::ui::PopupMenuEntry palette;
      palette.key = QStringLiteral("text-paragraph-palette");
      // Zero marks this entry as having no fixed row height; the loop below skips it by its key.
      palette.height = 0;
      palette.control = [this, wrap](QWidget* parent) { return wrap(paragraphPalette(parent)); };
      entries.push_back(std::move(palette));
      break;
    }
    // The toggles have no menu and are handled in press().
    default:
      co_return;
  }
  // The other entries, the custom colour row included, get one common height.
  for (vexa::ui::PopupMenuEntry& entry : entries) {
    if (entry.key != QLatin1String("text-paragraph-palette")) entry.height = 48;
  }
  const vexa::ui::PopupMenuOptions options = menuOptions(configuration, this, initial);
  QWidget* anchor = findChild<QWidget*>(QStringLiteral("quillary-text-") + quillaryName(action));
  // Without a button of that name the menu opens from the toolbar as a whole.
  if (!anchor) anchor = this;
  // Destroying the toolbar during the wait sets this to null, so the code after it goes through
  // self and not this.
  const QPointer<QuillaryTextToolbar> self(this);
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  // An invalid result means the menu closed without a choice. The toolbar must still exist, which
  // is tested first, and still be active.
  if (!self || !chosen.isValid() || !self->active()) co_return;
  QuillaryTextStylePatch patch;
  switch (action) {
    case QuillaryTextAction::fontSize: patch.fontSize = chosen.toDouble(); break;
    case QuillaryTextAction::color: patch.color = chosen.value<quint32>(); break;
    case QuillaryTextAction::fontFamily: patch.fontFamily = chosen.toString(); break;
    case QuillaryTextAction::paragraph:
      // Paragraph choices are commands with a callback of their own, so they return before the
      // patch is sent.
      if (self->inputs_.onParagraph) self->inputs_.onParagraph(static_cast<QuillaryParagraphAction>(chosen.toInt()));
      co_return;
    default: co_return;
  }
  if (self->inputs_.onStyle) self->inputs_.onStyle(patch);
}

// Text mode picker.

QuillaryTextModePicker::QuillaryTextModePicker(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-text-mode-picker"));
  // The parent comes first because a widget under construction has not yet settled into the
  // surroundings the look is taken from.
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
  const QuillaryStrings strings = configuration.strings();
  const QColor foreground = quillaryForeground(configuration, parent ? parent : this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(52);
  auto* row = new QWidget(scroll);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 4, 4, 4);
  line->setSpacing(8);
  // The offered modes become chips in this order, and the one equal to the current mode is marked.
  for (QuillaryTextInputMode mode : offered()) {
    const bool page = mode == QuillaryTextInputMode::page;
    const bool selected = mode == inputs_.mode;
    auto* chip = new QPushButton(row);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setObjectName(QStringLiteral("text-mode-") + quillaryName(mode));
    chip->setMinimumHeight(40);
    const QString label = strings.text(page ? QStringLiteral("On the page") : QStringLiteral("Text box"));
    quillaryMark(chip, label, selected);
    chip->setStyleSheet(quillaryChipStyle(configuration, row, selected));
    auto* inner = new QHBoxLayout(chip);
    inner->setContentsMargins(12, 0, 12, 0);
    inner->setSpacing(8);
    QWidget* icon = configuration.symbolIcon(page ? QuillaryIconSymbol::alignLeft : QuillaryIconSymbol::textBox,
                                             selected ? quillaryAccent(configuration) : foreground, 18, chip);
    // Icon and label lie on top of the chip, so both let clicks through to it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon);
    auto* text = new QLabel(label, chip);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1;")
                            .arg(quillaryArgb(foreground)));
    inner->addWidget(text);
    // A push button measures its own text and icon, not a layout placed inside it, so the width is
    // taken from that layout to keep the label from being cut.
    chip->setMinimumWidth(inner->sizeHint().width());
    connect(chip, &QPushButton::clicked, this, [this, mode] {
      // The enabled flag is tested at the click, and the chips look the same either way. Pressing
      // the current mode reports it again.
      if (inputs_.enabled && inputs_.onChanged) inputs_.onChanged(mode);
    });
    line->addWidget(chip);
  }
  // The stretch takes up the spare width and keeps the chips together at the start of the row.
  line->addStretch(1);
  scroll->setWidget(row);
  layout->addWidget(scroll);
  // Both chips fit in any panel; the row scrolls only in a narrower one.
  setMinimumWidth(std::min(row->sizeHint().width(), 400));
  // The same height as the scroll area, so the row is not squeezed.
  setMinimumHeight(52);
}

// Page text needs both the host's support and the configuration's consent. The text box is added
// in any case, so the list is never empty, and with page text it comes second.
std::vector<QuillaryTextInputMode> QuillaryTextModePicker::offered() const {
  std::vector<QuillaryTextInputMode> out;
  if (inputs_.pageTextSupported && inputs_.configuration.pageTextEnabled()) out.push_back(QuillaryTextInputMode::page);
  out.push_back(QuillaryTextInputMode::textBox);
  return out;
}

}  // namespace quillary_vexa
