/*
 * Fetches the information pages as a browser would and checks that each is HTML with a foreign
 * link and a download link, then that the linked file arrives as an attachment.
 */
#include <gtest/gtest.h>

#include "backend_client.h"

namespace talvo::fake_backend::testing {
namespace {

using PagesTest = BackendTest;

TEST_F(PagesTest, InformationPagesAreHtmlWithAForeignLinkAndADownload) {
  client->setDevice(false);  // a browser sends no device headers
  for (const char* path : {"/about-us", "/tearms-conditions", "/privacy-policy"}) {
    const ClientReply reply = client->get(path);
    EXPECT_EQ(reply.status, 200) << path;
    // Searching from the end at position 0 tests the beginning only, so a charset may follow.
    EXPECT_EQ(reply.header("Content-Type").rfind("text/html", 0), 0u) << path;
    EXPECT_NE(reply.body.find("href=\"https://foreign.invalid/"), std::string::npos) << path;
    EXPECT_NE(reply.body.find("href=\"/pages/talvo-terms.txt\" download"), std::string::npos);
  }
  const ClientReply file = client->get("/pages/talvo-terms.txt");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.header("Content-Disposition").rfind("attachment", 0), 0u);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
