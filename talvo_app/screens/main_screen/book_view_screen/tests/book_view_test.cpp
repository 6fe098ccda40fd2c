/*
 * Checks the book details page from its plain rules up to whole flows with a cart and navigator.
 * The first two tests call the rule functions and the description view directly. The fixture tests
 * push the page above an empty first page, tap its real buttons and wait for the sheet or the
 * route to change. Together they pin the boundary values, the cart total behind the badge, and the
 * refusal to load images named in a description.
 */
#include "design_system/talvo_button.h"
#include "screens/auth/tests/page_host.h"
#include "screens/main_screen/book_view_screen/book_description_view.h"
#include "screens/main_screen/book_view_screen/book_view_rules.h"
#include "screens/main_screen/book_view_screen/book_view_screen.h"
#include "screens/main_screen/book_view_screen/haptic_feedback.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>

namespace talvo::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// The author line is the trimmed description when it opens with a doctor's title. "Drawing basics"
// shows that the letters "Dr" alone are not enough, and a tag rules the line out. The length limit
// is 120 characters: "Dr. " plus 116 letters passes, while 117 letters make 121 and fail.
TEST(BookDetailsRules, AuthorLineTrailAndWidths) {
  struct Case {
    QString description;
    std::optional<QString> line;
  } cases[] = {
      {QStringLiteral("Dr. Mona Adel"), QStringLiteral("Dr. Mona Adel")},
      {QStringLiteral("  dr Mona Adel  "), QStringLiteral("dr Mona Adel")},
      {QStringLiteral("د. منى عادل"), QStringLiteral("د. منى عادل")},
      {QStringLiteral("د/منى"), QStringLiteral("د/منى")},
      {QStringLiteral("دكتورة منى"), QStringLiteral("دكتورة منى")},
      {QStringLiteral("Drawing basics"), std::nullopt},
      {QStringLiteral("Dr. <b>Mona</b>"), std::nullopt},
      {QStringLiteral("Dr. ") + QString(116, QLatin1Char('a')), QStringLiteral("Dr. ") + QString(116, QLatin1Char('a'))},
      {QStringLiteral("Dr. ") + QString(117, QLatin1Char('a')), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description.toStdString());
    EXPECT_EQ(bookAuthorLine(c.description), c.line);
  }
  EXPECT_EQ(bookDetailsTrail(QStringLiteral("Chemistry"), QStringLiteral(" ")), QStringLiteral("Chemistry"));
  EXPECT_EQ(bookDetailsTrail(QStringLiteral("Chemistry"), QStringLiteral("Organic")),
            QStringLiteral("Chemistry / Organic"));
  EXPECT_TRUE(bookPurchaseStacked(339, 1.0));
  EXPECT_FALSE(bookPurchaseStacked(340, 1.0));
  // Enlarged text stacks the purchase bar even at a width that would otherwise hold it in one row.
  EXPECT_TRUE(bookPurchaseStacked(600, 1.5));
  // The expected values fit three tools with gaps of 8: (400 - 16) / 3 = 128, and 3 * 76 + 16 =
  // 244 is the narrowest width for three columns. At 243 one column drops out, at 159 two no
  // longer fit (2 * 76 + 8 = 160), and at 60 the tile stays 76 wide.
  struct Tools {
    int width;
    BookStudyToolsLayout layout;
  } tools[] = {{400, {128, 3}}, {244, {76, 3}}, {243, {76, 2}}, {159, {76, 1}}, {60, {76, 1}}};
  for (const Tools& t : tools) {
    SCOPED_TRACE(t.width);
    EXPECT_EQ(bookStudyToolsLayout(t.width, 3), t.layout);
  }
}

// The three images cover a file URL, a bare path and inline data. The picture is saved to disk
// first, so a missing file can't be the reason that it fails to load.
TEST(BookDescription, LoadsNoResourceOfAnyKind) {
  vexa::ui::testing::ensureApplication();
  QTemporaryDir dir;
  const QString picture = dir.filePath(QStringLiteral("p.png"));
  QImage(8, 8, QImage::Format_ARGB32).save(picture);
  const QString html = QStringLiteral("<p>About</p><img src=\"file://%1\"><img src=\"%2\">"
                                      "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                                      "<a href=\"https://example.invalid/\">link</a>")
                           .arg(picture, picture);
  BookDescriptionView view(html, Qt::gray);
  view.resize(300, view.heightForWidth(300));
  // Rendering makes the document ask for its images, which the count below relies on.
  view.grab();
  EXPECT_GE(view.refusedResources(), 3);
  EXPECT_FALSE(view.document()->resource(QTextDocument::ImageResource,
                                         QUrl::fromLocalFile(picture)).isValid());
  EXPECT_TRUE(view.document()->toPlainText().contains(QStringLiteral("About")));
}

class BookViewTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    setUpHolders();
    // The recorded calls live in a static list that outlasts a single test, so they are emptied
    // here.
    HapticFeedback::clearRecorded();
  }

  Books book(const QString& description = QStringLiteral("Dr. Mona Adel")) {
    Books b;
    b.id = 2;
    b.name = QStringLiteral("Organic Reactions Workbook");
    b.description = description;
    b.price = QStringLiteral("120");
    return b;
  }

  // A first page, with the details page pushed above it.
  BookViewScreen* show(const Books& shown, QSize size = {900, 800}) {
    host([](QWidget* parent) { return new QWidget(parent); }, size);
    // Pages pushed through the app-wide key have to land on this test's navigator.
    appNavigatorKey().attach(navigator);
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([shown](QWidget* parent) {
      return new BookViewScreen(QStringLiteral("book_2"), shown, QStringLiteral("Pharmaceutical Chemistry"),
                                QStringLiteral("Organic Chemistry"), parent);
    }));
    settle();
    return current<BookViewScreen>();
  }

  QWidget* sheetButton(const char* key) {
    QWidget* found = nullptr;
    // The sheet appears some time after the tap, so the lookup is repeated; the result stays null
    // if the wait runs out.
    waitFor([&] { return (found = findByKey<QWidget>(window.get(), QString::fromLatin1(key))) != nullptr; });
    return found;
  }
};

TEST_F(BookViewTest, AddingTwiceMakesOneLineOfTwoAndKeepsThePage) {
  BookViewScreen* page = show(book());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->content()->authorLine(), nullptr);
  for (int round = 0; round < 2; ++round) {
    tap(page->content()->addButton());
    // Checked straight after the tap, before the sheet is answered, because the button has to be
    // disabled for the whole time the add is running.
    EXPECT_TRUE(page->adding());
    EXPECT_FALSE(page->content()->addButton()->isEnabledForTaps());
    QWidget* keep = sheetButton("book-added-keep");
    ASSERT_NE(keep, nullptr);
    tap(keep);
    ASSERT_TRUE(waitFor([page] { return !page->adding(); }));
    EXPECT_TRUE(page->content()->addButton()->isEnabledForTaps());
  }
  // The same book raises the quantity of its existing line, so the badge shows 2 from one line.
  ASSERT_EQ(AppBloc::cartCubit().items().size(), 1);
  EXPECT_EQ(AppBloc::cartCubit().items()[0].quantity, 2);
  EXPECT_EQ(page->content()->badgeText(), QStringLiteral("2"));
  EXPECT_EQ(HapticFeedback::recorded(),
            (std::vector<HapticFeedback::Kind>{HapticFeedback::Kind::medium, HapticFeedback::Kind::medium}));
  EXPECT_EQ(current<BookViewScreen>(), page);

  // Dismissing the sheet by its barrier keeps the page too.
  tap(page->content()->addButton());
  ASSERT_NE(sheetButton("book-added-keep"), nullptr);
  navigator->maybePop();
  ASSERT_TRUE(waitFor([page] { return !page->adding(); }));
  EXPECT_EQ(current<BookViewScreen>(), page);
  // The book goes into the cart before the sheet is answered, so dismissing it still leaves a
  // third copy.
  EXPECT_EQ(page->content()->badgeText(), QStringLiteral("3"));
}

TEST_F(BookViewTest, GoToCartSelectsTheCartPageAndClosesTheDetails) {
  BookViewScreen* page = show(book());
  tap(page->content()->addButton());
  QWidget* go = sheetButton("book-added-go-cart");
  ASSERT_NE(go, nullptr);
  tap(go);
  // The current page stops being a details page once it is popped; the single route left is the
  // empty first page.
  ASSERT_TRUE(waitFor([this] { return current<BookViewScreen>() == nullptr; }));
  EXPECT_EQ(pageOf(AppBloc::navigatorCubit().state()), NavigatorCubit::kCartPage);
  EXPECT_EQ(routeCount(), 1);
}

// Tests both sides of the limit: a 776 wide window minus 56 of padding leaves 720 and sits side by
// side, while 775 leaves 719 and stacks.
TEST_F(BookViewTest, CoverBesideTheInformationFrom720Wide) {
  BookViewScreen* page = show(book(QString()));
  EXPECT_EQ(page->content()->description(), nullptr);
  EXPECT_NE(findByKey<QWidget>(page, QStringLiteral("book-details-no-description")), nullptr);
  EXPECT_EQ(page->content()->authorLine(), nullptr);
  // 28 of padding on each side outside a compact window.
  resize({720 + 56, 800});
  EXPECT_EQ(page->content()->availableWidth(), 720);
  EXPECT_TRUE(page->content()->sideBySide());
  resize({719 + 56, 800});
  EXPECT_EQ(page->content()->availableWidth(), 719);
  EXPECT_FALSE(page->content()->sideBySide());
}

TEST_F(BookViewTest, AnImageInTheDescriptionMakesNoRequest) {
  const std::string path = "/media/covers/described.png";
  const QString html = QStringLiteral("<p>Dr. notes</p><img src=\"") +
                       QString::fromStdString(backend_->origin() + path) + QStringLiteral("\">");
  // Drops earlier requests so that the final loop judges just those made from here on.
  backend_->clearRequestLog();
  BookViewScreen* page = show(book(html));
  ASSERT_NE(page->content()->description(), nullptr);
  // A tag keeps the description out of the author line.
  EXPECT_EQ(page->content()->authorLine(), nullptr);
  page->grab();
  // Keeps the event loop running for 300 ms, so that a wrongly started request would have time to
  // reach the log.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Shows that the image was really asked for and refused; otherwise a log without its path would
  // prove nothing.
  EXPECT_GE(page->content()->description()->refusedResources(), 1);
  for (const auto& entry : backend_->requestLog()) EXPECT_NE(entry.path, path);
}

}  // namespace
}  // namespace talvo::testing
