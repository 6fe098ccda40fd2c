// The offline books page in a real window under Xvfb, in English and Arabic (right to left),
// with three downloads of which one is blocked, and with downloads whose key is lost; the
// screenshots land in the build folder.

#include "screens/pdf_viewer/offline_books/tests/offline_books_host.h"
#include "screens/main_screen/subject_screen/window_tests/study_window_test.h"

namespace talvo::testing {
namespace {

using OfflineBooksWindow = StudyWindowTest<OfflineBooksTest>;

TEST_P(OfflineBooksWindow, ThreeDownloadsOneBlocked) {
  download(0, QStringLiteral("Organic Chemistry"), 1572864);
  block(download(1, QStringLiteral("Clinical Pharmacy"), 2097152));
  download(2, QStringLiteral("Pharmacology Basics"), 524288);
  open({600, 1100});
  ASSERT_NE(content(), nullptr);
  EXPECT_EQ(content()->cards().size(), 3);
  EXPECT_EQ(content()->usableCount(), 2);
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  ASSERT_TRUE(waitFor([this] {
    for (TalvoOfflineBookCard* card : content()->cards())
      if (!card->cover()->showsPicture()) return false;
    return true;
  }));
  shoot(QStringLiteral("offline_books"));
}

TEST_P(OfflineBooksWindow, DownloadsWhoseKeyIsLostOfferTheirRemoval) {
  download(0, QStringLiteral("Organic Chemistry"));
  runTask(storage->remove(QStringLiteral("talvo.offline.key.") + demoStore()->storeNamespace()));
  open({600, 1100});
  ASSERT_EQ(page->body()->objectName(), QStringLiteral("offline-books-error"));
  QWidget* removal = find(page->body(), QStringLiteral("offline-remove-unreadable"));
  ASSERT_NE(removal, nullptr);
  EXPECT_TRUE(removal->isVisible());
  EXPECT_TRUE(window->rect().contains(QRect(removal->mapTo(window.get(), QPoint()), removal->size())));
  shoot(QStringLiteral("offline_books_key_lost"));
}

INSTANTIATE_TEST_SUITE_P(Languages, OfflineBooksWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
