/*
 * Shows the saved pairs of tool and style in two widgets, a bar of numbered tiles and a sheet for
 * editing the list. Both read the list from the UX preferences and compare signatures to tell
 * whether a pair equals the current one. The bar is filled once, in its constructor, and its tiles
 * only call back to the owner. The sheet changes the preferences directly, and their notification
 * leads back to rebuild(), which replaces its whole body, so no row is ever updated in place.
 */
#include "chrome/favorite_tools.h"

#include "chrome/chrome_style.h"
#include "chrome/color_math.h"
#include "chrome/tool_dock.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QShowEvent>

namespace quillary_vexa {
namespace {

// Keeps alpha, which comes first in this form: half-transparent red gives "#80ff0000", and Qt
// style sheets read it in that order.
QString argb(const QColor& color) { return color.name(QColor::HexArgb); }

// A flat icon button of the sheet's rows.
QPushButton* iconButton(const QuillaryChromeConfiguration& configuration, QuillaryIconSymbol symbol, double size,
                        const QString& label, const QString& key, QWidget* parent) {
  QPushButton* button = quillaryFlatButton(parent, QSize(40, 40));
  button->setObjectName(key);
  quillaryMark(button, label, false);
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = configuration.symbolIcon(symbol, quillaryForeground(configuration, parent), size, button);
  // The icon is a child widget lying on top of the button, so without this it would be the one to
  // receive the mouse events.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  return button;
}

}  // namespace

QString quillaryFavoriteWidthText(double width) {
  QString text = QString::number(width, 'g', 12);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

QuillaryToolFavorite quillaryCurrentFavorite(const QuillaryToolPreferences& preferences) {
  return {preferences.tool(), preferences.styleFor(preferences.tool())};
}

// A list of what is allowed, so a tool added to the enum can't be saved until it is named here.
bool quillaryCanSaveFavorite(QuillaryTool tool) {
  return tool == QuillaryTool::pen || tool == QuillaryTool::marker || tool == QuillaryTool::tape ||
         tool == QuillaryTool::eraser || tool == QuillaryTool::shapes;
}

// Bar.

QuillaryFavoriteTools::QuillaryFavoriteTools(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-favorite-tools"));
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Read once. The bar registers no listener, so a later change to the favourites or to the active
  // tool shows only in a newly built bar.
  const std::vector<QuillaryToolFavorite> favorites = shown();
  // Also the case when there are no UX preferences, or when the filters in shown() removed every
  // stored favourite.
  if (favorites.empty()) {
    auto* hint = new QLabel(configuration.strings().text(QStringLiteral("Save your favorite tools")), this);
    hint->setObjectName(QStringLiteral("quillary-favorites-empty"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setMinimumHeight(44);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                            .arg(argb(quillaryForeground(configuration, parent ? parent : this))));
    layout->addWidget(hint);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  // Lets the row grow to the full width of the view, where the stretch at its end keeps the tiles
  // together at the start.
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(44);
  auto* row = new QWidget(scroll);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  // Worked out once for all tiles. Without tool preferences it stays empty and no tile is marked
  // active.
  const std::optional<QString> current =
      inputs_.preferences ? std::optional(quillaryCurrentFavorite(*inputs_.preferences).signature()) : std::nullopt;
  int number = 0;
  for (const QuillaryToolFavorite& favorite : favorites) {
    // The tool alone isn't enough, as several favourites may use the same one with different
    // styles; the signature picks out the one that matches.
    const bool active = inputs_.preferences && favorite.tool == inputs_.preferences->tool() &&
                        current && favorite.signature() == *current;
    // Numbers start at 1 and count only the tiles shown. If the first of three stored favourites
    // is filtered out, the second gets number 1 here but 2 in the sheet, which lists them all.
    line->addWidget(tile(favorite, ++number, active, row));
  }
  line->addStretch(1);
  scroll->setWidget(row);
  layout->addWidget(scroll);
}

std::vector<QuillaryToolFavorite> QuillaryFavoriteTools::shown() const {
  std::vector<QuillaryToolFavorite> out;
  if (!inputs_.ux) return out;
  for (const QuillaryToolFavorite& favorite : inputs_.ux->favorites()) {
    if (!inputs_.configuration.tools().contains(favorite.tool)) continue;
    // No list means no further filter, while a list that is present but empty hides every
    // favourite.
    if (inputs_.tools && !inputs_.tools->contains(favorite.tool)) continue;
    out.push_back(favorite);
  }
  return out;
}

QWidget* QuillaryFavoriteTools::tile(const QuillaryToolFavorite& favorite, int number, bool active, QWidget* parent) {
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent);
  QPushButton* button = quillaryFlatButton(parent, QSize(44, 44));
  button->setObjectName(QStringLiteral("quillary-favorite-%1").arg(number));
  // In English a blue pen of width 2 reads "Pen · 2.0 · Blue".
  quillaryMark(button,
               configuration.label(favorite.tool) + QStringLiteral(" · ") +
                   quillaryFavoriteWidthText(favorite.style.width) + QStringLiteral(" · ") +
                   configuration.colorLabel(favorite.style.color),
               active);
  // The border is two pixels wide in both states and merely transparent when inactive, so becoming
  // active changes the colour but not the space inside.
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 2px solid %1; border-radius: 12px; }")
                            .arg(active ? argb(quillaryAccent(configuration)) : QStringLiteral("transparent")));
  button->setEnabled(inputs_.enabled);
  QWidget* icon = configuration.symbolIcon(quillaryToolSymbol(favorite.tool, favorite.style.shape),
                                           QColor::fromRgba(favorite.style.color), 26, button);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centred by hand, as the button has no layout: (44 - 26) / 2 = 9 on each side.
  icon->setGeometry(9, 9, 26, 26);
  auto* badge = new QLabel(QString::number(number), button);
  badge->setObjectName(QStringLiteral("quillary-favorite-number"));
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: transparent; border: none;")
                           .arg(argb(quillaryForeground(configuration, parent))));
  // The label must take its text's size first, because the next line reads that size. A badge of 6
  // by 13 pixels then lands at 35, 30, three pixels from the right edge and one from the bottom.
  badge->adjustSize();
  badge->move(44 - badge->width() - 3, 44 - badge->height() - 1);
  // A hold opens the sheet and swallows the click that ends it.
  auto* hold = new QTimer(button);
  hold->setSingleShot(true);
  hold->setInterval(kLongPressMs);
  // Shared by the three handlers below, which outlive this call, so it can't be a plain local
  // variable.
  auto held = std::make_shared<bool>(false);
  // Each press starts with the flag cleared; otherwise one long press would also swallow the next
  // ordinary tap.
  connect(button, &QPushButton::pressed, hold, [hold, held] {
    *held = false;
    hold->start();
  });
  // The flag is set even when the tile is disabled or onManage is empty, so a long press never
  // turns into a recall.
  connect(hold, &QTimer::timeout, this, [this, held] {
    *held = true;
    if (inputs_.enabled && inputs_.onManage) inputs_.onManage();
  });
  // A release before 500 ms stops the timer and leaves the flag clear; after a timeout the stop
  // has no effect.
  connect(button, &QPushButton::released, hold, &QTimer::stop);
  // Qt emits released before clicked, so the flag is final by now: a press of 300 ms recalls, one
  // of 700 ms does not. The favourite is captured as a copy because the list it comes from is
  // local to the constructor.
  connect(button, &QPushButton::clicked, this, [this, favorite, held] {
    if (*held) return;
    if (inputs_.enabled && inputs_.onRecall) inputs_.onRecall(favorite);
  });
  return button;
}

