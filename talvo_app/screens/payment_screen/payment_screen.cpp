/*
 * Lets the user review address, payment method, books and total, and places a cash-on-delivery
 * order. The page keeps little state itself: changes in the cart, the address or its own flags
 * lead to rebuild, which makes the whole content anew from current values and swaps it in. _submit
 * sends a snapshot of the cart and checks after each suspension that the page still exists and the
 * same user is signed in before it touches either. The submitting and choosing flags keep the two
 * asynchronous actions from overlapping.
 */
#include "screens/payment_screen/payment_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_surface.h"
#include "models/cart_item.h"
#include "repository/commerce_repositories.h"
#include "screens/cart/cart_total.h"
#include "screens/cart/cart_widgets.h"
#include "screens/main_screen/book_view_screen/haptic_feedback.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/map_screen/view_map_widget.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "utils/number_format.h"
#include "utils/shared_task.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/toasts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace talvo {
namespace {

constexpr int kContentWidth = 800;
const QString kOrderFailed = QStringLiteral("checkout_order_failed");

// Identifies who started an order. Both fields must match, so a new token for the same id counts
// as another owner; two signed-out states, with both fields empty, are equal.
struct Owner {
  std::optional<qint64> id;
  std::optional<QString> token;
  bool operator==(const Owner&) const = default;
};

Owner currentOwner() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  if (!user) return {};
  return Owner{user->id, user->token};
}

// Resolves once the frame now under way (or the next one) has ended.
QCoro::Task<void> endOfFrame() {
  Completer<void> done;
  // The callback holds its own copy of the completer, and is mutable because completing changes
  // that copy.
  vexa::ui::FrameScheduler::instance().addPostFrameCallback([done]() mutable { done.complete(); });
  co_await done.future();
}

QLabel* label(const QString& text, int pointSize, bool bold) {
  return cartText(text, pointSize, bold);
}

TalvoButton* linkButton(const QString& key, std::function<void()> action, const QString& name) {
  TalvoButton::Fields link;
  link.label = talvoUiText(key);
  link.variant = TalvoButtonVariant::ghost;
  link.size = TalvoButtonSize::small;
  link.onPressed = std::move(action);
  auto* button = new TalvoButton(link);
  button->setObjectName(name);
  return button;
}

// What the content's buttons do. rebuild leaves a function empty while its action is not allowed.
struct CheckoutActions {
  std::function<void()> back, chooseAddress, submit;
};

// The area and the city that add something to the address line, joined by ", ".
QString secondLine(const AddressUpdated& address) {
  QStringList parts;
  for (const QString& part : {address.area.trimmed(), address.city.trimmed()}) {
    // Blank parts and repeats are dropped: area "Giza" with city "Giza" gives "Giza", not "Giza,
    // Giza".
    if (!part.isEmpty() && !parts.contains(part)) parts.push_back(part);
  }
  const QString line = parts.join(QStringLiteral(", "));
  // A line that would only repeat the address is dropped as well, and the caller then adds no
  // label for it.
  return line == address.address.trimmed() ? QString() : line;
}

