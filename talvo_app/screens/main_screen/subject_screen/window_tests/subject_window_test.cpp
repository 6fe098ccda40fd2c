// The subject page's book list, a book's options sheet and the details page after adding to
// the cart, in a real window under Xvfb, in English and Arabic (right to left), over the fake
// backend; the screenshots land in the build folder for a person to look at.
#include "screens/main_screen/book_view_screen/book_view_screen.h"
#include "screens/main_screen/subject_screen/tests/subject_host.h"
#include "screens/main_screen/subject_screen/window_tests/study_window_test.h"
#include "design_system/talvo_button.h"
#include "utils/error_reporting.h"

namespace talvo::testing {
namespace {

using SubjectWindow = StudyWindowTest<SubjectTest>;

TEST_P(SubjectWindow, BooksOptionsAndDetailsAfterAdding) {
  StudyRecentEntry entry;
  entry.book.id = 1;
  entry.book.subjectId = 1;
  entry.page = 12;
  entry.pages = 48;
  positions->entries = {entry};
  offlineRecords = {Json{{"book_id", 1}}};
  SharedValueHelper::saveBooks(1, 1, [] {
    Books file;
    file.id = 1767781800123;
    file.name = QStringLiteral("lecture-notes.pdf");
    file.description = QStringLiteral("Local File");
    file.price = QStringLiteral("0");
    file.canOpen = true;
    file.subjectId = 1;
    file.pdfTransport = BookPdfTransport::local;
    file.annotationOwnership = BookAnnotationOwnership::local;
    return file;
  }());
  open(subjectOf(1, 1), {560, 980});
  ASSERT_TRUE(waitFor([this] { return page->history().contains(1) && page->downloads().contains(1); }));
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  EXPECT_EQ(page->content()->cards().size(), 3);
  shoot(QStringLiteral("subject_books"));

  Books second = page->books().value(1);
  detach(page->_showBookOptions(second), QStringLiteral("options"));
  ASSERT_TRUE(waitFor([this] { return vexa::ui::testing::findByKey<QWidget>(window.get(), QStringLiteral("SubjectBookOptions")); }));
  shoot(QStringLiteral("subject_options"));
  navigator->maybePop();
  settle();

  resize({1100, 800});
  Books locked = second;
  locked.canOpen = false;
  locked.description = QStringLiteral("Dr. Samir Fathy");
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([locked](QWidget* parent) {
    return new BookViewScreen(QStringLiteral("book_2"), locked, QStringLiteral("Pharmaceutical Chemistry"),
                              QStringLiteral("Organic Chemistry"), parent);
  }));
  settle();
  auto* details = current<BookViewScreen>();
  ASSERT_NE(details, nullptr);
  vexa::ui::testing::tap(details->content()->addButton());
  ASSERT_TRUE(waitFor([this] { return vexa::ui::testing::findByKey<QWidget>(window.get(), QStringLiteral("BookAddedSheet")); }));
  shoot(QStringLiteral("book_details_added"));
}

INSTANTIATE_TEST_SUITE_P(Languages, SubjectWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
