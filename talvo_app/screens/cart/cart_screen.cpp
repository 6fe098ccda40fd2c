/*
 * Shows the cart as a page with a fixed header, a scrolling list of books and a checkout footer,
 * or an invitation to browse when it is empty. The widgets hold no cart state: each change of the
 * cart cubit makes the screen build its whole content anew from the current lines and swap it in.
 * The buttons get their behaviour through a bundle of callbacks that change the cubit, switch the
 * main page or open the payment page. While the payment page is open the checkout callback is left
 * out, so it can't be opened twice.
 */
#include "screens/cart/cart_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_surface.h"
#include "screens/cart/cart_total.h"
#include "screens/cart/cart_widgets.h"
#include "screens/main_screen/book_view_screen/haptic_feedback.h"
#include "screens/main_screen/widgets/reader_page.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>

namespace talvo {
namespace {

// Upper limits on the width. The header and the list share the first one so that their edges line
// up.
constexpr int kContentWidth = 960;
constexpr int kFooterWidth = 800;
constexpr int kEmptyWidth = 480;

// Fills the placeholder in a translated text: "Remove {name}" with the name "Atlas" gives "Remove
// Atlas". A text without the placeholder comes back unchanged.
QString withName(const QString& key, const QString& name) {
  QString text = talvoUiText(key);
  text.replace(QStringLiteral("{name}"), name);
  return text;
}

// Counts copies, not lines: two lines with the quantities 2 and 3 give 5, and an empty cart gives
// 0.
int bookCount(const QList<CartItem>& lines) {
  int count = 0;
  for (const CartItem& line : lines) count += line.quantity;
  return count;
}

// Only a short plain description that opens with a doctor's title is worth a line.
bool showsDescription(const QString& description) {
  // One tag anywhere, such as "<b>", rules out the whole description. Both patterns are static, so
  // they are compiled once and not for each card.
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  // Anchored to the start, and a title needs its separator: "Dr. " and "dr " pass, while "Drama"
  // fails because no space follows the "Dr". The Unicode option lets the space classes match more
  // than the ASCII blanks.
  static const QRegularExpression doctor(QStringLiteral("^(Dr\\.?\\s|د[./]\\s*|دكتور\\s|دكتورة\\s)"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::UseUnicodePropertiesOption);
  // Trimmed first, since leading blanks would defeat the anchored pattern. An empty description
  // fails that pattern and so is never shown.
  const QString text = description.trimmed();
  // The limit is inclusive and counts UTF-16 units after trimming: 120 pass, 121 do not.
  return text.size() <= 120 && !tag.match(text).hasMatch() && doctor.match(text).hasMatch();
}

QLabel* label(const QString& text, int pointSize, bool bold) {
  return cartText(text, pointSize, bold);
}

// One step of the quantity: the design's round icon button.
TalvoIconButton* stepButton(const char16_t* icon, const QString& tooltip, std::function<void()> action) {
  TalvoIconButton::Fields step;
  step.icon = vexa::ui::findIcon(icon);
  step.tooltip = tooltip;
  step.size = 36;
  // The feedback is recorded before the action, because the action changes the cart and that makes
  // the page replace its content, this button included.
  step.onPressed = [action = std::move(action)] {
    HapticFeedback::record(HapticFeedback::Kind::selection);
    action();
  };
  auto* button = new TalvoIconButton(step);
  // The button shows only an icon, so a screen reader needs the name from here.
  button->setAccessibleName(tooltip);
  return button;
}

// Centred at `maxWidth` with the page's side insets.
QWidget* cartWidth(QWidget* child, int maxWidth, QWidget* context) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  // Asks the context and not the child or the new box, which have no parent yet and so no window
  // to measure.
  const int inset = TalvoResponsive::isCompact(context) ? 20 : 28;
  row->setContentsMargins(inset, 0, inset, 0);
  row->addWidget(new TalvoPageWidth(child, maxWidth));
  return box;
}

// What the buttons can do. The callables are copied into the widgets, so the bundle itself may go
// as soon as the content is built. An empty `checkout` means that checking out is not possible
// just now.
struct CartActions {
  std::function<void()> back, browse, home, clear, checkout;
  std::function<void(const Books&)> increase, decrease, remove;
};

// Builds the card for one line. Its buttons capture the book by value, so they don't depend on the
// list the line came from, which may change while the card is still shown.
QWidget* bookCard(const CartItem& line, const CartActions& actions) {
  TalvoSurface* card = cartCard();
  card->setObjectName(QStringLiteral("cart-book-%1").arg(line.book.id));
  auto* row = new QHBoxLayout(card->child());
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(new StudyBookCover(line.book, 76, 112), 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(label(line.book.name, 12, true), 1);
  TalvoIconButton::Fields remove;
  remove.icon = vexa::ui::findIcon(u"close");
  remove.tooltip = withName(QStringLiteral("cart_remove_book"), line.book.name);
  remove.size = 36;
  // Inside the lambda `remove` is the captured callback; the button fields of the same name are
  // out of reach there.
  remove.onPressed = [remove = actions.remove, book = line.book] { remove(book); };
  auto* removeButton = new TalvoIconButton(remove);
  removeButton->setObjectName(QStringLiteral("cart-remove"));
  titleRow->addWidget(removeButton, 0, Qt::AlignTop);
  column->addLayout(titleRow);
  if (showsDescription(line.book.description)) {
    auto* description = label(line.book.description.trimmed(), 10, false);
    description->setObjectName(QStringLiteral("cart-book-description"));
    column->addWidget(description);
  }
  auto* price = label(line.book.price, 11, false);
  price->setObjectName(QStringLiteral("cart-book-price"));
  column->addWidget(price);

  // The decrease button stays enabled: at 1 it takes the line away.
  auto* quantityRow = new QHBoxLayout;
  // The stretch pushes the three quantity controls to the trailing edge.
  quantityRow->addStretch(1);
  auto* minus = stepButton(u"remove", withName(QStringLiteral("cart_decrease"), line.book.name),
                           [decrease = actions.decrease, book = line.book] { decrease(book); });
  minus->setObjectName(QStringLiteral("cart-decrease"));
  auto* quantity = label(QString::number(line.quantity), 12, true);
  quantity->setObjectName(QStringLiteral("cart-quantity"));
  quantity->setAccessibleName(talvoUiText(QStringLiteral("cart_quantity")));
  // The name says what the label is and the description gives the number, so a screen reader gets
  // both.
  quantity->setAccessibleDescription(QString::number(line.quantity));
  quantity->setAlignment(Qt::AlignCenter);
  // Keeps room around a short number, so the two buttons move less when it gains a digit.
  quantity->setMinimumWidth(28);
  auto* plus = stepButton(u"add", withName(QStringLiteral("cart_increase"), line.book.name),
                          [increase = actions.increase, book = line.book] { increase(book); });
  plus->setObjectName(QStringLiteral("cart-increase"));
  quantityRow->addWidget(minus);
  quantityRow->addWidget(quantity);
  quantityRow->addWidget(plus);
  column->addLayout(quantityRow);
  row->addLayout(column, 1);
  return card;
}

// The page body without any lines, with one button to browse books and one to go home.
QWidget* emptyCart(const CartActions& actions, QWidget* parent) {
  // Parented from the start: the illustration is read from the window's asset bundle.
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("cart-empty"));
  auto* column = new QVBoxLayout(box);
  TalvoEmptyState::Fields empty;
  empty.illustrationAsset = QStringLiteral("assets/images/illustrations/empty/empty_cart.png");
  empty.title = talvoUiText(QStringLiteral("Your cart is empty"));
  empty.message = talvoUiText(QStringLiteral("cart_empty_message"));
  empty.actionLabel = talvoUiText(QStringLiteral("cart_browse"));
  empty.onAction = actions.browse;
  empty.illustrationHeight = 200;
  // The state takes the height and centres itself; it scrolls when the window is short.
  column->addWidget(new TalvoEmptyState(empty, box), 1);
  TalvoButton::Fields home;
  home.label = talvoUiText(QStringLiteral("cart_back_home"));
  home.variant = TalvoButtonVariant::ghost;
  home.onPressed = actions.home;
  // Placed outside the empty state, so it stays in view when the state scrolls in a short window.
  auto* homeButton = new TalvoButton(home);
  homeButton->setObjectName(QStringLiteral("cart-back-home"));
  column->addWidget(homeButton, 0, Qt::AlignHCenter);
  return new TalvoPageWidth(box, kEmptyWidth);
}

// The summary beside the button when there is room, above it otherwise.
class CheckoutFooter : public QFrame {
 public:
  // Built for one state of the cart: the count and the total are fixed texts, and a change brings
  // a new footer. An empty `onCheckout` is passed on, which leaves the button without a handler.
  CheckoutFooter(int count, const QString& totalLabel, std::function<void()> onCheckout,
                 QWidget* parent)
      : QFrame(parent) {
    setObjectName(QStringLiteral("cart-footer"));
    setFrameShape(QFrame::NoFrame);
    auto* summary = new QWidget;
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->addWidget(label(talvoUiText(QStringLiteral("total")), 10, false));
    auto* total = label(totalLabel, 16, true);
    total->setObjectName(QStringLiteral("cart-total"));
    summaryColumn->addWidget(total);
    summaryColumn->addWidget(label(studyBookCount(count), 10, false));
    TalvoButton::Fields go;
    go.label = talvoUiText(QStringLiteral("cart_continue_payment"));
    go.icon = vexa::ui::findIcon(u"forwardArrow");
    go.expand = true;
    go.onPressed = std::move(onCheckout);
    button_ = new TalvoButton(go);
    button_->setObjectName(QStringLiteral("cart-continue"));
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    // Looked up from this widget, so the footer must already have its parent here. It is read
    // once; without a dock it counts as 0. A clearance of 56.5 gives a bottom margin of 12 + 56 =
    // 68, as the cast drops the fraction.
    const qreal clearance = TalvoDockScope::maybeClearanceOf(this).value_or(0);
    layout_->setContentsMargins(16, 12, 16, 12 + static_cast<int>(clearance));
    layout_->setSpacing(16);
    // Side by side, the summary gets two fifths of the free width and the button three fifths.
    layout_->addWidget(summary, 2);
    layout_->addWidget(button_, 3);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // From 330 pixels up the two parts stand in a row, at 329 they are stacked. The direction is
    // set only when it differs, because setting it makes the layout start over.
    const auto direction = width() >= 330 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() != direction) layout_->setDirection(direction);
    QFrame::resizeEvent(event);
  }