// Builds either the chosen address with its map preview or the prompt to choose one. The preview
// is only borrowed from the page: adding it to the layout moves it into this card.
QWidget* addressCard(const AddressState& state, const CheckoutActions& actions, QWidget* preview) {
  // This check also guarantees that the std::get below finds an AddressUpdated.
  if (checkoutHasAddress(state)) {
    const auto& address = std::get<AddressUpdated>(state);
    TalvoSurface* box = cartCard();
    box->setObjectName(QStringLiteral("checkout-address"));
    auto* column = new QVBoxLayout(box->child());
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(label(talvoUiText(QStringLiteral("checkout_delivery_address")), 12, true), 1);
    row->addWidget(linkButton(QStringLiteral("checkout_change"), actions.chooseAddress,
                              QStringLiteral("checkout-change")));
    column->addLayout(row);
    auto* body = new QHBoxLayout;
    if (preview) {
      preview->setFixedSize(76, 76);
      preview->setAccessibleName(QString());
      body->addWidget(preview, 0, Qt::AlignTop);
      // Changing a widget's parent hides it, and rebuild has just done so, so it must be shown
      // again.
      preview->show();
    }
    auto* lines = new QVBoxLayout;
    auto* text = label(address.address.trimmed(), 11, true);
    text->setObjectName(QStringLiteral("checkout-address-text"));
    lines->addWidget(text);
    const QString more = secondLine(address);
    if (!more.isEmpty()) {
      auto* line = label(more, 10, false);
      line->setObjectName(QStringLiteral("checkout-address-area"));
      lines->addWidget(line);
    }
    lines->addStretch(1);
    body->addLayout(lines, 1);
    column->addLayout(body);
    return box;
  }
  TalvoSurface* box = cartCard(true);
  auto* column = new QVBoxLayout(box->child());
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(label(talvoUiText(QStringLiteral("checkout_add_address")), 12, true));
  column->addWidget(label(talvoUiText(QStringLiteral("checkout_address_hint")), 10, false));
  TalvoButton::Fields choose;
  choose.label = talvoUiText(QStringLiteral("checkout_choose_location"));
  choose.variant = TalvoButtonVariant::outline;
  choose.size = TalvoButtonSize::medium;
  choose.onPressed = actions.chooseAddress;
  auto* button = new TalvoButton(choose);
  button->setObjectName(QStringLiteral("checkout-choose-location"));
  column->addWidget(button, 0, Qt::AlignLeading);
  return box;
}

QWidget* bookRow(const CartItem& line) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("checkout-book-%1").arg(line.book.id));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new StudyBookCover(line.book, 54, 78));
  auto* column = new QVBoxLayout;
  column->addWidget(label(line.book.name, 11, true));
  // The count goes into a placeholder, so each translation decides where the number stands.
  QString quantity = talvoUiText(QStringLiteral("checkout_quantity"));
  quantity.replace(QStringLiteral("{count}"), QString::number(line.quantity));
  // The price keeps its own order inside an Arabic line ("180 EGP", not "EGP 180").
  const QString price = QChar(0x2068) + line.book.price + QChar(0x2069);
  column->addWidget(label(quantity + QStringLiteral("  ·  ") + price, 10, false));
  column->addStretch(1);
  layout->addLayout(column, 1);
  return row;
}

