/*
 * Lays out a form of four text fields prefilled from a resolved address and reports the outcome by
 * popping its own route. The constructor builds the pin card, the fields and the bottom bar, and
 * keeps each edit, its error label and its required flag in fields_. A save passes through
 * validate(), then writes to the caller's cubit, then pops. The thumbnail map reads a separate
 * cubit filled once in the constructor, so typing in the fields never moves or reopens it.
 */
#include "screens/map_screen/add_address.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "screens/map_screen/view_map_widget.h"
#include "vexa/ui/navigator.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

namespace talvo {
namespace {

// The form's column and its page's header and bottom bar share one width.
constexpr qreal kFormWidth = 840;

struct FieldSpec {
  const char* key;
  const char* name;
  bool required;
  int maxLength;
};
// The row order is a contract: row i is filled from initial[i] in the constructor and read back
// through street(), area(), city() and details() as fields_[0] to fields_[3]. Reordering the rows
// alone would save a city as an area.
constexpr FieldSpec kFields[] = {
    {"address_street_building", "address-street", true, 600},
    {"address_neighbourhood", "address-area", false, 150},
    {"address_city", "address-city", true, 150},
    {"address_apartment_details", "address-details", false, 150},
};

}  // namespace

// "12 Tahrir Street" with " Floor 3 " gives "12 Tahrir Street, Floor 3". A blank part is skipped
// before joining, so it leaves no stray comma, and two blank parts give an empty string.
QString joinAddressText(const QString& street, const QString& details) {
  QStringList parts;
  for (const QString& part : {street.trimmed(), details.trimmed()}) {
    if (!part.isEmpty()) parts.push_back(part);
  }
  return parts.join(QStringLiteral(", "));
}

AddAddress::AddAddress(GeoPoint point, ResolvedAddress resolved, AddressCubit& addresses,
                       QWidget* parent)
    : QWidget(parent), point_(point), addresses_(addresses) {
  setObjectName(QStringLiteral("AddAddress"));
  // Filled before the map widget is built on it, so the widget finds a location from the start.
  // The order here is area, city, full text; all three are strings, so a swap would compile
  // unnoticed.
  preview_.updateAddress(point, resolved.area(), resolved.city(), resolved.formatted());
  // The button callbacks capture this guarded pointer, which turns null once the page is
  // destroyed, so a late press does nothing.
  QPointer<AddAddress> self(this);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 12, 0, 20);
  column->setSpacing(12);

  auto* pinCard = new QFrame;
  pinCard->setFrameShape(QFrame::StyledPanel);
  auto* pinRow = new QHBoxLayout(pinCard);
  auto* map = new ViewMapWidget(true, preview_, pinCard);
  map->setFixedSize(76, 76);
  pinRow->addWidget(map);
  pinRow->addWidget(new QLabel(talvoUiText(QStringLiteral("address_selected_location"))), 1);
  TalvoButton::Fields change;
  change.label = talvoUiText(QStringLiteral("address_change_pin"));
  change.variant = TalvoButtonVariant::ghost;
  change.size = TalvoButtonSize::small;
  change.onPressed = [self] {
    if (!self) return;
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(self)) navigator->pop(QVariant(false));
  };
  auto* changeButton = new TalvoButton(change);
  changeButton->setObjectName(QStringLiteral("address-change-pin"));
  pinRow->addWidget(changeButton);
  column->addWidget(pinCard);

  // The whole formatted address goes into the street field. The details field has no source in the
  // look-up and starts empty.
  const QString initial[] = {resolved.formatted(), resolved.area(), resolved.city(), QString()};
  for (int i = 0; i < 4; ++i) {
    column->addWidget(new QLabel(talvoUiText(QString::fromLatin1(kFields[i].key))));
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(kFields[i].name));
    // Longer input is cut, as typed or pasted; the resolved text is cut the same way.
    edit->setMaxLength(kFields[i].maxLength);
    edit->setText(initial[i]);
    edit->setMinimumHeight(40);
    auto* error = new QLabel;
    error->setObjectName(QString::fromLatin1(kFields[i].name) + QStringLiteral("-error"));
    error->setStyleSheet(QStringLiteral("color: #B3261E;"));
    error->hide();
    column->addWidget(edit);
    column->addWidget(error);
    fields_[i] = Field{edit, error, kFields[i].required};
  }
  auto* note = new QLabel(talvoUiText(QStringLiteral("address_details_optional_hint")));
  note->setWordWrap(true);
  column->addWidget(note);
  column->addStretch(1);

  TalvoButton::Fields save;
  save.label = talvoUiText(QStringLiteral("address_save"));
  save.expand = true;
  save.onPressed = [self] {
    if (self) self->_save();
  };
  save_ = new TalvoButton(save);
  save_->setObjectName(QStringLiteral("address-save"));
  auto* bottom = new QWidget;
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(0, 8, 0, 16);
  bottomRow->addWidget(save_);

  // Centred under the header as the other forms are, and scrolled in a short window.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("address-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  talvoScrollContent(scroll, new TalvoPageWidth(body, kFormWidth));

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("address_details_title"));
  frame.subtitle = talvoUiText(QStringLiteral("address_details_hint"));
  frame.body = scroll;
  frame.maxWidth = kFormWidth;
  frame.bottomBar = bottom;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));
}

AddAddress::~AddAddress() = default;

// Visits every field without stopping at the first problem, so all missing ones are marked in one
// pass and messages from an earlier attempt are cleared. Text made only of spaces counts as
// missing.
bool AddAddress::validate() {
  bool valid = true;
  for (Field& field : fields_) {
    const bool missing = field.required && field.edit->text().trimmed().isEmpty();
    field.error->setText(missing ? talvoUiText(QStringLiteral("address_required")) : QString());
    field.error->setVisible(missing);
    valid = valid && !missing;
  }
  return valid;
}

void AddAddress::_save() {
  // The flag is raised only after validation passes, so a refused form can be corrected and saved
  // again. Nothing lowers it afterwards: a page stores its address at most once, even if called
  // twice before it closes.
  if (saving_ || !validate()) return;
  saving_ = true;
  // Starting from the button's current fields keeps its other settings, while the label changes
  // and the press handler is emptied.
  TalvoButton::Fields save = save_->fields();
  save.label = talvoUiText(QStringLiteral("address_saving"));
  save.onPressed = {};
  save_->setFields(save);
  // Stored before the pop, so whoever waits for the route's true already finds the new address in
  // the cubit. Area and city are trimmed here; joinAddressText trims the other two.
  addresses_.updateAddress(point_, area().edit->text().trimmed(), city().edit->text().trimmed(),
                           joinAddressText(street().edit->text(), details().edit->text()));
  if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->pop(QVariant(true));
}

}  // namespace talvo