 private:
  QBoxLayout* layout_;
  TalvoButton* button_;
};

// Puts the page together from top to bottom. The lines and the total are read only while it
// builds; `context` becomes the parent and also serves to measure the page for the side insets.
QWidget* cartContent(const QList<CartItem>& lines, double total, const CartActions& actions,
                     QWidget* context) {
  auto* content = new QWidget(context);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 12, 0, 0);

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  TalvoIconButton::Fields back;
  back.icon = vexa::ui::findIcon(u"back");
  back.tooltip = talvoUiText(QStringLiteral("back"));
  back.onPressed = actions.back;
  auto* backButton = new TalvoIconButton(back);
  backButton->setObjectName(QStringLiteral("cart-back"));
  headerRow->addWidget(backButton);
  auto* titles = new QVBoxLayout;
  titles->addWidget(label(talvoUiText(QStringLiteral("cart_your_cart")), 18, true));
  auto* count = label(studyBookCount(bookCount(lines)), 10, false);
  count->setObjectName(QStringLiteral("cart-count"));
  titles->addWidget(count);
  headerRow->addLayout(titles, 1);
  // An empty cart has nothing to clear, so the button is left out.
  if (!lines.isEmpty()) {
    TalvoButton::Fields clear;
    clear.label = talvoUiText(QStringLiteral("cart_clear"));
    clear.variant = TalvoButtonVariant::ghost;
    clear.size = TalvoButtonSize::small;
    clear.onPressed = actions.clear;
    auto* clearButton = new TalvoButton(clear);
    clearButton->setObjectName(QStringLiteral("cart-clear"));
    headerRow->addWidget(clearButton);
  }
  column->addWidget(cartWidth(header, kContentWidth, context));