// Builds a complete page from the values given and keeps nothing between calls. The header, error
// card and footer stay outside the scroll area, so they remain visible while the list scrolls.
QWidget* checkoutContent(const QList<CartItem>& lines, double total, const AddressState& address,
                         const CheckoutActions& actions, bool submitting, const QString& error,
                         QWidget* preview, QWidget* parent) {
  auto* content = new QWidget(parent);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 12, 0, 0);

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  TalvoIconButton::Fields back;
  back.icon = vexa::ui::findIcon(u"back");
  back.tooltip = talvoUiText(QStringLiteral("back"));
  back.variant = TalvoIconButtonVariant::soft;
  back.onPressed = actions.back;
  auto* backButton = new TalvoIconButton(back);
  backButton->setObjectName(QStringLiteral("checkout-back"));
  headerRow->addWidget(backButton);
  auto* title = label(talvoUiText(QStringLiteral("checkout_title")), 16, true);
  title->setAlignment(Qt::AlignCenter);
  headerRow->addWidget(title, 1);
  // Empty space opposite the back button, so that the centred title is pushed less to one side.
  headerRow->addSpacing(44);
  column->addWidget(new TalvoPageWidth(header, kContentWidth));

  auto* scroll = new vexa::ui::ScrollView;
  scroll->setObjectName(QStringLiteral("checkout-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(20, 8, 20, 20);
  listColumn->setSpacing(10);
  listColumn->addWidget(label(talvoUiText(QStringLiteral("checkout_breadcrumb")), 9, false));
  listColumn->addWidget(label(talvoUiText(QStringLiteral("checkout_review")), 14, true));
  listColumn->addWidget(label(talvoUiText(QStringLiteral("checkout_review_hint")), 10, false));
  listColumn->addWidget(addressCard(address, actions, preview));

  listColumn->addWidget(label(talvoUiText(QStringLiteral("Payment method")), 12, true));
  TalvoSurface* cash = cartCard();
  cash->setObjectName(QStringLiteral("checkout-cash"));
  auto* cashRow = new QHBoxLayout(cash->child());
  cashRow->setContentsMargins(0, 0, 0, 0);
  auto* cashText = new QVBoxLayout;
  cashText->addWidget(label(talvoUiText(QStringLiteral("Cash on delivery")), 11, true));
  cashText->addWidget(label(talvoUiText(QStringLiteral("checkout_cash_hint")), 10, false));
  cashRow->addLayout(cashText, 1);
  auto* mark = new vexa::ui::IconView(u"checkCircle", 22, talvoBrandText(parent), cash->child());
  mark->setAccessibleName(talvoUiText(QStringLiteral("Cash on delivery")));
  cashRow->addWidget(mark);
  listColumn->addWidget(cash);

  auto* booksRow = new QHBoxLayout;
  booksRow->addWidget(label(talvoUiText(QStringLiteral("checkout_books")), 12, true), 1);
  booksRow->addWidget(linkButton(QStringLiteral("checkout_edit_cart"), actions.back,
                                 QStringLiteral("checkout-edit-cart")));
  listColumn->addLayout(booksRow);
  TalvoSurface* books = cartCard();
  auto* booksColumn = new QVBoxLayout(books->child());
  booksColumn->setContentsMargins(0, 0, 0, 0);
  // An empty cart shows this text in place of the rows, and the footer with the total and the
  // confirm button is left out further down.
  if (lines.isEmpty()) {
    booksColumn->addWidget(label(talvoUiText(QStringLiteral("Your cart is empty")), 11, false));
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Dividers go between rows only: three lines give two dividers.
    if (i > 0) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      booksColumn->addWidget(divider);
    }
    booksColumn->addWidget(bookRow(lines[i]));
  }
  listColumn->addWidget(books);
  listColumn->addWidget(label(talvoUiText(QStringLiteral("checkout_collected_on_delivery")), 10, false));
  listColumn->addStretch(1);
  talvoScrollContent(scroll, new TalvoPageWidth(list, kContentWidth));
  column->addWidget(scroll, 1);

  if (!error.isEmpty()) {
    TalvoSurface* errorCard = cartCard();
    errorCard->setObjectName(QStringLiteral("checkout-error"));
    auto* errorRow = new QHBoxLayout(errorCard->child());
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(new vexa::ui::IconView(u"info", 20, QColor(0xE7, 0x59, 0x36), errorCard->child()));
    auto* text = label(error, 10, false);
    text->setAccessibleName(error);
    errorRow->addWidget(text, 1);
    column->addWidget(new TalvoPageWidth(errorCard, kContentWidth));
  }

  if (!lines.isEmpty()) {
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("checkout-footer"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    footerRow->setSpacing(16);
    auto* summary = new QVBoxLayout;
    summary->addWidget(label(talvoUiText(QStringLiteral("total")), 10, false));
    auto* totalLabel = label(cartTotalLabel(lines, total), 16, true);
    totalLabel->setObjectName(QStringLiteral("checkout-total"));
    summary->addWidget(totalLabel);
    summary->addWidget(label(talvoUiText(QStringLiteral("+ Delivery Fee")), 9, false));
    // The stretches 4 and 6 share the footer's free width, about 40 percent for the total and 60
    // for the button.
    footerRow->addLayout(summary, 4);
    TalvoButton::Fields confirm;
    confirm.expand = true;
    // Submitting is tested first, so the busy state wins whatever the address is. That button gets
    // no action; without an address the same button leads to the address page instead of
    // submitting.
    if (submitting) {
      confirm.label = talvoUiText(QStringLiteral("checkout_confirming"));
      confirm.busy = true;
    } else if (checkoutHasAddress(address)) {
      confirm.label = talvoUiText(QStringLiteral("checkout_confirm_order"));
      confirm.icon = vexa::ui::findIcon(u"forwardArrow");
      confirm.onPressed = actions.submit;
    } else {
      confirm.label = talvoUiText(QStringLiteral("checkout_address_to_continue"));
      confirm.onPressed = actions.chooseAddress;
    }
    auto* button = new TalvoButton(confirm);
    button->setObjectName(QStringLiteral("checkout-confirm"));
    footerRow->addWidget(button, 6);
    column->addWidget(new TalvoPageWidth(footer, kContentWidth));
  }
  return content;
}

}  // namespace