// Sheet.

QuillaryFavoriteToolsManager::QuillaryFavoriteToolsManager(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-favorites-sheet"));
  // rebuild() adds its body through layout(), so this layout must be in place before the first
  // call.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 16);
  if (inputs_.ux) listener_ = inputs_.ux->addListener([this] { rebuild(); });
  rebuild();
}

QuillaryFavoriteToolsManager::~QuillaryFavoriteToolsManager() = default;

// False if either set of preferences is absent, the tool can't be a favourite, the list is full,
// or an equal signature is already stored.
bool QuillaryFavoriteToolsManager::canSave() const {
  if (!inputs_.preferences || !inputs_.ux) return false;
  const QuillaryToolFavorite current = quillaryCurrentFavorite(*inputs_.preferences);
  if (!quillaryCanSaveFavorite(current.tool)) return false;
  const std::vector<QuillaryToolFavorite> stored = inputs_.ux->favorites();
  // Uses at least rather than equal, so a stored list longer than the limit also counts as full.
  if (static_cast<int>(stored.size()) >= kQuillaryFavoriteLimit) return false;
  const QString signature = current.signature();
  for (const QuillaryToolFavorite& favorite : stored) {
    if (favorite.signature() == signature) return false;
  }
  return true;
}

void QuillaryFavoriteToolsManager::rebuild() {
  // Kept in a member so that showEvent() can compare the locale this body was built with to the
  // one that holds later.
  configuration_ = inputs_.configuration.resolve(this);
  const QuillaryChromeConfiguration& configuration = configuration_;
  const QuillaryStrings strings = configuration.strings();
  if (body_) {
    // Out of the tree at once (lookups and layouts see only the new one); deleted later, as
    // the press that caused this rebuild may still be running inside it.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  column->addWidget(quillaryHeading(configuration, strings.text(QStringLiteral("Favorite tools")), inputs_.onClose, body_));

  auto* save = new QPushButton(strings.text(QStringLiteral("Save current tool")), body_);
  save->setObjectName(QStringLiteral("quillary-favorites-save"));
  save->setFocusPolicy(Qt::NoFocus);
  save->setMinimumHeight(44);
  save->setAccessibleName(save->text());
  save->setEnabled(canSave());
  auto* saveRow = new QHBoxLayout(save);
  saveRow->setContentsMargins(12, 0, 12, 0);
  QWidget* star = configuration.symbolIcon(QuillaryIconSymbol::favorite, quillaryAccent(configuration), 20, save);
  star->setAttribute(Qt::WA_TransparentForMouseEvents);
  saveRow->addWidget(star);
  saveRow->addStretch(1);
  connect(save, &QPushButton::clicked, this, [this] {
    // Checked again because the sheet listens to the UX preferences only, so the tool may have
    // changed since the button was enabled. Passing the check also guarantees that both pointers
    // used next are set.
    if (!canSave()) return;
    inputs_.ux->addFavorite(quillaryCurrentFavorite(*inputs_.preferences));
  });
  column->addWidget(save);

  if (inputs_.ux && inputs_.ux->lastError()) {
    auto* error = new QHBoxLayout;
    auto* text = new QLabel(strings.text(QStringLiteral("Could not save preferences.")), body_);
    text->setObjectName(QStringLiteral("quillary-favorites-error"));
    text->setWordWrap(true);
    error->addWidget(text, 1);
    auto* retry = new QPushButton(strings.text(QStringLiteral("Retry")), body_);
    retry->setObjectName(QStringLiteral("quillary-favorites-retry"));
    retry->setFocusPolicy(Qt::NoFocus);
    connect(retry, &QPushButton::clicked, this, [this] {
      // The press doesn't wait for the task, and its result isn't read here.
      if (inputs_.ux) talvo::SharedTask<void> retrying = inputs_.ux->retrySave();
    });
    error->addWidget(retry);
    column->addLayout(error);
  }

  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName(QStringLiteral("quillary-favorites-list"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget(scroll);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  // Without UX preferences the list is empty and no rows are made, which is why the row handlers
  // below can use the pointer without testing it.
  const std::vector<QuillaryToolFavorite> favorites = inputs_.ux ? inputs_.ux->favorites() : std::vector<QuillaryToolFavorite>{};
  const int count = static_cast<int>(favorites.size());
  for (int i = 0; i < count; ++i) {
    const QuillaryToolFavorite& favorite = favorites[static_cast<std::size_t>(i)];
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("quillary-favorite-row-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    // Badges count from 1 while object names and indexes count from 0: the first row is
    // "quillary-favorite-row-0" with badge 1.
    auto* badge = new QLabel(QString::number(i + 1), row);
    badge->setObjectName(QStringLiteral("quillary-favorite-badge"));
    badge->setFixedSize(32, 32);
    badge->setAlignment(Qt::AlignCenter);
    // The badge is filled with the favourite's own colour, so its number has to switch between
    // black and white to stay readable.
    const bool darkText = quillaryDarkContentOn(favorite.style.color);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px; font-weight: 600;")
                             .arg(argb(QColor::fromRgba(favorite.style.color)), darkText ? "#000000" : "#ffffff"));
    line->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new QLabel(configuration.label(favorite.tool), row);
    name->setObjectName(QStringLiteral("quillary-favorite-title"));
    texts->addWidget(name);
    auto* subtitle = new QLabel(configuration.colorLabel(favorite.style.color) + QStringLiteral(" · ") +
                                    quillaryFavoriteWidthText(favorite.style.width),
                                row);
    subtitle->setObjectName(QStringLiteral("quillary-favorite-subtitle"));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    QPushButton* earlier = iconButton(configuration, QuillaryIconSymbol::previous, 18,
                                      strings.text(QStringLiteral("Move earlier")), QStringLiteral("favorite-earlier"), row);
    // The first row can't move up and the last can't move down; a single favourite has both
    // buttons disabled.
    earlier->setEnabled(i >= 1);
    // The captured index is a position in the list as read above. It holds only until the list
    // changes, and the rebuild after the notification gives the new rows new indexes.
    connect(earlier, &QPushButton::clicked, this, [this, i] { inputs_.ux->moveFavorite(i, -1); });
    QPushButton* later = iconButton(configuration, QuillaryIconSymbol::next, 18,
                                    strings.text(QStringLiteral("Move later")), QStringLiteral("favorite-later"), row);
    later->setEnabled(i + 1 < count);
    connect(later, &QPushButton::clicked, this, [this, i] { inputs_.ux->moveFavorite(i, 1); });
    QPushButton* remove = iconButton(configuration, QuillaryIconSymbol::delete_, 20,
                                     strings.text(QStringLiteral("Remove favorite")), QStringLiteral("favorite-remove"), row);
    connect(remove, &QPushButton::clicked, this, [this, i] { inputs_.ux->removeFavorite(i); });
    line->addWidget(earlier);
    line->addWidget(later);
    line->addWidget(remove);
    rows->addWidget(row);
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  layout()->addWidget(body_);
  // Caps the sheet at three quarters of its window, 600 pixels for a height of 800, and leaves the
  // list to scroll. A sheet that is its own window is skipped, as it would be limited by its own
  // height.
  if (const QWidget* top = window(); top && top != this) setMaximumHeight(static_cast<int>(top->height() * 0.75));
}

void QuillaryFavoriteToolsManager::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the locale is compared. When it is unchanged the body stays, and with it the scroll
  // position of the list.
  if (configuration_.locale() != inputs_.configuration.resolve(this).locale()) rebuild();
}

}  // namespace quillary_vexa
