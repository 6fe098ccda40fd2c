/*
 * Shows a search box above a scrolling list of options and closes the surrounding route with the
 * key of the tapped one. Typing goes through setQuery to rebuildList, which filters the options
 * and builds a new list widget instead of editing the old one. The list and the "no results" text
 * take turns in the space below the search box.
 */
#include "design_system/talvo_choice_picker.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_tap_area.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/text_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {
namespace {

class ChoiceTile : public TalvoTapArea {
 public:
  // Sets handler and tappable state together, so an empty action also makes the tile inert.
  void setAction(std::function<void()> action) {
    setOnTap(action);
    setTappable(bool(action));
  }
  ChoiceTile(const QString& label, bool selected, QWidget* parent) : TalvoTapArea(parent) {
    setObjectName(QStringLiteral("talvo-choice-tile"));
    setAccessibleName(label);
    setAccessibleRole(QAccessible::RadioButton);
    setAccessibleSelected(selected);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(new TalvoText(label, talvoStyle(15, 400, talvoBrandText(this)), this), 1);
    if (selected) {
      row->addWidget(new vexa::ui::IconView(
          u"check", 20, talvoByBrightness(this, TalvoColors::brand, TalvoColors::brandDarkFill),
          this));
    }
    // Called last, once the label and the optional check icon are in the tile.
    passTapsThrough(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    QColor highlight = talvoBrandText(this);
    highlight.setAlphaF(0.08);
    paintHighlight(painter, path, highlight);
  }
};

}  // namespace

TalvoChoicePicker::TalvoChoicePicker(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  TalvoInputBox::Fields search;
  search.hint = fields_.searchHint.value_or(talvoUiText(QStringLiteral("Search")));
  search.prefixIcon = vexa::ui::findIcon(u"search");
  search.onChanged = [this](const QString& text) { setQuery(text); };
  search_ = new TalvoInputBox(std::move(search), this);
  column->addWidget(search_);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);
  empty_ = new TalvoText(talvoUiText(QStringLiteral("choice_no_results")),
                         talvoStyle(15, 400, talvoMutedText(this)), this, Qt::AlignCenter);
  empty_->setObjectName(QStringLiteral("talvo-choice-empty"));
  column->addWidget(empty_, 1);
  search_->input()->setFocus();
  // Focus given to the picker lands in the search input.
  setFocusProxy(search_->input());
  // Needs scroll_ and empty_, so it comes after both are built.
  rebuildList();
}

void TalvoChoicePicker::setQuery(const QString& query) {
  query_ = query;
  rebuildList();
}

QStringList TalvoChoicePicker::shownLabels() const { return shown_; }

// Reads the explicit hidden flag; isVisible would be false until the dialog itself is on screen.
bool TalvoChoicePicker::showsNoResults() const { return !empty_->isHidden(); }

void TalvoChoicePicker::rebuildList() {
  // " Ber " becomes "ber" and matches "Berlin"; a query of spaces alone shows the full list.
  const QString needle = query_.trimmed().toLower();
  shown_.clear();
  // These pointers refer to tiles of the list about to be deleted, so they are dropped first.
  tiles_.clear();
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (const auto& [key, label] : fields_.options) {
    if (!needle.isEmpty() && !label.toLower().contains(needle)) continue;
    const bool selected = fields_.selected && *fields_.selected == key;
    auto* tile = new ChoiceTile(label, selected, list);
    // A plain copy for the lambda, so the tile holds its own key rather than a reference into the
    // options.
    const QVariant chosen = key;
    tile->setAction([tile, chosen] {
      // The route is looked up at the tap, from the tile's place in the widget tree; without one
      // the tap does nothing.
      if (vexa::ui::Route* route = vexa::ui::Route::of(tile)) route->close(chosen);
    });
    rows->addWidget(tile);
    tiles_.push_back(tile);
    shown_.push_back(label);
  }
  // Takes up the spare height, so a few matches stay at the top instead of spreading over the
  // resizable area.
  rows->addStretch(1);
  talvoScrollContent(scroll_, list);  // deletes the previous list
  list_ = list;
  // Exactly one of the two is shown; an empty option list also ends in the "no results" text.
  scroll_->setVisible(!shown_.isEmpty());
  empty_->setVisible(shown_.isEmpty());
}

}  // namespace talvo