// An address made only of spaces counts as missing. The callers rely on true meaning that the
// state holds an AddressUpdated.
bool checkoutHasAddress(const AddressState& state) {
  const auto* updated = std::get_if<AddressUpdated>(&state);
  return updated && !updated->address.trimmed().isEmpty();
}

PaymentScreen::PaymentScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PaymentScreen"));
  // A page of its own above the shell: it paints the page colour, not the window grey.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, talvoByBrightness(parent, TalvoColors::page, TalvoColors::pageDark));
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Any change of the cart or the address rebuilds the whole content; the direct call at the end
  // provides the first one.
  cart_ = AppBloc::cartCubit().listen([this](const CartState&) { rebuild(); });
  address_ = appAddressCubit().listen([this](const AddressState&) { rebuild(); });
  rebuild();
}

// Invalidates the tokens held by coroutines still waiting, so they do not touch the page when they
// resume.
PaymentScreen::~PaymentScreen() { mounted_.unmount(); }

void PaymentScreen::_setSubmitting(bool submitting) {
  // Set before the route and rebuild read it. A page that is not on a route has no pop to block
  // and is just rebuilt.
  submitting_ = submitting;
  // The page cannot be left while an order is under way.
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->setCanPop(!submitting_);
  rebuild();
}

QCoro::Task<void> PaymentScreen::_chooseAddress() {
  // Refuses to open a second address page, or to open one while an order is being sent.
  if (submitting_ || choosingAddress_) co_return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this);
  if (!navigator) co_return;
  // Taken before the wait, because the page may be destroyed while the address page is open.
  const MountedToken alive = mounted_.token();
  choosingAddress_ = true;
  rebuild();
  // Its destructor clears the flag however the coroutine ends, also when the push throws, so the
  // page cannot stay locked. It does nothing if the page is gone by then.
  struct Reset {
    PaymentScreen* page;
    MountedToken alive;
    ~Reset() {
      if (!alive) return;
      page->choosingAddress_ = false;
      page->rebuild();
    }
  } reset{this, alive};
  co_await navigator->pushNamed(QStringLiteral("/address"));
}

