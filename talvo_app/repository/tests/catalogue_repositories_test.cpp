/*
 * Checks that one home body yields both envelopes, and that saving annotations without a member id
 * fails before a request goes out.
 */
#include "repository/catalogue_repositories.h"
#include "api/toast_kind.h"
#include "testing/backend_fixture.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

class CatalogueTest : public testing::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    session_.token = QString::fromStdString(backend().issueToken(1));
  }
};

TEST_F(CatalogueTest, HomeReadsBannersAndModulesFromOneBody) {
  auto home = readHomeEnvelopes(runTask(Api::requestHome(1, 1)));
  // Checked first, because operator[] on a map adds a missing key and would hide its absence.
  ASSERT_EQ(home.size(), 2u);
  EXPECT_FALSE(home[HomeDataKeys::banner].error);
  EXPECT_TRUE(home[HomeDataKeys::banner].listData);
  EXPECT_TRUE(home[HomeDataKeys::modules].listData);

  auto missing = readHomeEnvelopes(Json());
  EXPECT_EQ(missing[HomeDataKeys::banner].message, "Network error");
  // Compares the full JSON, so the envelopes must agree in more than their message.
  EXPECT_EQ(missing[HomeDataKeys::banner].toJson(), missing[HomeDataKeys::modules].toJson());
}

TEST_F(CatalogueTest, NotesListAndAnnotationUploadWithoutMemberFailsBeforeAnyRequest) {
  auto notes = runTask(NoteRepository::getAllNotes());
  EXPECT_TRUE(notes);
  // Removes the request made by getAllNotes, so that an empty log below proves savePdfFile sent
  // nothing.
  backend().clearRequestLog();
  EXPECT_THROW(runTask(BookRepository::savePdfFile("<xfdf/>", 3, std::nullopt)), NullValueError);
  EXPECT_TRUE(backend().rawRequests().empty());
}

}  // namespace
}  // namespace talvo