  // The empty page ends here, without a list or a footer, so an empty cart offers no way to the
  // payment.
  if (lines.isEmpty()) {
    column->addWidget(emptyCart(actions, content), 1);
    return content;
  }

  // Only the books and the hint scroll; the header above and the footer below stay in place.
  auto* scroll = new vexa::ui::ScrollView;
  scroll->setObjectName(QStringLiteral("cart-book-list"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setSpacing(12);
  for (const CartItem& line : lines) listColumn->addWidget(bookCard(line, actions));
  auto* hint = new QWidget;
  hint->setObjectName(QStringLiteral("cart-payment-hint"));
  auto* hintColumn = new QVBoxLayout(hint);
  hintColumn->addWidget(label(talvoUiText(QStringLiteral("cart_review")), 11, true));
  hintColumn->addWidget(label(talvoUiText(QStringLiteral("cart_payment_next")), 10, false));
  listColumn->addWidget(hint);
  // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
  listColumn->addStretch(1);
  talvoScrollContent(scroll, cartWidth(list, kContentWidth, context));
  column->addWidget(scroll, 1);

  // The footer gets `content` as its parent at once, since its constructor already looks for the
  // dock around it.
  column->addWidget(new TalvoPageWidth(
      new CheckoutFooter(bookCount(lines), cartTotalLabel(lines, total), actions.checkout, content),
      kFooterWidth));
  return content;
}

}  // namespace

CartScreen::CartScreen(QWidget* parent, CheckoutPage checkoutPage)
    : QWidget(parent), checkoutPage_(std::move(checkoutPage)) {
  setObjectName(QStringLiteral("CartScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The callback holds a bare `this`, so the subscription kept in `cart_` must not outlive the
  // screen. The call below fills the page for the first time without waiting for a change.
  cart_ = AppBloc::cartCubit().listen([this](const CartState&) { rebuild(); });
  rebuild();
}

CartScreen::~CartScreen() = default;

// Changes the page in the cubit first and then moves the view. A controller without clients has no
// view to move, so in that case only the cubit learns of the new page.
void CartScreen::_select(int page) {
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  navigator.changePage(page);
  vexa::ui::PageController& controller = navigator.pageController();
  if (controller.hasClients()) controller.jumpToPage(page);
}

// Opens the payment page and waits until it is done with. A second call meanwhile, or one with an
// empty cart, ends at once.
QCoro::Task<void> CartScreen::_goToPayment() {
  if (openingCheckout_ || AppBloc::cartCubit().items().isEmpty()) co_return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this);
  // Leaves before the flag is set, so there is nothing to undo.
  if (!navigator) co_return;
  // The screen can be destroyed while the payment page is open, so the clean-up reaches it only
  // through this guarded pointer.
  QPointer<CartScreen> self(this);
  openingCheckout_ = true;
  // Rebuilding with the flag set takes the handler off the checkout button.
  rebuild();
  // A copy, because it is moved into the route below and the member is needed again the next time.
  CheckoutPage page = checkoutPage_;
  if (!page) {
    page = [](QWidget* parent) { return makeNamedPlaceholderPage(QStringLiteral("PaymentScreen"), parent); };
  }
  // Clears the flag however the coroutine ends, also by an exception, and rebuilds so that the
  // checkout button works again. Without it a failed push would leave the button dead. It does
  // nothing if the screen has gone by then.
  struct Reset {
    QPointer<CartScreen> screen;
    ~Reset() {
      if (!screen) return;
      screen->openingCheckout_ = false;
      screen->rebuild();
    }
  } reset{self};
  co_await navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(page)));
}