// Validates, freezes what is ordered, sends it, and then either removes the ordered books and
// leaves the page or shows an error. After a co_await, members are used only behind the alive
// check.
QCoro::Task<void> PaymentScreen::_submit() {
  CartCubit& cart = AppBloc::cartCubit();
  if (submitting_ || choosingAddress_ || cart.items().isEmpty()) co_return;
  // A copy, so the reference taken from it below stays valid across the waits even if the user's
  // address changes.
  const AddressState address = appAddressCubit().state();
  if (!checkoutHasAddress(address)) {
    // Choosing an address does not go on to order; the user returns to the review and has to
    // confirm again.
    co_await _chooseAddress();
    co_return;
  }
  const Owner owner = currentOwner();
  auto sameOwner = [owner] { return currentOwner() == owner; };
  // A copy: lines added while the order is sent are not part of it.
  const QList<CartItem> snapshot = cart.items();
  // Read with no suspension after the snapshot, so the total belongs to exactly those lines.
  const double total = cart.totalPrice();
  const auto& updated = std::get<AddressUpdated>(address);
  const QString addressText = updated.address.trimmed();
  const QString latlng = updated.location.toApiString();
  Json items = Json::array();
  for (const CartItem& line : snapshot) items.push_back(line.toJson());

  const MountedToken alive = mounted_.token();
  // An earlier error stays on the page until a new attempt gets past the checks above.
  errorKey_.clear();
  _setSubmitting(true);
  try {
    // _setSubmitting has just rebuilt the page, so both conditions are tested before anything is
    // sent.
    if (alive && sameOwner()) {
      auto sending = OrderRepository::placeOrder(
          QStringLiteral("01"), addressText, latlng, QString::fromStdString(formatDouble(total)),
          std::move(items));
      const std::optional<OrderModel> order = co_await std::move(sending);
      // If the user signed out or changed during the request, the result is ignored: the cart,
      // which may now belong to someone else, is left alone and no error appears.
      if (alive && sameOwner()) {
        // No order, or one whose id is zero or negative, counts as a failure just like an
        // exception.
        if (!order || order->id <= 0) {
          errorKey_ = kOrderFailed;
        } else {
          // Removes the snapshot's lines rather than emptying the cart, so books added in the
          // meantime remain.
          AppBloc::cartCubit().removeOrderedItems(snapshot);
          // Lets the route be popped again before the pop below, and the wait that follows gives
          // the rebuilt page a frame.
          _setSubmitting(false);
          co_await endOfFrame();
          // The wait was another suspension, so both conditions are checked once more before the
          // page is used.
          if (alive && sameOwner()) {
            HapticFeedback::mediumImpact();
            vexa::ui::SnackBarOptions bar;
            bar.message = talvoUiText(QStringLiteral("checkout_success"));
            (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
            NavigatorCubit& navigator = AppBloc::navigatorCubit();
            navigator.changePage(0);
            // The page controller can be moved only while a page view is attached to it;
            // changePage has set the stored page in either case.
            if (navigator.pageController().hasClients()) navigator.pageController().jumpToPage(0);
            if (vexa::ui::Navigator* pages = vexa::ui::Navigator::of(this)) pages->pop();
          }
        }
      }
    }
  } catch (...) {
    if (alive && sameOwner()) errorKey_ = kOrderFailed;
  }
  // Also reached after a failure or a change of user, so a page that still exists is never left in
  // its busy state. This rebuild is what brings an error message into view.
  if (alive) _setSubmitting(false);
}

// Collects the actions allowed now, builds new content and replaces the old. While submitting, all
// three actions are empty; while an address is being chosen, only the address action is.
void PaymentScreen::rebuild() {
  CartCubit& cart = AppBloc::cartCubit();
  // The actions hold a guarded pointer, as a button's callback may run after the page is gone.
  QPointer<PaymentScreen> self(this);
  CheckoutActions actions;
  if (!submitting_) {
    actions.back = [self] {
      if (!self) return;
      if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(self)) navigator->maybePop();
    };
    if (!choosingAddress_) {
      actions.chooseAddress = [self] {
        if (self) (void)self->_chooseAddress();
      };
    }
    actions.submit = [self] {
      if (self) (void)self->_submit();
    };
  }
  // One preview for the page's life, moved into each new content, so the map is not reopened
  // on every rebuild; it follows the holder by itself.
  if (checkoutHasAddress(appAddressCubit().state())) {
    if (!preview_) preview_ = new ViewMapWidget(true, appAddressCubit(), this);
    // Takes the preview out of the old content, so it does not depend on that content, which is
    // about to be replaced; addressCard then moves it into the new card.
    preview_->setParent(this);
  } else {
    delete preview_;
  }
  // The error is stored as a key and translated at each rebuild; an empty key gives an empty text,
  // for which no error card is made.
  QWidget* next = checkoutContent(cart.items(), cart.totalPrice(), appAddressCubit().state(),
                                  actions, submitting_,
                                  errorKey_.isEmpty() ? QString() : talvoUiText(errorKey_),
                                  preview_, this);
  // The swap comes last, when the new content is complete and the preview has already moved into
  // it.
  swapCartContent(this, content_, next);
}

}  // namespace talvo