// Reads the cart anew and replaces the whole content. It runs on each change of the cart and when
// the checkout flag is set or cleared, since a button's handler is fixed when it is built.
void CartScreen::rebuild() {
  CartCubit& cart = AppBloc::cartCubit();
  CartActions actions;
  QPointer<CartScreen> self(this);
  actions.back = [self] {
    // The earlier page is asked for when the button is pressed, not when it is built.
    if (self) self->_select(AppBloc::navigatorCubit().pageBeforeCart());
  };
  actions.browse = [self] {
    if (self) self->_select(5);
  };
  actions.home = [self] {
    if (self) self->_select(0);
  };
  // The cart actions call no rebuild themselves; the change comes back through the listener set up
  // in the constructor. They capture nothing, so they need no guard.
  actions.clear = [] { AppBloc::cartCubit().clearCart(); };
  actions.increase = [](const Books& book) { AppBloc::cartCubit().addItem(book); };
  // Takes one copy away, whereas `remove` below drops the line by its book id, whatever its
  // quantity.
  actions.decrease = [](const Books& book) { AppBloc::cartCubit().removeItem(book); };
  actions.remove = [](const Books& book) { AppBloc::cartCubit().deleteItem(book.id); };
  // Left empty while the payment page is open or opening, which stops a second tap from pushing it
  // twice.
  if (!openingCheckout_) {
    actions.checkout = [self] {
      // The task starts running at the call and goes on by itself after the handle is dropped, so
      // nothing here waits for it.
      if (self) (void)self->_goToPayment();
    };
  }
  // The new content is complete before the old one is swapped out.
  QWidget* next = cartContent(cart.items(), cart.totalPrice(), actions, this);
  swapCartContent(this, content_, next);
}

}  // namespace talvo
